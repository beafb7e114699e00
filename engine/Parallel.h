#pragma once

#include <openssl/types.h>

#include <cstddef>
#include <functional>

namespace vantrel::engine {

// Runs work(index) for every index below `count`, on the calling thread and up to three more (one
// thread for every eight indexes, no more than the machine's cores), each taking the next index in
// turn. Returns when every index is done; the first exception thrown is rethrown then, and indexes
// not yet taken are skipped. Each thread's library error queue is its own.
void forEachOnThreads(std::size_t count, const std::function<void(std::size_t)>& work);

// The library context to read objects in on this thread: on a helper thread of forEachOnThreads a
// context of that helper's own, with the same providers as the default one; elsewhere the default
// context (nullptr). Reading a certificate looks up the library's key decoders, under locks of the
// context: helpers that share one wait on each other. The contexts live as long as the process, so
// objects read in them may outlive the loop and mix freely with objects of other contexts.
OSSL_LIB_CTX* threadLibraryContext();

} // namespace vantrel::engine
