// The Lookup view over its state, with lookups answered by a DNS server on loopback: which parts
// each kind shows, the form's bindings and rules (Other…, the paste rule, EDNS size), running and
// cancelling (Escape too), the record look-up action, and pictures in both palettes at the smallest
// width and in the smallest window.
#include "tools/lookup/ui/LookupView.h"

#include "app/core/FakeServices.h"
#include "app/core/LoopbackDNS.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/lookup/DNSLookupState.h"
#include "toolset/ToolList.h"
#include "views/DNSCards.h"
#include "windows/WindowRoot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <functional>

namespace vantrel::app {
namespace {

using dns::DNSRecordType;
using testing::LoopbackDNS;

constexpr int lookupViewWaitMilliseconds = 20000;
// The detail column of the smallest window.
constexpr int lookupViewSmallestWidth = 560;

class LookupViewTest : public ::testing::Test
{
protected:
    LookupViewTest()
    {
        EXPECT_TRUE(m_dir.isValid());
        m_settings = AppSettings(m_dir.filePath("settings.ini"));
        m_services = testing::dnsViewServices(m_settings);
        m_services.dnsClient = m_server.client();
        m_model = std::make_unique<WindowModel>(m_services, std::nullopt, standardToolTable());
        m_server.set("www.example.test", DNSRecordType::a, answering({ "192.0.2.1" }));
        LoopbackDNS::Reply silent;
        silent.silent = true;
        m_server.set("slow.example.test", DNSRecordType::a, silent);
    }

    static LoopbackDNS::Reply answering(std::initializer_list<const char*> addresses)
    {
        LoopbackDNS::Reply reply;
        for (const char* address : addresses)
            reply.answers.push_back(LoopbackDNS::a("www.example.test", address));
        return reply;
    }

    // The view of one kind, its state pointed at the loopback server through Other….
    LookupView& open(ToolKind tool, std::vector<std::string> systemServers = { "127.0.0.1" })
    {
        DNSLookupState* state = m_model->stateAs<DNSLookupState>(tool);
        EXPECT_NE(state, nullptr);
        state->setSystemConfiguration([systemServers] {
            sysdns::Snapshot snapshot;
            snapshot.servers = systemServers;
            return snapshot;
        });
        state->setResolver(ResolverChoice { ResolverChoice::Other {} });
        state->setOtherAddress(QString::fromStdString(m_server.address()));
        m_view = std::make_unique<LookupView>(*state, *m_model);
        m_view->setAttribute(Qt::WA_DontShowOnScreen);
        m_view->resize(lookupViewSmallestWidth, 900);
        m_view->show();
        return *m_view;
    }

    bool finished(const LookupView& view)
    {
        return QTest::qWaitFor([&view] { return !view.state().isRunning(); }, lookupViewWaitMilliseconds);
    }

    template <class T> std::vector<T*> shown(const LookupView& view, const char* name = nullptr)
    {
        std::vector<T*> found;
        for (QWidget* section : view.sections()) {
            if (auto* own = qobject_cast<T*>(section); own && (!name || own->objectName() == name))
                found.push_back(own);
            for (T* inner : section->findChildren<T*>()) {
                if (!name || inner->objectName() == name)
                    found.push_back(inner);
            }
        }
        return found;
    }

    std::size_t asked(const char* name, DNSRecordType type) const
    {
        std::size_t count = 0;
        for (const auto& question : m_server.questions())
            count += question.name == *dns::DNSName::parse(name) && question.type == type;
        return count;
    }

