#include "Freshet/FreshetTesting.h"
#include "Freshet/UpdateChecker.h"
#include "FreshetUI/UpdateCommands.h"
#include "FreshetUI/UpdateNotice.h"
#include "FreshetUI/UpdateResultRow.h"
#include "FreshetUI/UpdateSettingsSection.h"
#include "app/ui/UiEnvironment.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace vantrel::freshet {
namespace {

using testing::httpAnswer;

const QUrl viewsFeedURL("https://updates.example.test/vantrel/vantrel.json");

Release viewsRelease(const char* url, std::optional<QUrl> notes = {}, std::optional<QString> sha256 = {})
{
    return Release{"1.2", 42, "12", "2026-12-01", QUrl(QString::fromLatin1(url)), std::move(notes), std::move(sha256)};
}

// A checker over a scripted feed, and the addresses the views asked to open.
class UpdateViews : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        UpdateChecker::Environment environment{store, script.transport()};
        environment.system = [] { return SystemInfo{"Debian GNU/Linux", {12, 0, 0}}; };
        checker.configure(viewsFeedURL, AppInfo{"Vantrel", "1.0", 40}, environment);
    }
    // Runs one check whose feed holds these releases.
    void checkWith(const std::vector<Release>& releases)
    {
        UpdateFeed feed;
        feed.app = "Vantrel";
        feed.releases = releases;
        const QByteArray body = feed.encode();
        script.answers->push_back(httpAnswer(200, body.constData()));
        testing::awaitTask(checker.check());
    }
    UrlOpener opener()
    {
        return [this](const QUrl& url) { opened.push_back(url); };
    }

    QTemporaryDir dir;
    app::AppSettings store{dir.filePath(QStringLiteral("settings.ini"))};
    testing::ScriptedTransport script;
    UpdateChecker checker;
    std::vector<QUrl> opened;
};

QString shownText(const QWidget& widget, const char* name)
{
    auto* label = widget.findChild<QLabel*>(QLatin1String(name));
    return label ? label->text() : QStringLiteral("<none>");
}

