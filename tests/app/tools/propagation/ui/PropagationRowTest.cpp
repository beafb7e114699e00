// One line of the Propagation view's resolvers table: what it shows for each status of a row, the
// column widths it shares with the header (also in a narrow window), the tone it hands to its card
// row, and updating a line in place.
#include "tools/propagation/ui/PropagationRow.h"

#include "app/ui/ViewTestSupport.h"
#include "look/Appearance.h"
#include "views/Cards.h"
#include "views/DNSCards.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using Row = DNSPropagationState::Row;
using Verdict = DNSPropagationState::Verdict;
using reports::Tone;

// Both helpers dereference what DNSName::parse returns, so the owner must be a name that parses,
// and the address has to be dotted IPv4 text for inet_pton to fill the buffer.
dns::DNSResourceRecord propagationRowA(const char* owner, const char* address, std::uint32_t ttl)
{
    // An A record's data is exactly four bytes in network order, which is the form inet_pton
    // writes, so the buffer needs no conversion.
    Bytes bytes(4);
    inet_pton(AF_INET, address, bytes.data());
    return dns::DNSResourceRecord::fromRawRData(
        *dns::DNSName::parse(owner), dns::DNSRecordType::a, dns::DNSClass::internet, ttl, bytes);
}

dns::DNSQueryResult propagationRowAnswer(
    dns::DNSRecordType type, std::vector<dns::DNSResourceRecord> records, std::int64_t milliseconds)
{
    dns::DNSQueryResult result;
    result.question = dns::DNSQuestion { *dns::DNSName::parse("www.example.test"), type };
    result.message.answers = std::move(records);
    result.elapsedMilliseconds = milliseconds;
    return result;
}

// Wraps a status in a row for a custom resolver. The status is the only part that varies, so a
// difference between two lines made from such rows comes from it or from the verdict.
Row propagationRowOf(Row::Status status)
{
    CustomResolver custom;
    custom.name = "Office resolver";
    custom.address = "127.0.0.1";
    // The same address and port appear again in the resolver text below; keep the two in step when
    // changing either.
    custom.port = 5353;
    Row row;
    row.id = "custom:" + uuidText(custom.id);
    row.source = custom;
    row.resolver = dns::Resolver::address("127.0.0.1:5353", 53, dns::DNSTransport::udp);
    row.status = std::move(status);
    return row;
}

