// The Lookup view's result sections built from the values they show: titles, rows, tones and
// which row closes each card.
#include "tools/lookup/ui/LookupSections.h"

#include "app/ui/ViewTestSupport.h"
#include "dns/Presentation.h"

#include <QToolButton>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

using dns::DNSName;
using dns::DNSRCode;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using testing::actionTitles;
using testing::cardRowTexts;

DNSName sectionsName(const char* text)
{
    return *DNSName::parse(text);
}

DNSResourceRecord sectionsA(const char* owner, std::uint8_t last)
{
    return DNSResourceRecord(sectionsName(owner), DNSRecordType::a, dns::DNSClass::internet, 300,
        dns::DNSRData::A { Bytes { 192, 0, 2, last } });
}

dns::DNSQueryResult sectionsResult(DNSRecordType asked, std::vector<DNSResourceRecord> answers,
    DNSRCode code = DNSRCode::noError, bool authoritative = false)
{
    dns::DNSQueryResult result;
    result.question = dns::DNSQuestion { sectionsName("www.example.com"), asked, dns::DNSClass::internet };
    result.server = dns::AnsweringServer { "127.0.0.1", "127.0.0.1", 53, dns::DNSTransport::udp };
    result.message.header.flags = authoritative
        ? dns::DNSHeaderFlags { dns::DNSHeaderFlags::qr, dns::DNSHeaderFlags::aa }
        : dns::DNSHeaderFlags { dns::DNSHeaderFlags::qr };
    result.message.header.rcode = code;
    result.message.answers = std::move(answers);
    result.elapsedMilliseconds = 8;
    return result;
}

// Owns the widgets a section function returns.
struct SectionsOwner
{
    std::vector<std::unique_ptr<QWidget>> widgets;

    template <class T> T* own(T* widget)
    {
        widgets.emplace_back(widget);
        return widget;
    }
    std::vector<Card*> own(std::vector<QWidget*> made)
    {
        std::vector<Card*> cards;
        for (QWidget* widget : made) {
            widgets.emplace_back(widget);
            cards.push_back(qobject_cast<Card*>(widget));
        }
        return cards;
    }
};

std::vector<bool> lastFlags(const Card& card)
{
    std::vector<bool> flags;
    for (CardRow* row : card.rows())
        flags.push_back(row->isLast());
    return flags;
}

TEST(LookupSectionsAnswer, EmptyAnswerSaysWhyAndFullSectionsGetCards)
{
    SectionsOwner owner;
    const auto noData = owner.own(LookupSections::answerCards(sectionsResult(DNSRecordType::mx, {}), {}));
    ASSERT_EQ(noData.size(), 1U);
    EXPECT_EQ(noData[0]->title(), "Answer (0)");
    EXPECT_EQ(cardRowTexts(*noData[0]),
        QStringList { "=No MX record at www.example.com: the name exists, the record does not." });
    EXPECT_EQ(noData[0]->tone(), Tone::warning);

    const auto noName = owner.own(
        LookupSections::answerCards(sectionsResult(DNSRecordType::a, {}, DNSRCode::nxDomain), {}));
    EXPECT_EQ(cardRowTexts(*noName[0]), QStringList { "=No answer: The name does not exist." });
    EXPECT_EQ(noName[0]->tone(), Tone::bad);

    dns::DNSQueryResult full = sectionsResult(DNSRecordType::a, { sectionsA("www.example.com", 1) });
    full.message.additional = { sectionsA("ns.example.com", 53), sectionsA("ns.example.com", 54) };
    int asked = 0;
    const auto cards
        = owner.own(LookupSections::answerCards(full, [&asked](const QString&, DNSRecordType) { ++asked; }));
    ASSERT_EQ(cards.size(), 2U);
    EXPECT_EQ(cards[0]->title(), "Answer (1)");
    EXPECT_EQ(cards[1]->title(), "Additional (2)");
    // The look-up action reaches every records card.
    auto* row = cards[1]->findChild<RecordRow*>();
    ASSERT_NE(row, nullptr);
    testing::actionTitled(*row, "Look Up Reverse Name (PTR)")->trigger();
    EXPECT_EQ(asked, 1);
}

