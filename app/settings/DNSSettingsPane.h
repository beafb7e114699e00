#pragma once

#include "core/AppSettings.h"
#include "settings/SettingsPane.h"

#include <QString>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class QComboBox;

namespace vantrel::app {

class CustomResolverEditor;
class ResolverCatalogue;
class SettingToggle;

class DNSSettingsPane final : public SettingsPane
{
    Q_OBJECT

public:
    DNSSettingsPane(AppSettings settings, ResolverCatalogue& catalogue, QWidget* parent = nullptr);

    void refresh() override;
    void disappear() override;

    // The picker's rows: title and tag, a separator as an empty tag.
    std::vector<std::pair<QString, QString>> resolverChoices() const;

private:
    void fillResolverPicker();

    AppSettings m_settings;
    ResolverCatalogue& m_catalogue;
    QComboBox* m_resolver = nullptr;
    NumberControls* m_timeout = nullptr;
    SettingToggle* m_dnssec = nullptr;
    SettingToggle* m_dnsInServer = nullptr;
    NumberControls* m_interval = nullptr;
    CustomResolverEditor* m_editor = nullptr;
};

// What the resolver picker's row of a tag asks, for its tool tip; empty for the rows whose title says it.
QString resolverChoiceToolTip(const QString& tag);

// The footer under the custom resolvers, with the built-in list's verification date.
QString customResolversFooter(const std::optional<std::string>& verifiedOn);

} // namespace vantrel::app
