// The Zone view over its state, with checks answered by a scripted zone on loopback: the form's
// bindings and rules (Other…, the two Check controls, Return, the paste rule, recent names), the
// summary and area cards while a check runs, when it finished and when it failed, the hand-over of a
// mail host to the Server tool, and pictures in both palettes at the smallest width and in the
// smallest window.
#include "tools/zone/ui/ZoneView.h"

#include "app/core/FakeServices.h"
#include "app/tools/server/ServerTesting.h"
#include "app/tools/zone/ZoneTestSupport.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "core/RecentNames.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/server/ServerState.h"
#include "tools/zone/DNSZoneState.h"
#include "tools/zone/ui/ZoneSections.h"
#include "toolset/ToolList.h"
#include "views/DNSCards.h"
#include "windows/WindowRoot.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using namespace zone::zonetest;

constexpr int zoneViewWaitMilliseconds = 20000;
// The detail column of the smallest window.
constexpr int zoneViewSmallestWidth = 560;

Bytes zoneViewText(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// The zone example.test on two nameservers (127.0.0.2 and .3), its parent test. on 127.0.0.4, and
// a resolver on 127.0.0.9 that answers the same; names under slow.test are never answered. Started
// once for the program.
class ZoneViewServers
{
public:
    static ZoneViewServers& shared()
    {
        static ZoneViewServers servers;
        return servers;
    }

    std::uint16_t port() const { return m_servers.port(); }
    QString resolverAddress() const { return QStringLiteral("127.0.0.9:%1").arg(port()); }

private:
    using Records = std::vector<DNSResourceRecord>;

    ZoneViewServers()
        : m_servers({ "127.0.0.2", "127.0.0.3", "127.0.0.4", "127.0.0.9" },
              [this](const std::string& address, const dns::DNSMessage& q) { return answer(address, q); })
    {
        const auto add = [this](DNSResourceRecord r) { m_records.push_back(std::move(r)); };
        add(record("example.test", DNSRecordType::soa,
            DNSRData::SOA { name("ns1.example.test"), name("hostmaster.example.test"), 2026121701, 7200, 3600,
                1209600, 300 }));
        add(dnsanalysis::testing::ns("example.test", "ns1.example.test"));
        add(dnsanalysis::testing::ns("example.test", "ns2.example.test"));
        add(dnsanalysis::testing::a("ns1.example.test", { 127, 0, 0, 2 }));
        add(dnsanalysis::testing::a("ns2.example.test", { 127, 0, 0, 3 }));
        add(dnsanalysis::testing::a("example.test", { 192, 0, 2, 10 }));
        add(dnsanalysis::testing::a("www.example.test", { 192, 0, 2, 10 }));
        add(record("example.test", DNSRecordType::mx, DNSRData::MX { 10, name("mail.example.test") }));
        add(dnsanalysis::testing::a("mail.example.test", { 192, 0, 2, 25 }));
        add(record("example.test", DNSRecordType::txt, DNSRData::TXT { { zoneViewText("v=spf1 mx -all") } }));
        add(record("_dmarc.example.test", DNSRecordType::txt,
            DNSRData::TXT { { zoneViewText("v=DMARC1; p=none; rua=mailto:reports@example.test") } }));
        add(record("example.test", DNSRecordType::caa, DNSRData::CAA { 0, "issue", "ca.example.net" }));
        add(record("test", DNSRecordType::soa,
            DNSRData::SOA { name("a.nic.test"), name("hostmaster.nic.test"), 1, 7200, 3600, 1209600, 300 }));
        add(dnsanalysis::testing::ns("test", "a.nic.test"));
        add(dnsanalysis::testing::a("a.nic.test", { 127, 0, 0, 4 }));
    }

    std::optional<dnsanalysis::testing::Reply> answer(const std::string& address, const dns::DNSMessage& q) const
    {
        const dns::DNSQuestion& question = q.questions.front();
        const std::string owner = question.name.ascii();
        const auto under = [&owner](std::string_view zone) {
            return owner == zone || (owner.size() > zone.size() && owner.ends_with(zone)
                                        && owner[owner.size() - zone.size() - 1] == '.');
        };
        if (under("slow.test"))
            return std::nullopt;
        const DNSHeaderFlags flags = address == "127.0.0.9" ? DNSHeaderFlags {} : DNSHeaderFlags::aa;
        if (!under("test"))
            return respond(q, {}, {}, DNSRCode::nxDomain);
        const std::string zone = under("example.test") ? "example.test" : "test";
        Records answers;
        bool exists = false;
        for (const DNSResourceRecord& r : m_records) {
            if (r.name.ascii() != owner)
                continue;
            exists = true;
            if (r.type == question.type)
                answers.push_back(r);
        }
        // The parent refers to the zone's servers.
        if (address == "127.0.0.4" && under("example.test") && zone == "example.test")
            return respond(q,
                Sections { {}, { dnsanalysis::testing::ns("example.test", "ns1.example.test"),
                                   dnsanalysis::testing::ns("example.test", "ns2.example.test") },
                    { dnsanalysis::testing::a("ns1.example.test", { 127, 0, 0, 2 }),
                        dnsanalysis::testing::a("ns2.example.test", { 127, 0, 0, 3 }) } });
        if (!answers.empty())
            return respond(q, Sections { answers, {}, {} }, flags);
        Records authority;
        for (const DNSResourceRecord& r : m_records)
            if (r.name.ascii() == zone && r.type == DNSRecordType::soa)
                authority.push_back(r);
        return respond(q, Sections { {}, authority, {} }, flags, exists ? DNSRCode::noError : DNSRCode::nxDomain);
    }

    Records m_records;
    LoopbackAuthorities m_servers;
};

class ZoneViewTest : public ::testing::Test
{
protected:
    ZoneViewTest()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_settings = AppSettings(m_dir.filePath("settings.ini"));
        m_services = testing::dnsViewServices(m_settings);
        m_services.recentNames = std::make_shared<RecentNames>(m_settings);
        m_services.dnsClient = std::make_shared<dns::DNSClient>(dnsanalysis::testing::client());
        m_services.engine = m_engine;
        m_model = std::make_unique<WindowModel>(m_services, std::nullopt, standardToolTable());
        m_state = m_model->stateAs<DNSZoneState>(ToolKind::dnsZone);
        EXPECT_NE(m_state, nullptr);
        m_state->setSystemConfiguration([] {
            sysdns::Snapshot snapshot;
            snapshot.servers = { "192.0.2.53" };
            return snapshot;
        });
        m_state->setNameserverPort(ZoneViewServers::shared().port());
        m_state->setResolver(ResolverChoice { ResolverChoice::Other {} });
        m_state->setOtherAddress(ZoneViewServers::shared().resolverAddress());
        m_view = std::make_unique<ZoneView>(*m_state, *m_model);
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->resize(zoneViewSmallestWidth, 900);
        m_view->show();
    }

    ~ZoneViewTest() override
    {
        // No run outlives the test.
        m_state->cancel();
        m_view.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    bool finished() const
    {
        return QTest::qWaitFor([this] { return !m_state->isRunning(); }, zoneViewWaitMilliseconds);
    }

    // "title: row; row" per card of the results, summary first.
    QStringList shownCards() const
    {
        QStringList cards;
        if (Card* summary = m_view->summaryCard())
            cards << summary->title().value_or("") + ": " + testing::cardRowTexts(*summary).join("; ");
        for (Card* card : m_view->areaCards()) {
            QStringList rows;
            for (CardRow* row : card->rows()) {
                if (auto* finding = qobject_cast<FindingRow*>(row->content()))
                    rows << finding->verdictRow()->label().value_or("") + "=" + finding->verdictRow()->text();
                else if (auto* verdict = qobject_cast<VerdictRow*>(row->content()))
                    rows << "=" + verdict->text();
            }
            cards << card->title().value_or("") + ": " + rows.join("; ");
        }
        return cards;
    }

    QTemporaryDir m_dir;
    AppSettings m_settings;
    AppServices m_services;
    // Answers nothing but the Server tool's probes, and those only when released.
    std::shared_ptr<testing::ScriptedEngine> m_engine = std::make_shared<testing::ScriptedEngine>();
    std::unique_ptr<WindowModel> m_model;
    DNSZoneState* m_state = nullptr;
    std::unique_ptr<ZoneView> m_view;
};

TEST_F(ZoneViewTest, FormFollowsTheStateBothWays)
{
    // Linux wording: the host resolver and the Ctrl key.
    EXPECT_EQ(m_view->resolverRows().resolverRow->content()->toolTip(),
        "The recursive resolver for the lookups that need one; the authoritative servers are asked directly. "
        "The host resolver cannot do this work, so it stands for System here.");
    EXPECT_EQ(m_view->runControls().toolbarButton->toolTip(), "Check the zone (Ctrl+Return)");
    EXPECT_EQ(m_view->resolverRows().picker->itemText(0), "System (192.0.2.53)");
    EXPECT_EQ(m_view->resolverRows().picker->itemText(1), "Host resolver (libc)");
    EXPECT_EQ(m_view->resolverRows().picker->itemText(3), "Cloudflare (1.1.1.1)");
    EXPECT_EQ(m_view->domainField()->parentWidget()->toolTip(),
        "The zone is found from the name: a host name is fine, its zone's apex is what gets checked.");
    EXPECT_EQ(m_view->selectorField()->parentWidget()->toolTip(),
        "The selector of a DKIM key to check (the s= tag of a signed message's DKIM-Signature header).");
    EXPECT_EQ(m_view->selectorField()->placeholderText(), "optional: google, selector1…");

    // The System entry names the servers configured when the form is drawn again.
    for (const auto& [servers, title] : std::vector<std::pair<std::vector<std::string>, QString>> {
             { { "127.0.0.53", "::1" }, "System (127.0.0.53, ::1)" }, { {}, "System" } }) {
        m_state->setSystemConfiguration([servers] {
            sysdns::Snapshot snapshot;
            snapshot.servers = servers;
            return snapshot;
        });
        m_state->setDkimSelector(title);
        EXPECT_EQ(m_view->resolverRows().picker->itemText(0), title);
    }
    m_state->setDkimSelector("");

    QTest::keyClicks(m_view->domainField(), "www.example.test");
    EXPECT_EQ(m_state->name(), "www.example.test");
    QTest::keyClicks(m_view->selectorField(), "s1");
    EXPECT_EQ(m_state->dkimSelector(), "s1");
    m_state->setDkimSelector("google");
    EXPECT_EQ(m_view->selectorField()->text(), "google");
    m_state->setName("example.test");
    EXPECT_EQ(m_view->domainField()->text(), "example.test");

    // Other…: the Address row shows and closes the column; away from it, it hides and the address stays.
    EXPECT_TRUE(m_view->resolverRows().addressRow->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->resolverRows().resolverRow->isLast());
    EXPECT_EQ(m_view->resolverRows().address->text(), ZoneViewServers::shared().resolverAddress());
    emit m_view->resolverRows().picker->activated(0);
    EXPECT_EQ(m_state->resolver(), (ResolverChoice { ResolverChoice::System {} }));
    EXPECT_FALSE(m_view->resolverRows().addressRow->isVisibleTo(m_view.get()));
    EXPECT_TRUE(m_view->resolverRows().resolverRow->isLast());
    EXPECT_EQ(m_state->otherAddress(), ZoneViewServers::shared().resolverAddress());
    m_state->setResolver(ResolverChoice { ResolverChoice::Other {} });
    EXPECT_TRUE(m_view->resolverRows().addressRow->isVisibleTo(m_view.get()));
    QTest::keyClicks(m_view->resolverRows().address, "0");
    EXPECT_EQ(m_state->otherAddress(), ZoneViewServers::shared().resolverAddress() + "0");

    // Nothing ran: no results, no progress.
    EXPECT_FALSE(m_state->hasRun());
    EXPECT_EQ(m_view->summaryCard(), nullptr);
    EXPECT_FALSE(m_view->runControls().cancel->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->runControls().progress->isVisibleTo(m_view.get()));
}

TEST_F(ZoneViewTest, BothCheckControlsFollowCanRunAndReturnAlwaysAsks)
{
    const struct
    {
        const char* name;
        const char* domain;
        const char* address;
        bool runnable;
    } cases[] = {
        { "empty", "", "127.0.0.9", false },
        { "domain", "example.test", "127.0.0.9", true },
        { "web address", "https://www.example.test/path", "127.0.0.9", true },
        { "IPv4 address", "192.0.2.1", "127.0.0.9", false },
        { "IPv6 address", "2001:db8::1", "127.0.0.9", false },
        { "two dots in a row", "a..example.test", "127.0.0.9", false },
        { "Other… with a blank address", "example.test", " \t ", false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_state->setName(c.domain);
        m_state->setOtherAddress(c.address);
        EXPECT_EQ(m_view->runControls().runButton->isEnabled(), c.runnable);
        EXPECT_EQ(m_view->runControls().toolbarButton->isEnabled(), c.runnable);
        // The fields stay editable whatever the buttons say.
        EXPECT_TRUE(m_view->domainField()->isEnabled());
    }

    // Return in a field calls start() even when the buttons are off: an address says why it is refused.
    m_state->setName("192.0.2.1");
    QTest::keyClick(m_view->domainField(), Qt::Key_Return);
    ASSERT_NE(m_view->problemLabel(), nullptr);
    EXPECT_EQ(m_view->problemLabel()->text(), "Enter a domain name, not an address.");
    EXPECT_FALSE(m_state->hasRun());

    // Return in the selector field checks a domain, and the problem goes.
    m_state->setName("slow.test");
    m_state->setOtherAddress(ZoneViewServers::shared().resolverAddress());
    QTest::keyClick(m_view->selectorField(), Qt::Key_Return);
    EXPECT_TRUE(m_state->isRunning());
    EXPECT_EQ(m_view->problemLabel(), nullptr);
    EXPECT_TRUE(m_view->runControls().cancel->isVisibleTo(m_view.get()));
    EXPECT_TRUE(m_view->runControls().progress->isVisibleTo(m_view.get()));
    EXPECT_FALSE(m_view->runControls().runButton->isEnabled());
    EXPECT_FALSE(m_view->runControls().toolbarButton->isEnabled());

    // Return while running starts nothing more; Cancel stops the check.
    const std::int64_t generation = m_state->generation();
    QTest::keyClick(m_view->resolverRows().address, Qt::Key_Return);
    EXPECT_EQ(m_state->generation(), generation);
    m_view->runControls().cancel->click();
    EXPECT_FALSE(m_state->isRunning());
    EXPECT_FALSE(m_view->runControls().cancel->isVisibleTo(m_view.get()));
    EXPECT_TRUE(m_view->runControls().runButton->isEnabled());
    // The summary and the cards that had not finished say the check was cancelled, neutrally.
    const QStringList shown = shownCards();
    ASSERT_EQ(shown.size(), 6);
    EXPECT_TRUE(shown.front().startsWith("Summary: =Check cancelled: ")) << shown.front().toStdString();
    for (int index = 1; index < shown.size(); ++index)
        if (!m_state->areas()[std::size_t(index - 1)].done) {
            EXPECT_TRUE(shown[index].endsWith(": =Cancelled")) << shown[index].toStdString();
        }
    auto* summary = qobject_cast<VerdictRow*>(m_view->summaryCard()->rows().front()->content());
    EXPECT_EQ(summary->tone(), Tone::neutral);
}

TEST_F(ZoneViewTest, PastingADomainChecksItTypingDoesNot)
{
    QTest::keyClicks(m_view->domainField(), "example.test");
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_state->hasRun());

    m_view->domainField()->clear();
    emit m_view->domainField()->textEdited(QString());
    QApplication::clipboard()->setText("https://slow.test/");
    m_view->domainField()->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_state->name(), "https://slow.test/");
    EXPECT_TRUE(m_state->isRunning());

    // A paste while the check runs starts nothing, and nothing waits for the end of the run.
    const std::int64_t generation = m_state->generation();
    QApplication::clipboard()->setText("www.");
    m_view->domainField()->home(false);
    m_view->domainField()->paste();
    QCoreApplication::processEvents();
    EXPECT_EQ(m_state->generation(), generation);
    m_state->cancel();
    QCoreApplication::processEvents();
    EXPECT_FALSE(m_state->isRunning());
    EXPECT_EQ(m_state->generation(), generation + 1);
}

