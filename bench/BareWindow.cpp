// The floor the application's start-up is measured against: a bare Qt window of the first
// window's size with one line of text, in an executable that links only Qt Widgets.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel(QStringLiteral("Vantrel")));
    window.resize(1040, 700);
    window.show();
    return application.exec();
}