TEST(LookupSectionsHostResolver, StatusByOutcome)
{
    using Outcome = dns::HostResolverQuery::Outcome;
    struct Case
    {
        const char* name;
        Outcome outcome;
        QString text;
        Tone tone;
    };
    const Case cases[] = {
        { "one record", Outcome { Outcome::Records { { sectionsA("example.com", 1) } } },
            "1 record \u2014 the answer programs on this computer get", Tone::good },
        { "two records",
            Outcome { Outcome::Records { { sectionsA("example.com", 1), sectionsA("example.com", 2) } } },
            "2 records \u2014 the answer programs on this computer get", Tone::good },
        { "no records", Outcome { Outcome::Records {} },
            "0 records \u2014 the answer programs on this computer get", Tone::good },
        { "error", Outcome { Outcome::Error { "The host resolver timed out." } },
            "The host resolver timed out.", Tone::warning },
        { "no record", Outcome { Outcome::NoSuchRecord {} }, "No record of that type at that name.",
            Tone::warning },
        { "no name", Outcome { Outcome::NoSuchName {} }, "NXDOMAIN \u2014 the name does not exist.",
            Tone::bad },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LookupSections::hostResolverStatus(c.outcome), std::make_pair(c.text, c.tone));
    }

    SectionsOwner owner;
    const auto records = owner.own(LookupSections::hostResolverCards(cases[1].outcome, {}));
    ASSERT_EQ(records.size(), 2U);
    EXPECT_EQ(cardRowTexts(*records[0]),
        (QStringList { "Server=Host resolver (libc)", "Status=" + cases[1].text,
            "Note=This path shows no server, flags, RCODE detail or sections \u2014 choose System or a "
            "resolver for "
            "those." }));
    EXPECT_EQ(lastFlags(*records[0]), (std::vector<bool> { false, false, true }));
    EXPECT_EQ(records[1]->title(), "Answer (2)");
    EXPECT_EQ(owner.own(LookupSections::hostResolverCards(cases[4].outcome, {})).size(), 1U);
}

TEST(LookupSectionsTrace, TitleRowsAndStop)
{
    const auto hop = [](int id, std::size_t records, bool answer) {
        dnsanalysis::DNSTrace::Hop made;
        made.id = id;
        made.zone = id == 0 ? DNSName::root() : sectionsName("com");
        made.server = "a.root.test";
        made.address = "127.0.0.2";
        made.milliseconds = 1500;
        made.isAnswer = answer;
        made.dnssec = !answer;
        for (std::size_t index = 0; index < records; ++index)
            made.records.push_back(sectionsA("example.com", std::uint8_t(index)));
        return made;
    };
    SectionsOwner owner;
    dnsanalysis::DNSTrace none;
    EXPECT_EQ(owner.own(LookupSections::traceCard(none))->title(), "Trace from the root (0 hops)");

    dnsanalysis::DNSTrace one;
    one.hops = { hop(0, 8, true) };
    Card* single = owner.own(LookupSections::traceCard(one));
    EXPECT_EQ(single->title(), "Trace from the root (1 hop)");
    EXPECT_EQ(single->horizontalInset(), 0);
    EXPECT_EQ(single->findChildren<SelectableText*>("hopRecord").size(), 8);
    EXPECT_EQ(single->findChild<QLabel*>("hopMore"), nullptr);
    EXPECT_EQ(lastFlags(*single), std::vector<bool> { true });
    EXPECT_EQ(single->findChild<QLabel*>("hopSummary")->text(), "answer \u00B7 NOERROR \u00B7 1.50 s");

    dnsanalysis::DNSTrace stopped;
    stopped.hops = { hop(0, 12, false), hop(1, 2, false) };
    stopped.problem = "no server of com answered";
    Card* cut = owner.own(LookupSections::traceCard(stopped));
    EXPECT_EQ(cut->title(), "Trace from the root (2 hops)");
    EXPECT_EQ(lastFlags(*cut), (std::vector<bool> { false, false, true }));
    const auto rows = cut->rows();
    EXPECT_EQ(rows[0]->findChildren<SelectableText*>("hopRecord").size(), 8);
    EXPECT_EQ(rows[0]->findChild<QLabel*>("hopMore")->text(), "\u2026 and 4 more");
    EXPECT_EQ(
        rows[0]->findChild<QLabel*>("hopSummary")->text(), "referral, signed \u00B7 NOERROR \u00B7 1.50 s");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("hopServer")->text(), "@a.root.test (127.0.0.2)");
    EXPECT_EQ(rows[0]->findChild<QLabel*>("hopZone")->text(), ".");
    // A record line shows the tabs as two spaces.
    EXPECT_EQ(
        rows[0]->findChild<SelectableText*>("hopRecord")->text(), "example.com.  300  IN  A  192.0.2.0");
    auto* stop = rows[2]->findChild<VerdictRow*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), "Stopped: no server of com answered");
    EXPECT_EQ(stop->tone(), Tone::warning);
}

