/*
 * Declares the conversion pane, which keeps pointers to its two switches so that refresh can reach
 * them.
 */
#pragma once

#include "core/AppSettings.h"
#include "settings/SettingsPane.h"

namespace vantrel::app {

class SettingToggle;

class ConversionSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    explicit ConversionSettingsPane(AppSettings settings, QWidget* parent = nullptr);

    void refresh() override;

private:
    SettingToggle* m_pkcs12Legacy = nullptr;
    SettingToggle* m_encryptPEMKeys = nullptr;
};

} // namespace vantrel::app
