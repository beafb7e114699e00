/*
 * Drives the Settings window through its controls and checks what ends up in the settings store,
 * the resolver catalogue and the application's look. The fixture gives each test a temporary
 * settings file, builds the services and a small catalogue over it, and creates the controller
 * last. A typical test opens a tab, finds controls by object name in the visible pane, acts on
 * them and reads the store back. Some tests change the store or the catalogue directly instead, to
 * see how the panes catch up. Two tests at the end of their subjects do without the window and use
 * a pane or the bundled resolver list alone.
 */
#include "settings/SettingsWindow.h"

#include "Fixtures.h"
#include "Freshet/UpdateChecker.h"
#include "UiEnvironment.h"
#include "core/AppSettings.h"
#include "core/EngineStatus.h"
#include "core/ResolverCatalogue.h"
#include "look/Appearance.h"
#include "settings/DNSSettingsPane.h"
#include "settings/GeneralSettingsPane.h"
#include "settings/ResolverEditor.h"
#include "settings/SettingsForm.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <QToolButton>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <memory>

namespace vantrel::app {
namespace {

ResolverCatalogue::Entry builtIn(const std::string& id, const std::string& name, const std::string& ipv4)
{
    ResolverCatalogue::Entry e;
    e.id = id;
    e.name = name;
    e.provider = name;
    e.city = "City";
    e.country = "US";
    e.ipv4 = ipv4;
    e.anycast = true;
    return e;
}

// A Settings window over a settings file of its own and a small catalogue.
class SettingsWindowTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // The order matters from here: the services and the catalogue are built over these
        // settings, and the controller is built from the services, so the catalogue has to be in
        // place before it.
        settings = AppSettings(dir.filePath(QStringLiteral("settings.ini")));
        services = testing::fakeServices(settings);
        ResolverCatalogue::File file;
        // The entries are deliberately not in picker order, and one of them is not offered by the
        // picker. ResolverPickerRows expects Cloudflare, Google, Quad9 and no "Other", so a picker
        // that merely copied this list would fail there.
        file.resolvers = { builtIn("quad9", "Quad9", "9.9.9.9"), builtIn("other", "Other", "192.0.2.9"),
            builtIn("cloudflare", "Cloudflare", "1.1.1.1"), builtIn("google", "Google", "8.8.8.8") };
        catalogue = std::make_shared<ResolverCatalogue>(settings, file);
        services.resolvers = catalogue;
        controller = std::make_unique<SettingsWindowController>(services);
    }
    void TearDown() override
    {
        // The window goes first, while the settings it uses still exist. Objects given to
        // deleteLater() are destroyed only when their event is delivered, and no event loop runs
        // between tests, so those events are sent by hand.
        controller.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // The look belongs to the whole application and would leak into the next test. The key has
        // to be removed before the look is applied again, or the test's own choice would be
        // applied once more.
        settings.remove(AppSettings::appearanceKey);
        if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance()))
            applyAppearance(*application, settings); // back to the desktop's look for the next test
    }

    // Opens the window on a tab and answers its visible pane.
    SettingsPane* open(SettingsTab tab)
    {
        // show() comes before the rest because window() is null until the first show, and both the
        // wait below and pane() dereference it.
        controller->show();
        controller->select(tab);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(controller->window()));
        // The same tab chosen again keeps its pane: read the settings as a new pane would.
        pane()->refresh();
        return pane();
    }
    // Looks among the window's panes for the one on screen, since panes of other tabs may exist
    // but be hidden. The answer is null while the window is closed. Calling this before the first
    // show() is not allowed, as window() is null then.
    SettingsPane* pane() const
    {
        for (auto* p : controller->window()->findChildren<SettingsPane*>()) {
            if (p->isVisible())
                return p;
        }
        return nullptr;
    }
    // Searches the visible pane only, so a control of another tab is not found and gives null.
    // Open the right tab before asking for a control.
    template <class T> T* child(const QString& name) const
    {
        auto* p = pane();
        return p ? p->findChild<T*>(name) : nullptr;
    }
    // Selecting everything first makes the typed keys replace the old text. The keys go in one by
    // one, as from a user, but nothing is committed: the caller adds Return or editingFinished
    // when the test needs it. An empty text would type nothing and leave the field as it was.
    static void type(QLineEdit* field, const QString& text)
    {
        field->selectAll();
        QTest::keyClicks(field, text);
    }
    // Asks the editor anew on each call, because it can make its rows again when the list changes.
    // The result is empty when the visible pane has no editor, so an empty list alone does not
    // prove that the DNS pane is open.
    std::vector<CustomResolverRow*> rows() const
    {
        auto* editor = child<CustomResolverEditor>(QStringLiteral("customResolverEditor"));
        return editor ? editor->rows() : std::vector<CustomResolverRow*> {};
    }

    // The directory is declared first so that it is removed last, after everything that uses the
    // settings file inside it.
    QTemporaryDir dir;
    AppSettings settings;
    AppServices services;
    std::shared_ptr<ResolverCatalogue> catalogue;
    std::unique_ptr<SettingsWindowController> controller;
};

