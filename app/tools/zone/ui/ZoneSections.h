#pragma once

#include "views/Cards.h"
#include "views/ValueRow.h"
#include "zone-checks/ZoneFinding.h"

#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

class QLabel;
class QPushButton;

namespace vantrel::app {

class SelectableText;

// Hands a mail host over to the Server tool.
using CheckSMTP = std::function<void(const QString& host)>;

// One finding: its label, tone and text on the first line, with "Check with Server" when it names
// a mail host; under it, indented to the text, the advice and a "Learn more…" link to the standard,
// when the finding has either.
class FindingRow final : public QWidget
{
    Q_OBJECT

public:
    FindingRow(zonechecks::ZoneFinding finding, CheckSMTP checkSMTP, QWidget* parent = nullptr);

    const zonechecks::ZoneFinding& finding() const { return m_finding; }
    VerdictRow* verdictRow() const { return m_verdict; }
    // Null when the finding names no mail host.
    QPushButton* serverButton() const { return m_server; }
    // Null when the finding has neither advice nor a reference.
    QWidget* detailLine() const { return m_detailLine; }
    SelectableText* detailText() const { return m_detail; }
    QLabel* referenceLink() const { return m_reference; }

private:
    zonechecks::ZoneFinding m_finding;
    VerdictRow* m_verdict = nullptr;
    QPushButton* m_server = nullptr;
    QWidget* m_detailLine = nullptr;
    SelectableText* m_detail = nullptr;
    QLabel* m_reference = nullptr;
};

namespace ZoneSections {

// How far the advice line stands in from the row's leading edge: under the finding's text.
inline constexpr int detailIndent = 134;

// "Summary": the status line in its tone.
Card* summaryCard(const QString& statusLine, Tone tone);

// One area: "Checking…" until it is done ("Cancelled" when the check was cancelled first), then its
// findings in order, or "Nothing to report".
Card* areaCard(const QString& title, const std::vector<zonechecks::ZoneFinding>& findings, bool done,
    const CheckSMTP& checkSMTP, bool cancelled = false);

} // namespace ZoneSections

} // namespace vantrel::app
