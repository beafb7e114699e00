#pragma once

#include "core/AppSettings.h"
#include "settings/SettingsPane.h"

class QButtonGroup;

namespace vantrel::freshet {
class UpdateChecker;
} // namespace vantrel::freshet

namespace vantrel::app {

class EngineStatus;

class GeneralSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    // Without an engine status the engine choices carry their names only; without an update
    // checker the updates section stays empty.
    GeneralSettingsPane(AppSettings settings, EngineStatus* status, QWidget* parent = nullptr,
        freshet::UpdateChecker* updates = nullptr);

    void refresh() override;
    // Where the update checker's section goes; empty without a checker.
    QWidget* updateSection() const { return m_updateSection; }

private:
    void chooseAppearance(int id);
    void chooseEngine(int id);
    void showEngineTitles();

    AppSettings m_settings;
    EngineStatus* m_status;
    QButtonGroup* m_appearance = nullptr;
    QButtonGroup* m_engine = nullptr;
    QWidget* m_updateSection = nullptr;
};

} // namespace vantrel::app
