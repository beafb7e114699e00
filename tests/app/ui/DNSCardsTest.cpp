/*
 * Tests the widgets and text functions that present a DNS answer, together with the menu of recent
 * names and the resolver picker. Helpers build results by hand, so no query is sent: single
 * records go into rows and cards, and a whole result goes into a pair of cards whose rows are read
 * back as "label=text". Rows pass follow-up lookups to a callback, which the tests record. The
 * menu and picker tests keep their settings in a temporary folder and check that both widgets
 * follow the data behind them.
 */
#include "views/DNSCards.h"

#include "UiEnvironment.h"
#include "ViewTestSupport.h"
#include "core/RecentNames.h"
#include "core/ResolverCatalogue.h"

#include <QMenu>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using dns::DNSClass;
using dns::DNSName;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using testing::actionTitled;
using testing::actionTitles;
using testing::cardRowTexts;
using testing::copiedBy;

// The parse result is dereferenced without a check, so callers must pass a valid name. Unicode
// names such as "bücher.example" are accepted as well as the root ".".
DNSName dnsCardsName(const char* text)
{
    return *DNSName::parse(text);
}

DNSResourceRecord dnsCardsRecord(
    const char* owner, dns::DNSRData data, DNSRecordType type, std::uint32_t ttl = 300)
{
    return DNSResourceRecord(dnsCardsName(owner), type, DNSClass::internet, ttl, std::move(data));
}

dns::DNSQueryResult dnsCardsResult(
    DNSRecordType asked, std::vector<DNSResourceRecord> answers, dns::DNSRCode code = dns::DNSRCode::noError)
{
    dns::DNSQueryResult result;
    result.question = dns::DNSQuestion { dnsCardsName("example.com"), asked, DNSClass::internet };
    result.server = dns::AnsweringServer { "127.0.0.1", "127.0.0.1", 53, dns::DNSTransport::udp };
    result.message.header.flags
        = dns::DNSHeaderFlags { dns::DNSHeaderFlags::qr, dns::DNSHeaderFlags::rd, dns::DNSHeaderFlags::ra };
    result.message.header.rcode = code;
    result.message.answers = std::move(answers);
    // The zero bytes are not a real message; the cards are checked only for their number.
    result.rawResponse = Bytes(61, 0);
    result.elapsedMilliseconds = 12;
    return result;
}

// Gives 192.0.2.last, an address from a range reserved for documentation.
dns::DNSRData dnsCardsA(std::uint8_t last)
{
    return dns::DNSRData::A { Bytes { 192, 0, 2, last } };
}

// One call of the lookup callback, kept so that a test can check name, type and order afterwards.
struct DNSCardsLookedUp
{
    QString name;
    DNSRecordType type;
};

// The TTL shows the raw seconds with a readable form behind, so 3600 becomes "3600 (1 h)". The
// owner is checked through its tooltip, which holds the full name with the final dot. TTL and type
// columns have set widths so that rows line up, while the owner column may vary between 120 and
// 240.
TEST(DNSCardsRecordRow, ColumnsShowOwnerTTLTypeAndData)
{
    RecordRow row(dnsCardsRecord("www.example.com", dnsCardsA(1), DNSRecordType::a, 3600));
    EXPECT_EQ(row.ownerLabel()->toolTip(), "www.example.com.");
    EXPECT_EQ(row.ttlLabel()->text(), "3600 (1 h)");
    EXPECT_EQ(row.typeLabel()->text(), "A");
    EXPECT_EQ(row.dataText()->text(), "192.0.2.1");
    EXPECT_EQ(row.ttlLabel()->width(), 128);
    EXPECT_EQ(row.typeLabel()->width(), 60);
    EXPECT_GE(row.ownerLabel()->minimumWidth(), 120);
    EXPECT_LE(row.ownerLabel()->maximumWidth(), 240);
}