TEST_F(SettingsWindowTest, ShowTwiceKeepsOneWindowOnTheTabItHad)
{
    // The window is made lazily: creating the controller alone gives none.
    EXPECT_EQ(controller->window(), nullptr);
    controller->show();
    QWidget* first = controller->window();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    EXPECT_EQ(first->windowTitle(), "Settings");
    EXPECT_EQ(controller->selectedTab(), SettingsTab::general);
    EXPECT_EQ(pane()->objectName(), "generalPane");

    controller->select(SettingsTab::dns);
    const QPoint position = first->pos();
    // Closing hides the window without destroying it, which is why `first` may still be used below
    // and why the tab and the position survive.
    first->close();
    EXPECT_FALSE(first->isVisible());
    controller->show();
    EXPECT_EQ(controller->window(), first);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->pos(), position);
    EXPECT_EQ(pane()->objectName(), "dnsPane");

    // Comparing pointers would miss a second window that the controller had lost track of, so the
    // application's top-level widgets are counted by object name as well.
    int windows = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        windows += w->objectName() == "settingsWindow" ? 1 : 0;
    EXPECT_EQ(windows, 1);
}

TEST_F(SettingsWindowTest, SelectShowsThePaneAndMarksTheToolbarItem)
{
    // General comes last because a new controller starts on it. The first round therefore already
    // has to change the tab, and the last one has to come back.
    const std::pair<SettingsTab, const char*> tabs[]
        = { { SettingsTab::connection, "connection" }, { SettingsTab::conversion, "conversion" },
              { SettingsTab::dns, "dns" }, { SettingsTab::general, "general" } };
    controller->show();
    for (const auto& [tab, id] : tabs) {
        SCOPED_TRACE(id);
        controller->select(tab);
        EXPECT_EQ(controller->selectedTab(), tab);
        EXPECT_EQ(pane()->objectName(), QString::fromLatin1(id) + "Pane");
        const auto items
            = controller->window()->findChild<QToolBar*>(QStringLiteral("SettingsToolbar"))->actions();
        // Each action's object name is its tab's id, so the loop below checks both that the chosen
        // item is marked and that the other three are not.
        ASSERT_EQ(items.size(), 4);
        for (auto* action : items)
            EXPECT_EQ(action->isChecked(), action->objectName() == id) << action->objectName().toStdString();
    }
    // The toolbar item chooses its tab.
    controller->window()->findChild<QAction*>(QStringLiteral("conversion"))->trigger();
    EXPECT_EQ(controller->selectedTab(), SettingsTab::conversion);
    EXPECT_EQ(pane()->objectName(), "conversionPane");

    // Chosen before the window exists, a tab is the one it opens on.
    SettingsWindowController fresh(services);
    fresh.select(SettingsTab::dns);
    fresh.show();
    EXPECT_EQ(fresh.window()->findChild<QAction*>(QStringLiteral("dns"))->isChecked(), true);
}

