#pragma once

#include "dns/DNSMessage.h"
#include "dns/Vocabulary.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

namespace vantrel::dnsanalysis {

// The normalised values of an answer, compared between resolvers and servers regardless of record
// order, TTLs, letter case of names, trailing dots and quoting.
struct AnswerSet
{
    std::set<std::string> values;

    AnswerSet() = default;
    explicit AnswerSet(std::set<std::string> values) : values(std::move(values)) {}
    // The records of the question's type in the answer section (all for ANY); failing those, the
    // CNAME records. Owner names are not compared with the question.
    AnswerSet(const dns::DNSMessage& message, const dns::DNSQuestion& question);
    // Values the user typed, separated by ",", ";" and line breaks, and for types whose values hold
    // no spaces also by white space.
    AnswerSet(std::string_view expectedText, dns::DNSRecordType type);

    bool isEmpty() const { return values.empty(); }
    bool matches(const AnswerSet& other) const { return values == other.values; }
    // Sorted by code point, joined with ", ".
    std::string displayText() const;

    // One value text in the form compared for its type.
    static std::string normalised(std::string_view text, dns::DNSRecordType type);

    friend bool operator==(const AnswerSet&, const AnswerSet&) = default;
};

std::size_t hashValue(const AnswerSet& set);

} // namespace vantrel::dnsanalysis

template <>
struct std::hash<vantrel::dnsanalysis::AnswerSet>
{
    std::size_t operator()(const vantrel::dnsanalysis::AnswerSet& v) const { return vantrel::dnsanalysis::hashValue(v); }
};
