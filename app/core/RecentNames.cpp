#include "core/RecentNames.h"

namespace vantrel::app {

RecentNames::RecentNames(AppSettings settings, QObject* parent)
    : RecentList(std::move(settings), AppSettings::recentDNSNamesKey, parent)
{
    m_entries = stored().value_or(std::vector<Entry> {});
}

void RecentNames::record(const std::string& name, const std::string& type)
{
    if (name.empty())
        return;
    m_entries = movedToFront(m_entries, Entry { name, type }, m_settings.recentServersLimit());
    // A recording always tells the menus, even when the list ends as it was.
    emit entriesChanged();
    save();
}

void RecentNames::clear()
{
    setEntries({});
    m_settings.remove(AppSettings::recentDNSNamesKey);
}

} // namespace vantrel::app
