/*
 * Reads the CAA records found for a name and says which CAs may issue for it, in two forms: a
 * CAASummary that can be worded as one sentence and hashed, and a list of findings with tones.
 * Both sort the properties by lowercased tag into issue, issuewild, iodef and the rest, and share
 * the helpers that decide whether a list of values names a CA. In those lists, no values and
 * values that name no CA mean different things and must be kept apart.
 */
#include "zone-checks/CAA.h"

#include "basics/TextRules.h"
#include "dns/HashCombine.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>

namespace vantrel::zonechecks {

namespace {

using Tone = ZoneFinding::Tone;

// The CAA properties of the records, in order.
std::vector<dns::DNSRData::CAA> properties(const std::vector<dns::DNSResourceRecord>& records)
{
    std::vector<dns::DNSRData::CAA> out;
    // Records of other types are skipped, and so is a CAA record whose data is not held in parsed
    // form, for which as() gives null.
    for (const auto& record : records)
        if (record.type == dns::DNSRecordType::caa)
            if (const auto* caa = record.rdata.as<dns::DNSRData::CAA>())
                out.push_back(*caa);
    return out;
}

// The top bit of the flags byte: flags of 128 mark a property as critical, 0 does not.
constexpr std::uint8_t issuerCritical = 0x80;

std::string setAtSuffix(const std::optional<dns::DNSName>& foundAt, const dns::DNSName& name)
{
    // Empty when the records sit at the name itself, so only a set found elsewhere, such as at a
    // parent, is pointed out.
    if (!foundAt || ZoneChecks::sameName(*foundAt, name))
        return {};
    return " (set at " + foundAt->unicode() + ")";
}

// An issue value whose issuer domain is empty: no CA may issue (RFC 8659 section 4.2).
bool forbidsIssuance(std::string_view value)
{
    // issuerText reduces a value with nothing before its first semicolon to ";", so "; policy=x"
    // counts as forbidding too.
    return CAASummary::issuerText(value) == ";";
}

// The issue (or issuewild) values that name a CA: each value authorises its own CA and an empty
// one none (RFC 8659 sections 4.2 and 4.3), so an empty value beside a named CA takes nothing away.
std::vector<std::string> namingCA(const std::vector<std::string>& values)
{
    std::vector<std::string> named;
    std::copy_if(values.begin(), values.end(), std::back_inserter(named),
        [](const std::string& value) { return !forbidsIssuance(value); });
    return named;
}

// Values are present and none names a CA.
bool noneNamesCA(const std::vector<std::string>& values)
{
    // An empty list gives false: a tag that is absent forbids nothing.
    return !values.empty() && namingCA(values).empty();
}

// The issuer texts of the values that name a CA; ";" alone when none does.
std::vector<std::string> issuerTexts(const std::vector<std::string>& values)
{
    // The lone ";" is the marker that CAASummary::text compares against; an empty result means
    // instead that the tag was absent.
    if (noneNamesCA(values))
        return { ";" };
    std::vector<std::string> texts;
    for (const auto& value : namingCA(values))
        texts.push_back(CAASummary::issuerText(value));
    return texts;
}

} // namespace

CAASummary::CAASummary(
    const std::vector<dns::DNSResourceRecord>& records, std::optional<dns::DNSName> foundAt)
    : foundAt(std::move(foundAt))
{
    std::vector<std::string> issue, issuewild;
    for (const auto& p : properties(records)) {
        // Tags are compared in lower case, so "Issue" counts as issue. An unknown tag is kept only
        // if it is flagged critical, and then in its original spelling.
        const auto tag = text::lowercased(p.tag);
        if (tag == "issue")
            issue.push_back(p.value);
        else if (tag == "issuewild")
            issuewild.push_back(p.value);
        else if (tag == "iodef")
            contacts.push_back(p.value);
        else if (p.flags & issuerCritical)
            criticalUnknown.push_back(p.tag);
    }
    issuers = issuerTexts(issue);
    wildcardIssuers = issuerTexts(issuewild);
}

std::string CAASummary::issuerText(std::string_view value)
{
    std::vector<std::string> pieces;
    for (std::size_t start = 0;;) {
        const auto end = value.find(';', start);
        pieces.push_back(text::trimmingSpacesAndTabs(value.substr(start, end - start)));
        // Must leave before start is moved on: npos + 1 wraps to 0 and would begin the value
        // again. The oversized count passed to substr for the last piece is cut to what remains.
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (pieces.front().empty())
        return ";";
    std::vector<std::string> parameters;
    std::copy_if(pieces.begin() + 1, pieces.end(), std::back_inserter(parameters),
        [](const std::string& p) { return !p.empty(); });
    if (parameters.empty())
        return pieces.front();
    return pieces.front() + " (" + text::joined(parameters, ", ") + ")";
}

// The tests run from the strongest statement to the weakest: no records, then an unknown critical
// property, then a ban on issuing, then the named CAs. With "ca.example" as issuer and ";" for
// wildcards, set at the name itself, the result is "Only ca.example may issue; wildcards: none".
std::string CAASummary::text(const dns::DNSName& name) const
{
    if (!foundAt)
        return "No CAA record from " + name.unicode() + " up to the root: any CA may issue for this name";
    const auto suffix = setAtSuffix(foundAt, name);
    // A CA must refuse when a critical property is unknown to it (RFC 8659 section 4.1).
    if (!criticalUnknown.empty())
        return "No CA may issue for this name" + suffix + ": the critical propert"
            + (criticalUnknown.size() == 1 ? "y " : "ies ") + text::joined(criticalUnknown, ", ")
            + (criticalUnknown.size() == 1 ? " is" : " are") + " unknown";
    if (issuers == std::vector<std::string> { ";" })
        return "No CA may issue for this name" + suffix;
    auto out = issuers.empty() ? "CAA present without an issue tag" + suffix
                               : "Only " + text::joined(issuers, ", ") + " may issue" + suffix;
    if (!wildcardIssuers.empty()) {
        const bool none = wildcardIssuers == std::vector<std::string> { ";" };
        out += "; wildcards: " + (none ? std::string("none") : text::joined(wildcardIssuers, ", "));
    }
    return out;
}

std::size_t hashValue(const CAASummary& summary)
{
    std::size_t seed = 0;
    const std::hash<std::string> text;
    dns::detail::hashCombine(seed, summary.foundAt ? dns::hashValue(*summary.foundAt) : 0);
    for (const auto* list :
        { &summary.issuers, &summary.wildcardIssuers, &summary.contacts, &summary.criticalUnknown }) {
        // Mixing in each length marks where a list ends, so the same text in issuers and in
        // contacts feeds the hash differently.
        dns::detail::hashCombine(seed, list->size());
        for (const auto& item : *list)
            dns::detail::hashCombine(seed, text(item));
    }
    return seed;
}

namespace ZoneChecks {

std::vector<ZoneFinding> caaFindings(const std::vector<dns::DNSResourceRecord>& records,
    const std::optional<dns::DNSName>& foundAt, const dns::DNSName& name, bool queryFailed)
{
    const auto rfc = Reference::rfc(8659);
    // Without a place where the set was found, the records are ignored and the name is treated as
    // having no CAA.
    const auto props = foundAt ? properties(records) : std::vector<dns::DNSRData::CAA> {};
    if (props.empty()) {
        // A failed query matters only when there are no properties to judge; it must come before
        // the next return, which would claim that no record exists.
        if (queryFailed)
            return { ZoneFinding("CAA", "CAA could not be checked: the DNS query failed", Tone::warning) };
        return { ZoneFinding("CAA",
            "No CAA record from " + name.unicode()
                + " up to the root: any CA may issue certificates for the name",
            Tone::neutral,
            "Optional: a CAA record at the apex naming your CA (0 issue \"letsencrypt.org\") stops "
            "every other CA from issuing for the domain.",
            std::nullopt, rfc) };
    }

    std::vector<std::string> issue, wildcard, contacts, critical;
    std::vector<ZoneFinding> findings;
    for (const auto& p : props) {
        const auto tag = text::lowercased(p.tag);
        if (tag == "issue")
            issue.push_back(p.value);
        else if (tag == "issuewild")
            wildcard.push_back(p.value);
        else if (tag == "iodef")
            contacts.push_back(p.value);
        else {
            if (p.flags & issuerCritical)
                critical.push_back(p.tag);
            // Each unknown property gets its own finding, critical or not; the critical ones also
            // feed the verdict below.
            findings.emplace_back("CAA",
                p.tag + " " + p.value
                    + ((p.flags & issuerCritical)
                            ? " (critical: a CA that does not understand it must refuse)"
                            : ""),
                Tone::neutral);
        }
    }

    const auto suffix = setAtSuffix(foundAt, name);
    // The verdict is inserted at the front because findings for unknown properties may already be
    // in the list. At most one is given: a critical unknown property outweighs the issue values,
    // and a set with neither gets none.
    if (!critical.empty())
        findings.insert(findings.begin(),
            ZoneFinding("CAA",
                "Critical propert" + std::string(critical.size() == 1 ? "y " : "ies ")
                    + text::joined(critical, ", ") + " not understood: no CA may issue for the name" + suffix,
                Tone::bad,
                "A CA that does not understand a property flagged critical must refuse every request "
                "(RFC 8659 §4.1). Clear the critical flag, or remove the property, unless refusing is "
                "the intent.",
                std::nullopt, rfc));
    else if (noneNamesCA(issue))
        findings.insert(findings.begin(),
            ZoneFinding("CAA", "issue \";\": no CA may issue for the name" + suffix, Tone::warning,
                "Every certificate request for the name is refused until a CA is named with issue; "
                "intended for domains that must never get a certificate.",
                std::nullopt, rfc));
    else if (!issue.empty())
        findings.insert(findings.begin(),
            ZoneFinding(
                "CAA", "Only " + text::joined(namingCA(issue), ", ") + " may issue" + suffix, Tone::good));

    // Wildcard values only add a neutral line after the verdict; without an issuewild property
    // nothing is said about them.
    if (!wildcard.empty())
        findings.emplace_back("CAA wildcard",
            "Wildcard certificates: "
                + (noneNamesCA(wildcard) ? std::string("forbidden") : text::joined(namingCA(wildcard), ", ")),
            Tone::neutral);
    if (!contacts.empty())
        findings.emplace_back(
            "CAA report", "Violations reported to " + text::joined(contacts, ", "), Tone::neutral);
    return findings;
}

} // namespace ZoneChecks

} // namespace vantrel::zonechecks
