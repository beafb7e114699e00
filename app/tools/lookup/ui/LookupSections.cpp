/*
 * Turns the outcome of a DNS look-up into cards of labelled rows, which LookupView places in its
 * section holders. The verdict functions choose a text and a tone, and the card functions lay them
 * out, so the wording of a status lives apart from its widgets. Nothing is kept between calls: a
 * card shows the values it was built from and is replaced, not updated, when they change. The
 * second argument of addRow is true for the last row of a card, so each builder has to know in
 * advance whether another row follows.
 */
#include "tools/lookup/ui/LookupSections.h"

#include "basics/Formatting.h"
#include "core/QtText.h"
#include "dns-analysis/AnswerSet.h"
#include "dns/Presentation.h"

#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app::LookupSections {

namespace {

using dns::DNSRCode;

// Side padding of the trace card's rows. That card has no inset of its own, so its rows bring
// theirs through hopRow and padded.
constexpr int rowPadding = 14;

// Adds a plain "s" unless the count is 1: 0 gives "0 records", 1 gives "1 record", 2 gives "2
// records". A noun with an irregular plural would need its own handling.
QString plural(std::size_t count, const QString& noun)
{
    return QString::number(count) + QLatin1Char(' ') + noun + (count == 1 ? QString() : QStringLiteral("s"));
}

QString milliseconds(std::int64_t value)
{
    return qtText(Formatting::milliseconds(value));
}

// Every card gets the same object name here; callers that need to be told apart set their own name
// afterwards, which replaces it.
Card* resultCard(const QString& title, int inset = defaultCardInset)
{
    auto* card = new Card(title, inset);
    card->setObjectName(QStringLiteral("resultCard"));
    return card;
}

// A selectable text in the monospaced callout font.
SelectableText* monospacedText(const QString& text)
{
    auto* shown = new SelectableText(text);
    shown->setFont(textFont(shown->font(), TextStyle::callout, true));
    return shown;
}

// Gives a widget the same side padding as a hop row, for rows added to a card whose inset is 0.
// The layout makes the content a child of the box.
QWidget* padded(QWidget* content)
{
    auto* box = new QWidget;
    auto* layout = new QHBoxLayout(box);
    layout->setContentsMargins(rowPadding, 0, rowPadding, 0);
    layout->addWidget(content);
    return box;
}

// Stacks a header line over the hop's records. The header holds zone and server on the left and
// the summary on the right, pushed apart by the stretch between them.
QWidget* hopRow(const dnsanalysis::DNSTrace::Hop& hop)
{
    auto* box = new QWidget;
    box->setObjectName(QStringLiteral("hopRow"));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(rowPadding, 0, rowPadding, 0);
    column->setSpacing(4);

    auto* header = new QWidget(box);
    auto* line = new QHBoxLayout(header);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    QLabel* zone = plainLabel(qtText(hop.zone.fqdn()), header);
    zone->setObjectName(QStringLiteral("hopZone"));
    QFont zoneFont = zone->font();
    zoneFont.setWeight(QFont::Medium);
    zone->setFont(zoneFont);
    auto* server = new ColouredLabel(QStringLiteral("@") + qtText(hop.server) + QStringLiteral(" (")
            + qtText(hop.address) + QStringLiteral(")"),
        secondaryColor, header);
    server->setObjectName(QStringLiteral("hopServer"));
    auto* summary = new ColouredLabel(hopSummary(hop), secondaryColor, header);
    summary->setObjectName(QStringLiteral("hopSummary"));
    summary->setFont(textFont(summary->font(), TextStyle::callout));
    // Aligned on the baseline because the summary has a different text style from the zone and
    // server beside it; centring could leave the texts at uneven heights.
    line->addWidget(zone, 0, Qt::AlignBaseline);
    line->addWidget(server, 0, Qt::AlignBaseline);
    line->addStretch(1);
    line->addWidget(summary, 0, Qt::AlignBaseline);
    column->addWidget(header);

    // Stops at whichever comes first, the end of the records or the limit. With 11 records, 8 are
    // shown and the line below says "and 3 more"; with exactly 8 there is no such line.
    for (std::size_t index = 0; index < hop.records.size() && index < hopRecordsShown; ++index) {
        QString text = qtText(dns::DNSPresentation::line(hop.records[index]));
        // A tab would jump to the label's next tab stop; two spaces keep the gap the same in every
        // record.
        text.replace(QLatin1Char('\t'), QStringLiteral("  "));
        auto* record = monospacedText(text);
        record->setObjectName(QStringLiteral("hopRecord"));
        column->addWidget(record);
    }
    if (hop.records.size() > hopRecordsShown) {
        auto* more = new ColouredLabel(
            QStringLiteral("\u2026 and %1 more").arg(hop.records.size() - hopRecordsShown), secondaryColor,
            box);
        more->setObjectName(QStringLiteral("hopMore"));
        more->setFont(textFont(more->font(), TextStyle::caption));
        column->addWidget(more);
    }
    return box;
}

} // namespace

