/*
 * Turns the outcome of a connection into cards: client authentication, HTTP response, connection
 * facts, trust, certificate chain and the comparison without SNI. The public functions read a
 * report or the state and return new widgets that show that moment, so a changed result needs new
 * cards. Wording and tones come mostly from the text helpers, while the code here decides which
 * rows appear, in which column, and which one ends its card. Handlers that can run later hold
 * copies of certificates and guarded pointers to the state and window, because the report behind a
 * row may have been replaced by then. trustCard and chainCard need a session report to be present.
 */
#include "tools/server/ui/ServerResultCards.h"

#include "core/IssuerFetch.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "look/Appearance.h"
#include "tools/server/ServerState.h"
#include "tools/server/ui/ServerViewTexts.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel::app::serverview {

namespace {

// A function rather than a fixed colour, so that the icon's tint can be worked out from the
// palette in use.
QColor revokedTint(const QPalette& palette)
{
    return systemColor(SystemColor::red, palette);
}

// The object name identifies the card independently of its title, which matters for the right-hand
// cards titled with a single space. Those continue the card on their left and show no heading of
// their own.
Card* resultCard(const QString& title, const char* name, QWidget* parent, int inset = defaultCardInset)
{
    auto* made = new Card(title, inset, nullptr, false, parent);
    made->setObjectName(QString::fromLatin1(name));
    return made;
}

// Without the label the row gets no label at all, which differs from an empty one. The comparison
// card uses this for sentences that stand alone.
QWidget* verdictWidget(const VerdictLine& line, bool labelled = true)
{
    return new VerdictRow(line.text, line.tone, labelled ? std::optional<QString>(line.label) : std::nullopt);
}

// An empty right half, so that a lone left card keeps half the width.
QWidget* emptyHalf()
{
    auto* empty = new QWidget();
    empty->setObjectName(QStringLiteral("filler"));
    empty->setFixedHeight(1);
    return empty;
}

// An empty list still gives a row, since the absence of issuers is itself an answer and its
// wording depends on the report. Otherwise a title is followed by one selectable line per issuer,
// in the order of the report.
QWidget* issuersRow(const protocol::ClientAuthReport& auth)
{
    if (auth.acceptableIssuers.empty())
        return new ValueRow(QStringLiteral("Acceptable issuers"), noAcceptableIssuersText(auth));
    auto* column = new QWidget();
    column->setObjectName(QStringLiteral("acceptableIssuers"));
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(plainLabel(acceptableIssuersTitle(auth), column));
    for (const std::string& issuer : auth.acceptableIssuers) {
        auto* line = new SelectableText(qtText(issuer), column);
        line->setFont(textFont(column->font(), TextStyle::callout));
        line->setTextColor(secondaryColor);
        layout->addWidget(line);
    }
    return column;
}

// The body, unwrapped in a box at most 400 points high that scrolls sideways; "Copy Body" copies all of it.
QWidget* bodyView(const std::string& body)
{
    auto* view = new QPlainTextEdit();
    view->setObjectName(QStringLiteral("responseBody"));
    view->setReadOnly(true);
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(textFont(view->font(), TextStyle::callout, true));
    // The full text is kept for the copy action, as the view receives what shownBody returns and
    // that need not be the whole body.
    const QString whole = qtText(body);
    view->setPlainText(shownBody(whole));
    const QFontMetrics metrics(view->font());
    // Wrapping is off, so one block is one visible line and the block count gives the height. The
    // count stops at 1000, far beyond what the 400 limit can show at a readable font size.
    const int lines = int(std::min<qsizetype>(view->document()->blockCount(), 1000));
    // The scroll bar's height is always included, so a long line does not cover the last row when
    // the bar appears. With a line spacing of 16, a margin of 4 and a bar of 14, three lines need
    // 48 + 8 + 14 = 70; thirty lines would need 502 and are held to 400.
    const int wanted = lines * metrics.lineSpacing() + 2 * int(view->document()->documentMargin())
        + view->horizontalScrollBar()->sizeHint().height();
    view->setFixedHeight(std::min(wanted, 400));
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* copy = new QAction(QStringLiteral("Copy Body"), view);
    QObject::connect(copy, &QAction::triggered, view, [whole] { copyPlainText(whole); });
    view->addAction(copy);
    return view;
}

QWidget* dialogueLine(const std::string& line)
{
    auto* text = new SelectableText(qtText(line));
    text->setFont(textFont(text->font(), TextStyle::callout, true));
    // Lines starting with "C:" stand out in the primary colour; the rest of the dialogue is
    // secondary.
    if (line.starts_with("C:"))
        text->setTextColor(primaryColor);
    else
        text->setTextColor(secondaryColor);
    return text;
}

// Must be called after all other rows of the card have been added, because the Engine row is
// marked as the last one. connectionSection calls it for a card of its own or at the end of the
// Connection card.
void addFurtherRows(Card& card, const protocol::TLSSessionReport& report)
{
    card.addRow(new ValueRow(QStringLiteral("ALPN"), alpnText(report)), false);
    // Stapling is a variant: the stapled case carries details and gets a verdict with a tone, and
    // any other case is shown as a plain fact without judging it.
    if (const auto* stapled = std::get_if<coding::Case<"stapled", protocol::OCSPStapleInfo>>(&report.ocspStapling)) {
        card.addRow(new VerdictRow(stapledSummary(stapled->value), stapleTone(stapled->value.status),
                        QStringLiteral("OCSP Stapling")),
            false);
    } else {
        card.addRow(new ValueRow(QStringLiteral("OCSP Stapling"), QStringLiteral("No response stapled")), false);
    }
    card.addRow(new ValueRow(QStringLiteral("Timing"), timingText(report)), false);
    card.addRow(new ValueRow(QStringLiteral("Engine"), qtText(report.engine.shortText())), true);
}

// Copy PEM, Save Certificate…, Open in Inspect and, for a certificate the server sent, Check Revocation.
void addCertificateActions(QWidget& row, const certificates::CertificateInfo& certificate, ServerState& state,
    WindowModel& model, bool sentByServer)
{
    // Makes Qt build the context menu from the actions added to the row, so no menu has to be
    // created or kept here.
    row.setContextMenuPolicy(Qt::ActionsContextMenu);
    const QString pem = qtText(certificate.pem);
    auto* copy = new QAction(QStringLiteral("Copy PEM"), &row);
    QObject::connect(copy, &QAction::triggered, &row, [pem] { copyPlainText(pem); });
    auto* save = new QAction(QStringLiteral("Save Certificate\u2026"), &row);
    QPointer<ServerState> target = &state;
    QPointer<WindowModel> window = &model;
    // The certificate is captured by value, because the reference passed in belongs to a report or
    // root that can be replaced while the row still exists.
    QObject::connect(save, &QAction::triggered, &row, [target, window, certificate, sentByServer] {
        if (!target || !window)
            return;
        if (sentByServer) {
            // The window saves the selected certificate.
            target->setSelectedFingerprint(certificate.fingerprintSHA256);
            window->save();
        } else {
            window->saveCertificate(certificate);
        }
    });
    auto* inspect = new QAction(QStringLiteral("Open in Inspect"), &row);
    // Needs the window alone, so it works even if the state is gone.
    QObject::connect(inspect, &QAction::triggered, &row, [window, certificate] {
        if (window)
            openInInspect(*window, certificate);
    });
    row.addActions({ copy, save, inspect });
    if (sentByServer) {
        auto* revocation = new QAction(QStringLiteral("Check Revocation"), &row);
        QObject::connect(revocation, &QAction::triggered, &row, [target, window, certificate] {
            // The report is looked up when the action runs, not when the row is built, since it
            // may have been cleared in between. The chain passed on is therefore the current one.
            if (target && window && target->sessionReport())
                checkRevocation(*window, certificate, target->sessionReport()->peerChain);
        });
        row.addAction(revocation);
    }
    dragsText(row, pem);
}

// The row of a chain certificate or of the system root: selects on click, padded like the card.
QWidget* selectableRow(ObjectRow* row, ServerState& state, const Bytes& fingerprint)
{
    // The handler sets the selection in the state and leaves the row itself unchanged; the
    // highlight is decided when chainCard builds the rows.
    QPointer<ServerState> target = &state;
    QObject::connect(row, &ObjectRow::clicked, row, [target, fingerprint] {
        if (target)
            target->setSelectedFingerprint(fingerprint);
    });
    return row;
}

// Names the last certificate that was sent and the issuer that is absent, and offers to fetch it.
// The session report is read without a test, so the caller must have one; chainCard does.
QWidget* missingIssuerRow(const certificates::CertificateInfo& top, const ServerState& state, WindowModel& model,
    QWidget* parent)
{
    auto* row = new QWidget(parent);
    row->setObjectName(QStringLiteral("missingIssuerRow"));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(defaultCardInset, 0, defaultCardInset, 0);
    layout->setSpacing(8);
    // The items align themselves: an alignment on the layout would hold it to its one-line size
    // hint and cut the sentence once it wraps.
    auto* symbol = new SymbolView("exclamationmark.triangle.fill",
        [](const QPalette& palette) { return systemColor(SystemColor::orange, palette); }, 16, row);
    layout->addWidget(symbol, 0, Qt::AlignTop);
    // The system trust store never fetches a missing issuer by itself, so nothing is said of it.
    auto* text = new SelectableText(QStringLiteral("The chain stops at \u201C") + qtText(top.displayName())
            + QStringLiteral("\u201D; its issuer \u201C") + issuerName(top) + QStringLiteral("\u201D was not sent."),
        row);
    text->setFont(textFont(row->font(), TextStyle::callout));
    layout->addWidget(text, 1);
    auto* fetch = new QPushButton(QStringLiteral("Fetch the issuer\u2026"), row);
    fetch->setObjectName(QStringLiteral("fetchIssuerButton"));
    fetch->setFont(textFont(row->font(), TextStyle::callout));
    QPointer<WindowModel> window = &model;
    // Copied for the click handler, so the request goes out with the chain this row was built for,
    // even if another connection has finished since.
    const std::vector<certificates::CertificateInfo> chain = state.sessionReport()->peerChain;
    QObject::connect(fetch, &QPushButton::clicked, row, [window, top, chain] {
        if (window)
            window->requestIssuerFetch(top, IssuerFetchPrompt::Destination::server, chain);
    });
    layout->addWidget(fetch, 0, Qt::AlignTop);
    return row;
}

} // namespace