// Both copy items are present in each case. A lookup item is added only if there is a callback and
// the data holds something to look up: a host name for MX, CNAME and SRV, or an address for A and
// AAAA.
TEST(DNSCardsRecordRow, MenuItemsByTypeAndCallback)
{
    const auto mx = [](const char* exchange) {
        return dnsCardsRecord(
            "example.com", dns::DNSRData::MX { 10, dnsCardsName(exchange) }, DNSRecordType::mx);
    };
    struct Case
    {
        const char* name;
        DNSResourceRecord record;
        bool withCallback;
        QStringList items;
    };
    const QStringList copies { "Copy Record", "Copy Data" };
    // An MX with the exchange "." says that the domain takes no mail, so there is no host to
    // offer. TXT data holds no name either, and its menu stays at the two copy items.
    const Case cases[] = {
        { "MX with callback", mx("mail.example.com"), true,
            copies + QStringList { "Look Up \u201Cmail.example.com\u201D" } },
        { "null MX", mx("."), true, copies },
        { "MX without callback", mx("mail.example.com"), false, copies },
        { "A", dnsCardsRecord("example.com", dnsCardsA(7), DNSRecordType::a), true,
            copies + QStringList { "Look Up Reverse Name (PTR)" } },
        { "AAAA", dnsCardsRecord("example.com", dns::DNSRData::AAAA { Bytes(16, 0x20) }, DNSRecordType::aaaa),
            true, copies + QStringList { "Look Up Reverse Name (PTR)" } },
        { "TXT",
            dnsCardsRecord("example.com", dns::DNSRData::TXT { { Bytes { 'h', 'i' } } }, DNSRecordType::txt),
            true, copies },
        { "CNAME",
            dnsCardsRecord("www.example.com", dns::DNSRData::CNAME { dnsCardsName("bücher.example") },
                DNSRecordType::cname),
            true, copies + QStringList { "Look Up \u201Cbücher.example\u201D" } },
        { "SRV",
            dnsCardsRecord("_sip._tcp.example.com",
                dns::DNSRData::SRV { 1, 2, 5060, dnsCardsName("sip.example.com") }, DNSRecordType::srv),
            true, copies + QStringList { "Look Up \u201Csip.example.com\u201D" } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty in the case without a callback, which is how a row learns that lookups are
        // not available.
        RecordLookup callback;
        if (c.withCallback)
            callback = [](const QString&, DNSRecordType) {};
        RecordRow row(c.record, callback);
        EXPECT_EQ(actionTitles(row), c.items);
    }
}

// Triggers the menu items and checks what reaches the clipboard and the callback.
TEST(DNSCardsRecordRow, ActionsCopyAndHandOver)
{
    std::vector<DNSCardsLookedUp> asked;
    const RecordLookup callback = [&asked](const QString& name, DNSRecordType type) {
        asked.push_back({ name, type });
    };

    RecordRow address(
        dnsCardsRecord("example.com",
            dns::DNSRData::AAAA { Bytes { 0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1 } },
            DNSRecordType::aaaa, 59),
        callback);
    // The copied record is one line with tabs between the fields. The TTL is the bare number here,
    // without the readable form of the TTL column, and the address is in its short form.
    EXPECT_EQ(copiedBy(actionTitled(address, "Copy Record")), "example.com.\t59\tIN\tAAAA\t2001:db8::1");
    EXPECT_EQ(copiedBy(actionTitled(address, "Copy Data")), "2001:db8::1");
    actionTitled(address, "Look Up Reverse Name (PTR)")->trigger();

    RecordRow mail(dnsCardsRecord("example.com",
                       dns::DNSRData::MX { 10, dnsCardsName("xn--bcher-kva.example") }, DNSRecordType::mx),
        callback);
    actionTitled(mail, "Look Up \u201Cbücher.example\u201D")->trigger();

    ASSERT_EQ(asked.size(), 2U);
    // The callback gets the address as text, not a reversed name under ip6.arpa; the type PTR
    // tells the receiver what is wanted.
    EXPECT_EQ(asked[0].name, "2001:db8::1");
    EXPECT_EQ(asked[0].type, DNSRecordType::ptr);
    // The record was built from the "xn--" form, but menu title and callback both carry the
    // Unicode form. A mail host is looked up as type A.
    EXPECT_EQ(asked[1].name, "bücher.example");
    EXPECT_EQ(asked[1].type, DNSRecordType::a);
}

// The count in the title comes from the records passed in. Exactly one row, the final one, may be
// marked as last.
TEST(DNSCardsRecordsCard, TitleCountsRecordsAndOnlyTheLastRowIsLast)
{
    RecordsCard card("Answer",
        { dnsCardsRecord("example.com", dnsCardsA(1), DNSRecordType::a),
            dnsCardsRecord("example.com", dnsCardsA(2), DNSRecordType::a),
            dnsCardsRecord("example.com", dnsCardsA(3), DNSRecordType::a) });
    EXPECT_EQ(card.title(), "Answer (3)");
    EXPECT_EQ(card.horizontalInset(), 0);
    const auto rows = card.rows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_FALSE(rows[0]->isLast());
    EXPECT_FALSE(rows[1]->isLast());
    EXPECT_TRUE(rows[2]->isLast());
    const auto records = card.recordRows();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[2]->dataText()->text(), "192.0.2.3");
    // Without a callback the rows only copy.
    EXPECT_EQ(actionTitles(*records[0]), (QStringList { "Copy Record", "Copy Data" }));
}