TEST_F(SettingsWindowTest, EachControlWritesItsKeyWhenItChanges)
{
    // One row per control. `change` operates the control in the opened pane, and the C++ type of
    // `expected` also decides how the stored value is read: 45.0 goes through doubleValue(), 8443
    // through integerValue(), true through boolValue() and "dark" through textValue(). Writing 45
    // for 45.0 would therefore test another reader.
    struct Case
    {
        const char* name;
        SettingsTab tab;
        std::function<void(SettingsWindowTest&)> change;
        const char* key;
        QVariant expected;
    };
    // These helpers return a function instead of acting at once, because the pane does not exist
    // while the table is built. They keep the bare pointers, which is fine for string literals as
    // those live as long as the program.
    const auto click = [](const char* object) {
        return [object](
                   SettingsWindowTest& t) { t.child<QAbstractButton>(QString::fromLatin1(object))->click(); };
    };
    const auto typeAndLeave = [](const char* object, const char* text) {
        return [object, text](SettingsWindowTest& t) {
            auto* field = t.child<QLineEdit>(QString::fromLatin1(object));
            type(field, QString::fromLatin1(text));
            emit field->editingFinished(); // the user leaves the field
        };
    };
    // The arrow is looked up inside its stepper, since every stepper here names its arrows "up"
    // and "down". With an empty store a step starts from the default: 10 up gives a timeout of 11,
    // 10 down gives a recent limit of 9, and 30 up gives a propagation interval of 40.
    const auto step = [](const char* stepper, const char* arrow) {
        return [stepper, arrow](SettingsWindowTest& t) {
            t.child<QWidget>(QString::fromLatin1(stepper))
                ->findChild<QToolButton*>(QString::fromLatin1(arrow))
                ->click();
        };
    };
    const std::vector<Case> cases = {
        { "appearance", SettingsTab::general, click("appearance.dark"), AppSettings::appearanceKey, "dark" },
        { "engine", SettingsTab::general, click("engine.libressl"), AppSettings::engineKey, "libressl" },
        { "timeout field", SettingsTab::connection, typeAndLeave("connectionTimeout", "45"),
            AppSettings::connectionTimeoutKey, 45.0 },
        { "timeout stepper", SettingsTab::connection, step("connectionTimeoutStepper", "up"),
            AppSettings::connectionTimeoutKey, 11.0 },
        { "default port", SettingsTab::connection, typeAndLeave("defaultPort", "8443"),
            AppSettings::defaultPortKey, 8443 },
        { "recent limit stepper", SettingsTab::connection, step("recentServersLimitStepper", "down"),
            AppSettings::recentServersLimitKey, 9 },
        { "classical groups", SettingsTab::connection, click("classicalGroupsOnly"),
            AppSettings::classicalGroupsOnlyKey, true },
        { "system root", SettingsTab::connection, click("showSystemRoot"), AppSettings::showSystemRootKey,
            true },
        { "legacy PKCS#12", SettingsTab::conversion, click("pkcs12Legacy"), AppSettings::pkcs12LegacyKey,
            true },
        { "encrypted PEM keys", SettingsTab::conversion, click("encryptPEMKeys"),
            AppSettings::encryptPEMKeysKey, true },
        { "DNS timeout stepper", SettingsTab::dns, step("dnsTimeoutStepper", "down"),
            AppSettings::dnsTimeoutKey, 4.0 },
        { "DNSSEC", SettingsTab::dns, click("dnsDNSSEC"), AppSettings::dnsDNSSECKey, true },
        { "DANE and CAA", SettingsTab::dns, click("dnsInServer"), AppSettings::dnsInServerKey, true },
        { "propagation stepper", SettingsTab::dns, step("dnsPropagationIntervalStepper", "up"),
            AppSettings::dnsPropagationIntervalKey, 40 },
        { "default resolver", SettingsTab::dns,
            [](SettingsWindowTest& t) {
                auto* picker = t.child<QComboBox>(QStringLiteral("dnsDefaultResolver"));
                const int index = picker->findData(QStringLiteral("builtin:google"));
                ASSERT_GE(index, 0);
                // Setting the index from code does not emit activated(), which Qt keeps for a
                // choice made by the user, so the signal is emitted by hand.
                picker->setCurrentIndex(index);
                emit picker->activated(index);
            },
            AppSettings::dnsDefaultResolverKey, "builtin:google" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty store makes the rows independent of each other: every control starts from its
        // default, and a key that is present afterwards was written by this row.
        settings.open()->clear();
        open(c.tab);
        // Showing a pane writes nothing.
        EXPECT_FALSE(settings.value(c.key).isValid());
        c.change(*this);
        const QVariant stored = settings.value(c.key);
        if (c.expected.typeId() == QMetaType::Double)
            EXPECT_EQ(settings.doubleValue(c.key), c.expected.toDouble());
        else if (c.expected.typeId() == QMetaType::Int)
            EXPECT_EQ(settings.integerValue(c.key), c.expected.toInt());
        else if (c.expected.typeId() == QMetaType::Bool)
            EXPECT_EQ(settings.boolValue(c.key), c.expected.toBool());
        else
            EXPECT_EQ(settings.textValue(c.key), c.expected.toString());
    }
}

// Typed values are clamped on Return, and the recent limit and the propagation interval again when
// their pane goes away; anything else stays as typed, and the readers then replace or clamp it.
TEST_F(SettingsWindowTest, NumberFieldsClampOnReturnAndWhenThePaneGoes)
{
    // The ways an edit can end. Return presses the key, Leave only emits editingFinished,
    // LeaveThenOtherTab does that and then switches to General, and OtherTabWhileTyping switches
    // without any commit from the test.
    enum class Commit { Return, Leave, LeaveThenOtherTab, OtherTabWhileTyping };
    // `stored` is the raw number left in the store, `read` is what the typed reader makes of it.
    // They differ when an out-of-range value was left uncorrected: a timeout of 500 is stored as
    // 500 and read as the bound 120, while port 70000 is stored as 70000 and read as the default
    // 443.
    struct Case
    {
        const char* name;
        SettingsTab tab;
        const char* field;
        const char* typed;
        Commit commit;
        double stored;
        std::function<double(const AppSettings&)> reader;
        double read;
    };
    const auto timeout = [](const AppSettings& s) { return s.connectionTimeout(); };
    const auto port = [](const AppSettings& s) { return double(s.defaultPort()); };
    const auto recent = [](const AppSettings& s) { return double(s.recentServersLimit()); };
    const auto dnsTimeout = [](const AppSettings& s) { return s.dnsTimeout(); };
    const auto interval = [](const AppSettings& s) { return double(s.dnsPropagationInterval()); };
    // The two timeouts are clamped by their readers, the other three fall back to their defaults:
    // 101 recent servers read as 10, an interval of 5 as 30. That is why the pane clamps the
    // recent limit and the interval once more when it goes: 250 then becomes 100 instead of
    // turning into 10 on the next read.
    const std::vector<Case> cases = {
        { "timeout 0", SettingsTab::connection, "connectionTimeout", "0", Commit::Return, 1, timeout, 1 },
        { "timeout 500", SettingsTab::connection, "connectionTimeout", "500", Commit::Return, 120, timeout,
            120 },
        { "timeout in range", SettingsTab::connection, "connectionTimeout", "45", Commit::Return, 45, timeout,
            45 },
        { "timeout 500 left", SettingsTab::connection, "connectionTimeout", "500", Commit::LeaveThenOtherTab,
            500, timeout, 120 },
        { "timeout not a number", SettingsTab::connection, "connectionTimeout", "soon", Commit::Return, 10,
            timeout, 10 },
        { "port 70000", SettingsTab::connection, "defaultPort", "70000", Commit::Return, 65535, port, 65535 },
        { "port 0", SettingsTab::connection, "defaultPort", "0", Commit::Return, 1, port, 1 },
        { "port 70000 left", SettingsTab::connection, "defaultPort", "70000", Commit::Leave, 70000, port,
            443 },
        { "recent 250", SettingsTab::connection, "recentServersLimit", "250", Commit::Return, 100, recent,
            100 },
        { "recent 250 left", SettingsTab::connection, "recentServersLimit", "101", Commit::Leave, 101, recent,
            10 },
        { "recent 250 left then tab", SettingsTab::connection, "recentServersLimit", "250",
            Commit::LeaveThenOtherTab, 100, recent, 100 },
        { "recent 0 while typing then tab", SettingsTab::connection, "recentServersLimit", "0",
            Commit::OtherTabWhileTyping, 1, recent, 1 },
        { "dns timeout 0", SettingsTab::dns, "dnsTimeout", "0", Commit::Return, 1, dnsTimeout, 1 },
        { "dns timeout 60", SettingsTab::dns, "dnsTimeout", "60", Commit::Return, 30, dnsTimeout, 30 },
        { "dns timeout 60 left then tab", SettingsTab::dns, "dnsTimeout", "60", Commit::LeaveThenOtherTab, 60,
            dnsTimeout, 30 },
        { "interval 5", SettingsTab::dns, "dnsPropagationInterval", "5", Commit::Return, 10, interval, 10 },
        { "interval 5 left", SettingsTab::dns, "dnsPropagationInterval", "5", Commit::Leave, 5, interval,
            30 },
        { "interval 5 left then tab", SettingsTab::dns, "dnsPropagationInterval", "5",
            Commit::LeaveThenOtherTab, 10, interval, 10 },
        { "interval 5000", SettingsTab::dns, "dnsPropagationInterval", "5000", Commit::Return, 3600, interval,
            3600 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.open()->clear();
        open(c.tab);
        auto* field = child<QLineEdit>(QString::fromLatin1(c.field));
        ASSERT_NE(field, nullptr);
        type(field, QString::fromLatin1(c.typed));
        switch (c.commit) {
        case Commit::Return:
            QTest::keyClick(field, Qt::Key_Return);
            break;
        case Commit::Leave:
            emit field->editingFinished();
            break;
        case Commit::LeaveThenOtherTab:
            emit field->editingFinished();
            controller->select(SettingsTab::general);
            break;
        case Commit::OtherTabWhileTyping:
            controller->select(SettingsTab::general);
            break;
        }
        // The field's object name doubles as its settings key, so renaming one without the other
        // breaks this check. Whole numbers are compared as doubles too, which is exact at this
        // size.
        EXPECT_EQ(settings.doubleValue(c.field), c.stored);
        EXPECT_EQ(c.reader(settings), c.read);
    }
}

// A number's field and stepper show what the other stored: the stepper's arrows stop at the bounds
// the field reached, and the field shows the stepped value.
TEST_F(SettingsWindowTest, NumberFieldAndStepperFollowEachOther)
{
    // In order after the key: lower bound 1, upper bound 100, step 1 and default 10. The port
    // setting further down follows the same order.
    const NumberSetting limit { AppSettings::recentServersLimitKey, 1, 100, 1, 10, false };
    NumberControls controls(settings, limit, true, QStringLiteral("servers"), nullptr);
    NumberField* field = controls.field();
    Stepper* stepper = controls.stepper();
    ASSERT_NE(stepper, nullptr);
    auto* up = stepper->findChild<QToolButton*>(QStringLiteral("up"));
    auto* down = stepper->findChild<QToolButton*>(QStringLiteral("down"));

    // 100 is the upper bound, so committing it has to switch off the up arrow although the stepper
    // itself was not touched. One step down gives 99 and must switch it on again.
    type(field, QStringLiteral("100"));
    emit field->returnPressed();
    EXPECT_FALSE(up->isEnabled());
    EXPECT_TRUE(down->isEnabled());

    down->click();
    EXPECT_EQ(field->text(), "99");
    EXPECT_TRUE(up->isEnabled());

    // Stored elsewhere: both show it once refreshed.
    settings.setValue(AppSettings::recentServersLimitKey, 1);
    // A write to the store does not reach the controls by itself; refresh() is what makes them
    // read it. 1 is the lower bound, so this time the down arrow goes off.
    controls.refresh();
    EXPECT_EQ(field->text(), "1");
    EXPECT_FALSE(down->isEnabled());

    const NumberSetting port { AppSettings::defaultPortKey, 1, 65535, 1, 443, false };
    // Passing false leaves out the stepper, and with an empty unit text there is no label either,
    // so stepper() may be null for such a control.
    NumberControls alone(settings, port, false, {}, nullptr);
    EXPECT_EQ(alone.stepper(), nullptr);
    EXPECT_EQ(alone.findChild<QLabel*>(), nullptr);
}

TEST_F(SettingsWindowTest, ClosingTheWindowClampsLikeLeavingThePane)
{
    open(SettingsTab::connection);
    auto* field = child<QLineEdit>(QStringLiteral("recentServersLimit"));
    type(field, QStringLiteral("250"));
    // This alone leaves 250 in the store, as the Leave cases above show for values out of range.
    // It is the close that brings it down to 100.
    emit field->editingFinished();
    controller->window()->close();
    EXPECT_EQ(settings.integerValue(AppSettings::recentServersLimitKey), 100);

    // Changed elsewhere while closed: shown as stored when the window opens again.
    settings.setValue(AppSettings::recentServersLimitKey, 7);
    // Calls show() and not the fixture's open(), which refreshes the pane itself and would hide a
    // window that does not read its settings again.
    controller->show();
    EXPECT_EQ(child<QLineEdit>(QStringLiteral("recentServersLimit"))->text(), "7");
}

TEST_F(SettingsWindowTest, AppearanceAppliesAtOnceAndTheEngineChoiceIsTold)
{
    // The radio buttons show their plain names here because the silent probe reports no version.
    // SettingsEngineTitles covers the titles with one.
    EngineStatus status(testing::silentProbe(), [this] { return settings.preferredEngine(); });
    controller->setEngineStatus(&status);
    open(SettingsTab::general);
    auto* openssl = child<QRadioButton>(QStringLiteral("engine.openssl"));
    auto* libressl = child<QRadioButton>(QStringLiteral("engine.libressl"));
    EXPECT_EQ(openssl->text(), "OpenSSL");
    EXPECT_EQ(libressl->text(), "LibreSSL rules");
    EXPECT_TRUE(openssl->isChecked());

    // The spy is created after the pane is open, so that it counts only the signal caused by the
    // click.
    QSignalSpy told(&status, &EngineStatus::engineSettingMayHaveChanged);
    libressl->click();
    EXPECT_EQ(told.count(), 1);

    child<QAbstractButton>(QStringLiteral("appearance.dark"))->click();
    EXPECT_TRUE(isDarkPalette(QApplication::palette()));
    // Going back to light as well shows that the palette follows the choice both ways, whatever
    // look the desktop started with.
    child<QAbstractButton>(QStringLiteral("appearance.light"))->click();
    EXPECT_FALSE(isDarkPalette(QApplication::palette()));
    EXPECT_EQ(settings.textValue(AppSettings::appearanceKey), "light");

    // Without an update checker its place is empty.
    auto* updates = child<QWidget>(QStringLiteral("updateSection"));
    ASSERT_NE(updates, nullptr);
    EXPECT_TRUE(updates->findChildren<QWidget*>().isEmpty());
}

TEST_F(SettingsWindowTest, TheGeneralPaneShowsTheUpdateSection)
{
    // Given a checker whose feed cannot be reached: the transport refuses every request once the
    // test lets it answer.
    auto gate = std::make_shared<std::promise<void>>();
    freshet::UpdateChecker updates;
    // share() turns the move-only future into one that can be copied together with the lambda. The
    // transport blocks on it, which holds the request open for as long as the test wants to look
    // at the busy state.
    freshet::UpdateChecker::Environment environment{settings,
        [answer = gate->get_future().share()](
            const http::Request&, std::stop_token) -> Result<http::Response, http::Error> {
            // This wait must not happen inside the button's click(), or the test would hang there:
            // the gate is opened only after click() has returned.
            answer.wait();
            return Failure{http::Error{http::Error::Kind::connect, "Could not connect to the server.", {}}};
        }};
    // The host is written with capitals on purpose. QUrl turns host names into lower case, and the
    // section's footer is expected to show it that way.
    updates.configure(QUrl("https://Updates.Example.test/vantrel/vantrel.json"), freshet::AppInfo{"Vantrel", "1.0", 1},
        environment);
    controller->setUpdateChecker(&updates);
    open(SettingsTab::general);

    auto* section = child<QWidget>(QStringLiteral("updateSection"));
    ASSERT_NE(section, nullptr);
    auto* header = section->findChild<QLabel*>(QStringLiteral("sectionHeader"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->text(), "Updates");
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("sectionFooter"))->text(),
        "When on, the app asks updates.example.test once a day whether a newer version exists. The request "
        "carries no identifier and nothing about you or your computer.");
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("lastChecked"))->text(), "Never");

    // Check Now: the failure shows in the section, and the button is enabled again.
    auto* checkNow = section->findChild<QPushButton*>(QStringLiteral("checkNowButton"));
    checkNow->click();
    // Has to be checked before the gate opens, while the request is certain to be pending. The
    // promise can be fulfilled only once, so a second check in this test would need a gate of its
    // own.
    EXPECT_FALSE(checkNow->isEnabled());
    gate->set_value();
    // The answer reaches the button through the event loop, so events are processed until it is
    // enabled again; a plain wait would block the very thread that has to deliver them.
    ASSERT_TRUE(testing::processEventsUntil([&] { return checkNow->isEnabled(); }));
    auto* result = section->findChild<QLabel*>(QStringLiteral("resultText"));
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->text(), "Could not connect to the server.");
    // A failed check does not count as a check: the time stays at "Never" even though a request
    // was made.
    EXPECT_EQ(section->findChild<QLabel*>(QStringLiteral("lastChecked"))->text(), "Never");

    // The toggle is stored at once.
    section->findChild<QAbstractButton*>(QStringLiteral("automaticUpdateChecks"))->click();
    EXPECT_EQ(settings.boolValue("freshet.enabled"), true);

    // Saves a picture of the pane in each look to the folder given by the build. mkpath() also
    // succeeds when the folder exists already, and the pictures are named after the look, as in
    // settings-updates-light.png.
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    for (const char* look : { "light", "dark" }) {
        child<QAbstractButton>(QStringLiteral("appearance.") + QLatin1String(look))->click();
        // Lets the window take in the changed palette before it is grabbed.
        QCoreApplication::processEvents();
        EXPECT_TRUE(controller->window()->grab().save(folder + QStringLiteral("/settings-updates-%1.png").arg(look)));
    }
    // The checker is a local and is destroyed when this test body ends, while the controller lives
    // on until TearDown, so it has to be detached here.
    controller->setUpdateChecker(nullptr);
}