TEST_F(ZoneViewTest, ARecentNameIsCheckedWhateverItsType)
{
    m_services.recentNames->record("slow.test", "MX");
    m_view->runControls().recentMenu->rebuild();
    QAction* entry = m_view->runControls().recentMenu->namesMenu()->actions().front();
    ASSERT_EQ(entry->text(), "slow.test (MX)");
    entry->trigger();
    EXPECT_EQ(m_view->domainField()->text(), "slow.test");
    EXPECT_TRUE(m_state->isRunning());
}

TEST_F(ZoneViewTest, AreasTurnFromCheckingToTheirFindings)
{
    m_state->setName("www.example.test");
    m_view->runControls().runButton->click();
    ASSERT_TRUE(m_state->isRunning());
    // Before any area is done: the count in the summary, "Checking…" in every card.
    EXPECT_EQ(shownCards(),
        (QStringList { "Summary: =Checking\u2026 0 of 5 areas done", "Zone & SOA: =Checking\u2026",
            "Delegation & serials: =Checking\u2026", "DNSSEC: =Checking\u2026", "Mail: =Checking\u2026",
            "Web & TLS: =Checking\u2026" }));

    ASSERT_TRUE(finished());
    ASSERT_FALSE(m_state->failure().has_value()) << m_state->failure()->toStdString();
    const std::vector<Card*> cards = m_view->areaCards();
    ASSERT_EQ(cards.size(), 5U);
    const QStringList titles { "Zone & SOA", "Delegation & serials", "DNSSEC", "Mail", "Web & TLS" };
    for (std::size_t index = 0; index < cards.size(); ++index) {
        const DNSZoneState::Area& area = m_state->areas()[index];
        SCOPED_TRACE(area.id);
        EXPECT_EQ(cards[index]->title(), titles[int(index)]);
        EXPECT_EQ(cards[index]->property("areaId").toString().toStdString(), area.id);
        const auto rows = cards[index]->rows();
        ASSERT_EQ(std::size_t(rows.size()), area.findings.size());
        for (int row = 0; row < rows.size(); ++row) {
            auto* finding = qobject_cast<FindingRow*>(rows[row]->content());
            ASSERT_NE(finding, nullptr);
            EXPECT_EQ(finding->finding(), area.findings[std::size_t(row)]);
        }
    }
    ASSERT_NE(m_view->summaryCard(), nullptr);
    auto* summary = qobject_cast<VerdictRow*>(m_view->summaryCard()->rows().front()->content());
    EXPECT_EQ(summary->text(), m_state->statusLine());
    EXPECT_EQ(int(summary->tone()), int(m_state->summaryTone()));

    // An area that is done with nothing to say.
    Card* webBefore = cards[4];
    Card* mailBefore = cards[3];
    m_state->complete("web", {});
    EXPECT_EQ(shownCards().last(), "Web & TLS: =Nothing to report");
    // Only the card that changed is made again.
    EXPECT_NE(m_view->areaCards()[4], webBefore);
    EXPECT_EQ(m_view->areaCards()[3], mailBefore);
}

