/*
 * Builds the widgets that show a zone check's findings. A card is made from a title, the findings
 * and the area's state: an unfinished or empty area gets a single neutral row, otherwise each
 * finding becomes a FindingRow. A row lays out its verdict first and adds the button, advice and
 * link only when the finding carries them. Clicks on the button go out through the CheckSMTP
 * callback, while links open through the desktop.
 */
#include "tools/zone/ui/ZoneSections.h"

#include "core/QtText.h"
#include "views/ViewSupport.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace vantrel::app {

// The finding is moved into the member first, so the body must read m_finding; the parameter is
// already moved from.
FindingRow::FindingRow(zonechecks::ZoneFinding finding, CheckSMTP checkSMTP, QWidget* parent)
    : QWidget(parent)
    , m_finding(std::move(finding))
{
    setObjectName(QStringLiteral("findingRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);

    auto* first = new QHBoxLayout;
    first->setContentsMargins(0, 0, 0, 0);
    first->setSpacing(10);
    m_verdict = new VerdictRow(
        qtText(m_finding.text), m_finding.tone, qtText(m_finding.label), this);
    first->addWidget(m_verdict, 1, Qt::AlignTop);
    if (m_finding.smtpHost) {
        const QString host = qtText(*m_finding.smtpHost);
        m_server = new QPushButton(QStringLiteral("Check with Server"), this);
        m_server->setObjectName(QStringLiteral("checkWithServerButton"));
        m_server->setFont(textFont(font(), TextStyle::callout));
        m_server->setToolTip(
            QStringLiteral("Connect to ") + host + QStringLiteral(" on port 25 with SMTP STARTTLS in the Server tool"));
        // In a dialog, a push button is auto-default and could be pressed by the Enter key; this
        // one should start a connection only when chosen itself.
        m_server->setAutoDefault(false);
        // The lambda owns the callback and the host, so neither depends on the constructor's
        // arguments. With an empty callback the click does nothing.
        connect(m_server, &QPushButton::clicked, this, [checkSMTP = std::move(checkSMTP), host] {
            if (checkSMTP)
                checkSMTP(host);
        });
        first->addWidget(m_server, 0, Qt::AlignTop);
    }
    column->addLayout(first);

    // Returning here leaves the detail line, text and link pointers null, which is what the
    // accessors report.
    if (!m_finding.detail && !m_finding.reference)
        return;
    m_detailLine = new QWidget(this);
    m_detailLine->setObjectName(QStringLiteral("findingDetailLine"));
    auto* second = new QHBoxLayout(m_detailLine);
    second->setContentsMargins(ZoneSections::detailIndent, 0, 0, 0);
    second->setSpacing(8);
    if (m_finding.detail) {
        m_detail = new SelectableText(qtText(*m_finding.detail), m_detailLine);
        m_detail->setObjectName(QStringLiteral("findingDetail"));
        m_detail->setFont(textFont(font(), TextStyle::callout));
        m_detail->setTextColor(secondaryColor);
        m_detail->setSizePolicy(heightForWidthPolicy(QSizePolicy::Expanding));
        second->addWidget(m_detail, 1, Qt::AlignTop);
    }
    if (m_finding.reference) {
        const QString address = qtText(*m_finding.reference);
        m_reference = new QLabel(m_detailLine);
        m_reference->setObjectName(QStringLiteral("learnMoreLink"));
        m_reference->setTextFormat(Qt::RichText);
        // The label parses this as rich text, so quotes and ampersands in the address must be
        // escaped to stay inside the attribute. The click handler below uses the unescaped
        // address.
        m_reference->setText(QStringLiteral("<a href=\"") + address.toHtmlEscaped()
            + QStringLiteral("\">Learn more\u2026</a>"));
        m_reference->setFont(textFont(font(), TextStyle::callout));
        m_reference->setToolTip(address);
        m_reference->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        m_reference->setContextMenuPolicy(Qt::NoContextMenu);
        connect(m_reference, &QLabel::linkActivated, this,
            [address] { QDesktopServices::openUrl(QUrl(address)); });
        second->addWidget(m_reference, 0, Qt::AlignTop);
    }
    // The advice text has stretch 1 and takes the spare width. Without it, this stretch does,
    // which keeps the link at the indent.
    if (!m_detail)
        second->addStretch(1);
    column->addWidget(m_detailLine);
}

namespace ZoneSections {

Card* summaryCard(const QString& statusLine, Tone tone)
{
    auto* card = new Card(QStringLiteral("Summary"), defaultCardInset);
    card->setObjectName(QStringLiteral("summaryCard"));
    card->addRow(new VerdictRow(statusLine, tone), true);
    return card;
}

Card* areaCard(const QString& title, const std::vector<zonechecks::ZoneFinding>& findings, bool done,
    const CheckSMTP& checkSMTP, bool cancelled)
{
    auto* card = new Card(title, defaultCardInset);
    card->setObjectName(QStringLiteral("areaCard"));
    // Tested before the cancelled flag matters: an area that finished before the check was
    // cancelled keeps its findings on show.
    if (!done) {
        card->addRow(new VerdictRow(cancelled ? QStringLiteral("Cancelled") : QStringLiteral("Checking\u2026"),
                         Tone::neutral),
            true);
        return card;
    }
    if (findings.empty()) {
        card->addRow(new VerdictRow(QStringLiteral("Nothing to report"), Tone::neutral), true);
        return card;
    }
    // The flag is true for the last row only: with three findings, index 2 gives 2 + 1 == 3. The
    // single-row cards above pass true for the same reason.
    for (std::size_t index = 0; index < findings.size(); ++index)
        card->addRow(new FindingRow(findings[index], checkSMTP), index + 1 == findings.size());
    return card;
}

} // namespace ZoneSections

} // namespace vantrel::app