TEST(SettingsEngineTitles, FollowTheEngineStatus)
{
    QTemporaryDir dir;
    AppSettings settings(dir.filePath(QStringLiteral("settings.ini")));
    // The probe gives the same version text for whichever engine is asked. It finishes without
    // suspending, so the new titles can be checked right after refresh() with no event loop.
    EngineStatus status(
        [](protocol::EngineKind kind) -> QCoro::Task<EngineResult<protocol::EngineVersion>> {
            co_return protocol::EngineVersion { kind, "OpenSSL 3.0.19 27 Jan 2026",
                "OpenSSL 3.0.19 27 Jan 2026" };
        },
        [] { return protocol::EngineKind::openssl; });
    GeneralSettingsPane pane(settings, &status);
    // Refreshed only after the pane exists, so the titles have to follow a change of the status
    // and not just its state at construction. The title keeps the name and number and drops the
    // date behind them.
    status.refresh();
    EXPECT_EQ(pane.findChild<QRadioButton*>(QStringLiteral("engine.openssl"))->text(), "OpenSSL 3.0.19");
    // Both engines run on one library: the second keeps its name beside the version.
    EXPECT_EQ(pane.findChild<QRadioButton*>(QStringLiteral("engine.libressl"))->text(),
        "OpenSSL 3.0.19 (LibreSSL rules)");
}

