#pragma once

#include <algorithm>
#include <cstddef>
#include <iterator>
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

} // namespace vantrel::app