// The tone depends on the code and on whether there is an answer. NOERROR with no records is a
// warning that names the missing type, except for a question of type ANY, which names no single
// type and stays good. NXDOMAIN is bad, while REFUSED and SERVFAIL are warnings.
TEST(DNSCardsResponse, StatusByCodeAndData)
{
    struct Case
    {
        const char* name;
        DNSRecordType asked;
        bool withAnswer;
        dns::DNSRCode code;
        QString text;
        Tone tone;
    };
    // Builds the expected text from the code's own name and explanation, so most cases do not
    // repeat the wording.
    const auto explained = [](dns::DNSRCode code) {
        return QString::fromStdString(code.name()) + " \u2014 " + QString::fromStdString(code.explanation());
    };
    const Case cases[] = {
        { "answered", DNSRecordType::a, true, dns::DNSRCode::noError, explained(dns::DNSRCode::noError),
            Tone::good },
        { "no data", DNSRecordType::mx, false, dns::DNSRCode::noError,
            "NOERROR \u2014 no MX record at example.com", Tone::warning },
        { "no data for ANY", DNSRecordType::any, false, dns::DNSRCode::noError,
            explained(dns::DNSRCode::noError), Tone::good },
        { "no name", DNSRecordType::a, false, dns::DNSRCode::nxDomain,
            "NXDOMAIN \u2014 The name does not exist.", Tone::bad },
        { "refused", DNSRecordType::a, false, dns::DNSRCode::refused, explained(dns::DNSRCode::refused),
            Tone::warning },
        { "server failure", DNSRecordType::a, false, dns::DNSRCode::servFail,
            explained(dns::DNSRCode::servFail), Tone::warning },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<DNSResourceRecord> answers;
        if (c.withAnswer)
            answers.push_back(dnsCardsRecord("example.com", dnsCardsA(1), DNSRecordType::a));
        const auto [text, tone] = responseStatus(dnsCardsResult(c.asked, answers, c.code));
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(tone, c.tone);
    }
    // The OPT record's extended bits make a header NOERROR into BADVERS.
    dns::DNSQueryResult extended = dnsCardsResult(DNSRecordType::a, {});
    // The extended bits sit above the four bits of the header's code: 1 * 16 + 0 = 16, which is
    // BADVERS. The status must therefore use the combined code, or this answer would read as
    // NOERROR.
    extended.message.edns = dns::EDNSInfo { 1232, 0, false, 1, {} };
    EXPECT_EQ(
        responseStatus(extended), std::make_pair(explained(dns::DNSRCode::badVers), Tone::warning));
}

