#pragma once

#include "dns/DNSName.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Texts and name rules the zone judges share.
namespace vantrel::zonechecks::ZoneChecks {

// The contact address of an SOA RNAME: the first label (with "\." read as ".") + "@" + the rest.
std::string mailbox(const dns::DNSName& rname);
// " (dated YYYY-MM-DD, revision NN)" for a serial that reads as a date, else empty.
std::string serialDateNote(std::uint32_t serial);
// Ascending by code point, joined by ", ".
std::string sortedList(const std::set<std::string>& names);
std::string sortedList(std::vector<std::string> names);

std::string replacingAll(std::string text, std::string_view from, std::string_view to);

// "s" unless the count is exactly 1.
std::string plural(long long count);

// Host and owner names compare without regard to ASCII letter case; a trailing dot is ignored.
std::string hostKey(std::string_view host);
bool sameHost(std::string_view a, std::string_view b);
bool sameName(const dns::DNSName& a, const dns::DNSName& b);

// Links to the texts the findings cite.
namespace Reference {
std::string rfc(int number);
std::string dmarcOverview();
} // namespace Reference

} // namespace vantrel::zonechecks::ZoneChecks

namespace vantrel::zonechecks {

struct NumberedLine
{
    int number = 1; // from 1, empty lines counted
    std::string text;
};

// The non-empty lines of a text with their numbers, split as `nonEmptyLines` splits.
std::vector<NumberedLine> numberedLines(std::string_view text);

// The lines of a text split at LF, VT, FF, CR, NEL, LS and PS (CR LF counting once), empty lines dropped.
std::vector<std::string> nonEmptyLines(std::string_view text);

// Base64 decoding that ignores every character outside the standard alphabet; empty text gives
// empty bytes, text that does not decode none.
std::optional<Bytes> lenientBase64(std::string_view text);

} // namespace vantrel::zonechecks
