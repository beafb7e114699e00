#pragma once

#include <unicode/brkiter.h>

namespace vantrel::reports {

// This thread's iterator over user-perceived characters (root locale); null when ICU cannot make one.
icu::BreakIterator* characterIterator();

} // namespace vantrel::reports