    QTemporaryDir m_dir;
    AppSettings m_settings;
    LoopbackDNS m_server;
    AppServices m_services;
    std::unique_ptr<WindowModel> m_model;
    std::unique_ptr<LookupView> m_view;
};

TEST_F(LookupViewTest, EachKindShowsItsSections)
{
    m_model->setShowRaw(true);
    for (const ToolKind tool : { ToolKind::dnsLookup, ToolKind::dnsLookupAdvanced }) {
        const bool advanced = tool == ToolKind::dnsLookupAdvanced;
        SCOPED_TRACE(advanced ? "advanced" : "basic");
        LookupView& view = open(tool);
        EXPECT_EQ(view.advancedOptions().card != nullptr, advanced);
        EXPECT_EQ(view.advancedOptions().transport != nullptr, advanced);
        EXPECT_TRUE(view.sections().empty());

        view.state().setName("www.example.test");
        view.runControls().runButton->click();
        ASSERT_TRUE(finished(view));
        ASSERT_TRUE(view.state().result().has_value());
        ASSERT_EQ(shown<ResponseCards>(view).size(), 1U);
        const auto answer = shown<RecordsCard>(view);
        ASSERT_EQ(answer.size(), 1U);
        EXPECT_EQ(answer[0]->title(), "Answer (1)");
        // Raw output is on, but only the advanced kind shows the raw message.
        EXPECT_EQ(shown<Card>(view, "rawMessageCard").size(), advanced ? 1U : 0U);
        m_model->setShowRaw(false);
        EXPECT_TRUE(shown<Card>(view, "rawMessageCard").empty());
        m_model->setShowRaw(true);
        EXPECT_TRUE(view.state().includesRaw());
    }
}

TEST_F(LookupViewTest, FailureAndInputProblemSections)
{
    LookupView& view = open(ToolKind::dnsLookupAdvanced);
    view.state().setName("bad..name");
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    const auto problems = shown<DNSProblemLabel>(view);
    ASSERT_EQ(problems.size(), 1U);
    EXPECT_EQ(problems[0]->text(), *view.state().inputProblem());

    // A name that gets no answer: the failure card, and the problem gone.
    view.state().setName("slow.example.test");
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    ASSERT_TRUE(finished(view));
    EXPECT_TRUE(shown<DNSProblemLabel>(view).empty());
    const auto failure = shown<Card>(view, "failureCard");
    ASSERT_EQ(failure.size(), 1U);
    EXPECT_EQ(failure[0]->title(), "Result");
    EXPECT_NE(failure[0]->findChild<FailureView*>(), nullptr);
    EXPECT_TRUE(shown<ResponseCards>(view).empty());
}

TEST_F(LookupViewTest, SystemTitleFollowsTheConfiguration)
{
    LookupView& empty = open(ToolKind::dnsLookup, {});
    EXPECT_EQ(empty.resolverRows().picker->itemText(0), "System");
    LookupView& two = open(ToolKind::dnsLookupAdvanced, { "127.0.0.1", "::1" });
    EXPECT_EQ(two.resolverRows().picker->itemText(0), "System (127.0.0.1, ::1)");
    EXPECT_EQ(two.resolverRows().picker->itemText(3), "Cloudflare (1.1.1.1)");
}

TEST_F(LookupViewTest, PickersOfferTheirItemsInOrder)
{
    const auto items = [](const QComboBox& picker) {
        QStringList texts;
        for (int index = 0; index < picker.count(); ++index)
            texts << picker.itemText(index);
        return texts;
    };
    LookupView& view = open(ToolKind::dnsLookupAdvanced);
    EXPECT_EQ(items(*view.typePicker()),
        (QStringList { "A", "AAAA", "CNAME", "MX", "NS", "TXT", "SOA", "PTR", "SRV", "CAA", "HTTPS", "TLSA",
            "DNSKEY", "DS", "ANY" }));
    EXPECT_EQ(items(*view.advancedOptions().transport),
        (QStringList { "UDP", "TCP", "DNS over TLS", "DNS over HTTPS" }));
    EXPECT_EQ(items(*view.advancedOptions().dnsClass), (QStringList { "IN (Internet)", "CH (Chaos)" }));
    // Choosing an item sets the state's type.
    emit view.typePicker()->activated(3);
    EXPECT_EQ(view.state().type(), DNSRecordType::mx);
}

TEST_F(LookupViewTest, OtherShowsTheAddressAndBlankAddressBlocksLookUp)
{
    LookupView& view = open(ToolKind::dnsLookup);
    DNSLookupState& state = view.state();
    state.setName("www.example.test");
    EXPECT_FALSE(view.resolverRows().addressRow->isHidden());
    EXPECT_TRUE(view.runControls().runButton->isEnabled());

    struct Case
    {
        const char* address;
        bool enabled;
    };
    for (const Case c : { Case { "", false }, Case { "  \t ", false }, Case { "127.0.0.1", true } }) {
        SCOPED_TRACE(c.address);
        view.resolverRows().address->setText(c.address);
        emit view.resolverRows().address->textEdited(c.address);
        EXPECT_EQ(state.otherAddress(), c.address);
        EXPECT_EQ(view.runControls().runButton->isEnabled(), c.enabled);
        EXPECT_EQ(view.runControls().toolbarButton->isEnabled(), c.enabled);
    }

    // Another choice hides the row; the address stays.
    ResolverPicker* picker = view.resolverRows().picker;
    emit picker->activated(0);
    EXPECT_EQ(state.resolver(), (ResolverChoice { ResolverChoice::System {} }));
    EXPECT_TRUE(view.resolverRows().addressRow->isHidden());
    EXPECT_EQ(state.otherAddress(), "127.0.0.1");
    emit picker->activated(picker->count() - 1);
    EXPECT_FALSE(view.resolverRows().addressRow->isHidden());
    EXPECT_EQ(view.resolverRows().address->text(), "127.0.0.1");
}

TEST_F(LookupViewTest, PastingStartsTypingDoesNot)
{
    // The silent server keeps the run going until it is cancelled, however slow the machine.
    m_settings.setValue(AppSettings::dnsTimeoutKey, 30);
    LookupView& view = open(ToolKind::dnsLookup);
    DNSLookupState& state = view.state();

    // Typed one character at a time: nothing starts.
    QTest::keyClicks(view.nameField(), "ab");
    QCoreApplication::processEvents();
    EXPECT_EQ(state.name(), "ab");
    EXPECT_FALSE(state.isRunning());
    EXPECT_TRUE(m_server.questions().empty());

    // Pasted: two characters at once start a lookup, once the change is complete.
    view.nameField()->clear();
    state.setName("");
    state.setName("slow.example.test");
    EXPECT_FALSE(state.isRunning());
    QCoreApplication::processEvents();
    ASSERT_TRUE(state.isRunning());
    EXPECT_TRUE(view.runControls().cancel->isVisibleTo(&view));
    EXPECT_TRUE(view.runControls().progress->isVisibleTo(&view));
    EXPECT_FALSE(view.runControls().runButton->isEnabled());
    EXPECT_FALSE(view.runControls().toolbarButton->isEnabled());

    // Pasting while a run is in progress starts no second run; Return does nothing either.
    state.setName("www.example.test");
    QCoreApplication::processEvents();
    QTest::keyClick(view.nameField(), Qt::Key_Return);
    view.runControls().cancel->click();
    EXPECT_FALSE(state.isRunning());
    EXPECT_FALSE(view.runControls().cancel->isVisibleTo(&view));
    EXPECT_FALSE(view.runControls().progress->isVisibleTo(&view));
    EXPECT_TRUE(view.runControls().runButton->isEnabled());
    EXPECT_EQ(asked("www.example.test", DNSRecordType::a), 0U);
}

TEST_F(LookupViewTest, RecordLookUpFillsTheFormAndRuns)
{
    LookupView& view = open(ToolKind::dnsLookupAdvanced);
    DNSLookupState& state = view.state();
    state.setName("www.example.test");
    state.start();
    ASSERT_TRUE(finished(view));
    const auto rows = shown<RecordRow>(view);
    ASSERT_EQ(rows.size(), 1U);
    testing::actionTitled(*rows[0], "Look Up Reverse Name (PTR)")->trigger();
    EXPECT_EQ(state.name(), "192.0.2.1");
    EXPECT_EQ(state.type(), DNSRecordType::ptr);
    EXPECT_EQ(view.nameField()->text(), "192.0.2.1");
    // PTR is among the picker's types; the address is asked in reverse.
    EXPECT_EQ(view.typePicker()->currentText(), "PTR");
    ASSERT_TRUE(finished(view));
    EXPECT_EQ(asked("1.2.0.192.in-addr.arpa", DNSRecordType::ptr), 1U);

    // A type outside the picker's list stays in the state; the picker shows none.
    state.setType(DNSRecordType::naptr);
    EXPECT_EQ(view.typePicker()->currentIndex(), -1);
    EXPECT_EQ(state.type(), DNSRecordType::naptr);
}

TEST_F(LookupViewTest, AdvancedOptionsBindTheirFields)
{
    LookupView& view = open(ToolKind::dnsLookupAdvanced);
    DNSLookupState& state = view.state();

    view.optionSwitch("Trace from the root")->click();
    EXPECT_TRUE(state.trace());
    view.optionSwitch("Recursion desired (RD)")->click();
    EXPECT_FALSE(state.recursionDesired());
    state.setCompareWithSystem(true);
    EXPECT_TRUE(view.optionSwitch("Compare with the system resolver")->isChecked());
    emit view.advancedOptions().transport->activated(2);
    EXPECT_EQ(state.transport(), TransportChoice::dot);
    emit view.advancedOptions().dnsClass->activated(1);
    EXPECT_EQ(state.dnsClass(), dns::DNSClass::chaos);
    QTest::keyClicks(view.advancedOptions().port, "+53");
    EXPECT_EQ(state.port(), "+53");
    // Return in the Port field looks up.
    state.setTransport(TransportChoice::udp);
    state.setDnsClass(dns::DNSClass::internet);
    state.setName("www.example.test");
    QTest::keyClick(view.advancedOptions().port, Qt::Key_Return);
    EXPECT_TRUE(state.isRunning());
    ASSERT_TRUE(finished(view));
    EXPECT_TRUE(state.result().has_value());

    // The stepper moves by 128 inside 512...4096; a typed size stays as typed.
    EXPECT_EQ(view.advancedOptions().ednsSize->text(), "1232");
    view.advancedOptions().stepUp->click();
    EXPECT_EQ(state.ednsSize(), 1360);
    view.advancedOptions().ednsSize->selectAll();
    QTest::keyClicks(view.advancedOptions().ednsSize, "100");
    EXPECT_EQ(state.ednsSize(), 100);
    view.advancedOptions().stepDown->click();
    EXPECT_EQ(state.ednsSize(), 512);
    state.setEdnsSize(4090);
    view.advancedOptions().stepUp->click();
    EXPECT_EQ(state.ednsSize(), 4096);
    EXPECT_EQ(view.advancedOptions().ednsSize->text(), "4096");

    // EDNS off hides the size; the size stays.
    view.optionSwitch("EDNS")->click();
    EXPECT_FALSE(state.ednsEnabled());
    EXPECT_FALSE(view.advancedOptions().ednsControls->isVisibleTo(&view));
    EXPECT_EQ(state.ednsSize(), 4096);

    // DNS over TLS to a public resolver without a TLS name: the transport note.
    emit view.resolverRows().picker->activated(3);
    EXPECT_EQ(state.resolver(), (ResolverChoice { ResolverChoice::BuiltIn { "cloudflare" } }));
    emit view.advancedOptions().transport->activated(3);
    ASSERT_TRUE(state.transportNote().has_value());
    const auto notes = shown<QWidget>(view, "transportNote");
    ASSERT_EQ(notes.size(), 1U);
    EXPECT_EQ(notes[0]->findChild<QLabel*>("transportNoteText")->text(), *state.transportNote());
}

TEST_F(LookupViewTest, Pictures)
{
    m_server.set("www.example.test", DNSRecordType::a, answering({ "192.0.2.1", "192.0.2.2" }));
    m_model->setShowRaw(true);
    for (const ToolKind tool : { ToolKind::dnsLookup, ToolKind::dnsLookupAdvanced }) {
        LookupView& view = open(tool);
        view.state().setCompareWithSystem(true);
        view.state().setName("www.example.test");
        view.state().start();
        ASSERT_TRUE(finished(view));
        for (const bool dark : { false, true }) {
            testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
            view.resize(lookupViewSmallestWidth, 1400);
            QCoreApplication::processEvents();
            const QImage picture = view.widget()->grab().toImage();
            EXPECT_FALSE(picture.isNull());
            testing::saveArtefact(picture,
                QStringLiteral("lookup-%1-%2.png")
                    .arg(tool == ToolKind::dnsLookup ? "basic" : "advanced", dark ? "dark" : "light"));
        }
    }
}

// The whole window at its smallest size, showing Lookup (advanced).
class LookupViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        LoopbackDNS::Reply reply;
        reply.answers = { LoopbackDNS::a("www.example.test", "192.0.2.1") };
        server.set("www.example.test", DNSRecordType::a, reply);
        LoopbackDNS::Reply silent;
        silent.silent = true;
        server.set("slow.example.test", DNSRecordType::a, silent);
        AppServices services = testing::services();
        services.dnsClient = server.client();
        ASSERT_NO_FATAL_FAILURE(openTool(standardToolTable(), ToolKind::dnsLookupAdvanced, services, view));
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        view->state().setResolver(ResolverChoice { ResolverChoice::Other {} });
        view->state().setOtherAddress(QString::fromStdString(server.address()));
    }

