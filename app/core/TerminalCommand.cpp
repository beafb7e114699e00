#include "core/TerminalCommand.h"

#include "core/ToolInputs.h"

#include <algorithm>

namespace vantrel::app {

namespace {

bool isBareCharacter(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return true;
    default:
        return c < 0x80 && QStringView(u"-_./:@,+=").contains(QChar(c));
    }
}

// Characters that would break a line, or hide or reorder text, where the command is shown.
bool needsEscape(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

QString ansiCQuoted(QStringView value)
{
    QString out = QStringLiteral("$'");
    for (const char32_t c : value.toUcs4()) {
        if (c == U'\\' || c == U'\'') {
            out += QLatin1Char('\\');
            out += QChar(c);
        } else if (c == U'\n') {
            out += QStringLiteral("\\n");
        } else if (c == U'\t') {
            out += QStringLiteral("\\t");
        } else if (c == U'\r') {
            out += QStringLiteral("\\r");
        } else if (needsEscape(c)) {
            // Byte by byte, so the shell's locale plays no part.
            for (const char byte : QString::fromUcs4(&c, 1).toUtf8())
                out += QStringLiteral("\\x%1").arg(int(static_cast<unsigned char>(byte)), 2, 16, QLatin1Char('0'));
        } else {
            out += QString::fromUcs4(&c, 1);
        }
    }
    out += QLatin1Char('\'');
    return out;
}

QString withDotSlash(QStringView value)
{
    return value.startsWith(QLatin1Char('-')) ? QStringLiteral("./") + value.toString() : value.toString();
}

} // namespace

TerminalCommand TerminalCommand::note(const QString& comment)
{
    TerminalCommand text;
    text.comment(comment);
    return text;
}

TerminalCommand TerminalCommand::parse(const QString& text)
{
    auto trimmedBlanks = [](QStringView line) {
        auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
        while (!line.isEmpty() && blank(line.front()))
            line = line.mid(1);
        while (!line.isEmpty() && blank(line.back()))
            line.chop(1);
        return line.toString();
    };
    TerminalCommand result;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1Char('#')))
            result.comment(trimmedBlanks(QStringView(line).mid(1)));
        else if (!trimmedBlanks(line).isEmpty())
            result.command(line);
    }
    return result;
}

TerminalCommand& TerminalCommand::comment(const QString& line)
{
    if (m_blocks.isEmpty() || !m_blocks.back().commands.isEmpty())
        m_blocks.append(ShellBlock());
    m_blocks.back().comments.append(line);
    return *this;
}

TerminalCommand& TerminalCommand::command(const QString& line)
{
    if (m_blocks.isEmpty())
        m_blocks.append(ShellBlock());
    m_blocks.back().commands.append(line);
    return *this;
}

TerminalCommand& TerminalCommand::append(const TerminalCommand& other)
{
    for (const ShellBlock& block : other.m_blocks) {
        for (const QString& line : block.comments)
            comment(line);
        for (const QString& line : block.commands)
            command(line);
    }
    return *this;
}

bool TerminalCommand::hasCommand() const
{
    return std::any_of(m_blocks.begin(), m_blocks.end(), [](const ShellBlock& b) { return !b.commands.isEmpty(); });
}

QString TerminalCommand::text() const
{
    QStringList lines;
    for (const ShellBlock& block : m_blocks) {
        for (const QString& line : block.comments)
            lines.append(line.isEmpty() ? QStringLiteral("#") : QStringLiteral("# ") + line);
        lines.append(block.commands);
    }
    return lines.join(QLatin1Char('\n'));
}

QString TerminalCommand::quote(QStringView value)
{
    const QString word = withDotSlash(value);
    if (word.isEmpty())
        return QStringLiteral("''");
    const QList<uint> scalars = word.toUcs4();
    const bool bare = std::all_of(scalars.begin(), scalars.end(), [](uint c) { return isBareCharacter(c); });
    return bare ? word : quoteAlways(value);
}

QString TerminalCommand::quoteAlways(QStringView value)
{
    const QString word = withDotSlash(value);
    const QList<uint> scalars = word.toUcs4();
    if (std::any_of(scalars.begin(), scalars.end(), [](uint c) { return needsEscape(c); }))
        return ansiCQuoted(word);
    QString out = word;
    out.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString TerminalCommand::fileName(const std::optional<QString>& name, const QString& placeholder)
{
    if (!name || name->isEmpty() || *name == pastedTextName)
        return placeholder;
    return quote(*name);
}

} // namespace vantrel::app
