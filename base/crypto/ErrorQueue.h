#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vantrel::crypto {

// Empties this thread's error queue: one line per error as the library prints it, oldest first.
// An empty queue gives no lines.
std::vector<std::string> drainErrors();

// The reason text of the newest queued error, which stays queued; none when the queue is empty or
// the library has no text for that reason.
std::optional<std::string> newestReason();

} // namespace vantrel::crypto
