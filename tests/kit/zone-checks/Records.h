#pragma once

// Builders of names and records for the zone judges' fixtures.

#include "dns/DNSMessage.h"
#include "zone-checks/ZoneFinding.h"

#include <ostream>
#include <string>
#include <vector>

namespace vantrel::zonechecks::testing {

using dns::DNSRData;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using Tone = ZoneFinding::Tone;

inline dns::DNSName name(const std::string& text)
{
    return dns::DNSName::parse(text).value();
}

// A name held exactly as spelled, letter case included (as it may arrive on the wire).
inline dns::DNSName wireName(const std::string& text)
{
    std::vector<Bytes> labels;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('.', start);
        if (end == std::string::npos)
            end = text.size();
        labels.emplace_back(text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(end));
        start = end + 1;
    }
    return dns::DNSName(std::move(labels));
}

inline dns::DNSResourceRecord record(const std::string& owner, dns::DNSRecordType type, dns::DNSRData data)
{
    return dns::DNSResourceRecord(name(owner), type, dns::DNSClass::internet, 300, std::move(data));
}

// label, text and tone of a finding, for compact expectations.
struct Line
{
    std::string label;
    std::string text;
    ZoneFinding::Tone tone = ZoneFinding::Tone::neutral;
    friend bool operator==(const Line&, const Line&) = default;
    friend std::ostream& operator<<(std::ostream& out, const Line& l)
    {
        return out << l.label << " | " << l.text << " | " << findingRawValue(l.tone);
    }
};

inline std::vector<Line> lines(const std::vector<ZoneFinding>& findings)
{
    std::vector<Line> out;
    for (const auto& f : findings)
        out.push_back({ f.label, f.text, f.tone });
    return out;
}

} // namespace vantrel::zonechecks::testing
