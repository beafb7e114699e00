#pragma once

#include <cstddef>
#include <functional>

namespace vantrel::engine {

// Runs work(index) for every index below `count`, on the calling thread and up to three more (one
// thread for every eight indexes, no more than the machine's cores), each taking the next index in
// turn. Returns when every index is done; the first exception thrown is rethrown then, and indexes
// not yet taken are skipped. Each thread's library error queue is its own.
void forEachOnThreads(std::size_t count, const std::function<void(std::size_t)>& work);

} // namespace vantrel::engine