TEST(PropagationLine, ShowsEachStatus)
{
    dns::DNSFailure timeout;
    timeout.kind = dns::DNSFailure::Kind::timeout;
    timeout.message = "The server did not answer in time.";
    // This alias has a TTL of 60 but is no A record. Taking the TTL from whatever record comes
    // first would show "TTL 60" in the second case, where none is expected.
    const dns::DNSResourceRecord alias
        = dns::DNSResourceRecord(*dns::DNSName::parse("www.example.test"), dns::DNSRecordType::cname,
            dns::DNSClass::internet, 60, dns::DNSRData::CNAME { *dns::DNSName::parse("cdn.example.test") });
    struct Case
    {
        const char* name;
        Row::Status status;
        // None means the line carries no such text at all, which is not the same as the dash a
        // failed query shows as its time.
        std::optional<QString> ttl;
        std::optional<QString> time;
    };
    // In the first case the TTLs are 300 and 60, so the expected 300 shows that the first record
    // counts and not the lowest. In the second, 1250 ms passes the 1000 ms limit and reads as 1.25
    // s.
    const Case cases[] = {
        { "answered: the first record's TTL and the time",
            propagationRowAnswer(dns::DNSRecordType::a,
                { propagationRowA("www.example.test", "192.0.2.1", 300),
                    propagationRowA("www.example.test", "192.0.2.2", 60) },
                12),
            QStringLiteral("TTL 300"), QStringLiteral("12 ms") },
        { "answered without a record of the type: no TTL; seconds from 1000 ms",
            propagationRowAnswer(dns::DNSRecordType::a, { alias }, 1250), std::nullopt,
            QStringLiteral("1.25 s") },
        { "failed: a dash, no TTL", timeout, std::nullopt, QStringLiteral("\u2014") },
        { "pending: no time", Row::Pending {}, std::nullopt, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Row row = propagationRowOf(c.status);
        // The same verdict goes with every status, even the failed and pending ones, so the line
        // has to take text, note and tone from it as they are instead of working them out from the
        // status.
        const Verdict verdict { QStringLiteral("192.0.2.1, 192.0.2.2"), QStringLiteral("Different."),
            Tone::warning };
        const PropagationLine line = PropagationLine::of(row, verdict);
        // Compared with the row's own text, so this test does not depend on how a location is
        // worded; the same goes for the address below.
        EXPECT_EQ(line.location, row.locationText());
        EXPECT_EQ(line.resolver, "Office resolver");
        EXPECT_EQ(line.address, row.addressText());
        EXPECT_EQ(line.verdict, verdict.text);
        EXPECT_EQ(line.note, verdict.note);
        EXPECT_EQ(line.tone, Tone::warning);
        EXPECT_EQ(line.ttl, c.ttl);
        EXPECT_EQ(line.time, c.time);
    }
}

TEST(PropagationColumns, WidthsFillTheRowAndShrinkTheNamesFirst)
{
    using Widths = PropagationColumnWidths;
    struct Case
    {
        int width;
        // In column order: location, resolver, answer, time.
        std::array<int, 4> expected;
    };
    // The 36 is three gaps of 12 and the 64 is the time column, which never shrinks. At 477 the
    // answer keeps its 160, which leaves 477 - 36 - 64 - 160 = 217 for the names; split as 170 to
    // 190 that is 102 and 115. At 300 the names stop at 72 and 96, and the answer is down to 32.
    const Case cases[] = {
        // Room for everything: the stated widths, the answer takes the rest.
        { 900, { 170, 190, 900 - 36 - 64 - 360, 64 } },
        // Exactly the answer's minimum left.
        { Widths::idealWidth(Widths::answerMinimum), { 170, 190, Widths::answerMinimum, 64 } },
        // The smallest window's row: location and resolver give up width in proportion.
        { 477, { 102, 115, 160, 64 } },
        // Narrower than every minimum: the minimums hold, the answer gets what is left.
        { 300, { Widths::locationMinimum, Widths::resolverMinimum, 300 - 36 - 64 - 72 - 96, 64 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        const auto widths = Widths::at(c.width).widths;
        EXPECT_EQ(widths, c.expected);
        // Below the minimum width the answer may fall under its own minimum, so that promise is
        // checked only from there up.
        if (c.width >= Widths::minimumWidth()) {
            // Rounding the two name columns must not lose or add a pixel: four widths and the
            // three gaps between them make up the whole row.
            EXPECT_EQ(widths[0] + widths[1] + widths[2] + widths[3] + 3 * Widths::spacing, c.width);
            EXPECT_GE(widths[2], Widths::answerMinimum);
        }
    }
}

class PropagationRowWidget : public ::testing::Test
{
protected:
    // Makes a line for one of three states, chosen by the time: none is a pending query, a dash a
    // failed one, and any other text an answered one.
    PropagationLine line(Tone tone, std::optional<QString> note, std::optional<QString> time)
    {
        PropagationLine line;
        line.location = QStringLiteral("\U0001F310 Anycast (US)");
        line.resolver = QStringLiteral("A resolver with a rather long name");
        line.address = QStringLiteral("[2001:db8::53]:5353");
        line.tone = tone;
        line.verdict = QStringLiteral("192.0.2.1");
        line.note = std::move(note);
        line.time = std::move(time);
        // Only an answered query has a TTL, so it is derived here and the tests cannot build a
        // line that mixes the states.
        if (line.time && *line.time != QStringLiteral("\u2014"))
            line.ttl = QStringLiteral("TTL 300");
        return line;
    }
};

TEST_F(PropagationRowWidget, AnAnycastLocationDrawsTheGlobeSymbolNotTheEmoji)
{
    const struct
    {
        const char* name;
        QString location;
        bool globe;
        QString shown;
    } cases[] = {
        { "anycast", QStringLiteral("\U0001F310 Anycast (US)"), true, QStringLiteral("Anycast (US)") },
        { "a country without a flag", QStringLiteral("\U0001F310 Zurich, C"), true, QStringLiteral("Zurich, C") },
        { "a flag", QStringLiteral("\U0001F1E8\U0001F1ED Zurich, CH"), false,
            QStringLiteral("\U0001F1E8\U0001F1ED Zurich, CH") },
        { "custom", QStringLiteral("Custom"), false, QStringLiteral("Custom") },
    };
    // One row takes all the cases in turn, so a globe left over from an earlier location would
    // show up in the flag case.
    PropagationRow row("builtin:x", line(Tone::good, std::nullopt, QStringLiteral("12 ms")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PropagationLine changed = line(Tone::good, std::nullopt, QStringLiteral("12 ms"));
        changed.location = c.location;
        row.setLine(changed);
        // The row is never shown, so isVisible() would be false either way; isHidden() tells
        // whether the widget itself was hidden.
        EXPECT_EQ(row.parts().globe->isHidden(), !c.globe);
        EXPECT_EQ(row.parts().globe->symbol(), QStringLiteral("globe"));
        // The full text is compared because the label's displayed text may be shortened to fit.
        EXPECT_EQ(row.parts().location->fullText(), c.shown);
        EXPECT_FALSE(row.parts().location->fullText().contains(QStringLiteral("\U0001F310")));
    }
}

TEST_F(PropagationRowWidget, HandsItsToneToTheCardRowExceptNeutral)
{
    // The tone of the line, then the one the card row should report. Neutral gives the card row
    // none, while the row's own mark still carries it.
    const std::pair<Tone, std::optional<Tone>> cases[] = {
        { Tone::good, Tone::good },
        { Tone::warning, Tone::warning },
        { Tone::bad, Tone::bad },
        { Tone::neutral, std::nullopt },
    };
    for (const auto& [tone, written] : cases) {
        SCOPED_TRACE(int(tone));
        auto* row = new PropagationRow("builtin:x", line(tone, std::nullopt, QStringLiteral("12 ms")));
        CardRow holder(row);
        EXPECT_EQ(holder.tone(), written);
        EXPECT_EQ(row->parts().mark->tone(), tone);
        // A changed verdict changes the band.
        row->setLine(line(Tone::bad, std::nullopt, QStringLiteral("12 ms")));
        // The card row was made before the line changed, so the new tone has to reach it through
        // the row. The neutral case also covers going from no tone to one.
        EXPECT_EQ(holder.tone(), Tone::bad);
        EXPECT_EQ(row->parts().mark->tone(), Tone::bad);
    }
}

TEST_F(PropagationRowWidget, ShowsTheTimeTheTTLAndTheNoteByStatus)
{
    PropagationRow row("builtin:x", line(Tone::neutral, std::nullopt, std::nullopt));
    // Waiting: the busy indicator, no time, no TTL, no note.
    EXPECT_FALSE(row.parts().progress->isHidden());
    EXPECT_TRUE(row.parts().time->isHidden());
    EXPECT_TRUE(row.parts().ttl->isHidden());
    // The note is shown and hidden through its parent widget, so the label's own hidden state
    // would not tell.
    EXPECT_TRUE(row.parts().note->parentWidget()->isHidden());

    // Answered, with a note: the same widgets, now with the time, the TTL and the note.
    SelectableText* verdict = row.parts().verdict;
    row.setLine(line(Tone::warning, QStringLiteral("Different."), QStringLiteral("12 ms")));
    // The same pointer as before the update: setLine changes the existing widgets and does not
    // build new ones.
    EXPECT_EQ(row.parts().verdict, verdict);
    EXPECT_TRUE(row.parts().progress->isHidden());
    EXPECT_EQ(row.parts().time->text(), "12 ms");
    EXPECT_EQ(row.parts().ttl->text(), "TTL 300");
    EXPECT_FALSE(row.parts().ttl->isHidden());
    EXPECT_EQ(row.parts().note->text(), "Different.");
    EXPECT_FALSE(row.parts().note->parentWidget()->isHidden());
    // Kept to prove below that the dash's colour really differs from that of an ordinary time.
    const QColor plain = row.parts().time->palette().color(QPalette::WindowText);

    // Failed: a dimmed dash and no TTL.
    row.setLine(line(Tone::warning, std::nullopt, QStringLiteral("\u2014")));
    EXPECT_EQ(row.parts().time->text(), "\u2014");
    EXPECT_TRUE(row.parts().ttl->isHidden());
    EXPECT_TRUE(row.parts().note->parentWidget()->isHidden());
    EXPECT_EQ(row.parts().time->palette().color(QPalette::WindowText), secondaryColor(row.palette()));
    EXPECT_NE(row.parts().time->palette().color(QPalette::WindowText), plain);

    // Dimmed texts follow the palette in use.
    for (const bool dark : { true, false }) {
        SCOPED_TRACE(dark ? "dark" : "light");
        testing::ScopedPalette palette(dark ? darkPalette() : lightPalette());
        // Lets pending palette events reach the row before its colours are read.
        QCoreApplication::processEvents();
        row.setLine(line(Tone::good, std::nullopt, QStringLiteral("12 ms")));
        const QColor dimmed = secondaryColor(row.palette());
        EXPECT_EQ(row.parts().ttl->palette().color(QPalette::WindowText), dimmed);
        EXPECT_EQ(row.parts().address->palette().color(QPalette::WindowText), dimmed);
        // The row showed a dash just before, so this also checks that the dimming is taken back
        // once there is a time again.
        EXPECT_EQ(row.parts().time->palette().color(QPalette::WindowText), primaryColor(row.palette()));
        row.setLine(line(Tone::warning, std::nullopt, QStringLiteral("\u2014")));
        EXPECT_EQ(row.parts().time->palette().color(QPalette::WindowText), dimmed);
    }
}

TEST_F(PropagationRowWidget, LinesUpWithTheHeaderAndElidesWhenNarrow)
{
    PropagationHeader header;
    PropagationLine shortName = line(Tone::good, std::nullopt, QStringLiteral("12 ms"));
    shortName.resolver = QStringLiteral("Resolver 7");
    const PropagationLine longName = line(Tone::good, std::nullopt, QStringLiteral("12 ms"));
    PropagationRow row("builtin:x", shortName);
    // One width with room for the stated columns and one where the names have to shrink, since
    // header and row must agree in both.
    for (const int width : { 900, 477 }) {
        SCOPED_TRACE(width);
        row.setLine(shortName);
        testing::layOutAndGrab(header, width);
        testing::layOutAndGrab(row, width);
        for (int column = 0; column < 4; ++column) {
            EXPECT_EQ(header.column(column)->x(), row.column(column)->x());
            EXPECT_EQ(header.column(column)->width(), row.column(column)->width());
        }
        // The time column ends at the row's edge.
        EXPECT_EQ(row.column(3)->geometry().right(), width - 1);
        EXPECT_EQ(row.parts().resolver->text(), "Resolver 7");
        // A tooltip appears only when the name is shortened; this one fits even the 115 pixels it
        // gets at 477.
        EXPECT_TRUE(row.parts().resolver->toolTip().isEmpty());
        EXPECT_TRUE(testing::clippedTexts(row).isEmpty())
            << testing::clippedTexts(row).join(", ").toStdString();
    }
    // Too long for its column: elided, the whole text kept and shown as the tooltip.
    row.setLine(longName);
    testing::layOutAndGrab(row, 477);
    // The label keeps the whole name apart from the shortened text it draws, so widening the row
    // later can bring it back.
    EXPECT_EQ(row.parts().resolver->fullText(), longName.resolver);
    EXPECT_NE(row.parts().resolver->text(), longName.resolver);
    EXPECT_TRUE(row.parts().resolver->text().endsWith(QChar(0x2026)));
    EXPECT_EQ(row.parts().resolver->toolTip(), longName.resolver);

    // A long answer wraps inside its column, the TTL still beside it.
    PropagationLine longAnswer = shortName;
    longAnswer.verdict = QStringLiteral(
        "\"v=spf1 include:_spf.example.com include:mail.example.net ip4:192.0.2.0/24 ~all\"");
    row.setLine(longAnswer);
    testing::layOutAndGrab(row, 477);
    EXPECT_TRUE(testing::clippedTexts(row).isEmpty()) << testing::clippedTexts(row).join(", ").toStdString();
    // Taller than two lines of its font, so the text really wrapped and was not cut to fit.
    EXPECT_GT(row.parts().verdict->height(), row.parts().verdict->fontMetrics().height() * 2);
    // Mapped into the answer column's coordinates, because the label's own geometry is relative to
    // its direct parent, which need not be the column.
    const QRect ttl(row.parts().ttl->mapTo(row.column(2), QPoint(0, 0)), row.parts().ttl->size());
    EXPECT_TRUE(QRect(QPoint(0, 0), row.column(2)->size()).contains(ttl));
}

} // namespace
} // namespace vantrel::app