TEST(LookupSectionsAuthoritative, VerdictPerServer)
{
    const auto server = [](const char* host) {
        return dnsanalysis::ZoneDelegation::Nameserver { sectionsName(host), { "127.0.0.1" } };
    };
    const auto answered = [&](const char* host, dns::DNSQueryResult result) {
        return dnsanalysis::AuthoritativeAnswer { server(host), std::move(result) };
    };
    struct Case
    {
        const char* name;
        dnsanalysis::AuthoritativeAnswer answer;
        QString text;
        Tone tone;
    };
    const Case cases[] = {
        { "authoritative answer",
            answered("ns1.example.com",
                sectionsResult(DNSRecordType::a,
                    { sectionsA("www.example.com", 2), sectionsA("www.example.com", 1) }, DNSRCode::noError,
                    true)),
            "192.0.2.1, 192.0.2.2 \u2014 NOERROR, authoritative \u00B7 8 ms", Tone::good },
        { "not authoritative",
            answered("ns2.example.com",
                sectionsResult(
                    DNSRecordType::a, { sectionsA("www.example.com", 1) }, DNSRCode::noError, false)),
            "192.0.2.1 \u2014 NOERROR, NOT authoritative \u00B7 8 ms", Tone::warning },
        { "refused",
            answered("ns3.example.com", sectionsResult(DNSRecordType::a, {}, DNSRCode::refused, true)),
            "No A record \u2014 REFUSED, authoritative \u00B7 8 ms", Tone::bad },
        { "no record",
            answered("ns4.example.com", sectionsResult(DNSRecordType::a, {}, DNSRCode::noError, true)),
            "No A record \u2014 NOERROR, authoritative \u00B7 8 ms", Tone::good },
        { "failed",
            dnsanalysis::AuthoritativeAnswer { server("ns5.example.com"),
                Failure { dns::DNSFailure {
                    dns::DNSFailure::Kind::network, "ns5.example.com has no address.", {} } } },
            "ns5.example.com has no address.", Tone::warning },
    };
    std::vector<dnsanalysis::AuthoritativeAnswer> answers;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LookupSections::authoritativeVerdict(c.answer), std::make_pair(c.text, c.tone));
        answers.push_back(c.answer);
    }

    dnsanalysis::ZoneDelegation delegation;
    delegation.zone = sectionsName("example.com");
    delegation.nameservers = { server("ns1.example.com"), server("ns2.example.com") };
    SectionsOwner owner;
    Card* card = owner.own(LookupSections::authoritativeCard(delegation,
        { sectionsName("web.example.net"), sectionsName("edge.example.org") },
        "  https://www.example.com/x \n", answers));
    EXPECT_EQ(card->title(), "Authoritative servers of example.com");
    const QStringList rows = cardRowTexts(*card);
    ASSERT_EQ(rows.size(), 7);
    EXPECT_EQ(rows[0], "Alias=https://www.example.com/x \u2192 web.example.net \u2192 edge.example.org");
    EXPECT_EQ(rows[1], "Nameservers=" + QString::fromStdString(delegation.nameserverNames()));
    EXPECT_EQ(rows[2], "ns1.example.com=" + cases[0].text);
    EXPECT_EQ(lastFlags(*card), (std::vector<bool> { false, false, false, false, false, false, true }));

    // Without answers or an alias chain the nameservers close the card.
    Card* bare = owner.own(LookupSections::authoritativeCard(delegation, {}, "www.example.com", {}));
    EXPECT_EQ(cardRowTexts(*bare).size(), 1);
    EXPECT_EQ(lastFlags(*bare), std::vector<bool> { true });

    Card* problem = owner.own(LookupSections::authoritativeProblemCard("No SOA record for example.invalid."));
    EXPECT_EQ(problem->title(), "Authoritative servers");
    EXPECT_EQ(problem->tone(), Tone::warning);
}

