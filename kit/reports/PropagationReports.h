#pragma once

// The report of one propagation check: the expected value and where it came from, the summary and
// one table row per resolver asked. Pure functions; they never fail.

#include "reports/ReportDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::reports {

// What the Propagation tool hands to its report.
struct PropagationReport
{
    struct Row
    {
        std::string location;
        std::string resolver;
        std::string address;
        std::string verdict; // the short status word: "OK", "DIFFERENT", "NO ANSWER", ...
        std::string answer;
        std::optional<std::int64_t> milliseconds;
        std::optional<Tone> tone;

        friend bool operator==(const Row&, const Row&) = default;
    };

    std::string name;
    std::string type;
    std::string expected; // empty when there is none
    std::string expectedSource;
    std::string summary;
    std::vector<Row> rows;

    friend bool operator==(const PropagationReport&, const PropagationReport&) = default;
};

namespace TextReport {

// "Status", "Location", "Resolver", "Address", "Answer", "Time".
const std::vector<std::string>& propagationColumns();

ReportDocument document(const PropagationReport& report);
std::string render(const PropagationReport& report);

} // namespace TextReport

} // namespace vantrel::reports
