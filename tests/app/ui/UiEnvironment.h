#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QString>
#include <functional>
#include <ostream>

QT_BEGIN_NAMESPACE
// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace vantrel::app::testing {

// The folders this test program uses as its settings and data homes (fresh for each run).
QString configHome();
QString dataHome();

// Clears every stored setting.
void clearSettings();

// Runs the event loop until done() holds or the limit passes; true when done() held.
inline bool processEventsUntil(const std::function<bool()>& done, int limitMs = 20000)
{
    QDeadlineTimer deadline(limitMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

} // namespace vantrel::app::testing