TEST_F(ZoneViewTest, AFailedCheckShowsOnlyTheSummary)
{
    m_state->setName("nowhere.invalid");
    m_state->start();
    ASSERT_TRUE(finished());
    ASSERT_TRUE(m_state->failure().has_value());
    EXPECT_TRUE(m_view->areaCards().empty());
    ASSERT_NE(m_view->summaryCard(), nullptr);
    auto* summary = qobject_cast<VerdictRow*>(m_view->summaryCard()->rows().front()->content());
    EXPECT_EQ(summary->text(), *m_state->failure());
    EXPECT_EQ(summary->tone(), Tone::bad);

    // The next check brings the area cards back.
    m_state->setName("slow.test");
    m_state->start();
    EXPECT_EQ(m_view->areaCards().size(), 5U);
}

TEST_F(ZoneViewTest, CheckWithServerCancelsTheServerAndChecksTheMailHostThere)
{
    m_state->setName("example.test");
    m_state->start();
    ASSERT_TRUE(finished());
    QPushButton* button = nullptr;
    for (QPushButton* candidate : m_view->findChildren<QPushButton*>("checkWithServerButton"))
        button = candidate;
    ASSERT_NE(button, nullptr) << "no finding names a mail host";
    EXPECT_EQ(button->toolTip(), "Connect to mail.example.test on port 25 with SMTP STARTTLS in the Server tool");

    auto* server = m_model->stateAs<ServerState>(ToolKind::server);
    ASSERT_NE(server, nullptr);
    m_engine->holdKinds<protocol::request::Probe>();
    server->setHost("old.example.test");
    server->setServerName("sni.example.test");
    server->connect();
    ASSERT_TRUE(server->isRunning());
    const std::uint64_t before = server->probeGeneration();
    const auto areas = m_state->areas();

    button->click();
    // Cancelled, then started again: a Server check that was not cancelled would ignore the new one.
    EXPECT_EQ(server->probeGeneration(), before + 2);
    EXPECT_TRUE(server->isRunning());
    EXPECT_EQ(m_model->tool(), ToolKind::server);
    EXPECT_EQ(server->host(), "mail.example.test");
    EXPECT_EQ(server->port(), "25");
    EXPECT_EQ(server->starttls(), protocol::STARTTLSProtocol::smtp);
    EXPECT_EQ(server->serverName(), "");
    // The zone's results stay for when the user comes back.
    EXPECT_EQ(m_state->areas(), areas);
    EXPECT_TRUE(m_state->hasRun());
    ASSERT_EQ(servertesting::probes(*m_engine).size(), 2U);
    EXPECT_EQ(servertesting::probes(*m_engine)[1].host, "mail.example.test");
    EXPECT_EQ(servertesting::probes(*m_engine)[1].port, 25);
    EXPECT_EQ(servertesting::probes(*m_engine)[1].starttls, protocol::STARTTLSProtocol::smtp);
    EXPECT_EQ(servertesting::probes(*m_engine)[1].serverName, std::nullopt);
    server->cancel();
    m_engine->releaseAll(servertesting::failed(protocol::EngineFailure::Code::cancelled, "cancelled"));
    QCoreApplication::processEvents();
}

