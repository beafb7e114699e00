#pragma once

#include "core/AppSettings.h"
#include "core/RecentList.h"
#include "protocol/ServerAddress.h"

#include <QObject>

#include <optional>
#include <string>
#include <string_view>

namespace vantrel::app {

// One server a Server tool probed.
struct RecentHostEntry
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
    friend bool operator==(const RecentHostEntry& a, const RecentHostEntry& b);
};

// The servers the Server tools have probed, newest first, stored under recentServers.
// GUI thread only.
class RecentHosts final : public RecentList<RecentHostEntry>
{
    Q_OBJECT

public:
    using Entry = RecentHostEntry;

    // Loads the list from the store (recentServers, else the older recentHosts).
    explicit RecentHosts(AppSettings settings, QObject* parent = nullptr);

    // Moves the server to the front (adding it when new), trims to recentServersLimit, saves off the
    // calling thread (AppSettings::setValueLater).
    void add(const Entry& entry);
    // Empties the list and removes both stored keys.
    void clear();

    // One text of the older stored form ("host" or "host:port") to an entry; none for blank text.
    static std::optional<Entry> parseOlderForm(std::string_view text);
};

constexpr auto codingFields(coding::Tag<RecentHosts::Entry>)
{
    return coding::fields(coding::field("host", &RecentHosts::Entry::host),
                          coding::field("port", &RecentHosts::Entry::port),
                          coding::field("starttls", &RecentHosts::Entry::starttls),
                          coding::field("serverName", &RecentHosts::Entry::serverName));
}

} // namespace vantrel::app
