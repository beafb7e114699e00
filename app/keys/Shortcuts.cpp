/*
 * Maps command names to key sequences. Fixed commands come from one table, while names starting
 * with "tool." are worked out from the tool's own key. A name that matches neither yields an empty
 * sequence, not an error, so callers test for that.
 */
#include "keys/Shortcuts.h"

#include <QKeyCombination>
#include <array>

namespace vantrel::app {

namespace {

// Every keyed command once. Ctrl+Alt+T belongs to the desktop (it opens a terminal), so Show
// Terminal Command takes Ctrl+Shift+T.
struct NamedShortcut
{
    std::string_view command;
    QKeyCombination key;
};

// The size must match the rows, since spare entries would show up as blank names in
// commandsWithShortcuts(). Four commands share Ctrl+Return: connect, lookUp, checkPropagation and
// checkZone.
const std::array<NamedShortcut, 25> namedShortcuts = { {
    { "newWindow", Qt::CTRL | Qt::Key_N },
    { "open", Qt::CTRL | Qt::Key_O },
    { "save", Qt::CTRL | Qt::Key_S },
    { "exportReport", Qt::CTRL | Qt::SHIFT | Qt::Key_E },
    { "close", Qt::CTRL | Qt::Key_W },
    { "quit", Qt::CTRL | Qt::Key_Q },
    { "undo", Qt::CTRL | Qt::Key_Z },
    { "redo", Qt::CTRL | Qt::SHIFT | Qt::Key_Z },
    { "cut", Qt::CTRL | Qt::Key_X },
    { "copy", Qt::CTRL | Qt::Key_C },
    { "paste", Qt::CTRL | Qt::Key_V },
    { "selectAll", Qt::CTRL | Qt::Key_A },
    { "copyReport", Qt::CTRL | Qt::ALT | Qt::Key_C },
    { "copyTerminalCommand", Qt::CTRL | Qt::SHIFT | Qt::ALT | Qt::Key_C },
    { "settings", Qt::CTRL | Qt::Key_Comma },
    { "showRawOutput", Qt::CTRL | Qt::Key_R },
    { "showTerminalCommand", Qt::CTRL | Qt::SHIFT | Qt::Key_T },
    { "help", Qt::CTRL | Qt::Key_Question },
    // F1 is where Linux programs keep their help.
    { "helpAlternative", QKeyCombination(Qt::Key_F1) },
    { "connect", Qt::CTRL | Qt::Key_Return },
    { "cancel", Qt::CTRL | Qt::Key_Period },
    { "addFavourite", Qt::CTRL | Qt::Key_D },
    { "lookUp", Qt::CTRL | Qt::Key_Return },
    { "checkPropagation", Qt::CTRL | Qt::Key_Return },
    { "checkZone", Qt::CTRL | Qt::Key_Return },
} };

} // namespace

QKeySequence commandShortcut(std::string_view command)
{
    for (const NamedShortcut& named : namedShortcuts) {
        if (named.command == command)
            return QKeySequence(named.key);
    }
    constexpr std::string_view toolPrefix = "tool.";
    if (command.starts_with(toolPrefix)) {
        if (const auto tool = toolKindFromId(command.substr(toolPrefix.size())))
            return toolShortcut(*tool).value_or(QKeySequence());
    }
    return {};
}

// Lists the table alone, without the "tool." names. The views point at string literals and stay
// valid.
std::vector<std::string_view> commandsWithShortcuts()
{
    std::vector<std::string_view> out;
    for (const NamedShortcut& named : namedShortcuts)
        out.push_back(named.command);
    return out;
}

std::optional<QKeySequence> toolShortcut(ToolKind tool)
{
    const auto key = shortcut(tool);
    // Accepts exactly one digit; a tool with another key, or none, has no shortcut here.
    if (!key || key->size() != 1 || (*key)[0] < '0' || (*key)[0] > '9')
        return std::nullopt;
    // Qt's digit keys are consecutive, so '3' gives Key_0 + 3, which is Key_3, and the result is
    // Ctrl+3.
    return QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_0 + ((*key)[0] - '0')));
}

} // namespace vantrel::app
