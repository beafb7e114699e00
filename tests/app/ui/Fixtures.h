#pragma once

#include "EngineStatus.h"
#include "WindowManagement.h"
#include "app/core/FakeServices.h"

#include <QUuid>
#include <string>
#include <vector>

namespace vantrel::app::testing {

// Writes down what the window manager asks of the session file, in order.
class RecordingSession final : public SessionPort
{
public:
    void windowOpened(WindowModel& model, QWidget&) override { calls.push_back("opened"); }
    void windowClosed(const QUuid&) override { calls.push_back("closed"); }
    void saveNow() override { calls.push_back("saveNow"); }
    void scheduleSave() override { calls.push_back("schedule"); }
    void cancelPendingSave() override { calls.push_back("cancel"); }

    std::vector<std::string> calls;
};

// An engine status whose engines never answer (nothing is asked until refresh()).
inline EngineStatus::VersionProbe silentProbe()
{
    return [](protocol::EngineKind kind) -> QCoro::Task<EngineResult<protocol::EngineVersion>> {
        EngineCallError error;
        error.failure.message = "not asked in this test";
        co_return Failure { error };
    };
}

// The services of a test window: a scripted engine, a still clock, and the settings of this test
// program's own store.
inline AppServices services()
{
    return fakeServices();
}

} // namespace vantrel::app::testing