TEST_F(SettingsWindowTest, ResolverPickerRows)
{
    open(SettingsTab::dns);
    // The cast is unchecked and relies on the DNS tab having just been opened.
    auto* dnsPane = static_cast<DNSSettingsPane*>(pane());
    using Rows = std::vector<std::pair<QString, QString>>;
    // Each pair is a row's label and the tag that gets stored; a pair of empty texts divides two
    // groups. Positions count the divider: System is 0, the host resolver 1, the divider 2 and
    // Cloudflare 3. "Other" is in the catalogue but has no row.
    const Rows fixed = { { "System", "system" }, { "Host resolver", "macos" }, { "", "" },
        { "Cloudflare (1.1.1.1)", "builtin:cloudflare" }, { "Google (8.8.8.8)", "builtin:google" },
        { "Quad9 (9.9.9.9)", "builtin:quad9" } };
    EXPECT_EQ(dnsPane->resolverChoices(), fixed);
    auto* picker = child<QComboBox>(QStringLiteral("dnsDefaultResolver"));
    EXPECT_EQ(picker->currentData().toString(), "system");
    // The two rows of this computer say in their tool tips where they ask.
    const auto tip = [picker](int row) { return picker->itemData(row, Qt::ToolTipRole).toString(); };
    EXPECT_EQ(tip(0),
        "Asks the DNS servers this computer is configured with, from /etc/resolv.conf or systemd-resolved.");
    EXPECT_EQ(tip(1),
        "Asks through the C library\u2019s resolver (libc): the answer any program on this computer gets, cache "
        "and search domains included.");
    EXPECT_EQ(tip(3), "");

    // A new resolver has a name but no address yet, which is why its row reads "My resolver ()".
    // It comes after a second divider, at position 7.
    child<QPushButton>(QStringLiteral("addResolver"))->click();
    ASSERT_EQ(catalogue->custom().size(), 1u);
    const CustomResolver added = catalogue->custom().front();
    Rows withCustom = fixed;
    withCustom.emplace_back("", "");
    withCustom.emplace_back("My resolver ()", QString::fromStdString("custom:" + uuidText(added.id)));
    EXPECT_EQ(dnsPane->resolverChoices(), withCustom);

    // Stored texts that name no row select nothing.
    const char* unmatched[] = { "builtin:other", "custom:00000000-0000-0000-0000-000000000000", "System" };
    // The first names a catalogue entry that the picker leaves out, the second is a well-formed
    // tag that belongs to no resolver, and the third is a row's label where its tag would be
    // "system". An index of -1 means that nothing is selected, so the picker does not pretend that
    // another resolver is the default.
    for (const char* text : unmatched) {
        SCOPED_TRACE(text);
        settings.setValue(AppSettings::dnsDefaultResolverKey, QString::fromLatin1(text));
        dnsPane->refresh();
        EXPECT_EQ(picker->currentIndex(), -1);
    }
    // A custom resolver's UUID in lower case is not its tag either.
    settings.setValue(AppSettings::dnsDefaultResolverKey,
        QStringLiteral("custom:") + QString::fromStdString(uuidText(added.id)).toLower());
    dnsPane->refresh();
    EXPECT_EQ(picker->currentIndex(), -1);
}

