// The report of one DNS lookup: its blocks, their order and their tones.
#include "reports/LookupReports.h"

#include "Records.h"

#include "dns/Presentation.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel::reports {
namespace {

using dns::DNSHeaderFlags;
using dns::DNSRCode;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using test::headings;

// Makes a record of class IN with a TTL of 300 from raw RDATA. The owner must be a valid name
// because the parse result is dereferenced unchecked. Names inside data are in wire form: {3, 'w',
// 'e', 'b', 0} is a label of length 3 followed by the empty root label.
DNSResourceRecord lookupRecord(const char* owner, DNSRecordType type, Bytes data)
{
    return DNSResourceRecord::fromRawRData(*dns::DNSName::parse(owner), type, dns::DNSClass::internet, 300,
                                           std::move(data));
}

// Describes one query and its response. The defaults give an A lookup answered with NOERROR and no
// records, so a test sets only what it is about. An empty sent or received means that side carries
// no EDNS.
struct Exchange
{
    const char* name = "www.example.com";
    DNSRecordType type = DNSRecordType::a;
    std::optional<dns::EDNSOptions> sent;
    DNSHeaderFlags flags = DNSHeaderFlags::qr | DNSHeaderFlags::rd | DNSHeaderFlags::ra;
    DNSRCode rcode = DNSRCode::noError;
    std::vector<DNSResourceRecord> answers;
    std::vector<DNSResourceRecord> authority;
    std::optional<dns::EDNSInfo> received;
};

dns::DNSQueryResult lookupResult(const Exchange& e)
{
    const dns::DNSQuestion question{*dns::DNSName::parse(e.name), e.type, dns::DNSClass::internet};
    const dns::DNSMessage query = dns::DNSMessage::query(7, question, true, false, e.sent);
    dns::DNSQueryResult result;
    result.question = question;
    result.resolver = dns::Resolver::UDP{"192.0.2.53", 53};
    result.server = dns::AnsweringServer{"192.0.2.53", "192.0.2.53", 53, dns::DNSTransport::udp};
    // The response is built from the query message, so the query must exist first. Both are then
    // encoded, which gives the Size row and the hex dumps real bytes to be checked against.
    result.message = dns::DNSMessage::response(query, e.flags, e.rcode, e.answers, e.authority, {}, e.received);
    result.rawQuery = query.encode();
    result.rawResponse = result.message.encode();
    // False when no EDNS was sent at all, since the DO bit travels in the EDNS options.
    result.requestedDNSSEC = e.sent && e.sent->dnssecOK;
    result.elapsedMilliseconds = 12;
    return result;
}

// The rows of the first rows block after the heading (the nth heading of that text).
std::vector<ReportRow> lookupRowsUnder(const ReportDocument& document, const std::string& heading, int nth = 0)
{
    bool found = false;
    for (const auto& block : document.blocks) {
        // nth counts down only on headings whose text matches, because && stops before it
        // otherwise. With nth = 1 the first match compares 1 with 0 and fails, and the second
        // compares 0 with 0 and succeeds. Every other heading sets found back to false, so rows of
        // a later section are never returned for this one.
        if (const auto* h = std::get_if<HeadingBlock>(&block))
            found = h->text == heading && nth-- == 0;
        else if (const auto* rows = std::get_if<RowsBlock>(&block); rows && found)
            return rows->rows;
    }
    // A missing heading and a section without rows both give an empty list.
    return {};
}

// Returns a copy of the first row with that label. Tests that go on to use -> need the label to be
// present; comparing the optional itself also covers an absent row.
std::optional<ReportRow> lookupRow(const std::vector<ReportRow>& rows, const std::string& label)
{
    auto it = std::find_if(rows.begin(), rows.end(), [&](const ReportRow& r) { return r.label == label; });
    return it == rows.end() ? std::nullopt : std::optional(*it);
}

const DNSResourceRecord www = lookupRecord("www.example.com", DNSRecordType::a, {192, 0, 2, 1});

TEST(LookupReports, QueryAndResponseOfAnAnswer)
{
    Exchange e;
    // The Query section shows these options as "1232 bytes, DO, NSID requested", and the DO bit
    // appears again under "Flags sent".
    e.sent = dns::EDNSOptions{1232, true, true, std::nullopt};
    // The CNAME comes first and the address last, so the table's last row checked below is the
    // address record.
    e.answers = {lookupRecord("www.example.com", DNSRecordType::cname, {3, 'w', 'e', 'b', 0}), www};
    e.received = dns::EDNSInfo{4096, 0, true, 0, {{dns::EDNSOption::nsidCode, {'n', 's', '1'}}}};
    const auto result = lookupResult(e);
    // The arguments after the result are the resolver's display name, a second result to compare
    // with, the authoritative answers, and whether to add the raw bytes.
    const ReportDocument doc = TextReport::document(result, std::string("Quad (192.0.2.53)"), std::nullopt, {}, false);

    EXPECT_EQ(doc.title, "DNS Lookup: www.example.com A");
    EXPECT_EQ(headings(doc), (std::vector<std::string>{"Query", "Response", "Answer (2)"}));
    EXPECT_EQ(lookupRowsUnder(doc, "Query"),
              (std::vector<ReportRow>{{"Name", "www.example.com", std::nullopt},
                                      {"Type", "A    Class: IN", std::nullopt},
                                      {"Resolver", "Quad (192.0.2.53) \u2014 192.0.2.53", std::nullopt},
                                      {"Flags sent", "RD, DO", std::nullopt},
                                      {"EDNS", "1232 bytes, DO, NSID requested", std::nullopt}}));
    const auto response = lookupRowsUnder(doc, "Response");
    EXPECT_EQ(lookupRow(response, "Server")->value, "192.0.2.53:53 (UDP)");
    // The explanation is taken from the code itself, so rewording it does not break this test; the
    // name, the dash and the tone are fixed.
    EXPECT_EQ(lookupRow(response, "Status"), (ReportRow{"Status", "NOERROR \u2014 " + DNSRCode::noError.explanation(),
                                                  Tone::good}));
    EXPECT_EQ(lookupRow(response, "Flags")->value, "QR RD RA");
    // The query asked for DNSSEC data and the answer holds no signature records. That is reported
    // as neutral, because an unsigned zone is not an error.
    EXPECT_EQ(lookupRow(response, "DNSSEC"), (ReportRow{"DNSSEC", "No signatures in the answer: the zone is not signed, "
                                                            "or the server strips them", Tone::neutral}));
    EXPECT_EQ(lookupRow(response, "EDNS")->value, "4096 bytes, DO, NSID ns1");
    // The size is that of the encoded response, not of the query.
    EXPECT_EQ(lookupRow(response, "Size")->value, std::to_string(result.rawResponse.size()) + " bytes");

    const auto table = std::find_if(doc.blocks.begin(), doc.blocks.end(),
                                    [](const ReportBlock& b) { return std::holds_alternative<TableBlock>(b); });
    ASSERT_NE(table, doc.blocks.end());
    EXPECT_EQ(std::get<TableBlock>(*table).table.columns, TextReport::recordColumns());
    // Record tables show owner names with the final dot, unlike the Name row of the Query section.
    EXPECT_EQ(std::get<TableBlock>(*table).table.rows.back().cells,
              (std::vector<std::string>{"www.example.com.", "300", "IN", "A", "192.0.2.1"}));
}

TEST(LookupReports, WhatWasSentWithoutEDNSAndInternationalNames)
{
    Exchange e;
    // A name with non-ASCII letters is shown as typed, with its encoded form in parentheses. A
    // plain ASCII name, as in the test above, is shown once.
    e.name = "b\u00fccher.example";
    const ReportDocument doc = TextReport::document(lookupResult(e), std::nullopt, std::nullopt, {}, false);
    const auto query = lookupRowsUnder(doc, "Query");
    EXPECT_EQ(lookupRow(query, "Name")->value, "b\u00fccher.example (xn--bcher-kva.example)");
    // Without a display name the row is just the address, with no dash.
    EXPECT_EQ(lookupRow(query, "Resolver")->value, "192.0.2.53");
    EXPECT_EQ(lookupRow(query, "Flags sent")->value, "RD");
    EXPECT_EQ(lookupRow(query, "EDNS")->value, "none (no OPT record)");
    EXPECT_EQ(lookupRow(lookupRowsUnder(doc, "Response"), "EDNS")->value, "not in the answer");
}

TEST(LookupReports, EmptyAnswersAndStatusTones)
{
    Exchange noData;
    // The response is NOERROR with only an authority record, the usual shape of "the name exists
    // but has no such type".
    noData.authority = {lookupRecord("example.com", DNSRecordType::ns, {2, 'n', 's', 0})};
    const ReportDocument doc = TextReport::document(lookupResult(noData), std::nullopt, std::nullopt, {}, false);
    // "Answer (0)" follows the sections that have records.
    EXPECT_EQ(headings(doc), (std::vector<std::string>{"Query", "Response", "Authority (1)", "Answer (0)"}));
    ASSERT_TRUE(std::holds_alternative<LinesBlock>(doc.blocks.back()));
    EXPECT_EQ(std::get<LinesBlock>(doc.blocks.back()).lines,
              std::vector<std::string>{"No record of that type at that name."});

    // Of the three failures only NXDOMAIN is bad, as it is a definite answer about the name; the
    // other two are warnings.
    const std::pair<DNSRCode, Tone> tones[] = {
        {DNSRCode::nxDomain, Tone::bad}, {DNSRCode(2), Tone::warning}, {DNSRCode::refused, Tone::warning}};
    for (const auto& [rcode, tone] : tones) {
        SCOPED_TRACE(rcode.name());
        Exchange e;
        e.rcode = rcode;
        const ReportDocument failed = TextReport::document(lookupResult(e), std::nullopt, std::nullopt, {}, false);
        EXPECT_EQ(lookupRow(lookupRowsUnder(failed, "Response"), "Status")->tone, tone);
        // The Answer section is left out completely here, since an empty answer says nothing new
        // after an error status.
        EXPECT_EQ(headings(failed), (std::vector<std::string>{"Query", "Response"})) << "no Answer (0) unless NOERROR";
    }
}

TEST(LookupReports, ComparisonAuthoritativeServersAndRawBytes)
{
    Exchange e;
    e.answers = {www};
    const auto result = lookupResult(e);
    Exchange other = e;
    // Differs from the first exchange only in the last byte of the address, 99 instead of 1, which
    // is enough to count as a different answer.
    other.answers = {lookupRecord("www.example.com", DNSRecordType::a, {192, 0, 2, 99})};
    Exchange authoritative = e;
    // Same records, but with the AA flag added. The ns2 answer below keeps the default flags, and
    // that alone turns its Authority row into a warning.
    authoritative.flags = authoritative.flags | DNSHeaderFlags::aa;

    dnsanalysis::ZoneDelegation::Nameserver ns1{*dns::DNSName::parse("ns1.example.com"), {"192.0.2.1"}};
    dnsanalysis::ZoneDelegation::Nameserver ns2{*dns::DNSName::parse("ns2.example.com"), {"192.0.2.2"}};
    dnsanalysis::ZoneDelegation::Nameserver ns3{*dns::DNSName::parse("ns3.example.com"), {}};
    const std::vector<dnsanalysis::AuthoritativeAnswer> answers = {
        {ns1, lookupResult(authoritative)},
        {ns2, lookupResult(e)},
        {ns3, Failure{dns::DNSFailure{dns::DNSFailure::Kind::network, "ns3.example.com has no address.", {}}}},
    };

    // The result is compared with itself, so the answers must match. The last argument asks for
    // the raw bytes, which come after every other section.
    const ReportDocument same = TextReport::document(result, std::nullopt, result, answers, true);
    EXPECT_EQ(lookupRow(lookupRowsUnder(same, "System resolver"), "Comparison"),
              (ReportRow{"Comparison", "Same answer", Tone::good}));
    EXPECT_EQ(lookupRow(lookupRowsUnder(same, "Authoritative: ns1.example.com"), "Authority"),
              (ReportRow{"Authority", "Authoritative answer (AA flag set)", Tone::good}));
    EXPECT_EQ(lookupRow(lookupRowsUnder(same, "Authoritative: ns2.example.com"), "Authority")->tone, Tone::warning);
    EXPECT_EQ(lookupRowsUnder(same, "Authoritative: ns3.example.com"),
              (std::vector<ReportRow>{{"Failure", "ns3.example.com has no address.", Tone::bad}}));
    const auto names = headings(same);
    // Guards the iterator arithmetic below, which needs at least two headings.
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"Raw query (hex)", "Raw response (hex)"}));
    // The response dump is the last block of the document, after the query dump.
    EXPECT_EQ(std::get<VerbatimBlock>(same.blocks.back()).text, dns::DNSPresentation::hexDump(result.rawResponse));
    // The compared and authoritative responses name their server and have no Server row.
    EXPECT_FALSE(lookupRow(lookupRowsUnder(same, "Response from 192.0.2.53:53 (UDP)"), "Server"));

    const ReportDocument different = TextReport::document(result, std::nullopt, lookupResult(other), {}, false);
    EXPECT_EQ(lookupRow(lookupRowsUnder(different, "System resolver"), "Comparison"),
              (ReportRow{"Comparison", "DIFFERENT answer", Tone::bad}));
    EXPECT_EQ(std::count(names.begin(), names.end(), "Raw query (hex)"), 1);
    // The last section is then the compared resolver's answer, with its one record.
    EXPECT_EQ(headings(different).back(), "Answer (1)") << "no raw bytes unless asked";
    // The text form has no layout of its own: it is the document rendered as text, so the two
    // cannot drift apart.
    EXPECT_EQ(TextReport::render(result, std::nullopt, std::nullopt, {}, false),
              TextReport::document(result, std::nullopt, std::nullopt, {}, false).text());
}