    // Shows each kind with `name` in its Name field, once with the System resolver and once with
    // Other… (which adds the Address row to the right column), and runs `check` on the view.
    void inEachKindAndResolver(const QString& name, const std::function<void(LookupView&)>& check)
    {
        for (const ToolKind tool : { ToolKind::dnsLookup, ToolKind::dnsLookupAdvanced }) {
            SCOPED_TRACE(tool == ToolKind::dnsLookup ? "basic" : "advanced");
            model->setTool(tool);
            auto* shown = qobject_cast<LookupView*>(window->root()->toolView());
            ASSERT_NE(shown, nullptr);
            shown->state().setName(name);
            for (const bool other : { false, true }) {
                SCOPED_TRACE(other ? "Other" : "System");
                shown->state().setResolver(other ? ResolverChoice { ResolverChoice::Other {} } : ResolverChoice {});
                QCoreApplication::processEvents();
                check(*shown);
            }
        }
    }

    LoopbackDNS server;
    LookupView* view = nullptr;
};

TEST_F(LookupViewWindow, PicturesWithAnAnswer)
{
    DNSLookupState& state = view->state();
    state.setName("www.example.test");
    state.start();
    ASSERT_TRUE(QTest::qWaitFor([&state] { return !state.isRunning(); }, lookupViewWaitMilliseconds));
    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        QCoreApplication::processEvents();
        // The form keeps its two columns and room to type at the smallest size.
        EXPECT_GE(view->nameField()->width(), 100);
        EXPECT_GE(view->resolverRows().address->width(), 100);
        EXPECT_FALSE(view->horizontalScrollBar()->isVisible());
        testing::saveArtefact(
            window->grab().toImage(), QStringLiteral("lookup-window-%1.png").arg(dark ? "dark" : "light"));
    }
}

