#include "core/RecentNames.h"

#include <algorithm>

namespace vantrel::app {

void encodeFields(coding::Writer& w, const RecentNames::Entry& v)
{
    w("name", v.name);
    w("type", v.type);
}

RecentNames::Entry decodeFields(const coding::Reader& r, coding::Tag<RecentNames::Entry>)
{
    return {r.get<std::string>("name"), r.get<std::string>("type")};
}

RecentNames::RecentNames(AppSettings settings, QObject* parent) : QObject(parent), m_settings(std::move(settings))
{
    const auto data = m_settings.dataValue(AppSettings::recentDNSNamesKey);
    if (!data)
        return;
    auto decoded = coding::decodeJson<std::vector<Entry>>(
        std::string_view(data->constData(), static_cast<std::size_t>(data->size())));
    if (decoded.ok())
        m_entries = std::move(decoded).value();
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
    Entry entry{name, type};
    std::erase(m_entries, entry);
    m_entries.insert(m_entries.begin(), std::move(entry));
    const auto limit = static_cast<std::size_t>(m_settings.recentServersLimit());
    if (m_entries.size() > limit)
        m_entries.resize(limit);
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