TEST(LookupSectionsComparison, AgreementFailureAndAbsence)
{
    const dns::DNSQueryResult main = sectionsResult(DNSRecordType::a, { sectionsA("www.example.com", 1) });
    dns::DNSQueryResult same = sectionsResult(DNSRecordType::a, { sectionsA("WWW.example.com", 1) });
    same.server = dns::AnsweringServer { "127.0.0.9", "127.0.0.9", 53, dns::DNSTransport::udp };
    const dns::DNSQueryResult other = sectionsResult(
        DNSRecordType::a, { sectionsA("www.example.com", 7), sectionsA("www.example.com", 8) });
    const dns::DNSFailure failure { dns::DNSFailure::Kind::noResolver,
        "This computer has no DNS server configured.", {} };

    SectionsOwner owner;
    Card* agree = owner.own(LookupSections::comparisonCard(main, same, std::nullopt));
    ASSERT_NE(agree, nullptr);
    EXPECT_EQ(agree->title(), "System resolver");
    EXPECT_EQ(cardRowTexts(*agree).mid(0, 3),
        (QStringList { "Comparison=The same answer as above", "Server=127.0.0.9:53 (UDP)",
            "Status=NOERROR \u00B7 8 ms" }));
    EXPECT_EQ(lastFlags(*agree), (std::vector<bool> { false, false, false, true }));
    // Its records offer no look-up.
    auto* record = agree->findChild<RecordRow*>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(actionTitles(*record), (QStringList { "Copy Record", "Copy Data" }));

    Card* differ = owner.own(LookupSections::comparisonCard(main, other, failure));
    EXPECT_EQ(cardRowTexts(*differ)[0], "Comparison=A DIFFERENT answer from the system resolver");
    EXPECT_EQ(differ->tone(), Tone::bad);

    Card* empty
        = owner.own(LookupSections::comparisonCard(main, sectionsResult(DNSRecordType::a, {}), std::nullopt));
    EXPECT_EQ(lastFlags(*empty), (std::vector<bool> { false, false, true }));

    // A comparison without a main result falls through to the failure, or to nothing.
    Card* failed = owner.own(LookupSections::comparisonCard(std::nullopt, same, failure));
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(
        cardRowTexts(*failed), QStringList { "Comparison=This computer has no DNS server configured." });
    EXPECT_EQ(failed->tone(), Tone::warning);
    EXPECT_EQ(LookupSections::comparisonCard(std::nullopt, same, std::nullopt), nullptr);
    EXPECT_EQ(LookupSections::comparisonCard(main, std::nullopt, std::nullopt), nullptr);
}

TEST(LookupSectionsRaw, DumpsAndCopy)
{
    dns::DNSQueryResult result = sectionsResult(DNSRecordType::a, {});
    result.rawQuery = Bytes { 0x12, 0x34, 0x01, 0x00 };
    result.rawResponse = Bytes(20, 0x41);
    SectionsOwner owner;
    Card* card = owner.own(LookupSections::rawMessageCard(result));
    EXPECT_EQ(card->title(), "Raw message");
    EXPECT_EQ(card->findChild<QLabel*>("responseSize")->text(), "Response (20 bytes)");
    EXPECT_EQ(card->findChild<QLabel*>("querySize")->text(), "Query (4 bytes)");
    EXPECT_FALSE(card->findChild<DisclosureGroup*>("queryDisclosure")->isExpanded());
    const QString query = QString::fromStdString(dns::DNSPresentation::hexDump(result.rawQuery));
    const QString response = QString::fromStdString(dns::DNSPresentation::hexDump(result.rawResponse));
    EXPECT_EQ(card->findChild<SelectableText*>("responseDump")->text(), response);
    EXPECT_EQ(LookupSections::rawMessageText(result), "Query\n" + query + "\n\nResponse\n" + response);

    auto* copy = qobject_cast<QToolButton*>(card->titleAccessory());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->text(), "Copy");
    QApplication::clipboard()->setText("stale");
    copy->click();
    EXPECT_EQ(QApplication::clipboard()->text(), LookupSections::rawMessageText(result));
}

TEST(LookupSectionsSignatures, OneRowPerVerdictLastClosing)
{
    SectionsOwner owner;
    Card* card
        = owner.own(LookupSections::signaturesCard({ { "RRSIG A by example.com verifies", Tone::good },
            { "RRSIG A expired", Tone::bad } }));
    EXPECT_EQ(card->title(), "Signatures");
    EXPECT_EQ(cardRowTexts(*card), (QStringList { "=RRSIG A by example.com verifies", "=RRSIG A expired" }));
    EXPECT_EQ(lastFlags(*card), (std::vector<bool> { false, true }));
    EXPECT_EQ(card->tone(), Tone::bad);
}

} // namespace
} // namespace vantrel::app