TEST_F(SettingsWindowTest, CustomResolverEditorAddsEditsAndRemoves)
{
    open(SettingsTab::dns);
    EXPECT_TRUE(rows().empty());
    child<QPushButton>(QStringLiteral("addResolver"))->click();
    ASSERT_EQ(rows().size(), 1u);
    CustomResolverRow* row = rows().front();
    auto* name = row->findChild<QLineEdit*>(QStringLiteral("name"));
    auto* address = row->findChild<QLineEdit*>(QStringLiteral("address"));
    auto* port = row->findChild<QLineEdit*>(QStringLiteral("port"));
    EXPECT_EQ(name->text(), "My resolver");
    EXPECT_EQ(address->text(), "");
    EXPECT_EQ(port->text(), "53");
    EXPECT_EQ(row->problemText(), ""); // nothing typed yet
    ASSERT_EQ(settings.customResolvers().size(), 1u);
    // The id identifies the resolver through all the edits below; the name, address and port may
    // change under it.
    const QUuid id = settings.customResolvers().front().id;

    // Each keystroke is stored; the row stays the same widget, so typing goes on.
    type(name, QStringLiteral("Office"));
    // 256 is one more than an IPv4 part can hold. The text is reported as a problem but stored all
    // the same.
    type(address, QStringLiteral("192.0.2.256"));
    EXPECT_EQ(rows().front(), row);
    EXPECT_EQ(row->problemText(), "\u201C192.0.2.256\u201D is not a valid IPv4 address.");
    EXPECT_EQ(settings.customResolvers().front().address, "192.0.2.256"); // kept as typed
    // The address may carry a port of its own. It stays part of the address text and does not
    // touch the port field, so the final entry holds both ":5353" in the address and 853 as its
    // port.
    type(address, QStringLiteral("[2001:db8::53]:5353"));
    EXPECT_EQ(row->problemText(), "");

    // Text that is not a port keeps the port and says why; a port is stored when committed.
    type(port, QStringLiteral("dns"));
    emit port->editingFinished();
    EXPECT_EQ(port->text(), "53");
    EXPECT_EQ(row->problemText(), "\u201Cdns\u201D is not a port: enter a number from 0 to 65535.");
    // 0 lies within the range that the previous message names, so it passes as a number and is
    // turned down by a separate rule with its own message.
    type(port, QStringLiteral("0"));
    emit port->editingFinished();
    EXPECT_EQ(row->problemText(), "Port 0 cannot be asked: enter a port from 1 to 65535.");
    type(port, QStringLiteral("853"));
    QTest::keyClick(port, Qt::Key_Return);
    EXPECT_EQ(row->problemText(), "");
    EXPECT_EQ(settings.customResolvers(),
        (std::vector<CustomResolver> { { id, "Office", "[2001:db8::53]:5353", 853 } }));
    // Position 7 is the first custom resolver: six fixed rows, counting a divider, and a second
    // divider come before it.
    EXPECT_EQ(
        child<QComboBox>(QStringLiteral("dnsDefaultResolver"))->itemText(7), "Office ([2001:db8::53]:5353)");

    // A second resolver, made the default, then removed: the default stays as stored.
    child<QPushButton>(QStringLiteral("addResolver"))->click();
    ASSERT_EQ(rows().size(), 2u);
    const QUuid second = settings.customResolvers().back().id;
    const QString defaultText = QString::fromStdString("custom:" + uuidText(second));
    // Stored directly, so that removing the row is the only thing the window does to this
    // resolver. The default then names an entry that no longer exists, and the picker shows such a
    // text as no selection.
    settings.setValue(AppSettings::dnsDefaultResolverKey, defaultText);
    rows().back()->findChild<QToolButton*>(QStringLiteral("remove"))->click();
    // Deferred deletions wait for an event loop, so they are delivered here before the rows are
    // counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(settings.customResolvers().size(), 1u);
    EXPECT_EQ(settings.customResolvers().front().id, id);
    EXPECT_EQ(settings.textValue(AppSettings::dnsDefaultResolverKey), defaultText);
    EXPECT_EQ(
        rows().front()->findChild<QToolButton*>(QStringLiteral("remove"))->toolTip(), "Remove this resolver");

    // A list changed elsewhere shows in the editor.
    catalogue->setCustom({});
    // No refresh is needed in this case: the editor follows the catalogue as soon as its list is
    // set.
    EXPECT_TRUE(rows().empty());
}

