/*
 * Turns answers already gathered about a domain's mail setup into findings that pair a label and a
 * sentence with a tone and, where something can be mended, advice. The judges make no queries and
 * share no state, so they can be called in any order. Those for TXT records first keep the strings
 * that parse as their kind; when none is left, the failed-query flag decides between a
 * could-not-check warning and a missing-record finding. Otherwise the first parsed record is
 * judged. MTA-STS differs: it counts announcements before parsing, then holds a separately fetched
 * policy against the MX hosts.
 */
#include "zone-checks/MailFindings.h"

#include "basics/TextRules.h"
#include "dns/Presentation.h"
#include "zone-checks/MailRecords.h"
#include "zone-checks/ZoneText.h"

#include <algorithm>
#include <limits>

namespace vantrel::zonechecks::ZoneChecks {

namespace {

using Tone = ZoneFinding::Tone;

// A string that Record::parse refuses is dropped without a finding, since a name can hold TXT
// records of other kinds. Input order is kept, so front() on the result is the first string that
// parsed.
template <class Record> std::vector<Record> parsedRecords(const std::vector<std::string>& texts)
{
    std::vector<Record> out;
    for (const auto& t : texts)
        if (auto record = Record::parse(t))
            out.push_back(std::move(*record));
    return out;
}

// Called only once a judge has found nothing to judge: a failed query proves nothing about the
// record, so this warns without advising to publish one. `what` starts the sentence, so callers
// pass it capitalised.
ZoneFinding notChecked(const std::string& label, const std::string& what)
{
    return ZoneFinding(label, what + " could not be checked: the DNS query failed", Tone::warning);
}

// Changes ASCII letters only, whatever the locale: ed25519 becomes ED25519. The result is for
// display; tests on the key type use the lower-case original.
std::string upper(std::string text)
{
    for (auto& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

} // namespace

// Works by precedence: a null MX settles the matter whatever else was passed, then an empty list
// is explained, and only then does each exchanger get its own finding.
std::vector<ZoneFinding> mxFindings(const std::vector<MXEntry>& entries, bool hasNullMX, bool queryFailed)
{
    if (hasNullMX)
        return { ZoneFinding("MX", "Null MX (“0 .”): the domain declares it accepts no mail", Tone::neutral) };
    // An empty list has two meanings: after a failed query it says nothing about the domain, after
    // a good one it means mail falls back to the domain's own address, which is no error.
    if (entries.empty()) {
        if (queryFailed)
            return { notChecked("MX", "The mail exchangers") };
        return { ZoneFinding(
            "MX", "No MX record: mail for the domain goes to its own address (A/AAAA), if any", Tone::neutral) };
    }
    // The argument is const, so a copy is sorted. Lower preference comes first, and the stable
    // sort keeps equal ones in the order given: 20 a, 10 b, 10 c becomes b, c, a.
    auto sorted = entries;
    std::stable_sort(sorted.begin(), sorted.end(),
        [](const MXEntry& a, const MXEntry& b) { return a.preference < b.preference; });
    std::vector<ZoneFinding> findings;
    for (const auto& entry : sorted) {
        const auto label = "MX " + std::to_string(entry.preference);
        // One address is enough for a good finding. Both branches pass the host in the place after
        // the advice, so a good finding needs an explicit nullopt to fill the advice.
        if (!entry.addresses.empty())
            findings.emplace_back(label, entry.host + " — " + text::joined(entry.addresses, ", "), Tone::good,
                std::nullopt, entry.host);
        else
            findings.emplace_back(label, entry.host + " has no address", Tone::bad,
                "Senders cannot reach it: give the host A/AAAA records or remove the MX.", entry.host,
                Reference::rfc(1912));
    }
    return findings;
}

// The lookup total and the include problems are worked out by the caller, because following
// includes takes DNS queries that are not made here. Both are ignored when no SPF record parsed.
std::vector<ZoneFinding> spfFindings(const std::vector<std::string>& records, std::optional<int> totalLookups,
    const std::vector<SPFIncludeProblem>& includeProblems, bool queryFailed)
{
    const auto rfc = Reference::rfc(7208);
    const auto spf = parsedRecords<SPFRecord>(records);
    if (spf.empty()) {
        if (queryFailed)
            return { notChecked("SPF", "SPF") };
        return { ZoneFinding("SPF",
            "No SPF record: receivers cannot tell which servers may send mail for the domain", Tone::warning,
            "Add a TXT record at the apex listing the senders, ending in -all (or ~all): v=spf1 "
            "include:<provider> -all. A domain that sends no mail publishes v=spf1 -all.",
            std::nullopt, rfc) };
    }
    std::vector<ZoneFinding> findings;
    // This finding goes ahead of the others, and the first record is still judged below, so a good
    // policy finding can stand next to this bad one.
    if (spf.size() >= 2)
        findings.emplace_back("SPF",
            std::to_string(spf.size())
                + " SPF records: receivers treat that as a permanent error and ignore them all",
            Tone::bad, "Merge them into one record: a single TXT starting with v=spf1 (RFC 7208 §3.2).",
            std::nullopt, rfc);
    const auto& first = spf.front();
    findings.emplace_back("SPF", first.raw, Tone::neutral);

    const std::string policy = "SPF policy";
    // allQualifier gives none when the record has no all term. The null character stands in for
    // that, matches no case and so leads to the default.
    switch (first.allQualifier().value_or('\0')) {
    case '-':
        findings.emplace_back(policy, "-all: mail from anywhere else is rejected", Tone::good);
        break;
    case '~':
        findings.emplace_back(
            policy, "~all: mail from anywhere else is marked, not rejected (soft fail)", Tone::good);
        break;
    case '?':
        findings.emplace_back(policy, "?all: neutral — the record says nothing about other senders",
            Tone::warning,
            "Change ?all to ~all (soft fail) or -all once every legitimate sender is listed; with "
            "?all, SPF rejects nothing.",
            std::nullopt, rfc);
        break;
    case '+':
        findings.emplace_back(policy, "+all: anyone may send mail as this domain", Tone::bad,
            "Replace +all with -all: as written, the record authorises every host on the Internet.",
            std::nullopt, rfc);
        break;
    default:
        // redirect counts only when there is no all term, so it is looked up here and not before
        // the switch: v=spf1 redirect=_spf.example.com arrives here, but with -all added the '-'
        // case is taken.
        if (auto target = first.redirect())
            findings.emplace_back(policy, "Delegated with redirect=" + *target, Tone::neutral);
        else
            findings.emplace_back(policy, "No all term: senders not listed get a neutral result",
                Tone::warning, "End the record with -all or ~all so unlisted senders fail.", std::nullopt,
                rfc);
    }

    // Without a total nothing is said about lookups. Up to 8 is good, 9 and 10 are within the
    // limit but warn, and from 11 on the finding is bad.
    if (totalLookups) {
        const auto n = *totalLookups;
        const auto count = std::to_string(n);
        if (n <= 8)
            findings.emplace_back("SPF lookups", count + " of the 10 DNS lookups allowed", Tone::good);
        else if (n <= 10)
            findings.emplace_back("SPF lookups", count + " of the 10 DNS lookups allowed", Tone::warning,
                "One more include breaks the limit (RFC 7208 §4.6.4); trim before adding a sender.",
                std::nullopt, rfc);
        else
            findings.emplace_back("SPF lookups",
                count
                    + " DNS lookups through the includes: more than the 10 RFC 7208 allows, "
                      "receivers return a permanent error",
                Tone::bad,
                "Drop includes you no longer use, replace a and mx with ip4/ip6 ranges, or flatten "
                "the includes with a tool that keeps them current.",
                std::nullopt, rfc);
    }
    // One finding per problem, in the caller's order. A target that is itself broken is bad, while
    // a failed lookup may succeed on the next try and only warns.
    for (const auto& problem : includeProblems)
        if (problem.permanent)
            findings.emplace_back("SPF include", problem.text, Tone::bad,
                "An include that resolves to no SPF record makes the whole evaluation a permanent error "
                "(RFC 7208 §5.2): receivers treat the mail as if the domain had no SPF record. Fix the "
                "name or remove the include.",
                std::nullopt, rfc);
        else
            findings.emplace_back("SPF include", problem.text, Tone::warning,
                "Receivers that cannot look up an include return a temporary error (RFC 7208 §5.2) and "
                "may defer the mail: check that the name's nameservers answer.",
                std::nullopt, rfc);
    return findings;
}

// Judges the first parsed record in steps: its text, duplicates, policy, then report addresses.
// Strings without the DMARC version do not count as records, so unrelated TXT data alone ends in
// the missing-record finding.
std::vector<ZoneFinding> dmarcFindings(const std::vector<std::string>& records, bool queryFailed)
{
    const auto rfc = Reference::rfc(7489);
    const auto dmarc = parsedRecords<DMARCRecord>(records);
    if (dmarc.empty()) {
        if (queryFailed)
            return { notChecked("DMARC", "DMARC") };
        return { ZoneFinding("DMARC",
            "No DMARC record at _dmarc: receivers apply no policy to spoofed mail, and send no reports",
            Tone::warning,
            "Add a TXT record at _dmarc.<domain>: v=DMARC1; p=none; rua=mailto:<address> to start "
            "receiving reports, then move to p=quarantine and p=reject once SPF and DKIM are aligned.",
            std::nullopt, Reference::dmarcOverview()) };
    }
    const auto& first = dmarc.front();
    std::vector<ZoneFinding> findings;
    findings.emplace_back("DMARC", first.raw, Tone::neutral);
    if (dmarc.size() >= 2)
        findings.emplace_back("DMARC",
            std::to_string(dmarc.size()) + " DMARC records: receivers ignore them all", Tone::bad,
            "Keep exactly one TXT record at _dmarc (RFC 7489 §6.6.3).", std::nullopt, rfc);

    const std::string label = "DMARC policy";
    // policy() gives the value in lower case, so p=Reject matches reject. None means the tag is
    // absent; an empty p= is a value and ends in the last branch as not a known policy.
    const auto policy = first.policy();
    if (!policy) {
        findings.emplace_back(label, "No p= tag: the record is invalid", Tone::bad,
            "p= is required (RFC 7489 §6.3): add p=none at least.", std::nullopt, rfc);
    } else if (*policy == "reject") {
        findings.emplace_back(
            label, "p=reject: mail that fails SPF and DKIM alignment is refused", Tone::good);
    } else if (*policy == "quarantine") {
        std::string text = "p=quarantine: failing mail goes to spam";
        // A share of 100 is the default and not worth a word: pct=50 adds “(pct=50: only that
        // share of it)”, while pct=100, a missing tag or a value that is no number adds nothing.
        if (auto pct = first.percent(); pct && *pct <= 99)
            text += " (pct=" + std::to_string(*pct) + ": only that share of it)";
        findings.emplace_back(label, text, Tone::good);
    } else if (*policy == "none") {
        findings.emplace_back(label, "p=none: monitoring only, nothing is enforced", Tone::warning,
            "Fine while collecting reports; once every legitimate sender passes SPF or DKIM "
            "alignment, move to p=quarantine, then p=reject.",
            std::nullopt, Reference::dmarcOverview());
    } else {
        findings.emplace_back(label, "p=" + *policy + ": not a known policy", Tone::bad,
            "p= must be none, quarantine or reject.", std::nullopt, rfc);
    }

    // The list comes trimmed and without empty items, so a rua= that holds nothing but commas and
    // blanks counts as having no address.
    const auto reports = first.aggregateReports();
    if (reports.empty()) {
        findings.emplace_back(
            "DMARC reports", "No rua= address: nobody receives the aggregate reports", Tone::neutral);
        return findings;
    }
    findings.emplace_back("DMARC reports", "Aggregate reports to " + text::joined(reports, ", "), Tone::neutral);
    std::vector<std::string> notMail;
    // URI schemes ignore letter case, so the test runs on a lower-case copy and MAILTO: passes.
    // The addresses collected here are quoted in the finding as written.
    std::copy_if(reports.begin(), reports.end(), std::back_inserter(notMail),
        [](const std::string& address) { return !text::lowercased(address).starts_with("mailto:"); });
    if (!notMail.empty())
        findings.emplace_back("DMARC reports",
            text::joined(notMail, ", ")
                + (notMail.size() == 1 ? " is not a mailto: address" : " are not mailto: addresses")
                + ": receivers send no reports there",
            Tone::warning,
            "Write each rua= address as a mailto: URI (RFC 7489 §6.2), such as rua=mailto:dmarc@<domain>.",
            std::nullopt, rfc);
    return findings;
}

// Passes through gates that return early: how many announcements there are, whether the single one
// has a valid id, whether a policy was fetched and could be read, and whether it is valid. The
// cover of mxHosts is judged last and may rely on all of these.
std::vector<ZoneFinding> mtaSTSFindings(const std::vector<std::string>& records,
    const std::optional<std::string>& policyText, const std::optional<std::string>& policyProblem,
    const std::vector<std::string>& mxHosts, bool queryFailed)
{
    const auto rfc = Reference::rfc(8461);
    // Counts by the version alone and not by what parses, so that a record with a bad id is
    // reported as invalid and not as missing.
    const auto announcements = std::count_if(
        records.begin(), records.end(), [](const std::string& r) { return MTASTSRecord::isAnnouncement(r); });
    if (announcements == 0) {
        if (queryFailed)
            return { notChecked("MTA-STS", "MTA-STS") };
        return { ZoneFinding("MTA-STS",
            "No _mta-sts record: senders may still deliver without TLS, or to a wrong server, when a "
            "downgrade attack strips STARTTLS",
            Tone::neutral,
            "Optional, and worth it for a domain that receives mail: a TXT record at _mta-sts and a "
            "policy file served over HTTPS at mta-sts.<domain>.",
            std::nullopt, rfc) };
    }
    // Must come before announced(), which gives none for several announcements as well as for a
    // bad id. Past this point, none can only mean the id.
    if (announcements > 1)
        return { ZoneFinding("MTA-STS",
            std::to_string(announcements) + " _mta-sts records: senders ignore them all and apply no policy",
            Tone::bad, "Keep exactly one TXT record at _mta-sts (RFC 8461 §3.1).", std::nullopt, rfc) };
    const auto record = MTASTSRecord::announced(records);
    if (!record) {
        // Exactly one announcement exists here, so the search always finds it and the iterator can
        // be dereferenced.
        const auto announcement = std::find_if(records.begin(), records.end(),
            [](const std::string& r) { return MTASTSRecord::isAnnouncement(r); });
        // idOf returns the id unchecked, which lets the finding quote the value that was refused.
        // An id= with nothing after it is still a value and is quoted as empty.
        const auto id = MTASTSRecord::idOf(*announcement);
        return { ZoneFinding("MTA-STS",
            (id ? "The _mta-sts record's id “" + *id + "” is not 1 to 32 letters or digits"
                : std::string("The _mta-sts record has no id"))
                + ": senders treat it as invalid and apply no policy",
            Tone::bad,
            "Give the record an id= of 1 to 32 letters and digits (RFC 8461 §3.1), such as the date and "
            "time of the last change, and change it whenever the policy changes.",
            std::nullopt, rfc) };
    }

    std::vector<ZoneFinding> findings;
    findings.emplace_back("MTA-STS", "Record present, id " + record->id, Tone::good);
    const std::string label = "MTA-STS policy";
    // A fetch problem takes precedence: if a policy text was passed as well, it is not looked at.
    if (policyProblem) {
        findings.emplace_back(label, "The policy could not be fetched: " + *policyProblem, Tone::bad,
            "The record announces a policy that senders cannot read: serve "
            "https://mta-sts.<domain>/.well-known/mta-sts.txt with a valid certificate, or remove "
            "the record.",
            std::nullopt, rfc);
        return findings;
    }
    // A text that was never passed and one without a version, mode or mx line both end as none,
    // and share the finding below.
    const auto policy = policyText ? MTASTSPolicy::parse(*policyText) : std::nullopt;
    if (!policy) {
        findings.emplace_back(label,
            "The policy file at https://mta-sts.<domain>/.well-known/mta-sts.txt is missing or unreadable",
            Tone::bad,
            "The file is plain text: version: STSv1, mode:, mx: lines and max_age: (RFC 8461 §3.2).",
            std::nullopt, rfc);
        return findings;
    }

    std::string text
        = "mode " + policy->mode.value_or("?") + ", mx " + text::joined(policy->mxPatterns, ", ");
    // maxAge is none when its value is not a whole number that fits 64 bits; the summary then
    // leaves the age out.
    if (const auto maxAge = policy->maxAge) {
        // The value is cast to 32 unsigned bits for duration. Larger ones are capped first, so
        // 5000000000 is shown as 4294967295 seconds would be and does not wrap. A negative one
        // cannot be cast meaningfully and is printed as plain seconds.
        constexpr auto largest = std::numeric_limits<std::uint32_t>::max();
        if (*maxAge < 0)
            text += ", max_age " + std::to_string(*maxAge) + " s";
        else
            text += ", max_age "
                + dns::DNSPresentation::duration(
                    static_cast<std::uint32_t>(std::min<std::int64_t>(*maxAge, largest)));
    }
    // policyText is set here, as there would be no parsed policy without it. The text is read a
    // second time because parse is lenient and puts the mode in lower case, which hides mistakes
    // that problems reports.
    const auto problems = MTASTSPolicy::problems(*policyText);
    // An invalid policy leaves this summary neutral, because the bad finding that follows carries
    // the verdict.
    const auto tone = !problems.empty() ? Tone::neutral
        : policy->mode == "enforce"     ? Tone::good
        : policy->mode == "testing"     ? Tone::warning
                                        : Tone::neutral;
    findings.emplace_back(label, text, tone);
    if (!problems.empty()) {
        findings.emplace_back(label,
            "The policy is invalid, so senders apply none: " + text::joined(problems, "; "), Tone::bad,
            "Mend the lines named: the file holds version: STSv1, mode: with enforce, testing or none, "
            "max_age: with 0 to 31557600 seconds, and an mx: line per MX host pattern (RFC 8461 §3.2).",
            std::nullopt, rfc);
        return findings;
    }

    // Mode none withdraws the policy (RFC 8461 section 5): there is nothing to cover.
    if (policy->mode == "none") {
        findings.emplace_back(label, "Mode none: no policy is active, senders deliver as without MTA-STS",
            Tone::neutral);
        return findings;
    }
    // From here on the mode is enforce or testing: any other was reported by problems or returned
    // just above. This is why the second branch below can speak of enforcing without testing for
    // it.
    std::vector<std::string> uncovered;
    for (const auto& host : mxHosts)
        if (!policy->covers(host))
            uncovered.push_back(host);
    const std::string advice = "Add an mx: line for each MX host (a *.example.net pattern covers one label), "
                               "and bump the id in the _mta-sts record so senders fetch the new policy.";
    // Built even when each host is covered, but used only in the two branches where uncovered is
    // not empty.
    const auto notCovered = "MX host" + plural(static_cast<long long>(uncovered.size()))
        + " not covered by the policy: " + text::joined(uncovered, ", ");
    // The same gap weighs less in testing mode, where mail still arrives. With no MX hosts at all
    // none of the branches applies, and nothing is said about cover.
    if (!uncovered.empty() && policy->mode == "testing")
        findings.emplace_back(label,
            notCovered + " — in testing mode senders only report the failure; in enforce mode they would "
                         "refuse them",
            Tone::warning, advice, std::nullopt, rfc);
    else if (!uncovered.empty())
        findings.emplace_back(
            label, notCovered + " — senders enforcing it refuse them", Tone::bad, advice, std::nullopt, rfc);
    else if (!mxHosts.empty())
        findings.emplace_back(label, "Every MX host is covered", Tone::good);
    return findings;
}

// Gives exactly one finding, for the first parsed record. A record without any address still
// parses, which is how the missing rua= can be told apart from a missing record.
std::vector<ZoneFinding> tlsrptFindings(const std::vector<std::string>& records, bool queryFailed)
{
    const auto tlsrpt = parsedRecords<TLSRPTRecord>(records);
    if (tlsrpt.empty()) {
        if (queryFailed)
            return { notChecked("TLSRPT", "TLS reporting") };
        return { ZoneFinding("TLSRPT",
            "No _smtp._tls record: nobody receives reports about TLS failures when sending to this "
            "domain",
            Tone::neutral) };
    }
    const auto& addresses = tlsrpt.front().reportAddresses;
    if (addresses.empty())
        return { ZoneFinding("TLSRPT", "Reports to (no address)", Tone::warning,
            "rua= is required (RFC 8460 §3): without an address the record is invalid and nobody "
            "receives the reports. Add rua=mailto:<address> or an https: address.",
            std::nullopt, Reference::rfc(8460)) };
    // Reports go to mailto: and https: addresses only (RFC 8460 section 3).
    std::vector<std::string> unusable;
    std::copy_if(addresses.begin(), addresses.end(), std::back_inserter(unusable), [](const std::string& a) {
        const auto lower = text::lowercased(a);
        return !lower.starts_with("mailto:") && !lower.starts_with("https:");
    });
    if (unusable.empty())
        return { ZoneFinding("TLSRPT", "Reports to " + text::joined(addresses, ", "), Tone::good) };
    return { ZoneFinding("TLSRPT",
        "Reports to " + text::joined(addresses, ", ") + ": " + text::joined(unusable, ", ")
            + (unusable.size() == 1 ? " is neither a mailto: nor an https: address"
                                    : " are neither mailto: nor https: addresses")
            + ", so no report reaches " + (unusable.size() == 1 ? "it" : "them"),
        unusable.size() == addresses.size() ? Tone::bad : Tone::warning,
        "Reports are sent only to mailto: and https: addresses (RFC 8460 §3): rua=mailto:<address> or "
        "rua=https://<host>/<path>.",
        std::nullopt, Reference::rfc(8460)) };
}

// Gives exactly one finding, and the order of the checks matters: a revoked key has no bytes, so
// it is caught before the size is asked for, and the key type is checked before its bytes are
// read.
std::vector<ZoneFinding> dkimFindings(
    const std::string& selector, const std::vector<std::string>& records, bool queryFailed)
{
    const auto rfc = Reference::rfc(6376);
    const auto dkim = parsedRecords<DKIMRecord>(records);
    if (dkim.empty()) {
        if (queryFailed)
            return { notChecked("DKIM", "Selector " + selector) };
        return { ZoneFinding("DKIM", "No key at " + selector + "._domainkey", Tone::bad,
            "Mail signed with this selector fails DKIM. Publish the key the mail provider gave you as "
            "a TXT record at <selector>._domainkey.<domain>, or check the selector's spelling.",
            std::nullopt, rfc) };
    }
    const auto& first = dkim.front();
    const auto prefix = "Selector " + selector + ": ";
    if (first.isRevoked)
        return { ZoneFinding("DKIM", prefix + "the key is revoked (empty p=)", Tone::warning,
            "An empty p= tells receivers the key is retired; mail still signed with it fails DKIM.",
            std::nullopt, rfc) };
    if (!first.hasKnownKeyType())
        return { ZoneFinding("DKIM", prefix + "key type " + first.keyType + " is not one receivers can use",
            Tone::bad,
            "Only k=rsa and k=ed25519 are defined (RFC 6376 §3.6.1, RFC 8463); mail signed with this "
            "key fails DKIM. Publish the key with one of them.",
            std::nullopt, rfc) };
    // None means that the base64 or the structure inside could not be read. An RSA key cut short
    // when pasted ends here, because its inner lengths run past the end of the data.
    const auto bits = first.keyBits();
    if (!bits)
        return { ZoneFinding("DKIM", prefix + first.keyType + " key of unreadable size", Tone::warning,
            "The p= value is not a public key the app can read; check that the record was pasted whole.",
            std::nullopt, rfc) };
    const auto size = prefix + upper(first.keyType) + " " + std::to_string(*bits) + "-bit key";
    // The type test is needed because an ed25519 key has 256 bits and would count as too short.
    // RSA below 1024 bits is bad, 1024 to 2047 warns, and from 2048 on the good finding at the end
    // applies.
    if (first.keyType == "rsa" && *bits < 2048) {
        const std::string floor = " — 2048 bits is the floor today";
        const std::string advice
            = "RFC 8301 requires receivers to accept 1024–4096-bit RSA keys and signers to use at "
              "least 1024; 2048 is the current practice. Rotate to a 2048-bit key under a new "
              "selector.";
        return { ZoneFinding("DKIM", size + floor, *bits < 1024 ? Tone::bad : Tone::warning, advice,
            std::nullopt, Reference::rfc(8301)) };
    }
    return { ZoneFinding("DKIM", size, Tone::good) };
}

} // namespace vantrel::zonechecks::ZoneChecks
