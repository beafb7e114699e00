/*
 * Declares the connection pane, whose control pointers are filled once by the constructor and then
 * used by refresh and disappear.
 */
#pragma once

#include "core/AppSettings.h"
#include "settings/SettingsPane.h"

namespace vantrel::app {

// A forward declaration is enough, as the class is used here only through pointers.
class SettingToggle;

class ConnectionSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    explicit ConnectionSettingsPane(AppSettings settings, QWidget* parent = nullptr);

    void refresh() override;
    void disappear() override;

private:
    AppSettings m_settings;
    NumberControls* m_timeout = nullptr;
    NumberControls* m_defaultPort = nullptr;
    NumberControls* m_recentLimit = nullptr;
    SettingToggle* m_classicalGroupsOnly = nullptr;
    SettingToggle* m_showSystemRoot = nullptr;
};

} // namespace vantrel::app
