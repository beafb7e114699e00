#pragma once

#include "core/AppSettings.h"

#include <QByteArray>
#include <QObject>
#include <algorithm>
#include <cstddef>
#include <iterator>
#include <optional>
#include <vector>

namespace vantrel::app {

// A recent list after using `entry`: the entry first, then the others in their order without any
// equal to it, at most `limit` in all.
template <class Entry>
std::vector<Entry> movedToFront(const std::vector<Entry>& list, const Entry& entry, int limit)
{
    std::vector<Entry> moved;
    moved.reserve(list.size() + 1);
    moved.push_back(entry);
    std::copy_if(
        list.begin(), list.end(), std::back_inserter(moved), [&](const Entry& e) { return !(e == entry); });
    if (limit >= 0 && moved.size() > static_cast<std::size_t>(limit))
        moved.resize(static_cast<std::size_t>(limit));
    return moved;
}

// The signal every recent list sends, whatever its entries.
class RecentListSignals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void entriesChanged();
};

// A list of recent entries, newest first, stored in the settings as a JSON array under one key.
// GUI thread only.
template <class Entry> class RecentList : public RecentListSignals
{
public:
    const std::vector<Entry>& entries() const { return m_entries; }
    // Notifies only when the list really changes; does not save.
    void setEntries(std::vector<Entry> entries)
    {
        if (entries == m_entries)
            return;
        m_entries = std::move(entries);
        emit entriesChanged();
    }

protected:
    RecentList(AppSettings settings, const char* key, QObject* parent)
        : RecentListSignals(parent)
        , m_settings(std::move(settings))
        , m_key(key)
    {
    }

    // The list as stored; none when the key holds no JSON array of entries.
    std::optional<std::vector<Entry>> stored() const { return m_settings.jsonValue<std::vector<Entry>>(m_key); }
    // Writes the list under the key off the calling thread (AppSettings::setValueLater).
    void save() const
    {
        m_settings.setValueLater(m_key, QByteArray::fromStdString(coding::encodeJson(m_entries)));
    }

    AppSettings m_settings;
    std::vector<Entry> m_entries;

private:
    const char* m_key;
};

} // namespace vantrel::app
