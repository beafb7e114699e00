#pragma once

#include "core/AppSettings.h"
#include "protocol/ServerAddress.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::app {

// The servers the Server tools have probed, newest first, stored under recentServers.
// GUI thread only.
class RecentHosts final : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        std::string host;
        std::string port; // decimal text
        std::optional<protocol::STARTTLSProtocol> starttls;
        std::string serverName; // empty when none was typed

        // host:port:protocol-or-"-":serverName
        std::string id() const;
        // The menu title: "host", "host:8443", "host:25 (SMTP)", "… · SNI name".
        std::string title() const;
        // Equal texts are compared case-sensitively, canonically equivalent Unicode as equal.
        friend bool operator==(const Entry& a, const Entry& b);
    };

    // Loads the list from the store (recentServers, else the older recentHosts).
    explicit RecentHosts(AppSettings settings, QObject* parent = nullptr);

    const std::vector<Entry>& entries() const { return m_entries; }
    // Notifies only when the list really changes.
    void setEntries(std::vector<Entry> entries);

    // Moves the server to the front (adding it when new), trims to recentServersLimit, saves off the
    // calling thread (AppSettings::setValueLater).
    void add(const Entry& entry);
    // Empties the list and removes both stored keys.
    void clear();

    // One text of the older stored form ("host" or "host:port") to an entry; none for blank text.
    static std::optional<Entry> parseOlderForm(std::string_view text);

signals:
    void entriesChanged();

private:
    void save() const;

    AppSettings m_settings;
    std::vector<Entry> m_entries;
};

constexpr auto codingFields(coding::Tag<RecentHosts::Entry>)
{
    return coding::fields(coding::field("host", &RecentHosts::Entry::host),
                          coding::field("port", &RecentHosts::Entry::port),
                          coding::field("starttls", &RecentHosts::Entry::starttls),
                          coding::field("serverName", &RecentHosts::Entry::serverName));
}

} // namespace vantrel::app