TEST_F(ZoneViewTest, PicturesOfAFinishedCheck)
{
    m_state->setName("example.test");
    m_state->setDkimSelector("s1");
    m_state->start();
    ASSERT_TRUE(finished());
    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        m_view->resize(zoneViewSmallestWidth, 2400);
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::clippedTexts(*m_view->widget()).isEmpty())
            << testing::clippedTexts(*m_view->widget()).join(" | ").toStdString();
        const QImage picture = m_view->widget()->grab().toImage();
        EXPECT_FALSE(picture.isNull());
        testing::saveArtefact(picture, QStringLiteral("zone-%1.png").arg(dark ? "dark" : "light"));
    }
}

// The whole window at its smallest size, showing the Zone tool after a check.
class ZoneViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        AppServices services = testing::services();
        services.dnsClient = std::make_shared<dns::DNSClient>(dnsanalysis::testing::client());
        ASSERT_NO_FATAL_FAILURE(openTool(standardToolTable(), ToolKind::dnsZone, services, view));
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        view->state().setNameserverPort(ZoneViewServers::shared().port());
        view->state().setResolver(ResolverChoice { ResolverChoice::Other {} });
        view->state().setOtherAddress(ZoneViewServers::shared().resolverAddress());
    }

    ZoneView* view = nullptr;
};

