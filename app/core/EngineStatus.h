#pragma once

#include "core/AppSettings.h"
#include "core/EngineService.h"
#include "core/Tasks.h"
#include "protocol/EngineKind.h"

#include <QObject>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <qcoro/qcorotask.h>
#include <string>

namespace vantrel::app {

// Which version each engine reported, and why an engine did not answer. Lives on the GUI thread.
class EngineStatus final : public QObject
{
    Q_OBJECT

public:
    // Asks one engine for its version; resumes on the GUI thread.
    using VersionProbe
        = std::function<QCoro::Task<EngineResult<protocol::EngineVersion>>(protocol::EngineKind)>;

    // Over an engine service and the `engine` setting.
    EngineStatus(std::shared_ptr<EngineService> engine, AppSettings settings);
    EngineStatus(VersionProbe probe, std::function<protocol::EngineKind()> preferredEngine);
    ~EngineStatus() override;

    // Asks both engines, one after the other, and stores each answer as it arrives.
    QCoro::Task<> refresh();

    const std::map<protocol::EngineKind, protocol::EngineVersion>& versions() const { return m_versions; }
    const std::map<protocol::EngineKind, std::string>& failures() const { return m_failures; }

    // The engine chosen in the settings: its version's first two words (after the engine's name
    // when those words do not name it), else its name and why it did not answer, else its name alone.
    QString preferredEngineText() const;

    // Called by whoever writes the `engine` setting; every status bar then looks at it again.
    void noticeEngineSetting();

signals:
    void changed();
    void engineSettingMayHaveChanged();

private:
    VersionProbe m_probe;
    std::function<protocol::EngineKind()> m_preferredEngine;
    std::map<protocol::EngineKind, protocol::EngineVersion> m_versions;
    std::map<protocol::EngineKind, std::string> m_failures;
    LifetimeGuard m_guard;
};

} // namespace vantrel::app