// Uses one result twice, first without EDNS and then with it, to show which rows change.
TEST(DNSCardsResponse, RowsOfBothCards)
{
    dns::DNSQueryResult result
        = dnsCardsResult(DNSRecordType::a, { dnsCardsRecord("example.com", dnsCardsA(1), DNSRecordType::a) });
    // Clears the flags set by the helper, so that the row has to say "none" and not stay blank.
    result.message.header.flags = dns::DNSHeaderFlags {};
    // The optional second argument is put before the server's address. The later cards leave it
    // out, and their Server row starts with the address.
    ResponseCards plain(result, QString("Cloudflare"));
    EXPECT_EQ(cardRowTexts(*plain.responseCard()),
        (QStringList { "Server=Cloudflare \u2014 127.0.0.1:53 (UDP)",
            "Status=NOERROR \u2014 " + QString::fromStdString(dns::DNSRCode::noError.explanation()),
            "Flags=none", "Question=example.com. IN A" }));
    EXPECT_EQ(plain.responseCard()->rows()[2]->content()->toolTip(), flagsLegend());
    EXPECT_EQ(plain.detailsCard()->title(), " ");
    EXPECT_EQ(cardRowTexts(*plain.detailsCard()),
        (QStringList { "DNSSEC=Not requested \u2014 turn on DNSSEC in Lookup (advanced) to ask",
            "EDNS=not in the answer", "Time=12 ms", "Size=61 bytes" }));
    EXPECT_TRUE(plain.detailsCard()->rows().last()->isLast());

    // EDNS with DO and an NSID: the NSID row is last and monospaced; version 0 is not named.
    dns::EDNSInfo edns;
    edns.udpPayloadSize = 1232;
    edns.dnssecOK = true;
    // 3 is the option code of NSID, and its bytes are shown as the text "node1".
    edns.options.push_back(dns::EDNSOption { 3, Bytes { 'n', 'o', 'd', 'e', '1' } });
    result.message.edns = edns;
    result.requestedDNSSEC = true;
    ResponseCards withNSID(result);
    const QStringList right = cardRowTexts(*withNSID.detailsCard());
    // The details card had four rows before; the NSID adds a fifth, and the mark for the last row
    // must move from index 3 to index 4.
    ASSERT_EQ(right.size(), 5);
    EXPECT_EQ(right[1], "EDNS=1232 bytes, DO");
    EXPECT_EQ(right[4], "Server ID (NSID)=node1");
    const auto rows = withNSID.detailsCard()->rows();
    EXPECT_FALSE(rows[3]->isLast());
    EXPECT_TRUE(rows[4]->isLast());
    EXPECT_TRUE(qobject_cast<ValueRow*>(rows[4]->content())->isMonospaced());
    EXPECT_FALSE(qobject_cast<ValueRow*>(rows[3]->content())->isMonospaced());
    EXPECT_EQ(cardRowTexts(*withNSID.responseCard())[0], "Server=127.0.0.1:53 (UDP)");

    // Version 1 is named where 0 was not, and the DO part goes away with its flag.
    edns.version = 1;
    edns.dnssecOK = false;
    EXPECT_EQ(ednsText(edns), "1232 bytes, version 1");
}

// Only an answer validated by the resolver is good. Signatures that it did not validate give a
// warning, while not asking for DNSSEC or finding no signatures is neutral.
TEST(DNSCardsResponse, DNSSECVerdictTexts)
{
    struct Case
    {
        dns::DNSSECVerdict verdict;
        QString text;
        Tone tone;
    };
    const Case cases[] = {
        { dns::DNSSECVerdict::validated, "Validated by the resolver (AD)", Tone::good },
        { dns::DNSSECVerdict::signedNotValidated, "Signed (RRSIG present), not validated by this resolver",
            Tone::warning },
        { dns::DNSSECVerdict::notRequested, "Not requested \u2014 turn on DNSSEC in Lookup (advanced) to ask",
            Tone::neutral },
        { dns::DNSSECVerdict::unsigned_,
            "No signatures in the answer: the zone is not signed, or the server strips them",
            Tone::neutral },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(dnssecStatus(c.verdict), std::make_pair(c.text, c.tone));
    }
}

