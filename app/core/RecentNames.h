#pragma once

#include "core/AppSettings.h"
#include "core/RecentList.h"

#include <QObject>

#include <string>

namespace vantrel::app {

// One name a DNS tool looked up, with the record type asked for.
struct RecentNameEntry
{
    std::string name; // as the tool ran it: trimmed, otherwise as typed
    std::string type; // the record type's mnemonic

    // "name:type"
    std::string id() const { return name + ":" + type; }
    friend bool operator==(const RecentNameEntry&, const RecentNameEntry&) = default;
};

// The names the DNS tools looked up most recently, newest first, each with the record type asked
// for; stored under recentDNSNames as a JSON array of {"name", "type"}. One for the application,
// on the GUI thread.
class RecentNames final : public RecentList<RecentNameEntry>
{
    Q_OBJECT

public:
    using Entry = RecentNameEntry;

    // Reads the stored list as it is (no limit, no dedupe); anything but a JSON array of entries
    // reads as empty.
    explicit RecentNames(AppSettings settings, QObject* parent = nullptr);

    // Moves the entry to the front (adding it when new), trims to recentServersLimit and saves off
    // the calling thread (AppSettings::setValueLater).
    // An empty name changes nothing and saves nothing.
    void record(const std::string& name, const std::string& type);
    // Empties the list and removes the stored value.
    void clear();
};

constexpr auto codingFields(coding::Tag<RecentNames::Entry>)
{
    return coding::fields(coding::field("name", &RecentNames::Entry::name),
                          coding::field("type", &RecentNames::Entry::type));
}

} // namespace vantrel::app
