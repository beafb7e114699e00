#include "Application.h"

#include "AppDelegate.h"
#include "EngineStatus.h"
#include "Icons.h"
#include "SingleInstance.h"
#include "WindowManagement.h"
#include "WindowSession.h"

#include <QApplication>
#include <QStandardPaths>
#include <cstdio>

namespace vantrel::app {

int runApplication(int argc, char** argv, const LaunchHooks& hooks)
{
    QApplication::setApplicationName(QStringLiteral("Vantrel"));
    QApplication::setDesktopFileName(QStringLiteral("vantrel"));
    QApplication application(argc, argv);
    QApplication::setWindowIcon(applicationIcon());

    SingleInstance instance(
        SingleInstance::serverNameFor(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)));
    switch (instance.start()) {
    case SingleInstance::Role::handedOver:
        return 0;
    case SingleInstance::Role::alone:
        std::fprintf(
            stderr, "vantrel: cannot listen for other launches: %s\n", qPrintable(instance.errorText()));
        break;
    case SingleInstance::Role::primary:
        break;
    }

    WindowSession session;
    AppDelegate delegate(application, session, EngineStatus::shared(), KeyWindowTracker::shared());
    delegate.prepare();
    delegate.quitOnTerminationSignals();
    QObject::connect(&instance, &SingleInstance::newWindowRequested, &delegate, &AppDelegate::openNewWindow);
    delegate.launch();
    if (hooks.launched)
        hooks.launched(delegate.windowManager());
    return application.exec();
}

} // namespace vantrel::app