// Two fixed shades of purple, the lighter one for dark palettes. chainCard uses it to set the root
// row apart from the certificates that the server sent.
QColor systemRootTint(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(191, 90, 242) : QColor(175, 82, 222);
}

// Puts what the server asked for on the left and what came of it on the right. Whether a path is
// in effect and whether a session report exists are passed to the text helpers, as both affect
// what can be said.
QWidget* clientAuthPair(const protocol::ClientAuthReport& auth, const ServerState& state, QWidget* parent)
{
    auto* left = resultCard(QStringLiteral("Client Authentication"), "clientAuthCard", nullptr);
    left->addRow(verdictWidget(requestedLine(auth, state.effectivePath().has_value())), false);
    left->addRow(issuersRow(auth), true);
    auto* right = resultCard(QStringLiteral(" "), "clientAuthOutcomeCard", nullptr);
    const auto outcome = outcomeLine(auth, state.sessionReport().has_value());
    // There may be no outcome to report; the identity row then ends the card, otherwise the
    // outcome does.
    right->addRow(verdictWidget(identityLine(auth)), !outcome);
    if (outcome)
        right->addRow(verdictWidget(*outcome), true);
    auto* pair = new TwoColumns(left, right, parent);
    pair->setObjectName(QStringLiteral("clientAuthPair"));
    return pair;
}