// GoogleTest makes a new fixture for each test, so each one starts with an empty folder and no
// settings carry over. The folder and its file are removed when the fixture is destroyed.
class DNSCardsStores : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    // Each call returns a new object on the same file in the fixture's folder.
    AppSettings settings() const { return AppSettings(m_dir.filePath("settings.ini")); }

    QTemporaryDir m_dir;
};

// The menu is tied to both the list of names and the settings, so these are declared before it and
// outlive it.
TEST_F(DNSCardsStores, RecentMenuListsUpToTheLimitThenClears)
{
    AppSettings store = settings();
    RecentNames recents(store);
    std::vector<std::pair<std::string, std::string>> chosen;
    RecentNamesMenu menu(
        [&chosen](const std::string& name, const std::string& type) { chosen.emplace_back(name, type); },
        recents, store);
    EXPECT_EQ(menu.text(), "Recent");
    EXPECT_EQ(actionTitles(*menu.namesMenu()), QStringList { "No recent names" });
    // With no names, the menu holds one disabled line, so it is not empty when opened.
    EXPECT_FALSE(menu.namesMenu()->actions()[0]->isEnabled());

    // Fifteen entries are more than the ten expected below, so the cut shows. Even indexes get
    // type A and odd ones MX, which makes host9 an MX entry.
    std::vector<RecentNames::Entry> fifteen;
    for (int index = 0; index < 15; ++index)
        fifteen.push_back({ "host" + std::to_string(index) + ".example", index % 2 ? "MX" : "A" });
    recents.setEntries(fifteen);
    // Limits of 0 and 500 list ten names, just as 10 does. Ten names, a separator and the clear
    // item make 12 actions.
    for (const QVariant& limit : { QVariant(10), QVariant(0), QVariant(500) }) {
        SCOPED_TRACE(limit.toInt());
        store.setValue(AppSettings::recentServersLimitKey, limit);
        menu.rebuild();
        const QStringList titles = actionTitles(*menu.namesMenu());
        ASSERT_EQ(titles.size(), 12);
        EXPECT_EQ(titles[0], "host0.example (A)");
        EXPECT_EQ(titles[9], "host9.example (MX)");
        EXPECT_TRUE(menu.namesMenu()->actions()[10]->isSeparator());
        EXPECT_EQ(titles[11], "Clear Recent Names");
    }
    store.setValue(AppSettings::recentServersLimitKey, 3);
    menu.rebuild();
    // A limit of 3 is taken as it is: three names plus the separator and the clear item make 5.
    EXPECT_EQ(actionTitles(*menu.namesMenu()).size(), 5);

    actionTitled(*menu.namesMenu(), "host1.example (MX)")->trigger();
    ASSERT_EQ(chosen.size(), 1U);
    EXPECT_EQ(chosen[0], std::make_pair(std::string("host1.example"), std::string("MX")));

    // Puts a value under the key, so the check after Clear shows that the key itself is removed
    // and not merely set to an empty list.
    store.setValue(AppSettings::recentDNSNamesKey, QByteArray("[]"));
    actionTitled(*menu.namesMenu(), "Clear Recent Names")->trigger();
    EXPECT_TRUE(recents.entries().empty());
    EXPECT_FALSE(store.value(AppSettings::recentDNSNamesKey).isValid());
    // The menu follows the store.
    EXPECT_EQ(actionTitles(*menu.namesMenu()), QStringList { "No recent names" });
}

