#include "reports/LookupReports.h"

#include "basics/Formatting.h"
#include "basics/TextRules.h"
#include "dns-analysis/AnswerSet.h"
#include "dns/Presentation.h"

#include <string_view>

namespace vantrel::reports::TextReport {

namespace {

void addRecordTable(ReportBuilder& builder, const std::vector<dns::DNSResourceRecord>& records)
{
    std::vector<ReportTableRow> rows;
    rows.reserve(records.size());
    for (const auto& record : records)
        rows.push_back(recordRow(record));
    builder.table(recordColumns(), std::move(rows));
}

std::string dnssecText(dns::DNSSECVerdict verdict, Tone& tone)
{
    switch (verdict) {
    case dns::DNSSECVerdict::validated:
        tone = Tone::good;
        return "Validated by the resolver (AD)";
    case dns::DNSSECVerdict::signedNotValidated:
        tone = Tone::warning;
        return "Signed (RRSIG present), not validated by this resolver";
    case dns::DNSSECVerdict::notRequested:
        tone = Tone::neutral;
        return "Not requested \u2014 turn on DNSSEC in Lookup (advanced) to ask";
    case dns::DNSSECVerdict::unsigned_:
        tone = Tone::neutral;
        return "No signatures in the answer: the zone is not signed, or the server strips them";
    }
    tone = Tone::neutral;
    return {};
}

// The response to one query: status, flags, DNSSEC, EDNS, time, size and the record sections.
void appendResponse(const dns::DNSQueryResult& result, ReportBuilder& builder, bool fromServer)
{
    const dns::DNSMessage& message = result.message;
    if (fromServer) {
        builder.section("Response from " + result.server.text());
    } else {
        builder.section("Response");
        builder.row("Server", result.server.text());
    }
    const dns::DNSRCode rcode = message.rcode();
    const Tone statusTone = rcode == dns::DNSRCode::noError ? Tone::good
        : rcode == dns::DNSRCode::nxDomain                        ? Tone::bad
                                                                  : Tone::warning;
    builder.row("Status", rcode.name() + " \u2014 " + rcode.explanation(), statusTone);
    builder.row("Flags", text::joined(message.header.flags.names(), " "));
    Tone dnssecTone = Tone::neutral;
    std::string dnssec = dnssecText(result.dnssecVerdict(), dnssecTone);
    builder.row("DNSSEC", std::move(dnssec), dnssecTone);
    std::string edns = "not in the answer";
    if (message.edns) {
        edns = std::to_string(message.edns->udpPayloadSize) + " bytes";
        if (message.edns->dnssecOK)
            edns += ", DO";
        if (auto nsid = message.edns->nsidText())
            edns += ", NSID " + *nsid;
    }
    builder.row("EDNS", std::move(edns));
    builder.row("Time", result.timingText());
    builder.row("Size", std::to_string(result.rawResponse.size()) + " bytes");
    appendSections(message, builder);
}

} // namespace

const std::vector<std::string>& recordColumns()
{
    static const std::vector<std::string> columns = { "Name", "TTL", "Class", "Type", "Data" };
    return columns;
}

ReportTableRow recordRow(const dns::DNSResourceRecord& record)
{
    return ReportTableRow { { record.name.fqdn(), std::to_string(record.ttl), record.dnsClass.name(),
                                record.type.name(), record.rdata.presentation() },
        std::nullopt };
}

void appendSections(const dns::DNSMessage& message, ReportBuilder& builder)
{
    const std::pair<const char*, const std::vector<dns::DNSResourceRecord>*> sections[]
        = { { "Answer", &message.answers }, { "Authority", &message.authority },
              { "Additional", &message.additional } };
    for (const auto& [title, records] : sections) {
        if (records->empty())
            continue;
        builder.section(std::string(title) + " (" + std::to_string(records->size()) + ")");
        addRecordTable(builder, *records);
    }
    if (message.answers.empty() && message.rcode() == dns::DNSRCode::noError) {
        builder.section("Answer (0)");
        builder.line("No record of that type at that name.");
    }
}

ReportDocument document(const dns::DNSQueryResult& result, const std::optional<std::string>& resolverName,
    const std::optional<dns::DNSQueryResult>& compare,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritative, bool includeRaw)
{
    const dns::DNSQuestion& question = result.question;
    ReportBuilder builder("DNS Lookup: " + question.name.unicode() + " " + question.type.name());

    builder.section("Query");
    std::string name = question.name.unicode();
    if (question.name.ascii() != name)
        name += " (" + question.name.ascii() + ")";
    builder.row("Name", std::move(name));
    builder.row("Type", question.type.name() + "    Class: " + question.dnsClass.name());
    const std::string resolver = result.resolver.displayText();
    builder.row("Resolver", resolverName ? *resolverName + " \u2014 " + resolver : resolver);

    std::vector<std::string> flags;
    if (result.message.header.flags.contains(dns::DNSHeaderFlags::rd))
        flags.push_back("RD");
    if (result.message.header.flags.contains(dns::DNSHeaderFlags::cd))
        flags.push_back("CD");
    if (result.requestedDNSSEC)
        flags.push_back("DO");
    builder.row("Flags sent", flags.empty() ? "none" : text::joined(flags, ", "));

    std::string sent = "none (no OPT record)";
    if (auto query = dns::DNSMessage::decode(result.rawQuery); query.ok() && query->edns) {
        sent = std::to_string(query->edns->udpPayloadSize) + " bytes";
        if (query->edns->dnssecOK)
            sent += ", DO";
        for (const auto& option : query->edns->options) {
            if (option.code == dns::EDNSOption::nsidCode) {
                sent += ", NSID requested";
                break;
            }
        }
    }
    builder.row("EDNS", std::move(sent));

    appendResponse(result, builder, false);

    if (compare) {
        builder.section("System resolver");
        const dnsanalysis::AnswerSet theirs(compare->message, compare->question);
        const dnsanalysis::AnswerSet ours(result.message, result.question);
        if (theirs.matches(ours))
            builder.row("Comparison", "Same answer", Tone::good);
        else
            builder.row("Comparison", "DIFFERENT answer", Tone::bad);
        appendResponse(*compare, builder, true);
    }

    for (const auto& answer : authoritative) {
        builder.section("Authoritative: " + answer.nameserver.host.unicode());
        if (!answer.result.ok()) {
            builder.row("Failure", answer.result.error().message, Tone::bad);
            continue;
        }
        const dns::DNSQueryResult& server = *answer.result;
        if (server.message.header.flags.contains(dns::DNSHeaderFlags::aa))
            builder.row("Authority", "Authoritative answer (AA flag set)", Tone::good);
        else
            builder.row("Authority",
                "NOT authoritative: the server answered without the AA flag (lame delegation?)",
                Tone::warning);
        appendResponse(server, builder, true);
    }

    if (includeRaw) {
        builder.section("Raw query (hex)");
        builder.verbatim(dns::DNSPresentation::hexDump(result.rawQuery));
        builder.section("Raw response (hex)");
        builder.verbatim(dns::DNSPresentation::hexDump(result.rawResponse));
    }
    return builder.document();
}

ReportDocument document(const dns::DNSQueryResult& result, const std::optional<std::string>& resolverName,
    const std::optional<dns::DNSQueryResult>& compare,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritative,
    const std::vector<SignatureVerdict>& signatures, const std::optional<dnsanalysis::DNSTrace>& trace,
    bool includeRaw)
{
    const ReportDocument lookup = document(result, resolverName, compare, authoritative, includeRaw);
    ReportBuilder builder(lookup.title);
    builder.append(lookup.blocks);

    if (!signatures.empty()) {
        builder.section("Signatures");
        for (const auto& verdict : signatures)
            builder.finding("Signature", verdict.text, verdict.tone);
    }
    if (trace) {
        builder.section("Trace from the root");
        std::vector<ReportTableRow> rows;
        for (const auto& hop : trace->hops) {
            std::string outcome = hop.isAnswer ? "answer" : "referral";
            if (hop.dnssec)
                outcome += ", signed";
            ReportTableRow row;
            row.cells = { hop.zone.fqdn(), hop.server, hop.address, Formatting::milliseconds(hop.milliseconds), outcome,
                hop.rcode.name() };
            if (hop.rcode != dns::DNSRCode::noError)
                row.tone = Tone::warning;
            rows.push_back(std::move(row));
        }
        builder.table({ "Zone", "Server", "Address", "Time", "Result", "Status" }, std::move(rows));
        for (const auto& hop : trace->hops) {
            if (hop.records.empty())
                continue;
            builder.section(std::string(hop.isAnswer ? "Answer" : "Referral") + " from " + hop.server + " for "
                + hop.zone.fqdn());
            addRecordTable(builder, hop.records);
        }
        if (trace->problem)
            builder.row("Stopped", *trace->problem, Tone::bad);
    }
    return builder.document();
}

ReportDocument document(const dns::DNSQuestion& asked, const dns::HostResolverQuery::Outcome& outcome)
{
    using Outcome = dns::HostResolverQuery::Outcome;
    ReportBuilder builder("DNS Lookup: " + asked.name.unicode() + " " + asked.type.name());
    builder.row("Resolver", "Host resolver (libc)");
    if (const auto* records = std::get_if<Outcome::Records>(&outcome.value)) {
        builder.section("Answer (" + std::to_string(records->records.size()) + ")");
        addRecordTable(builder, records->records);
    } else if (const auto* error = std::get_if<Outcome::Error>(&outcome.value)) {
        builder.row("Failure", error->message, Tone::bad);
    } else if (std::holds_alternative<Outcome::NoSuchName>(outcome.value)) {
        builder.row("Status", "NXDOMAIN \u2014 the name does not exist.", Tone::bad);
    } else {
        builder.row("Status", "no record of that type at that name.", Tone::warning);
    }
    return builder.document();
}

std::string render(const dns::DNSQueryResult& result, const std::optional<std::string>& resolverName,
    const std::optional<dns::DNSQueryResult>& compare,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& authoritative, bool includeRaw)
{
    return document(result, resolverName, compare, authoritative, includeRaw).text();
}

} // namespace vantrel::reports::TextReport