// Shows request, status, problem and headers in two columns, with the body below at full width.
// The status and problem rows are independent, so an exchange can show one, both or neither.
QWidget* httpSection(const protocol::HTTPExchange& exchange, QWidget* parent)
{
    auto* section = new QWidget(parent);
    section->setObjectName(QStringLiteral("httpSection"));
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(20);

    // The first leftHeaders headers go under the status and the others into the right card. With
    // 10 headers and a count of 4, the left card takes indices 0 to 3 and the right one 4 to 9.
    // The count must not exceed the number of headers, because the loop below indexes without a
    // check.
    const std::size_t leftHeaders = leftHeaderCount(exchange);
    auto* left = resultCard(QStringLiteral("HTTP Response"), "httpResponseCard", nullptr);
    // Collected first and added afterwards: which row is last depends on the optional rows and on
    // the header count, and addRow has to be told at once.
    std::vector<QWidget*> leftRows { new ValueRow(QStringLiteral("Request"), qtText(exchange.requestLine), true) };
    if (exchange.statusLine) {
        leftRows.push_back(
            new VerdictRow(qtText(*exchange.statusLine), httpStatusTone(exchange.status), QStringLiteral("Status")));
    }
    if (exchange.problem)
        leftRows.push_back(new VerdictRow(qtText(*exchange.problem), Tone::bad, QStringLiteral("Problem")));
    const auto headerRow = [](const protocol::HTTPExchange::Header& header) {
        return new ValueRow(qtText(header.name), qtText(header.value));
    };
    for (std::size_t i = 0; i < leftHeaders; ++i)
        leftRows.push_back(headerRow(exchange.headers[i]));
    for (std::size_t i = 0; i < leftRows.size(); ++i)
        left->addRow(leftRows[i], i + 1 == leftRows.size());

    QWidget* right = nullptr;
    if (leftHeaders < exchange.headers.size()) {
        auto* more = resultCard(QStringLiteral(" "), "httpHeadersCard", nullptr);
        for (std::size_t i = leftHeaders; i < exchange.headers.size(); ++i)
            more->addRow(headerRow(exchange.headers[i]), i + 1 == exchange.headers.size());
        right = more;
    } else {
        // Without this filler there would be nothing for the right column, which TwoColumns is
        // given in either case.
        right = emptyHalf();
    }
    column->addWidget(new TwoColumns(left, right, section));

    // The byte count decides whether there is a body card, and the optional text decides what it
    // holds. A body that has bytes but no text is named as binary instead of being left out.
    if (exchange.bodyBytes >= 1) {
        auto* body = resultCard(bodyTitle(exchange), "responseBodyCard", section);
        if (exchange.body) {
            body->addRow(bodyView(*exchange.body), true);
        } else {
            auto* binary = new SelectableText(QStringLiteral("Not text (binary content)."));
            binary->setTextColor(secondaryColor);
            body->addRow(binary, true);
        }
        column->addWidget(body);
    }
    return section;
}