TEST_F(UpdateViews, TheResultRowFollowsTheState)
{
    UpdateResultRow row(checker, opener());
    EXPECT_EQ(row.findChildren<QWidget*>().size(), 0); // idle: nothing

    script.answers->push_back(httpAnswer(503));
    script.hold();
    auto running = checker.check();
    EXPECT_EQ(row.messageText(), QString::fromUtf8("Checking\u2026"));
    script.release();
    testing::awaitTask(std::move(running));
    EXPECT_EQ(row.messageText(), "The server answered 503.");

    struct Case
    {
        const char* name;
        std::vector<Release> releases;
        QString text;
    };
    const Case cases[] = {
        {"nothing newer", {}, "1.0 (40) is the latest version."},
        {"needs a newer system", {Release{"1.3", 43, "13.5.0", "", QUrl("https://updates.example.test/43"), {}, {}}},
            "Version 1.3 needs Debian GNU/Linux 13.5. This computer runs Debian GNU/Linux 12."},
        {"a minimum that does not parse", {Release{"1.3", 43, "Trixie", "", QUrl("https://updates.example.test/43"), {}, {}}},
            "Version 1.3 needs Debian GNU/Linux Trixie. This computer runs Debian GNU/Linux 12."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        checkWith(c.releases);
        EXPECT_EQ(row.messageText(), c.text);
        EXPECT_EQ(row.findChild<QPushButton*>(QStringLiteral("downloadButton")), nullptr);
    }

    checkWith({viewsRelease("https://updates.example.test/v/1.2.tar.gz")});
    EXPECT_EQ(shownText(row, "availableText"), "Version 1.2 is available.");
    auto* download = row.findChild<QPushButton*>(QStringLiteral("downloadButton"));
    ASSERT_NE(download, nullptr);
    download->click();
    EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://updates.example.test/v/1.2.tar.gz")}));
}

TEST_F(UpdateViews, DownloadAndNotesOnlyFromTheUpdateServer)
{
    struct Case
    {
        const char* name;
        Release release;
        bool downloadEnabled;
        bool notesShown;
        bool checksumShown;
    };
    const QString checksum = QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08");
    const Case cases[] = {
        {"everything on the feed host", viewsRelease("https://updates.example.test/v/1.2.tar.gz",
                                            QUrl("https://updates.example.test/v/1.2.html"), checksum),
            true, true, true},
        {"plain HTTP", viewsRelease("http://updates.example.test/v/1.2.tar.gz"), false, false, false},
        {"another host", viewsRelease("https://mirror.example.test/v/1.2.tar.gz"), false, false, false},
        {"a subdomain", viewsRelease("https://dl.updates.example.test/v/1.2.tar.gz"), false, false, false},
        {"notes on a foreign host", viewsRelease("https://updates.example.test/v/1.2.tar.gz",
                                        QUrl("https://blog.example.test/1.2")),
            true, false, false},
        {"the extra download address",
            viewsRelease(qPrintable(HostPolicy::defaultExtraDownloads().front().toString() + "download/1.2/v.tar.gz")),
            true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opened.clear();
        AvailableReleaseRow row(c.release, checker, opener());
        auto* download = row.findChild<QPushButton*>(QStringLiteral("downloadButton"));
        ASSERT_NE(download, nullptr);
        EXPECT_EQ(download->text(), QString::fromUtf8("Download\u2026"));
        EXPECT_EQ(download->isEnabled(), c.downloadEnabled);
        EXPECT_EQ(download->toolTip(),
            c.downloadEnabled ? QString() : QStringLiteral("The download address is not on the update server."));
        download->click();
        EXPECT_EQ(opened, c.downloadEnabled ? std::vector<QUrl>{c.release.url} : std::vector<QUrl>{});

        auto* notes = row.findChild<QLabel*>(QStringLiteral("releaseNotes"));
        ASSERT_EQ(notes != nullptr, c.notesShown);
        if (notes) {
            opened.clear();
            emit notes->linkActivated(QStringLiteral("notes"));
            EXPECT_EQ(opened, std::vector<QUrl>{*c.release.notes});
        }
        EXPECT_EQ(shownText(row, "releaseChecksum"), c.checksumShown ? "SHA-256: " + checksum : "<none>");
    }

    // An unconfigured checker allows nothing.
    UpdateChecker unconfigured;
    AvailableReleaseRow row(viewsRelease("https://updates.example.test/v/1.2.tar.gz",
                                QUrl("https://updates.example.test/v/1.2.html")),
        unconfigured, opener());
    EXPECT_FALSE(row.findChild<QPushButton*>(QStringLiteral("downloadButton"))->isEnabled());
    EXPECT_EQ(row.findChild<QLabel*>(QStringLiteral("releaseNotes")), nullptr);
}

TEST_F(UpdateViews, SkippingFromTheNoticeKeepsTheSettingsRow)
{
    UpdateNotice notice(checker, opener());
    UpdateSettingsSection section(checker, opener());
    EXPECT_TRUE(notice.isHidden());

    checkWith({viewsRelease("https://updates.example.test/v/1.2.tar.gz")});
    EXPECT_FALSE(notice.isHidden());
    EXPECT_EQ(shownText(notice, "noticeText"), "Version 1.2 is available.");
    auto* skip = notice.findChild<QPushButton*>(QStringLiteral("skipButton"));
    ASSERT_NE(skip, nullptr);
    EXPECT_EQ(skip->toolTip(), "Skip this version");
    skip->click();

    EXPECT_TRUE(notice.isHidden());
    EXPECT_EQ(checker.skippedBuild(), 42);
    EXPECT_EQ(shownText(section, "availableText"), "Version 1.2 is available.");
    EXPECT_TRUE(section.findChild<QPushButton*>(QStringLiteral("downloadButton"))->isEnabled());
}

TEST_F(UpdateViews, SettingsSectionAndMenuItem)
{
    UpdateSettingsSection section(checker, opener());
    EXPECT_EQ(UpdateSettingsSection::headerText(), "Updates");
    EXPECT_EQ(shownText(section, "lastChecked"), "Never");
    EXPECT_EQ(section.footerText(),
        "When on, the app asks updates.example.test once a day whether a newer version exists. The request carries "
        "no identifier and nothing about you or your computer.");
    EXPECT_EQ(UpdateSettingsSection(*std::make_unique<UpdateChecker>(), opener()).footerText().left(23),
        QString::fromUtf8("When on, the app asks \u2014"));

    // The menu item joins a running check (one request) and shows the result place each time.
    int shown = 0;
    CheckForUpdatesAction item(&checker, [&shown] { ++shown; });
    EXPECT_EQ(item.text(), QString::fromUtf8("Check for Updates\u2026"));
    auto* checkNow = section.findChild<QPushButton*>(QStringLiteral("checkNowButton"));
    script.answers->push_back(httpAnswer(200, R"({"schema": 1, "app": "Vantrel", "releases": []})"));
    script.hold();
    item.trigger();
    EXPECT_FALSE(checkNow->isEnabled());
    item.trigger();
    EXPECT_EQ(shown, 2);
    script.release();
    ASSERT_TRUE(app::testing::processEventsUntil([&] { return checkNow->isEnabled(); }));
    EXPECT_EQ(script.count(), 1u);
    EXPECT_TRUE(shownText(section, "lastChecked").startsWith("Today at ")) << shownText(section, "lastChecked").toStdString();
}

TEST(LastCheckText, RelativeDays)
{
    const QDateTime now(QDate(2026, 12, 17), QTime(15, 0));
    EXPECT_EQ(lastCheckText(std::nullopt, now), "Never");
    EXPECT_TRUE(lastCheckText(QDateTime(QDate(2026, 12, 17), QTime(9, 5)), now).startsWith("Today at "));
    EXPECT_TRUE(lastCheckText(QDateTime(QDate(2026, 12, 16), QTime(23, 59)), now).startsWith("Yesterday at "));
    EXPECT_TRUE(lastCheckText(QDateTime(QDate(2026, 12, 1), QTime(8, 0)), now).contains("2026"));
}

// The settings section with a newer release, and the notice, in both palettes.
TEST_F(UpdateViews, Screenshots)
{
    checkWith({viewsRelease("https://updates.example.test/v/1.2.tar.gz", QUrl("https://updates.example.test/v/1.2.html"),
        QStringLiteral("9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"))});
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    ASSERT_TRUE(QDir().mkpath(folder));
    QPalette dark;
    dark.setColor(QPalette::Window, QColor(0x1e, 0x1e, 0x1e));
    dark.setColor(QPalette::WindowText, Qt::white);
    dark.setColor(QPalette::Base, QColor(0x2a, 0x2a, 0x2a));
    dark.setColor(QPalette::Text, Qt::white);
    dark.setColor(QPalette::Button, QColor(0x3a, 0x3a, 0x3a));
    dark.setColor(QPalette::ButtonText, Qt::white);
    dark.setColor(QPalette::PlaceholderText, QColor(0x9a, 0x9a, 0x9a));
    dark.setColor(QPalette::Highlight, QColor(0x0a, 0x84, 0xff));
    dark.setColor(QPalette::Link, QColor(0x5a, 0xa2, 0xff));
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    for (const auto& [name, palette] : {std::pair{"light", fusion->standardPalette()}, std::pair{"dark", dark}}) {
        QWidget frame;
        frame.setStyle(fusion);
        frame.setPalette(palette);
        frame.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&frame);
        column->addWidget(new UpdateNotice(checker, opener(), &frame));
        column->addWidget(new UpdateSettingsSection(checker, opener(), &frame));
        frame.resize(560, 200);
        frame.show();
        EXPECT_TRUE(frame.grab().save(folder + QStringLiteral("/updates-%1.png").arg(QLatin1String(name))));
    }
    delete fusion;
}

} // namespace
} // namespace vantrel::freshet
