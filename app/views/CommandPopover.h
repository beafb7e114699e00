#pragma once

#include "core/TerminalCommand.h"

#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>
#include <QToolButton>

#include <functional>
#include <optional>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace vantrel::app {

class WindowModel;

// One comment with the command lines under it.
struct CommandBlock
{
    int id = 0; // the block's position, from 0
    QString comment; // the comment lines without "#", trimmed, joined with spaces
    QString command; // the command lines as they are, joined with line feeds
    friend bool operator==(const CommandBlock&, const CommandBlock&) = default;
};

// The shell commands that reproduce the current check, block by block, each with its own copy
// button, and Copy All when there are several. Reads the text again on every refresh.
class CommandPopover final : public QFrame
{
    Q_OBJECT

public:
    explicit CommandPopover(std::function<TerminalCommand()> commands, QWidget* parent = nullptr);

    // The generator's blocks as the popover shows them: the comment lines joined with spaces, the
    // command lines with line feeds.
    static QList<CommandBlock> blocks(const TerminalCommand& commands);
    // The scroll area's ideal height for that many blocks.
    static int idealHeight(int blockCount);

    // Puts the text on the clipboard as its only content and marks the button of `id` (-1: Copy
    // All) as copied for 1.5 seconds.
    void copy(const QString& text, int id);
    std::optional<int> copiedID() const { return m_copiedID; }

    // Reads the text again and redraws when it changed.
    void refresh();

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void refreshCopyButtons();

    std::function<TerminalCommand()> m_commands;
    TerminalCommand m_shown;
    bool m_built = false;
    std::optional<int> m_copiedID;
    QLabel* m_title = nullptr;
    QLabel* m_note = nullptr;
    QScrollArea* m_scroll = nullptr;
    QWidget* m_blocksView = nullptr;
    QToolButton* m_copyAll = nullptr;
    QList<QToolButton*> m_copyButtons;
};

// The toolbar button that opens the window's command popover below itself. Open or closed is the
// model's showsTerminalCommand, which the main menu toggles too.
class TerminalCommandButton final : public QToolButton
{
    Q_OBJECT

public:
    explicit TerminalCommandButton(WindowModel& model, QWidget* parent = nullptr);
    ~TerminalCommandButton() override;

    // The popup holding the popover while it is open.
    QWidget* popup() const { return m_popup; }
    CommandPopover* popover() const { return m_popover; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void showPopover(bool shows);
    void repaintIcon();

    WindowModel& m_model;
    QPointer<QFrame> m_popup;
    CommandPopover* m_popover = nullptr;
};

} // namespace vantrel::app
