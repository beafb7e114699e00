#pragma once

// What dig and kdig print, read back for the DNS tools' command tests: the response code and the
// answer records, so a test can compare them with what the tool got. Lines run in a terminal, as a
// user pastes them (dig and kdig check names against IDNA only when they write to one).

#include "app/core/ShellTesting.h"
#include "dns/DNSMessage.h"

#include <QRegularExpression>

#include <algorithm>
#include <string>
#include <vector>

namespace vantrel::app::testing {

struct DigOutcome
{
    std::string rcode; // empty when the program printed no answer header
    std::vector<std::string> answers; // "TYPE data", sorted

    friend bool operator==(const DigOutcome&, const DigOutcome&) = default;
};

inline std::ostream& operator<<(std::ostream& out, const DigOutcome& outcome)
{
    out << (outcome.rcode.empty() ? "(no answer)" : outcome.rcode);
    for (const auto& answer : outcome.answers)
        out << " | " << answer;
    return out;
}

// dig writes "status: NOERROR," and kdig "status: NOERROR;"; both list the answers under
// ";; ANSWER SECTION:" as owner, TTL, class, type and data.
inline DigOutcome digOutcome(const QByteArray& printed)
{
    static const QRegularExpression status(QStringLiteral("status: ([A-Z]+)"));
    DigOutcome outcome;
    const QString text = QString::fromUtf8(printed).remove(QLatin1Char('\r'));
    if (const auto match = status.match(text); match.hasMatch())
        outcome.rcode = match.captured(1).toStdString();
    bool inAnswers = false;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QStringLiteral(";; ANSWER SECTION:"))) {
            inAnswers = true;
            continue;
        }
        if (!inAnswers)
            continue;
        if (line.trimmed().isEmpty() || line.startsWith(QLatin1Char(';'))) {
            inAnswers = false;
            continue;
        }
        const QStringList fields = line.simplified().split(QLatin1Char(' '));
        if (fields.size() >= 5)
            outcome.answers.push_back(fields.mid(3).join(QLatin1Char(' ')).toStdString());
    }
    std::sort(outcome.answers.begin(), outcome.answers.end());
    return outcome;
}

// The tool's side of the same comparison.
inline DigOutcome digOutcome(const dns::DNSMessage& message)
{
    DigOutcome outcome { message.rcode().name(), {} };
    for (const auto& record : message.answers)
        outcome.answers.push_back(record.type.name() + " " + record.rdata.presentation());
    std::sort(outcome.answers.begin(), outcome.answers.end());
    return outcome;
}

// Runs one command line with bash in a pseudo-terminal (script(1)), standard error folded in.
inline BashRun runInTerminal(const QString& line, const QString& folder = {})
{
    return runBash(QStringLiteral("SHELL=/bin/bash script -qec ") + TerminalCommand::quoteAlways(line)
            + QStringLiteral(" /dev/null"),
        folder);
}

} // namespace vantrel::app::testing