TEST_F(SettingsWindowTest, TheDNSPaneEditsTheApplicationsOwnCatalogue)
{
    // A catalogue over another store than the window's settings: a catalogue read again from the
    // settings would show no custom resolver.
    QTemporaryDir otherDir;
    ASSERT_TRUE(otherDir.isValid());
    const AppSettings otherStore(otherDir.filePath(QStringLiteral("other.ini")));
    auto own = std::make_shared<ResolverCatalogue>(otherStore, ResolverCatalogue::File {});
    own->add(CustomResolver { QUuid::createUuid(), "Lab", "192.0.2.53", 5353 });
    services.resolvers = own;
    // The controller from SetUp was built with the fixture's catalogue, so the changed services
    // need a new one.
    controller = std::make_unique<SettingsWindowController>(services);
    open(SettingsTab::dns);

    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front()->findChild<QLineEdit*>(QStringLiteral("name"))->text(), "Lab");
    auto* picker = child<QComboBox>(QStringLiteral("dnsDefaultResolver"));
    EXPECT_GE(picker->findText(QStringLiteral("Lab (192.0.2.53)")), 0);

    child<QPushButton>(QStringLiteral("addResolver"))->click();
    EXPECT_EQ(own->custom().size(), 2u);
    // The addition has to reach the store behind the given catalogue and leave the window's own
    // settings without any custom resolver.
    EXPECT_EQ(otherStore.customResolvers().size(), 2u);
    EXPECT_TRUE(settings.customResolvers().empty());
}

TEST_F(SettingsWindowTest, ANewRowWaitsForItsAddressAndAnEmptiedOneSaysWhatToEnter)
{
    const QString enter = "Enter an IP address, an IPv6 address in brackets, or a host name.";
    // Sends the focus event itself, so the result does not depend on which window the desktop has
    // made active. sendEvent() returns after the event is handled, which is why the event can live
    // on the stack.
    const auto leave = [](QWidget* field) {
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QCoreApplication::sendEvent(field, &out);
    };
    const auto field = [](CustomResolverRow* row, const char* name) {
        return row->findChild<QLineEdit*>(QString::fromLatin1(name));
    };
    open(SettingsTab::dns);
    child<QPushButton>(QStringLiteral("addResolver"))->click();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front()->problemText(), "");
    // isHidden() tells whether the label itself was hidden, whereas isVisible() would also be
    // false because of a hidden parent.
    EXPECT_TRUE(rows().front()->findChild<QLabel*>(QStringLiteral("problem"))->isHidden());

    // Typing a name, or leaving the name field, says nothing of the address.
    type(field(rows().front(), "name"), QStringLiteral("Office"));
    leave(field(rows().front(), "name"));
    EXPECT_EQ(rows().front()->problemText(), "");
    // Leaving the address field empty does.
    leave(field(rows().front(), "address"));
    EXPECT_EQ(rows().front()->problemText(), enter);

    // Another row is fresh; the first keeps its message when the rows are made again.
    child<QPushButton>(QStringLiteral("addResolver"))->click();
    ASSERT_EQ(rows().size(), 2u);
    // Rows are fetched again through rows() throughout this test, because adding one can replace
    // the widgets of the others. The message has to survive that, so having been left empty cannot
    // be known to the old widget alone.
    EXPECT_EQ(rows().front()->problemText(), enter);
    EXPECT_EQ(rows().back()->problemText(), "");
    // An address typed and then erased is empty on purpose.
    type(field(rows().back(), "address"), QStringLiteral("x"));
    // The field ends up as empty as a new one, yet the message appears at once and without leaving
    // the field, because something had been typed.
    QTest::keyClick(field(rows().back(), "address"), Qt::Key_Backspace);
    EXPECT_EQ(rows().back()->problemText(), enter);

    // A stored resolver with an empty address is no new row.
    catalogue->setCustom({ CustomResolver { QUuid::createUuid(), "Stored", "", 53 } });
    // Leaves the DNS tab and comes back, so the entry is judged as one read from the catalogue and
    // not as one just added with the button.
    controller->select(SettingsTab::general);
    open(SettingsTab::dns);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows().front()->problemText(), enter);
}

