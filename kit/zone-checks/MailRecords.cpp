/*
 * Reads the text of mail-related DNS records and of the MTA-STS policy file into value types and
 * answers questions about them. DMARC, DKIM, TLS-RPT and the MTA-STS record share one path: the
 * text becomes a tag list with lower-case keys, and small helpers look tags up and convert them.
 * SPF is split into terms at blanks instead, and the policy file into lines. A parser refuses text
 * that is not of its kind but lets many faulty records through, so that callers can say what is
 * wrong with them. Nothing here queries DNS.
 */
#include "zone-checks/MailRecords.h"

#include "certificates/Base64Codec.h"
#include "basics/TextRules.h"
#include "dns/DNSName.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>
#include <charconv>

namespace vantrel::zonechecks {

namespace {

// Keys in a TagList are lower case, so `key` must be too. None means the tag is absent, an empty
// string that it is there without a value.
std::optional<std::string> tag(const TagList& tags, const std::string& key)
{
    if (auto it = tags.find(key); it != tags.end())
        return it->second;
    return std::nullopt;
}

// For values whose letter case means nothing, such as p= or k=. Addresses and key data go through
// tag, which leaves them as written.
std::optional<std::string> lowercasedTag(const TagList& tags, const std::string& key)
{
    if (auto value = tag(tags, key))
        return text::lowercased(*value);
    return std::nullopt;
}

// The comma-separated items of a tag, trimmed, empty ones dropped.
std::vector<std::string> tagItems(const TagList& tags, const std::string& key)
{
    std::vector<std::string> items;
    const auto value = tag(tags, key).value_or("");
    std::size_t start = 0;
    // With <= an empty piece after a last comma is still visited, and dropped. The final piece
    // sets start to one past the size, which ends the loop: “a, ,b” gives a and b.
    while (start <= value.size()) {
        auto end = value.find(',', start);
        if (end == std::string::npos)
            end = value.size();
        auto item = text::trimmingSpacesAndTabs(std::string_view(value).substr(start, end - start));
        if (!item.empty())
            items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

bool isSpaceOrTab(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

TagList parseTagList(std::string_view text)
{
    TagList tags;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find(';', start);
        if (end == std::string_view::npos)
            end = text.size();
        const auto part = text.substr(start, end - start);
        start = end + 1;
        // Only the first = separates, so base64 padding stays in the value: p=AAAA== gives AAAA==.
        // Pieces without any = are skipped.
        const auto equals = part.find('=');
        if (equals == std::string_view::npos)
            continue;
        auto key = text::lowercased(text::trimmingSpacesAndTabs(part.substr(0, equals)));
        // try_emplace leaves an existing entry alone, so the first of two equal keys wins:
        // “p=none; p=reject” gives none as the policy.
        tags.try_emplace(std::move(key), text::trimmingSpacesAndTabs(part.substr(equals + 1)));
    }
    return tags;
}

// Takes an optional sign and digits, nothing else: a lone sign, a blank or a trailing letter gives
// none. So does a number beyond 64 bits, which from_chars reports as out of range.
std::optional<std::int64_t> signedDecimal(std::string_view text)
{
    const bool hasSign = !text.empty() && (text.front() == '+' || text.front() == '-');
    const auto digits = text.substr(hasSign ? 1 : 0);
    if (digits.empty()
        || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    // from_chars takes a '-' but no '+'.
    const auto number = text.front() == '+' ? digits : text;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error != std::errc() || end != number.data() + number.size())
        return std::nullopt;
    return value;
}

// SPF

bool SPFRecord::Term::costsLookup() const
{
    // Terms that make a receiver query DNS; ip4, ip6 and all do not. The comparison relies on
    // parse having stored the name in lower case with its argument split off.
    static const std::vector<std::string> costly = { "include", "a", "mx", "ptr", "exists", "redirect" };
    return std::find(costly.begin(), costly.end(), mechanism) != costly.end();
}

std::optional<SPFRecord> SPFRecord::parse(std::string_view text)
{
    SPFRecord record;
    record.raw = text::trimmingWhitespaceAndNewlines(text);
    const auto lower = text::asciiLowercased(record.raw);
    // The version must be a whole word: v=spf10 is refused, while v=spf1 without any terms is
    // accepted.
    if (!startsWith(lower, "v=spf1") || (lower.size() > 6 && lower[6] != ' '))
        return std::nullopt;

    std::vector<std::string_view> parts;
    // The parts are views into record.raw, so that string must not change until the terms are
    // built.
    const std::string_view raw = record.raw;
    for (std::size_t start = 0; start < raw.size();) {
        auto end = raw.find(' ', start);
        if (end == std::string_view::npos)
            end = raw.size();
        if (end > start)
            parts.push_back(raw.substr(start, end - start));
        start = end + 1;
    }
    // Part 0 is the version. No part is empty, since runs of blanks were skipped above, so front()
    // is valid.
    for (std::size_t i = 1; i < parts.size(); ++i) {
        auto part = parts[i];
        Term term;
        if (std::string_view("+-~?").find(part.front()) != std::string_view::npos) {
            term.qualifier = part.front();
            part.remove_prefix(1);
        }
        auto split = part.find('=');
        if (split == std::string_view::npos)
            split = part.find(':');
        if (split != std::string_view::npos) {
            term.mechanism = text::lowercased(part.substr(0, split));
            term.argument = std::string(part.substr(split + 1));
        } else if (auto slash = part.find('/'); slash != std::string_view::npos) {
            term.mechanism = text::lowercased(part.substr(0, slash));
            term.argument = std::string(part.substr(slash));
        } else {
            term.mechanism = text::lowercased(part);
        }
        record.terms.push_back(std::move(term));
    }
    return record;
}

std::vector<std::string> SPFRecord::includes() const
{
    std::vector<std::string> out;
    for (const auto& term : terms)
        if (term.mechanism == "include" && term.argument)
            out.push_back(*term.argument);
    return out;
}

// The first redirect term decides. One written without a value gives none, just as a record
// without redirect does.
std::optional<std::string> SPFRecord::redirect() const
{
    for (const auto& term : terms)
        if (term.mechanism == "redirect")
            return term.argument;
    return std::nullopt;
}

std::optional<char> SPFRecord::allQualifier() const
{
    for (const auto& term : terms)
        if (term.mechanism == "all")
            return term.qualifier;
    return std::nullopt;
}

int SPFRecord::directLookups() const
{
    return static_cast<int>(
        std::count_if(terms.begin(), terms.end(), [](const Term& t) { return t.costsLookup(); }));
}

// DMARC

std::optional<DMARCRecord> DMARCRecord::parse(std::string_view text)
{
    DMARCRecord record;
    record.raw = text::trimmingWhitespaceAndNewlines(text);
    // The version has to come first, which a tag list cannot tell, so it is checked by hand on a
    // view that shrinks from the front. Blanks around the = are allowed: “v = DMARC1; p=none”
    // passes.
    std::string_view rest = record.raw;
    const auto skipBlanks = [&rest] {
        while (!rest.empty() && isSpaceOrTab(rest.front()))
            rest.remove_prefix(1);
    };
    if (rest.empty() || (rest.front() != 'v' && rest.front() != 'V'))
        return std::nullopt;
    rest.remove_prefix(1);
    skipBlanks();
    if (rest.empty() || rest.front() != '=')
        return std::nullopt;
    rest.remove_prefix(1);
    skipBlanks();
    // substr clips, so a remainder shorter than six characters fails here, which keeps the
    // remove_prefix(6) below within bounds.
    if (!text::asciiEqualsIgnoringCase(rest.substr(0, 6), "dmarc1"))
        return std::nullopt;
    rest.remove_prefix(6);
    if (!rest.empty() && !isSpaceOrTab(rest.front()) && rest.front() != ';')
        return std::nullopt;
    record.tags = parseTagList(record.raw);
    return record;
}

std::optional<std::string> DMARCRecord::policy() const
{
    return lowercasedTag(tags, "p");
}

std::optional<std::string> DMARCRecord::subdomainPolicy() const
{
    return lowercasedTag(tags, "sp");
}

std::optional<std::int64_t> DMARCRecord::percent() const
{
    if (auto value = tag(tags, "pct"))
        return signedDecimal(*value);
    return std::nullopt;
}

std::vector<std::string> DMARCRecord::aggregateReports() const
{
    return tagItems(tags, "rua");
}

std::vector<std::string> DMARCRecord::forensicReports() const
{
    return tagItems(tags, "ruf");
}

// MTA-STS

bool MTASTSRecord::isAnnouncement(std::string_view text)
{
    // Compared with letter case and from the first character, so v=stsv1 or a leading blank does
    // not count. The version must also end there: v=STSv10 is refused.
    constexpr std::string_view version = "v=STSv1";
    if (!startsWith(text, version))
        return false;
    const auto rest = text.substr(version.size());
    return rest.empty() || rest.front() == ';' || isSpaceOrTab(rest.front());
}

bool MTASTSRecord::isValidID(std::string_view id)
{
    return !id.empty() && id.size() <= 32 && std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::optional<MTASTSRecord> MTASTSRecord::parse(std::string_view text)
{
    if (!isAnnouncement(text))
        return std::nullopt;
    auto id = tag(parseTagList(text), "id");
    if (!id || !isValidID(*id))
        return std::nullopt;
    return MTASTSRecord { std::move(*id) };
}

// Checks neither version nor id, unlike parse, so a caller can quote an id that parse refused.
std::optional<std::string> MTASTSRecord::idOf(std::string_view text)
{
    return tag(parseTagList(text), "id");
}

// None has two causes: the number of announcements is not one, or the single one has no valid id.
// A caller that must tell them apart counts the announcements first.
std::optional<MTASTSRecord> MTASTSRecord::announced(const std::vector<std::string>& records)
{
    if (std::count_if(records.begin(), records.end(), [](const std::string& r) { return isAnnouncement(r); })
        != 1)
        return std::nullopt;
    for (const auto& r : records)
        if (isAnnouncement(r))
            return parse(r);
    return std::nullopt;
}

// The lenient reader: lines without a colon and unknown keys are passed over, and keys may be in
// any letter case. A file with nothing but a max_age line gives none.
std::optional<MTASTSPolicy> MTASTSPolicy::parse(std::string_view text)
{
    MTASTSPolicy policy;
    for (const auto& line : nonEmptyLines(text)) {
        const auto colon = line.find(':');
        if (colon == std::string::npos)
            continue;
        const auto key
            = text::lowercased(text::trimmingSpacesAndTabs(std::string_view(line).substr(0, colon)));
        auto value = text::trimmingSpacesAndTabs(std::string_view(line).substr(colon + 1));
        if (key == "version")
            policy.version = std::move(value);
        else if (key == "mode")
            policy.mode = text::lowercased(value);
        else if (key == "mx")
            policy.mxPatterns.push_back(text::lowercased(value));
        else if (key == "max_age")
            policy.maxAge = signedDecimal(value);
    }
    if (!policy.version && !policy.mode && policy.mxPatterns.empty())
        return std::nullopt;
    return policy;
}

// The strict counterpart of parse: first the lines that break a rule, by number, then the required
// fields that never appeared. An empty result means that no rule checked here was broken.
std::vector<std::string> MTASTSPolicy::problems(std::string_view text)
{
    constexpr std::int64_t longestMaxAge = 31'557'600;
    std::vector<std::string> out;
    bool version = false, mode = false, maxAge = false, mx = false, modeNone = false;
    for (const auto& [number, line] : numberedLines(text)) {
        const auto where = "line " + std::to_string(number);
        if (text::trimmingSpacesAndTabs(line).empty())
            continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) {
            out.push_back(where + " is not a “key: value” line");
            continue;
        }
        const auto written = text::trimmingSpacesAndTabs(std::string_view(line).substr(0, colon));
        const auto key = text::lowercased(written);
        const auto value = text::trimmingSpacesAndTabs(std::string_view(line).substr(colon + 1));
        const bool known = key == "version" || key == "mode" || key == "max_age" || key == "mx";
        // The line is skipped after this, so its field still counts as absent: “Mode: enforce”
        // yields this message and, with no other mode line, “no mode line” as well.
        if (known && written != key) {
            out.push_back(where + ": the field name “" + written + "” must be written in lower case");
            continue;
        }
        if (key == "version") {
            version = true;
            if (value != "STSv1")
                out.push_back(where + ": version “" + value + "” is not STSv1");
        } else if (key == "mode") {
            mode = true;
            modeNone = value == "none";
            if (value != "enforce" && value != "testing" && value != "none")
                out.push_back(where + ": mode “" + value + "” is none of enforce, testing and none");
        } else if (key == "max_age") {
            maxAge = true;
            // Ten digits always fit 64 bits, so signedDecimal cannot give none below and the
            // dereference holds. Signs are refused here although signedDecimal takes them.
            const bool digits = !value.empty() && value.size() <= 10
                && std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
            if (!digits || *signedDecimal(value) > longestMaxAge)
                out.push_back(
                    where + ": max_age “" + value + "” is not a number of seconds from 0 to 31557600");
        } else if (key == "mx") {
            mx = true;
            if (value.empty())
                out.push_back(where + ": the mx line names no host");
        }
    }
    if (!version)
        out.push_back("no version line (version: STSv1)");
    if (!mode)
        out.push_back("no mode line");
    if (!maxAge)
        out.push_back("no max_age line");
    // Without a mode line nothing is said about mx, because the mode decides whether it is needed.
    if (mode && !modeNone && !mx)
        out.push_back("no mx line, which every mode but none requires");
    return out;
}

namespace {

// A host or pattern in A-labels, lower case, without leading or trailing dots: names compare in
// their ASCII form whichever form they were written in.
std::string aLabelKey(std::string_view text)
{
    auto key = text::lowercased(text);
    while (!key.empty() && key.front() == '.')
        key.erase(key.begin());
    while (!key.empty() && key.back() == '.')
        key.pop_back();
    // Text that does not parse as a name keeps its lower-case, dot-trimmed form, so it can still
    // equal a pattern written the same way.
    if (const auto name = dns::DNSName::parse(key); name.ok() && !name->isRoot())
        key = text::lowercased(name->ascii());
    return key;
}

} // namespace

bool MTASTSPolicy::covers(std::string_view hostText) const
{
    const auto host = aLabelKey(hostText);
    for (const auto& pattern : mxPatterns) {
        if (startsWith(pattern, "*.")) {
            const auto suffix = "." + aLabelKey(pattern.substr(2)); // ".example.com"
            // The star stands for exactly one label. With *.example.com, mail.example.com leaves
            // “mail” and matches; a.b.example.com leaves “a.b”, whose dot rules it out;
            // example.com is shorter than the suffix.
            if (host.size() > suffix.size() && host.ends_with(suffix)
                && host.substr(0, host.size() - suffix.size()).find('.') == std::string::npos)
                return true;
        } else if (aLabelKey(pattern) == host) {
            return true;
        }
    }
    return false;
}

// TLS-RPT

std::optional<TLSRPTRecord> TLSRPTRecord::parse(std::string_view text)
{
    const auto tags = parseTagList(text);
    // A missing v tag is none, which equals no text, so it is refused too.
    if (lowercasedTag(tags, "v") != "tlsrptv1")
        return std::nullopt;
    return TLSRPTRecord { tagItems(tags, "rua") };
}

// DKIM

std::optional<DKIMRecord> DKIMRecord::parse(std::string_view text)
{
    std::string joined(text);
    // Joins character-strings that were pasted with their quotes, which would otherwise break up
    // the key. The search resumes where the text closed up.
    for (auto pos = joined.find("\" \""); pos != std::string::npos; pos = joined.find("\" \"", pos))
        joined.erase(pos, 3);
    DKIMRecord record;
    record.tags = parseTagList(joined);
    if (record.tags.empty())
        return std::nullopt;
    const auto p = tag(record.tags, "p");
    // v= is optional in a key record, so p= alone is enough. Without p=, only the DKIM version
    // marks the text as a key record, and it then counts as revoked below.
    if (!p && lowercasedTag(record.tags, "v") != "dkim1")
        return std::nullopt;
    record.keyType = lowercasedTag(record.tags, "k").value_or("rsa");
    const auto key = certificates::removingWhitespaceAndNewlines(p.value_or(""));
    record.isRevoked = key.empty();
    // A key that cannot be decoded leaves publicKey empty without being revoked; keyBits then
    // gives none.
    if (!key.empty())
        record.publicKey = lenientBase64(key).value_or(Bytes {});
    return record;
}

namespace {

// One DER element inside [begin, end): its tag and the bounds of its content.
struct Element
{
    std::uint8_t tag = 0;
    std::size_t content = 0;
    std::size_t end = 0;
};

// `bound` is the end of the enclosing element. An element is returned only if its content ends by
// then, so callers can index up to its end without checking again.
std::optional<Element> element(const Bytes& der, std::size_t at, std::size_t bound)
{
    if (at + 2 > bound)
        return std::nullopt;
    Element e { der[at], at + 2, 0 };
    std::size_t length = der[at + 1];
    // In the long form the low seven bits count the length bytes. 30 82 01 22 has two of them, so
    // the length is 290 and the content starts at offset 4. A count of zero, the indefinite form,
    // is refused.
    if (length >= 0x80) {
        const std::size_t count = length & 0x7F;
        if (count < 1 || count > 4 || e.content + count > bound)
            return std::nullopt;
        length = 0;
        for (std::size_t i = 0; i < count; ++i)
            length = (length << 8) | der[e.content + i];
        e.content += count;
    }
    // Written as a subtraction so a huge length cannot overflow a sum; e.content is at most bound
    // here.
    if (length > bound - e.content)
        return std::nullopt;
    e.end = e.content + length;
    return e;
}

} // namespace

// An ed25519 key has a fixed size, so nothing is read. Otherwise the bytes are walked as an RSA
// public key: outer sequence, algorithm, bit string, inner sequence, modulus. A wrong tag at any
// step gives none.
std::optional<int> DKIMRecord::keyBits() const
{
    if (keyType == "ed25519")
        return publicKey.empty() ? std::nullopt : std::optional<int>(256);
    const auto& der = publicKey;
    const auto outer = element(der, 0, der.size());
    if (!outer || outer->tag != 0x30)
        return std::nullopt;
    const auto algorithm = element(der, outer->content, outer->end);
    if (!algorithm || algorithm->tag != 0x30)
        return std::nullopt;
    const auto bits = element(der, algorithm->end, outer->end);
    if (!bits || bits->tag != 0x03 || bits->end - bits->content < 2)
        return std::nullopt;
    // The first content byte of a bit string counts its unused bits, so the inner sequence starts
    // one byte later.
    const auto rsaKey = element(der, bits->content + 1, bits->end);
    if (!rsaKey || rsaKey->tag != 0x30)
        return std::nullopt;
    const auto modulus = element(der, rsaKey->content, rsaKey->end);
    if (!modulus || modulus->tag != 0x02)
        return std::nullopt;
    // A DER integer is signed, so a modulus with its top bit set carries a zero byte in front that
    // is not part of its size.
    auto first = modulus->content;
    while (first < modulus->end && der[first] == 0)
        ++first;
    if (first == modulus->end)
        return std::nullopt;
    int leading = 0;
    // The byte is not zero, so the shift always reaches a set top bit and the loop ends.
    for (std::uint8_t b = der[first]; !(b & 0x80); b <<= 1)
        ++leading;
    // For 257 content bytes starting 00 C1, 256 remain and leading is 0: 8 + 8 * 255 = 2048.
    // Starting with 7F instead, 256 bytes give 2047.
    return 8 - leading + 8 * static_cast<int>(modulus->end - first - 1);
}

} // namespace vantrel::zonechecks