// Chooses between two layouts. Without a STARTTLS dialogue the facts are split over both columns;
// with one, all facts move into the left card and the dialogue takes the right.
QWidget* connectionSection(const protocol::TLSSessionReport& report, QWidget* parent)
{
    const std::vector<KeyValue> rows = connectionRows(report);
    QWidget* left = nullptr;
    QWidget* right = nullptr;
    if (report.preTLSTranscript.empty()) {
        auto* connection = new KeyValueCard(QStringLiteral("Connection"), rows, QStringLiteral("None"));
        connection->setObjectName(QStringLiteral("connectionCard"));
        auto* further = resultCard(QStringLiteral(" "), "connectionMoreCard", nullptr);
        addFurtherRows(*further, report);
        left = connection;
        right = further;
    } else {
        auto* connection = resultCard(QStringLiteral("Connection"), "connectionCard", nullptr);
        // None of these rows is marked as last, because addFurtherRows continues the same card and
        // ends it.
        for (const KeyValue& row : rows)
            connection->addRow(new ValueRow(row.label, row.value), false);
        addFurtherRows(*connection, report);
        auto* dialogue = resultCard(QStringLiteral("STARTTLS Dialogue"), "starttlsDialogueCard", nullptr);
        auto* lines = new QWidget();
        auto* column = new QVBoxLayout(lines);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(3);
        for (const std::string& line : report.preTLSTranscript)
            column->addWidget(dialogueLine(line));
        dialogue->addRow(lines, true);
        left = connection;
        right = dialogue;
    }
    auto* pair = new TwoColumns(left, right, parent);
    pair->setObjectName(QStringLiteral("connectionSection"));
    return pair;
}

