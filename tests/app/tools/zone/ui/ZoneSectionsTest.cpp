// The Zone view's finding rows and cards, built from plain findings: the tone of each finding kind,
// which lines a row has, its hand-over button and link, and what an area card shows while it runs,
// when it found nothing and when it found something.
#include "tools/zone/ui/ZoneSections.h"

#include "app/ui/ViewTestSupport.h"
#include "views/Cards.h"
#include "views/ValueRow.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using zonechecks::ZoneFinding;
using Tone = ZoneFinding::Tone;

constexpr int zoneSectionsWidth = 640;

ZoneFinding zoneSectionsFinding(Tone tone, std::optional<std::string> detail = {},
    std::optional<std::string> smtpHost = {}, std::optional<std::string> reference = {})
{
    return ZoneFinding("MX", "Two mail hosts", tone, std::move(detail), std::move(smtpHost), std::move(reference));
}

TEST(ZoneFindingRow, EachToneShowsItsVerdictAndOnlyInfoWritesNoTone)
{
    const struct
    {
        const char* name;
        Tone tone;
        Tone shown;
        std::optional<Tone> written;
    } cases[] = {
        { "good", Tone::good, Tone::good, Tone::good },
        { "warning", Tone::warning, Tone::warning, Tone::warning },
        { "bad", Tone::bad, Tone::bad, Tone::bad },
        { "info is neutral", Tone::neutral, Tone::neutral, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* row = new CardRow(new FindingRow(zoneSectionsFinding(c.tone), {}), true);
        auto* finding = qobject_cast<FindingRow*>(row->content());
        ASSERT_NE(finding, nullptr);
        EXPECT_EQ(finding->verdictRow()->tone(), c.shown);
        EXPECT_EQ(finding->verdictRow()->label(), std::optional(QStringLiteral("MX")));
        EXPECT_EQ(finding->verdictRow()->text(), QStringLiteral("Two mail hosts"));
        EXPECT_EQ(finding->verdictRow()->symbolView()->symbol(), QString::fromLatin1(symbolName(c.shown)));
        // The row band follows the finding; an info finding leaves it clear.
        EXPECT_EQ(row->tone(), c.written);
        delete row;
    }
}

TEST(ZoneFindingRow, SecondLineOnlyWithAdviceOrReference)
{
    const std::string rfc = "https://www.rfc-editor.org/rfc/rfc7505";
    const struct
    {
        const char* name;
        std::optional<std::string> detail;
        std::optional<std::string> reference;
        bool hasLine;
        bool hasDetail;
        bool hasLink;
    } cases[] = {
        { "neither: one line", {}, {}, false, false, false },
        { "advice only", "Publish a null MX.", {}, true, true, false },
        { "reference only: just the link", {}, rfc, true, false, true },
        { "both", "Publish a null MX.", rfc, true, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FindingRow row(zoneSectionsFinding(Tone::warning, c.detail, {}, c.reference), {});
        testing::layOutAndGrab(row, zoneSectionsWidth);
        EXPECT_EQ(row.detailLine() != nullptr, c.hasLine);
        EXPECT_EQ(row.detailText() != nullptr, c.hasDetail);
        EXPECT_EQ(row.referenceLink() != nullptr, c.hasLink);
        if (c.hasDetail) {
            EXPECT_EQ(row.detailText()->text(), QStringLiteral("Publish a null MX."));
            // Under the finding's text, not under its label.
            EXPECT_GE(row.detailText()->mapTo(&row, QPoint(0, 0)).x(), ZoneSections::detailIndent);
            EXPECT_GT(row.detailText()->mapTo(&row, QPoint(0, 0)).y(), row.verdictRow()->geometry().bottom());
        }
        if (c.hasLink) {
            QLabel* link = row.referenceLink();
            EXPECT_TRUE(link->text().contains(QStringLiteral("href=\"") + QString::fromStdString(rfc) + '"'));
            EXPECT_TRUE(link->text().contains(QStringLiteral(">Learn more\u2026</a>")));
            EXPECT_EQ(link->toolTip(), QString::fromStdString(rfc));
            EXPECT_GE(link->mapTo(&row, QPoint(0, 0)).x(), ZoneSections::detailIndent);
        }
        EXPECT_TRUE(testing::clippedTexts(row).isEmpty()) << testing::clippedTexts(row).join('|').toStdString();
    }
}

TEST(ZoneFindingRow, MailHostOffersCheckWithServer)
{
    QStringList handed;
    const CheckSMTP check = [&handed](const QString& host) { handed << host; };

    FindingRow without(zoneSectionsFinding(Tone::good), check);
    EXPECT_EQ(without.serverButton(), nullptr);

    FindingRow with(zoneSectionsFinding(Tone::good, {}, "mx1.example.test"), check);
    QPushButton* button = with.serverButton();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), QStringLiteral("Check with Server"));
    EXPECT_EQ(button->toolTip(),
        QStringLiteral("Connect to mx1.example.test on port 25 with SMTP STARTTLS in the Server tool"));
    button->click();
    EXPECT_EQ(handed, QStringList { QStringLiteral("mx1.example.test") });
}

