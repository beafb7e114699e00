#pragma once

#include "Fixtures.h"
#include "core/SessionManager.h"
#include "start/AppDelegate.h"
#include "windows/WindowSession.h"

#include <QApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app::testing {

// A test that launches the application as it starts, over a session file in a folder of its own.
// Closing the last window never quits, and no quit request outlives the test.
class AppLaunchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        QApplication::setQuitOnLastWindowClosed(false);
    }
    void TearDown() override
    {
        delegate.reset();
        session.reset();
        sessions.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QApplication::setQuitOnLastWindowClosed(true);
        // Quit asks the event loop to end; no loop of this test program may take that request.
        QCoreApplication::removePostedEvents(qApp, QEvent::Quit);
    }

    // Ends the launch there is and makes a new one, not yet launched: its own managers over the
    // same session file, and the engines asked for their versions through `probe`.
    void makeDelegate(const AppServices& services, EngineStatus::VersionProbe probe)
    {
        delegate.reset();
        session.reset();
        sessions = std::make_unique<SessionManager>(folder.path());
        session = std::make_unique<WindowSession>(*sessions);
        status = std::make_unique<EngineStatus>(std::move(probe), [] { return protocol::EngineKind::openssl; });
        delegate = std::make_unique<AppDelegate>(*qApp, services, *session, *status, tracker);
    }

    QTemporaryDir folder;
    KeyWindowTracker tracker;
    std::unique_ptr<SessionManager> sessions;
    std::unique_ptr<WindowSession> session;
    std::unique_ptr<EngineStatus> status;
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace vantrel::app::testing
