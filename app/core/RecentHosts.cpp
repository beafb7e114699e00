/*
 * Loads, updates and clears the list of probed servers, and gives each entry its key text, menu
 * title and equality. movedToFront drops duplicates by that equality and setEntries tests for a
 * change with it, so it decides both which older entry disappears and whether entriesChanged is
 * sent. The older host list is read only when the newer key yields no list.
 */
#include "core/RecentHosts.h"

#include "basics/TextRules.h"
#include "protocol/PortNumber.h"

#include <QString>

#include <algorithm>

namespace vantrel::app {

namespace {

QString nfc(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C);
}

bool sameText(const std::string& a, const std::string& b)
{
    // Identical texts skip the costly normalisation; otherwise "é" as one code point equals "e"
    // followed by a combining acute.
    return a == b || nfc(a) == nfc(b);
}

} // namespace

std::string RecentHostEntry::id() const
{
    return host + ":" + port + ":" + (starttls ? std::string(protocol::rawValue(*starttls)) : std::string("-")) + ":"
        + serverName;
}

std::string RecentHostEntry::title() const
{
    std::string out = host;
    // Port 443 is left out only without STARTTLS; with it the title still shows ":443".
    if (!(port == "443" && !starttls))
        out += ":" + port;
    if (starttls)
        out += " (" + std::string(protocol::displayName(*starttls)) + ")";
    if (!serverName.empty() && serverName != host)
        out += " · SNI " + serverName;
    return out;
}

bool operator==(const RecentHostEntry& a, const RecentHostEntry& b)
{
    return a.starttls == b.starttls && sameText(a.host, b.host) && sameText(a.port, b.port)
        && sameText(a.serverName, b.serverName);
}

std::optional<RecentHosts::Entry> RecentHosts::parseOlderForm(std::string_view text)
{
    const std::string_view t = text::trimmingASCIIWhitespace(text);
    if (t.empty())
        return std::nullopt;
    // Only a single colon with text on both sides can split off a port: "::1" and "host:" stay
    // whole as the host, with port 443.
    const auto colon = t.find(':');
    if (colon != std::string_view::npos && colon > 0 && t.find(':', colon + 1) == std::string_view::npos
        && colon + 1 < t.size()) {
        const auto port = protocol::parsePortNumber(t.substr(colon + 1));
        if (port && *port != 0)
            return Entry{std::string(t.substr(0, colon)), std::to_string(*port), std::nullopt, ""};
    }
    return Entry{std::string(t), "443", std::nullopt, ""};
}

RecentHosts::RecentHosts(AppSettings settings, QObject* parent)
    : RecentList(std::move(settings), AppSettings::recentServersKey, parent)
{
    // A stored empty list counts as a list, so the older key is not consulted then.
    if (auto list = stored()) {
        m_entries = std::move(*list);
        return;
    }
    for (const QString& text : m_settings.textListValue(AppSettings::recentHostsKey).value_or(QStringList{})) {
        if (auto entry = parseOlderForm(text.toStdString()))
            m_entries.push_back(std::move(*entry));
    }
}

void RecentHosts::add(const Entry& entry)
{
    setEntries(movedToFront(m_entries, entry, m_settings.recentServersLimit()));
    save();
}

void RecentHosts::clear()
{
    // Both keys must go: if the older one stayed, the next start would load its servers again.
    setEntries({});
    m_settings.remove(AppSettings::recentServersKey);
    m_settings.remove(AppSettings::recentHostsKey);
}

} // namespace vantrel::app
