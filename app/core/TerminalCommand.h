#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace vantrel::app {

// One block of a tool's shell commands: the comment lines (without "# ") and the command lines
// under them. Either list may be empty.
struct ShellBlock
{
    QStringList comments;
    QStringList commands;
    friend bool operator==(const ShellBlock&, const ShellBlock&) = default;
};

// The shell commands that reproduce a tool's check, as the tool's generator builds them: blocks
// of comments with their command lines. The popover shows the blocks; the menu copies text().
// Nothing here is ever run. Each tool's generator sits beside its state
// (tools/<tool>/<Tool>Commands.cpp) and the state's terminalCommand() calls it. Values from the
// inputs go through quote() or fileName(); placeholders ("<issuer.pem>") and numbers are written
// as they are; secrets never enter a command (the programs ask for passphrases).
class TerminalCommand
{
public:
    TerminalCommand() = default;

    // A text of one comment line: what a tool shows while it lacks its input.
    static TerminalCommand note(const QString& comment);
    // Reads a text of "#" comment lines and command lines back into blocks: a comment line after
    // command lines starts a new block, blank lines are dropped.
    static TerminalCommand parse(const QString& text);

    // Adds a comment line; after command lines it starts a new block.
    TerminalCommand& comment(const QString& line);
    // Adds a command line to the current block.
    TerminalCommand& command(const QString& line);
    // Adds every block of another text after these.
    TerminalCommand& append(const TerminalCommand& other);

    const QList<ShellBlock>& blocks() const { return m_blocks; }
    bool isEmpty() const { return m_blocks.isEmpty(); }
    bool hasCommand() const;
    // Lines joined with line feeds, "# " before each comment, no blank line, no final line feed.
    QString text() const;

    // A value in its shell form: bare when it holds only letters, marks, digits and -_./:@,+=;
    // otherwise single-quoted, or ANSI-C quoted ($'…') when it holds a control character, so a
    // copied line never breaks into two commands. A leading "-" gets "./" in front.
    static QString quote(QStringView value);
    // quote() without the bare form: always one quoted word.
    static QString quoteAlways(QStringView value);
    // An input's name as a quoted file name, or the placeholder when there is no usable name
    // (none, empty, or the name pasted text goes by).
    static QString fileName(const std::optional<QString>& name, const QString& placeholder);

    friend bool operator==(const TerminalCommand&, const TerminalCommand&) = default;

private:
    QList<ShellBlock> m_blocks;
};

} // namespace vantrel::app