// In both kinds, at the smallest window and whichever rows the right column shows, the Query
// card's columns share its width equally, the form fits the view, and the Name field gets the
// room its column gives: more than before the columns were evened out.
TEST_F(LookupViewWindow, QueryColumnsAreEqualAtTheSmallestSize)
{
    const QString longName = QStringLiteral("mail.westbrook-example.co.test");
    inEachKindAndResolver(longName, [&](LookupView& shown) {
        auto* card = shown.findChild<QWidget*>("queryCard");
        ASSERT_NE(card, nullptr);
        auto* left = card->findChild<QWidget*>("formLeftColumn");
        auto* right = card->findChild<QWidget*>("formRightColumn");
        ASSERT_TRUE(left && right);
        // An odd width leaves one pixel to one side.
        EXPECT_LE(std::abs(left->width() - right->width()), 1) << left->width() << " " << right->width();
        // Nothing reaches under the scroll bar or past the view.
        EXPECT_LE(card->mapTo(shown.viewport(), QPoint(card->width(), 0)).x(), shown.viewport()->width());
        EXPECT_FALSE(shown.horizontalScrollBar()->isVisible());
        // The resolver picker gives way rather than its column growing.
        EXPECT_LE(shown.findChild<QWidget*>("resolverPicker")->geometry().right(), right->width());
        QLineEdit* name = shown.nameField();
        EXPECT_EQ(name->text(), longName);
        EXPECT_GE(name->width(), left->width() / 2);
    });
    for (const bool dark : { false, true }) {
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        QCoreApplication::processEvents();
        testing::saveArtefact(
            window->grab().toImage(), QStringLiteral("lookup-window-long-name-%1.png").arg(dark ? "dark" : "light"));
    }
}