// --- Main answer ---

Verdict emptyAnswerVerdict(const dns::DNSQueryResult& result)
{
    // Expects a result whose answer section is empty and does not check it. NOERROR gives a
    // warning that names the type and the name asked for; any other code is explained in words and
    // marked bad.
    const DNSRCode code = result.rcode();
    if (code == DNSRCode::noError) {
        return { QStringLiteral("No %1 record at %2: the name exists, the record does not.")
                     .arg(qtText(result.question.type.name()), qtText(result.question.name.unicode())),
            Tone::warning };
    }
    return { QStringLiteral("No answer: ") + qtText(code.explanation()), Tone::bad };
}

// The cards come back without a parent. The caller has to put them in a layout, as
// LookupView::renderSections does, so that a parent owns them. There is always an answer card, so
// the list is never empty.
std::vector<QWidget*> answerCards(const dns::DNSQueryResult& result, const RecordLookup& onLookup)
{
    std::vector<QWidget*> cards;
    const dns::DNSMessage& message = result.message;
    if (!message.answers.empty()) {
        cards.push_back(new RecordsCard(QStringLiteral("Answer"), message.answers, onLookup));
    } else {
        // This card keeps the object name "resultCard", unlike the other cards built through
        // resultCard, which are renamed.
        Card* empty = resultCard(QStringLiteral("Answer (0)"));
        const auto [text, tone] = emptyAnswerVerdict(result);
        empty->addRow(new VerdictRow(text, tone), true);
        cards.push_back(empty);
    }
    if (!message.authority.empty())
        cards.push_back(new RecordsCard(QStringLiteral("Authority"), message.authority, onLookup));
    if (!message.additional.empty())
        cards.push_back(new RecordsCard(QStringLiteral("Additional"), message.additional, onLookup));
    return cards;
}

// --- Host resolver ---

Verdict hostResolverStatus(const dns::HostResolverQuery::Outcome& outcome)
{
    using Outcome = dns::HostResolverQuery::Outcome;
    // The alternatives of the outcome are tested one at a time, and what is left after the three
    // tests is reported as NXDOMAIN. A new alternative needs its own test before the last return,
    // or it would be shown as a name that does not exist.
    if (const auto* records = std::get_if<Outcome::Records>(&outcome.value)) {
        return { plural(records->records.size(), QStringLiteral("record"))
                + QStringLiteral(" \u2014 the answer programs on this computer get"),
            Tone::good };
    }
    if (const auto* error = std::get_if<Outcome::Error>(&outcome.value))
        return { qtText(error->message), Tone::warning };
    if (std::holds_alternative<Outcome::NoSuchRecord>(outcome.value))
        return { QStringLiteral("No record of that type at that name."), Tone::warning };
    return { QStringLiteral("NXDOMAIN \u2014 the name does not exist."), Tone::bad };
}

// The response card has the same three rows for every outcome. Its note is a fixed text, so the
// last row is known without looking at the outcome.
std::vector<QWidget*> hostResolverCards(
    const dns::HostResolverQuery::Outcome& outcome, const RecordLookup& onLookup)
{
    Card* response = resultCard(QStringLiteral("Response"));
    response->setObjectName(QStringLiteral("hostResolverCard"));
    response->addRow(new ValueRow(QStringLiteral("Server"), hostResolverTitle()), false);
    const auto [text, tone] = hostResolverStatus(outcome);
    response->addRow(new VerdictRow(text, tone, QStringLiteral("Status")), false);
    response->addRow(
        new VerdictRow(QStringLiteral("This path shows no server, flags, RCODE detail or sections "
                                      "\u2014 choose System or a resolver for those."),
            Tone::neutral, QStringLiteral("Note")),
        true);
    std::vector<QWidget*> cards { response };
    if (const auto* records = std::get_if<dns::HostResolverQuery::Outcome::Records>(&outcome.value))
        cards.push_back(new RecordsCard(QStringLiteral("Answer"), records->records, onLookup));
    return cards;
}

// --- Signatures ---

Card* signaturesCard(const std::vector<Verdict>& verdicts)
{
    // An empty list would give a card with a title and no rows; LookupView shows this section only
    // when there are verdicts.
    Card* card = resultCard(QStringLiteral("Signatures"));
    card->setObjectName(QStringLiteral("signaturesCard"));
    for (std::size_t index = 0; index < verdicts.size(); ++index)
        card->addRow(
            new VerdictRow(verdicts[index].first, verdicts[index].second), index + 1 == verdicts.size());
    return card;
}

// --- Trace ---