TEST_F(SettingsWindowTest, APortIsJudgedAsItIsTypedSoACorrectionClearsItsMessage)
{
    const QString zero = "Port 0 cannot be asked: enter a port from 1 to 65535.";
    // Each case commits one text with Return, types a second one, checks the message before any
    // commit, and then presses Return again.
    struct Case
    {
        const char* name;
        const char* committed; // typed, then Return
        QString afterCommit;
        const char* typing; // typed without Return
        QString whileTyping;
        QString afterReturn;
    };
    // While typing, a number is judged at once but other text is not, since it may be unfinished.
    // In the third case "dn" clears the message about port 0 and is reported only after Return; in
    // the last one 0 is reported as soon as it is typed.
    const Case cases[] = {
        { "port 0 corrected", "0", zero, "853", "", "" },
        { "text corrected", "dns", "\u201Cdns\u201D is not a port: enter a number from 0 to 65535.", "5353", "", "" },
        { "port 0 then text", "0", zero, "dn", "", "\u201Cdn\u201D is not a port: enter a number from 0 to 65535." },
        { "good port then 0", "853", "", "0", zero, zero },
    };
    catalogue->add(CustomResolver { QUuid::createUuid(), "Lab", "192.0.2.53", 53 });
    open(SettingsTab::dns);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* port = rows().front()->findChild<QLineEdit*>(QStringLiteral("port"));
        type(port, QString::fromLatin1(c.committed));
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(rows().front()->problemText(), c.afterCommit);
        type(port, QString::fromLatin1(c.typing));
        EXPECT_EQ(rows().front()->problemText(), c.whileTyping);
        QTest::keyClick(port, Qt::Key_Return);
        EXPECT_EQ(rows().front()->problemText(), c.afterReturn);
        // Back to a good port for the next case.
        type(port, QStringLiteral("53"));
        QTest::keyClick(port, Qt::Key_Return);
        // Asserted and not just expected: with a message left over, the following cases would
        // start from the wrong state and fail for a reason that is not theirs.
        ASSERT_EQ(rows().front()->problemText(), "");
    }
}

TEST_F(SettingsWindowTest, PortTypedThenPaneLeftIsKept)
{
    catalogue->add(CustomResolver { QUuid::createUuid(), "Lab", "192.0.2.53", 53 });
    open(SettingsTab::dns);
    auto* port = rows().front()->findChild<QLineEdit*>(QStringLiteral("port"));
    type(port, QStringLiteral("5353"));
    // Neither Return nor editingFinished comes from the test, so the pane has to commit the
    // pending port itself when it goes. Otherwise the resolver would keep 53.
    controller->select(SettingsTab::general);
    EXPECT_EQ(settings.customResolvers().front().port, 5353);
}

TEST_F(SettingsWindowTest, CustomResolverFooterNamesTheVerificationDate)
{
    open(SettingsTab::dns);
    const QString start
        = "Custom resolvers appear in every Resolver menu and as extra rows in Propagation: an IP "
          "address, an IPv6 address in brackets, or a host name; port 53 unless given. The built-in "
          "list of public resolvers ";
    const QString unchecked = start
        + "has not been checked against the operators\u2019 published addresses: check an entry with its "
          "operator before relying on it.";
    // The fixture's catalogue file sets only its resolvers and no verification date, so the pane
    // shows the unchecked wording. The dated wording is therefore tested on the function directly.
    EXPECT_EQ(child<QLabel>(QStringLiteral("customResolversFooter"))->text(), unchecked);
    EXPECT_EQ(customResolversFooter(std::nullopt), unchecked);
    EXPECT_EQ(customResolversFooter(std::string("12 March 2026")), start + "was verified on 12 March 2026.");
}

TEST(SettingsResolverFile, TheBundledListCarriesTheFeaturedResolvers)
{
    QTemporaryDir dir;
    // Loads the list that comes with the application, not the fixture's small one. The settings
    // file is a temporary one, so nothing the user has stored can influence the result.
    const auto catalogue = ResolverCatalogue::load(AppSettings(dir.filePath(QStringLiteral("s.ini"))));
    const auto featured = catalogue->featured();
    // Asserted because the lines below index the list. The order counts too: it is the one in
    // which the picker shows these three.
    ASSERT_EQ(featured.size(), 3u);
    EXPECT_EQ(featured[0].id, "cloudflare");
    EXPECT_EQ(featured[1].id, "google");
    EXPECT_EQ(featured[2].id, "quad9");
}

} // namespace
} // namespace vantrel::app