// The width a line edit gives its text: its contents less the text margins and the 2 pixels the
// field keeps on each side.
int textRoom(const QLineEdit& field)
{
    QStyleOptionFrame option;
    option.initFrom(&field);
    option.rect = field.rect();
    option.lineWidth = field.hasFrame() ? field.style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, &field) : 0;
    const QRect contents = field.style()->subElementRect(QStyle::SE_LineEditContents, &option, &field);
    const QMargins margins = field.textMargins();
    return contents.width() - margins.left() - margins.right() - 2 * 2;
}

// At the smallest window a name of 30 characters shows whole in the Query card's Name field, in
// both kinds and whichever rows the right column shows.
TEST_F(LookupViewWindow, NameFieldShowsALongNameWholeAtTheSmallestSize)
{
    const QString longName = QStringLiteral("verylongsubdomain.example.test");
    ASSERT_EQ(longName.size(), 30);
    ASSERT_EQ(window->width(), 760);
    inEachKindAndResolver(longName, [&](LookupView& shown) {
        QLineEdit* name = shown.nameField();
        EXPECT_GE(textRoom(*name), name->fontMetrics().horizontalAdvance(longName))
            << "field " << name->width() << " px, view " << shown.viewport()->width() << " px";
        EXPECT_FALSE(shown.horizontalScrollBar()->isVisible());
    });
}

TEST_F(LookupViewWindow, EscapeCancelsARunningLookup)
{
    DNSLookupState& state = view->state();
    state.setName("slow.example.test");
    state.start();
    ASSERT_TRUE(state.isRunning());
    ASSERT_NO_FATAL_FAILURE(testing::typeKeyInto(*window, *view->nameField(), Qt::Key_Escape));
    // The button animates its press before it clicks.
    EXPECT_TRUE(QTest::qWaitFor([&state] { return !state.isRunning(); }, lookupViewWaitMilliseconds / 4));
    // Cancelled, not timed out.
    EXPECT_FALSE(state.failure().has_value());
}

} // namespace
} // namespace vantrel::app