// Collects the state's separate trust results into one TrustInputs and lets trustLines decide
// which verdicts to show. The session report is dereferenced at once, so it must exist.
Card* trustCard(const ServerState& state, QWidget* parent)
{
    const auto& report = *state.sessionReport();
    const auto& anchor = state.anchorInfo();
    // An anchor that is loaded while the state is of the standard kind does not count: the title
    // stays "Trust" and the lines are worded without it.
    const bool anchored = state.kind() != ServerState::Kind::standard && anchor.has_value();
    const QString title = anchored
        ? QStringLiteral("Trust (against \u201C") + qtText(anchor->displayName()) + QStringLiteral("\u201D)")
        : QStringLiteral("Trust");
    TrustInputs inputs;
    inputs.anchored = anchored;
    inputs.systemTrust = state.systemTrust();
    inputs.revocation = state.revocationSummary();
    inputs.dane = state.daneSummary();
    inputs.caa = state.caaText();
    auto* trust = resultCard(title, "trustCard", parent);
    const auto lines = trustLines(report, inputs);
    for (std::size_t i = 0; i < lines.size(); ++i)
        trust->addRow(verdictWidget(lines[i]), i + 1 == lines.size());
    return trust;
}

// Lists the chain from top to bottom: a note about a missing issuer if there is one, the
// certificates as sent, and the root from the trust store if wanted and known. The card has an
// inset of 0, so its rows supply their own side padding.
Card* chainCard(ServerState& state, WindowModel& model, bool showSystemRoot, Date now, QWidget* parent)
{
    const auto& report = *state.sessionReport();
    const auto& chain = report.peerChain;
    auto* list = resultCard(QStringLiteral("Certificate Chain (%1)").arg(chain.size()), "chainCard", parent, 0);
    const auto selected = state.selectedCertificate();
    // Compared by SHA-256 fingerprint rather than by position, so the same test serves the root,
    // which is not part of the chain.
    const auto isSelected = [&](const certificates::CertificateInfo& c) {
        return selected && selected->fingerprintSHA256 == c.fingerprintSHA256;
    };
    if (const auto top = state.missingIssuerTop())
        list->addRow(missingIssuerRow(*top, state, model, list), false);

    const auto& root = state.systemRoot();
    const bool rootShown = showSystemRoot && root.has_value();
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const auto& certificate = chain[i];
        // Stays empty when no relation is recorded for this fingerprint; the subtitle helper
        // receives the optional as it is.
        std::optional<RootRelation> relation;
        if (const auto found = state.rootRelations().find(certificate.fingerprintSHA256);
            found != state.rootRelations().end())
            relation = found->second;
        const bool revoked = state.revocationNote(certificate).has_value();
        // Index 0 is the server's own certificate and gets the lock; those after it get the
        // building of an issuing authority. Numbering starts at 1, so index 0 reads "1. ". A
        // certificate with a revocation note gets the red icon.
        auto* row = new ObjectRow(i == 0 ? "lock.shield" : "building.columns",
            QStringLiteral("%1. ").arg(i + 1) + qtText(certificate.displayName()),
            chainRowSubtitle(certificate, now, relation, revoked), isSelected(certificate),
            revoked ? PaletteColor(revokedTint) : PaletteColor(accentColor));
        row->setObjectName(QStringLiteral("chainRow"));
        addCertificateActions(*row, certificate, state, model, true);
        // The final certificate ends the card unless the root follows. In a chain of three, index
        // 2 is last when no root is shown; with a root, none of the three is.
        list->addRow(selectableRow(row, state, certificate.fingerprintSHA256), i + 1 == chain.size() && !rootShown);
    }
    if (rootShown) {
        const bool rootSelected = isSelected(*root);
        // Numbered on from the chain, so after three sent certificates the root reads "4. ". The
        // subtitle says where it comes from, to keep it from being taken for something the server
        // sent.
        auto* row = new ObjectRow("checkmark.shield",
            QStringLiteral("%1. ").arg(chain.size() + 1) + qtText(root->displayName()),
            QStringLiteral("From ") + state.anchorDescription() + QStringLiteral(", not sent by the server"),
            rootSelected, systemRootTint);
        row->setObjectName(QStringLiteral("systemRootRow"));
        // Dimmed to 70 percent because it was not part of the handshake, but shown in full while
        // selected so that the highlight stays clear. The row takes ownership of the effect.
        if (!rootSelected) {
            auto* dim = new QGraphicsOpacityEffect(row);
            dim->setOpacity(0.7);
            row->setGraphicsEffect(dim);
        }
        // Passing false leaves out Check Revocation and makes saving use this certificate directly
        // instead of going through the selection.
        addCertificateActions(*row, *root, state, model, false);
        list->addRow(selectableRow(row, state, root->fingerprintSHA256), true);
    }
    return list;
}