TEST(ZoneSectionsCards, AreaShowsProgressNothingOrItsFindingsInOrder)
{
    std::unique_ptr<Card> running(ZoneSections::areaCard(QStringLiteral("Mail"), {}, false, {}));
    EXPECT_EQ(running->title(), std::optional(QStringLiteral("Mail")));
    EXPECT_EQ(testing::cardRowTexts(*running), QStringList { QStringLiteral("=Checking\u2026") });
    ASSERT_EQ(running->rows().size(), 1);
    EXPECT_TRUE(running->rows().front()->isLast());
    EXPECT_EQ(running->tone(), std::nullopt);

    // Findings a run left behind are not shown while the area is not done.
    std::unique_ptr<Card> stale(
        ZoneSections::areaCard(QStringLiteral("Mail"), { zoneSectionsFinding(Tone::bad) }, false, {}));
    EXPECT_EQ(testing::cardRowTexts(*stale), QStringList { QStringLiteral("=Checking\u2026") });

    // A check cancelled before the area finished.
    std::unique_ptr<Card> cancelled(ZoneSections::areaCard(QStringLiteral("Mail"), {}, false, {}, true));
    EXPECT_EQ(testing::cardRowTexts(*cancelled), QStringList { QStringLiteral("=Cancelled") });
    EXPECT_EQ(qobject_cast<VerdictRow*>(cancelled->rows().front()->content())->tone(), Tone::neutral);

    std::unique_ptr<Card> empty(ZoneSections::areaCard(QStringLiteral("Web & TLS"), {}, true, {}));
    EXPECT_EQ(testing::cardRowTexts(*empty), QStringList { QStringLiteral("=Nothing to report") });
    EXPECT_EQ(qobject_cast<VerdictRow*>(empty->rows().front()->content())->tone(), Tone::neutral);

    const std::vector<ZoneFinding> findings {
        ZoneFinding("SOA", "Serial 2026121701", Tone::neutral),
        ZoneFinding("Refresh", "Refresh below an hour", Tone::warning),
        ZoneFinding("MX", "Null MX: this domain takes no mail", Tone::good),
    };
    std::unique_ptr<Card> full(ZoneSections::areaCard(QStringLiteral("Zone & SOA"), findings, true, {}));
    const QList<CardRow*> rows = full->rows();
    ASSERT_EQ(rows.size(), 3);
    for (int index = 0; index < rows.size(); ++index) {
        auto* row = qobject_cast<FindingRow*>(rows[index]->content());
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row->finding(), findings[std::size_t(index)]);
        EXPECT_EQ(rows[index]->isLast(), index == 2);
    }
    EXPECT_EQ(full->tone(), Tone::warning);
}

TEST(ZoneSectionsCards, SummaryIsOneUnlabelledVerdict)
{
    std::unique_ptr<Card> summary(
        ZoneSections::summaryCard(QStringLiteral("1 problem, 3 checks passed"), Tone::bad));
    EXPECT_EQ(summary->title(), std::optional(QStringLiteral("Summary")));
    EXPECT_EQ(testing::cardRowTexts(*summary), QStringList { QStringLiteral("=1 problem, 3 checks passed") });
    auto* verdict = qobject_cast<VerdictRow*>(summary->rows().front()->content());
    ASSERT_NE(verdict, nullptr);
    EXPECT_EQ(verdict->tone(), Tone::bad);
    EXPECT_EQ(verdict->label(), std::nullopt);
    EXPECT_TRUE(summary->rows().front()->isLast());
}

} // namespace
} // namespace vantrel::app
