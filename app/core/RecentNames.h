#pragma once

#include "core/AppSettings.h"

#include <QObject>

#include <string>
#include <vector>

namespace vantrel::app {

// The names the DNS tools looked up most recently, newest first, each with the record type asked
// for; stored under recentDNSNames as a JSON array of {"name", "type"}. One for the application,
// on the GUI thread.
class RecentNames final : public QObject
{
    Q_OBJECT

public:
    struct Entry
    {
        std::string name; // as the tool ran it: trimmed, otherwise as typed
        std::string type; // the record type's mnemonic

        // "name:type"
        std::string id() const { return name + ":" + type; }
        friend bool operator==(const Entry&, const Entry&) = default;
    };

    // Reads the stored list as it is (no limit, no dedupe); anything but a JSON array of entries
    // reads as empty.
    explicit RecentNames(AppSettings settings, QObject* parent = nullptr);

    const std::vector<Entry>& entries() const { return m_entries; }
    // Notifies only when the list really changes; does not save.
    void setEntries(std::vector<Entry> entries);

    // Moves the entry to the front (adding it when new), trims to recentServersLimit and saves off
    // the calling thread (AppSettings::setValueLater).
    // An empty name changes nothing and saves nothing.
    void record(const std::string& name, const std::string& type);
    // Empties the list and removes the stored value.
    void clear();

signals:
    void entriesChanged();

private:
    void save() const;

    AppSettings m_settings;
    std::vector<Entry> m_entries;
};

constexpr auto codingFields(coding::Tag<RecentNames::Entry>)
{
    return coding::fields(coding::field("name", &RecentNames::Entry::name),
                          coding::field("type", &RecentNames::Entry::type));
}

} // namespace vantrel::app