// Shows one of four situations, tested in this order: a report, a failure, a run still going on,
// or nothing yet. A report or failure that is present takes precedence over the running state.
Card* withoutSNICard(const ServerState& state, QWidget* parent)
{
    auto* result = resultCard(QStringLiteral("Without SNI"), "withoutSNICard", parent);
    if (const auto& other = state.noSNIReport()) {
        result->addRow(new ValueRow(QStringLiteral("Certificate"), withoutSNICertificateText(*other)), false);
        // A comparison without a result is treated as a difference, so the good tone appears only
        // when the two certificates are known to match.
        const bool same = state.noSNIMatches().value_or(false);
        result->addRow(verdictWidget({ QString(),
                           same ? QStringLiteral("The same certificate as with SNI.")
                                : QStringLiteral("A different certificate from the one served with SNI: clients "
                                                 "without SNI get this one."),
                           same ? Tone::good : Tone::warning },
                           false),
            false);
        result->addRow(new ValueRow(QStringLiteral("Protocol"),
                           qtText(other->protocolVersion) + QStringLiteral(" \u00B7 ") + qtText(other->cipherSuite)),
            true);
    } else if (const auto& failure = state.noSNIFailure()) {
        // A failure here is a warning and not an error, since it concerns the second connection
        // and says nothing against the one made with SNI.
        result->addRow(verdictWidget({ QString(),
                           QStringLiteral("Without SNI the connection failed: ") + qtText(failure->message),
                           Tone::warning },
                           false),
            true);
    } else if (state.isRunning()) {
        result->addRow(verdictWidget({ QString(), QStringLiteral("Connecting without SNI\u2026"), Tone::neutral }, false),
            true);
    } else {
        auto* hint = new SelectableText(QStringLiteral("Connect to compare."));
        hint->setTextColor(secondaryColor);
        result->addRow(hint, true);
    }
    return result;
}

} // namespace vantrel::app::serverview