TEST_F(ZoneViewWindow, PicturesInTheSmallestWindow)
{
    DNSZoneState& state = view->state();
    state.setName("www.example.test");
    state.start();
    ASSERT_TRUE(QTest::qWaitFor([&state] { return !state.isRunning(); }, zoneViewWaitMilliseconds));
    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        QCoreApplication::processEvents();
        // The scroll area takes the results' height once the layouts under it have settled.
        ASSERT_TRUE(QTest::qWaitFor([this] {
            QWidget* content = view->widget();
            return content->height() >= content->layout()->totalHeightForWidth(content->width());
        }));
        // Every card gets the height it needs: none is squeezed to fit the window.
        std::vector<Card*> cards = view->areaCards();
        cards.insert(cards.begin(), view->summaryCard());
        ASSERT_EQ(cards.size(), 6U);
        for (Card* card : cards) {
            SCOPED_TRACE(card->title().value_or("").toStdString());
            EXPECT_TRUE(card->isVisibleTo(view->widget()));
            EXPECT_GE(card->height(), card->minimumSizeHint().height());
        }
        // The form keeps its two columns and room to type at the smallest size.
        EXPECT_GE(view->domainField()->width(), 100);
        EXPECT_GE(view->resolverRows().address->width(), 100);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        testing::saveArtefact(
            window->grab().toImage(), QStringLiteral("zone-window-%1.png").arg(dark ? "dark" : "light"));
    }
}

TEST_F(ZoneViewWindow, EscapeCancelsARunningCheck)
{
    DNSZoneState& state = view->state();
    state.setName("slow.test");
    state.start();
    ASSERT_TRUE(state.isRunning());
    ASSERT_NO_FATAL_FAILURE(testing::typeKeyInto(*window, *view->domainField(), Qt::Key_Escape));
    // The button animates its press before it clicks.
    EXPECT_TRUE(QTest::qWaitFor([&state] { return !state.isRunning(); }, zoneViewWaitMilliseconds / 4));
    // Cancelled, not failed: the areas that had not finished still say so.
    EXPECT_FALSE(state.failure().has_value());
    EXPECT_EQ(view->areaCards().size(), 5U);
    EXPECT_TRUE(view->runControls().cancel->isHidden());
}

} // namespace
} // namespace vantrel::app
