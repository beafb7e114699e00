#include "core/RecentNames.h"

#include "core/RecentList.h"

namespace vantrel::app {

RecentNames::RecentNames(AppSettings settings, QObject* parent) : QObject(parent), m_settings(std::move(settings))
{
    m_entries = m_settings.jsonValue<std::vector<Entry>>(AppSettings::recentDNSNamesKey)
                    .value_or(std::vector<Entry> {});
}

void RecentNames::setEntries(std::vector<Entry> entries)
{
    if (entries == m_entries)
        return;
    m_entries = std::move(entries);
    emit entriesChanged();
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

void RecentNames::save() const
{
    m_settings.setValueLater(AppSettings::recentDNSNamesKey, QByteArray::fromStdString(coding::encodeJson(m_entries)));
}

} // namespace vantrel::app