// The catalogue lists its entries in another order than the picker, which shows them by name. The
// entry "adguard" is in the catalogue but not in the picker.
TEST_F(DNSCardsStores, ResolverPickerItemsFollowTheCatalogue)
{
    ResolverCatalogue::File file;
    file.version = 1;
    for (const char* id : { "google", "cloudflare", "adguard", "quad9" })
        file.resolvers.push_back(ResolverCatalogue::Entry { id, std::string(id) + " DNS", "", "", "US",
            std::string("192.0.2.") + std::to_string(std::strlen(id)), std::nullopt, true, std::nullopt,
            std::nullopt });
    ResolverCatalogue catalogue(settings(), file);
    ResolverPicker picker(
        ResolverChoice { ResolverChoice::BuiltIn { "quad9" } }, "System (127.0.0.1)", catalogue);

    // A separator has no choice behind it and is written as "--", so one list checks both items
    // and grouping.
    QStringList titles;
    for (int index = 0; index < picker.count(); ++index)
        titles << (picker.choiceAt(index) ? picker.itemText(index) : QString("--"));
    EXPECT_EQ(titles,
        (QStringList { "System (127.0.0.1)", "Host resolver (libc)", "--", "cloudflare DNS (192.0.2.10)",
            "google DNS (192.0.2.6)", "quad9 DNS (192.0.2.5)", "--", "Other\u2026" }));
    EXPECT_EQ(picker.separatorCount(), 2);
    EXPECT_EQ(picker.currentText(), "quad9 DNS (192.0.2.5)");

    // A custom resolver adds its group; the selection stays.
    const QUuid id = QUuid::createUuid();
    catalogue.add(CustomResolver { id, "Office", "192.0.2.53", 53 });
    EXPECT_EQ(picker.separatorCount(), 3);
    // The new entry and its separator raise the count from 8 to 10. The end now reads Office,
    // separator, Other, which puts Office at index 7.
    EXPECT_EQ(picker.itemText(picker.count() - 3), "Office (192.0.2.53)");
    EXPECT_EQ(picker.currentText(), "quad9 DNS (192.0.2.5)");

    std::vector<ResolverChoice> chosen;
    QObject::connect(
        &picker, &ResolverPicker::choiceChosen, [&chosen](const ResolverChoice& c) { chosen.push_back(c); });
    // Emits the combo box's own signal, as a user's choice would, without opening the list. The
    // picker must turn each index into the matching choice.
    picker.activated(picker.count() - 3);
    picker.activated(picker.count() - 1);
    picker.activated(1);
    ASSERT_EQ(chosen.size(), 3U);
    EXPECT_EQ(chosen[0], (ResolverChoice { ResolverChoice::Custom { id } }));
    EXPECT_EQ(chosen[1], (ResolverChoice { ResolverChoice::Other {} }));
    EXPECT_EQ(chosen[2], (ResolverChoice { ResolverChoice::HostResolver {} }));

    // A built-in entry that is not featured matches no item.
    picker.setChoice(ResolverChoice { ResolverChoice::BuiltIn { "adguard" } });
    // The index becomes -1, so the picker does not go on showing the earlier resolver as the
    // current one.
    EXPECT_EQ(picker.currentIndex(), -1);
    picker.setSystemTitle("System");
    EXPECT_EQ(picker.itemText(0), "System");
}

// Expected colours are worked out from each widget's own palette, so the checks hold in light and
// dark themes. Each tone also has its own symbol and spoken name, so the meaning does not rest on
// colour alone.
TEST(DNSCardsSmallViews, ProblemLabelAndVerdictMarks)
{
    DNSProblemLabel problem("The name has an empty label.");
    EXPECT_EQ(problem.text(), "The name has an empty label.");
    EXPECT_EQ(problem.problemText()->textColor(), systemColor(SystemColor::red, problem.palette()));

    struct Case
    {
        Tone tone;
        const char* symbol;
        const char* spoken;
    };
    const Case cases[] = {
        { Tone::good, "checkmark.circle.fill", "agrees" },
        { Tone::warning, "exclamationmark.circle.fill", "problem" },
        { Tone::bad, "xmark.circle.fill", "differs" },
        { Tone::neutral, "circle", "no comparison" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.spoken);
        VerdictMark mark(c.tone);
        EXPECT_EQ(mark.symbolView()->symbol(), c.symbol);
        EXPECT_EQ(mark.accessibleName(), c.spoken);
        EXPECT_EQ(mark.symbolView()->color(), toneColor(c.tone, mark.palette()));
    }
}

} // namespace
} // namespace vantrel::app