TEST(LookupReports, TheHostResolversOutcomeUnderItsQuestion)
{
    using Outcome = dns::HostResolverQuery::Outcome;
    // The host resolver returns an outcome and not a DNS message, so this overload takes the
    // question separately and has no server, flags or size to show. The documents are small enough
    // to compare block by block.
    const dns::DNSQuestion asked{*dns::DNSName::parse("www.example.com"), DNSRecordType::a, dns::DNSClass::internet};
    const ReportRow resolver{"Resolver", "Host resolver (libc)", std::nullopt};
    struct Case
    {
        const char* name;
        Outcome outcome;
        std::vector<ReportBlock> blocks;
    };
    // The record is listed twice so that the heading must count entries, giving "Answer (2)". Only
    // the records case adds blocks; the others add one row to the block that names the resolver. A
    // failed resolver and a missing name are bad, while a missing record type is only a warning.
    const Case cases[] = {
        {"records",
         {Outcome::Records{{www, www}}},
         {RowsBlock{{resolver}}, HeadingBlock{"Answer (2)", 2},
          TableBlock{{TextReport::recordColumns(), {TextReport::recordRow(www), TextReport::recordRow(www)}}}}},
        {"error",
         {Outcome::Error{"The host resolver failed."}},
         {RowsBlock{{resolver, {"Failure", "The host resolver failed.", Tone::bad}}}}},
        {"no such name",
         {Outcome::NoSuchName{}},
         {RowsBlock{{resolver, {"Status", "NXDOMAIN \u2014 the name does not exist.", Tone::bad}}}}},
        {"no such record",
         {Outcome::NoSuchRecord{}},
         {RowsBlock{{resolver, {"Status", "no record of that type at that name.", Tone::warning}}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReportDocument document = TextReport::document(asked, c.outcome);
        EXPECT_EQ(document.title, "DNS Lookup: www.example.com A");
        EXPECT_EQ(document.blocks, c.blocks);
    }
}

TEST(LookupReports, SignatureVerdictsAndTheTraceFollowTheLookup)
{
    const dns::DNSQueryResult result = lookupResult({.answers = {www}});
    const ReportDocument lookup = TextReport::document(result, std::string("Quad9"), std::nullopt, {}, false);
    // This overload also takes signature verdicts and a trace. With neither, it must give exactly
    // the plain lookup document.
    EXPECT_EQ(TextReport::document(result, std::string("Quad9"), std::nullopt, {}, {}, std::nullopt, false), lookup)
        << "nothing added without verdicts and trace";

    dnsanalysis::DNSTrace trace;
    // The first hop is a referral: it is marked as signed in the trace table, and its records get
    // a section of their own after the table.
    dnsanalysis::DNSTrace::Hop root;
    root.zone = dns::DNSName::root();
    root.server = "root.test";
    root.address = "127.0.0.9";
    root.milliseconds = 3;
    root.rcode = DNSRCode::noError;
    root.dnssec = true;
    root.records = {lookupRecord("com", DNSRecordType::ns, {2, 'n', 's', 0})};
    dnsanalysis::DNSTrace::Hop answer;
    answer.zone = *dns::DNSName::parse("example.com");
    answer.server = "ns.example.com";
    answer.address = "127.0.0.10";
    answer.milliseconds = 4;
    answer.rcode = DNSRCode::refused;
    // Marks the final hop, which is listed as "answer" and gets no referral section. Its REFUSED
    // status gives the row a warning tone, while the successful root hop has none.
    answer.isAnswer = true;
    trace.hops = {root, answer};
    trace.problem = "the last server refused";
    const std::vector<SignatureVerdict> verdicts{{"verified with DNSKEY tag 1", Tone::neutral},
                                                 {"does NOT verify with DNSKEY tag 2", Tone::bad}};

    const ReportDocument document =
        TextReport::document(result, std::string("Quad9"), std::nullopt, {}, verdicts, trace, true);
    // The same lookup without verdicts and trace serves as the baseline. Both documents include
    // the raw bytes, so the comparison also shows that the additions come after the hex dumps.
    const ReportDocument raw = TextReport::document(result, std::string("Quad9"), std::nullopt, {}, true);
    // Must be an ASSERT: the iterators below step over raw.blocks.size() blocks and would run past
    // the end of a shorter document.
    ASSERT_GT(document.blocks.size(), raw.blocks.size());
    EXPECT_EQ(std::vector<ReportBlock>(document.blocks.begin(), document.blocks.begin() + std::ptrdiff_t(raw.blocks.size())),
              raw.blocks);
    // What remains after the baseline is only the added part, which can then be compared as a
    // whole.
    const std::vector<ReportBlock> added(document.blocks.begin() + std::ptrdiff_t(raw.blocks.size()),
                                         document.blocks.end());
    // The order is fixed: the verdicts, the table of hops, the records of the referral, and last
    // the trace's problem as a "Stopped" row. Each verdict becomes a finding labelled "Signature"
    // that keeps its own tone.
    const std::vector<ReportBlock> expected{
        HeadingBlock{"Signatures", 2},
        FindingsBlock{{{"Signature", "verified with DNSKEY tag 1", Tone::neutral},
                       {"Signature", "does NOT verify with DNSKEY tag 2", Tone::bad}}},
        HeadingBlock{"Trace from the root", 2},
        TableBlock{{{"Zone", "Server", "Address", "Time", "Result", "Status"},
                    {{{".", "root.test", "127.0.0.9", "3 ms", "referral, signed", "NOERROR"}, std::nullopt},
                     {{"example.com.", "ns.example.com", "127.0.0.10", "4 ms", "answer", "REFUSED"}, Tone::warning}}}},
        HeadingBlock{"Referral from root.test for .", 2},
        TableBlock{{TextReport::recordColumns(), {TextReport::recordRow(root.records.front())}}},
        RowsBlock{{{"Stopped", "the last server refused", Tone::bad}}},
    };
    EXPECT_EQ(added, expected);
}

} // namespace
} // namespace vantrel::reports
