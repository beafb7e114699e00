#pragma once

namespace vantrel::reports {

// The verdict of a row, finding or summary, wherever it is shown or written: reports, zone findings
// and the views all use this one scale.
enum class Tone { good, warning, bad, neutral };

} // namespace vantrel::reports