QString hopSummary(const dnsanalysis::DNSTrace::Hop& hop)
{
    // The kind comes from isAnswer alone and "signed" from dnssec alone, so an answer and a
    // referral can both be signed. The response code and the time always follow.
    QString text = hop.isAnswer ? QStringLiteral("answer") : QStringLiteral("referral");
    if (hop.dnssec)
        text += QStringLiteral(", signed");
    return text + QStringLiteral(" \u00B7 ") + qtText(hop.rcode.name()) + QStringLiteral(" \u00B7 ")
        + milliseconds(hop.milliseconds);
}

Card* traceCard(const dnsanalysis::DNSTrace& trace)
{
    // The inset is 0, so the hop rows and the "Stopped" row pad themselves.
    Card* card = resultCard(QStringLiteral("Trace from the root (")
            + plural(trace.hops.size(), QStringLiteral("hop")) + QStringLiteral(")"),
        0);
    card->setObjectName(QStringLiteral("traceCard"));
    for (const auto& hop : trace.hops) {
        // Relies on hop ids counting up from 0 in list order. With 3 hops and no problem, the hop
        // with id 2 satisfies 2 + 1 == 3 and is last. With a problem no hop is last, because the
        // "Stopped" row still follows.
        const bool last = std::size_t(hop.id) + 1 == trace.hops.size() && !trace.problem;
        card->addRow(hopRow(hop), last);
    }
    if (trace.problem) {
        card->addRow(padded(new VerdictRow(
                         QStringLiteral("Stopped: ") + qtText(*trace.problem), Tone::warning)),
            true);
    }
    return card;
}

// --- Authoritative servers ---

Card* authoritativeProblemCard(const QString& problem)
{
    Card* card = resultCard(QStringLiteral("Authoritative servers"));
    card->setObjectName(QStringLiteral("authoritativeProblemCard"));
    card->addRow(new VerdictRow(problem, Tone::warning), true);
    return card;
}

// LookupView also uses this pair to notice that the answers changed, so whatever should cause the
// card to be drawn again has to show in the text or the tone.
Verdict authoritativeVerdict(const dnsanalysis::AuthoritativeAnswer& answer)
{
    // A server that gave no result has only its error to show, and the rest of the function reads
    // the result, so this return must come first.
    if (!answer.result)
        return { qtText(answer.result.error().message), Tone::warning };
    const dns::DNSQueryResult& result = answer.result.value();
    // The question goes along with the message, so the set is made for the name and type asked,
    // not from the records alone.
    const dnsanalysis::AnswerSet values(result.message, result.question);
    const QString value = values.isEmpty()
        ? QStringLiteral("No ") + qtText(result.question.type.name()) + QStringLiteral(" record")
        : qtText(values.displayText());
    // The AA header flag is the server's own statement that it answers with authority for the
    // name.
    const bool authoritative = result.message.header.flags.contains(dns::DNSHeaderFlags::aa);
    const DNSRCode code = result.rcode();
    const QString text = value + QStringLiteral(" \u2014 ") + qtText(code.name())
        + (authoritative ? QStringLiteral(", authoritative") : QStringLiteral(", NOT authoritative"))
        + QStringLiteral(" \u00B7 ") + milliseconds(result.elapsedMilliseconds);
    // The response code counts before the flag: NXDOMAIN is bad even with AA set. With NOERROR, AA
    // makes the tone good and its absence a warning. An authoritative "No AAAA record" is
    // therefore still good.
    const Tone tone = code != DNSRCode::noError ? Tone::bad
        : authoritative                                ? Tone::good
                                                       : Tone::warning;
    return { text, tone };
}

Card* authoritativeCard(const dnsanalysis::ZoneDelegation& delegation,
    const std::vector<dns::DNSName>& aliasChain, const QString& typedName,
    const std::vector<dnsanalysis::AuthoritativeAnswer>& answers)
{
    Card* card = resultCard(QStringLiteral("Authoritative servers of ") + qtText(delegation.zone.unicode()));
    card->setObjectName(QStringLiteral("authoritativeCard"));
    if (!aliasChain.empty()) {
        QStringList chain { typedName.trimmed() };
        for (const dns::DNSName& name : aliasChain)
            chain << qtText(name.unicode());
        card->addRow(new ValueRow(QStringLiteral("Alias"), chain.join(QStringLiteral(" \u2192 "))), false);
    }
    // This is the last row while no server has answered yet; otherwise the verdict rows follow and
    // the final one closes the card.
    card->addRow(
        new ValueRow(QStringLiteral("Nameservers"), qtText(delegation.nameserverNames())), answers.empty());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        const auto [text, tone] = authoritativeVerdict(answers[index]);
        card->addRow(new VerdictRow(text, tone, qtText(answers[index].nameserver.host.unicode())),
            index + 1 == answers.size());
    }
    return card;
}

// --- System resolver comparison ---

Card* comparisonCard(const std::optional<dns::DNSQueryResult>& result,
    const std::optional<dns::DNSQueryResult>& comparison,
    const std::optional<dns::DNSFailure>& comparisonFailure)
{
    // Comparing takes both results. When they are there, a failure passed along with them is not
    // shown.
    if (result && comparison) {
        Card* card = resultCard(QStringLiteral("System resolver"));
        card->setObjectName(QStringLiteral("comparisonCard"));
        // Compares the two answer sets, not the messages, so a different server or response time
        // does not count as a different answer.
        const bool agree = dnsanalysis::AnswerSet(result->message, result->question)
                               .matches(dnsanalysis::AnswerSet(comparison->message, comparison->question));
        card->addRow(agree ? new VerdictRow(QStringLiteral("The same answer as above"), Tone::good,
                         QStringLiteral("Comparison"))
                           : new VerdictRow(QStringLiteral("A DIFFERENT answer from the system resolver"),
                               Tone::bad, QStringLiteral("Comparison")),
            false);
        card->addRow(new ValueRow(QStringLiteral("Server"), qtText(comparison->server.text())), false);
        const auto& records = comparison->message.answers;
        // Closes the card when the system's servers returned no records. Otherwise the records
        // follow, also when the answers agree.
        card->addRow(new ValueRow(QStringLiteral("Status"),
                         qtText(comparison->rcode().name()) + QStringLiteral(" \u00B7 ")
                             + qtText(comparison->timingText())),
            records.empty());
        for (std::size_t index = 0; index < records.size(); ++index)
            card->addRow(new RecordRow(records[index]), index + 1 == records.size());
        return card;
    }
    if (comparisonFailure) {
        Card* card = resultCard(QStringLiteral("System resolver"));
        card->setObjectName(QStringLiteral("comparisonCard"));
        card->addRow(new VerdictRow(qtText(comparisonFailure->message), Tone::warning,
                         QStringLiteral("Comparison")),
            true);
        return card;
    }
    // Callers must not add this to a layout. LookupView's presence test for the section uses the
    // same condition, so it does not ask for a card in this case.
    return nullptr;
}

// --- Raw message ---

QString rawMessageText(const dns::DNSQueryResult& result)
{
    // The query comes first here, in the order of the exchange, while the card shows the response
    // first and the query in a group below it.
    return QStringLiteral("Query\n") + qtText(dns::DNSPresentation::hexDump(result.rawQuery))
        + QStringLiteral("\n\nResponse\n") + qtText(dns::DNSPresentation::hexDump(result.rawResponse));
}

Card* rawMessageCard(const dns::DNSQueryResult& result)
{
    auto* copy = new QToolButton;
    copy->setObjectName(QStringLiteral("copyRawButton"));
    copy->setText(QStringLiteral("Copy"));
    copy->setFont(textFont(copy->font(), TextStyle::caption));
    Card* card = new Card(QStringLiteral("Raw message"), defaultCardInset, copy);
    card->setObjectName(QStringLiteral("rawMessageCard"));
    // The text is made once and copied into the handler, so the button does not depend on the
    // result still existing when it is clicked. The card as context ends the connection when the
    // card goes.
    const QString text = rawMessageText(result);
    QObject::connect(copy, &QToolButton::clicked, card, [text] { copyPlainText(text); });

    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    auto* size = new ColouredLabel(
        QStringLiteral("Response (%1 bytes)").arg(result.rawResponse.size()), secondaryColor, content);
    size->setObjectName(QStringLiteral("responseSize"));
    size->setFont(textFont(size->font(), TextStyle::caption));
    column->addWidget(size);
    auto* response = monospacedText(qtText(dns::DNSPresentation::hexDump(result.rawResponse)));
    response->setObjectName(QStringLiteral("responseDump"));
    column->addWidget(response);

    auto* queryLabel
        = new ColouredLabel(QStringLiteral("Query (%1 bytes)").arg(result.rawQuery.size()), secondaryColor);
    queryLabel->setObjectName(QStringLiteral("querySize"));
    queryLabel->setFont(textFont(queryLabel->font(), TextStyle::caption));
    auto* queryContent = new QWidget;
    auto* queryColumn = new QVBoxLayout(queryContent);
    queryColumn->setContentsMargins(0, 4, 0, 0);
    auto* query = monospacedText(qtText(dns::DNSPresentation::hexDump(result.rawQuery)));
    query->setObjectName(QStringLiteral("queryDump"));
    queryColumn->addWidget(query);
    auto* group = new DisclosureGroup(queryLabel, queryContent, false);
    group->setObjectName(QStringLiteral("queryDisclosure"));
    column->addWidget(group);
    card->addRow(content, true);
    return card;
}

} // namespace vantrel::app::LookupSections
