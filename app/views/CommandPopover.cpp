#include "views/CommandPopover.h"

#include "core/WindowModel.h"
#include "look/Icons.h"
#include "views/ViewSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

constexpr int allID = -1;

QFont captionFont(const QWidget* widget)
{
    QFont f = widget->font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    return f;
}

void useSecondaryColour(QWidget* widget)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, p.color(QPalette::PlaceholderText));
    widget->setPalette(p);
}

// The box around one command: the text background, a 1-point separator line, rounded corners.
class CommandBox final : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.fillPath(shape, palette().color(QPalette::Base));
        painter.setPen(QPen(palette().color(QPalette::Mid), 1));
        painter.drawPath(shape);
    }
};

// The popover's window: closes itself on a click outside, and says so.
class CommandPopup final : public QFrame
{
public:
    explicit CommandPopup(QWidget* parent)
        : QFrame(parent, Qt::Popup)
    {
        setObjectName(QStringLiteral("commandPopup"));
        setFrameShape(QFrame::StyledPanel);
        // A click on the button that closes the popover must not open it again.
        setAttribute(Qt::WA_NoMouseReplay);
    }

    std::function<void()> onHidden;

protected:
    void hideEvent(QHideEvent* event) override
    {
        QFrame::hideEvent(event);
        if (onHidden)
            onHidden();
    }

    // Return presses the focused Copy button, as Space does; tool buttons take only Space.
    void keyPressEvent(QKeyEvent* event) override
    {
        const bool returnKey = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        auto* button = qobject_cast<QAbstractButton*>(focusWidget());
        if (returnKey && event->modifiers() == Qt::NoModifier && button && button->isEnabled()) {
            button->click();
            event->accept();
            return;
        }
        QFrame::keyPressEvent(event);
    }
};

} // namespace

QList<CommandBlock> CommandPopover::blocks(const TerminalCommand& commands)
{
    QList<CommandBlock> result;
    for (const ShellBlock& block : commands.blocks()) {
        QStringList comments;
        for (const QString& line : block.comments)
            comments.append(line.trimmed());
        result.append({ int(result.size()), comments.join(QLatin1Char(' ')), block.commands.join(QLatin1Char('\n')) });
    }
    return result;
}

int CommandPopover::idealHeight(int blockCount)
{
    return std::clamp(110 * blockCount + 20, 60, 420);
}

CommandPopover::CommandPopover(std::function<TerminalCommand()> commands, QWidget* parent)
    : QFrame(parent)
    , m_commands(std::move(commands))
{
    setObjectName(QStringLiteral("commandPopover"));
    setFixedWidth(580);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(14, 14, 14, 14);
    stack->setSpacing(10);

    m_title = new QLabel(this);
    m_title->setObjectName(QStringLiteral("commandTitle"));
    QFont titleFont = captionFont(this);
    titleFont.setWeight(QFont::DemiBold);
    titleFont.setCapitalization(QFont::AllUppercase);
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
    m_title->setFont(titleFont);
    useSecondaryColour(m_title);
    stack->addWidget(m_title);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("commandScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    stack->addWidget(m_scroll);

    auto* footer = new QHBoxLayout;
    auto* note = new QLabel(QStringLiteral("Files keep the names you gave them; pasted text shows as a "
                                           "<placeholder>. Passphrases are asked for, never embedded."),
        this);
    m_note = note;
    note->setObjectName(QStringLiteral("commandNote"));
    note->setTextFormat(Qt::PlainText);
    note->setWordWrap(true);
    note->setFont(captionFont(this));
    useSecondaryColour(note);
    footer->addWidget(note, 1, Qt::AlignVCenter);
    m_copyAll = new QToolButton(this);
    m_copyAll->setObjectName(QStringLiteral("copyAllButton"));
    m_copyAll->setToolTip(QStringLiteral("Copy every command with its comments"));
    m_copyAll->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_copyAll->setMinimumWidth(64);
    footer->addWidget(m_copyAll, 0, Qt::AlignVCenter);
    stack->addLayout(footer);

    // Copy All copies the text this render shows.
    connect(m_copyAll, &QToolButton::clicked, this, [this] { copy(m_shown.text(), allID); });
    refresh();
}

void CommandPopover::refresh()
{
    TerminalCommand commands = m_commands ? m_commands() : TerminalCommand();
    if (m_built && commands == m_shown)
        return;
    m_shown = std::move(commands);
    m_built = true;
    rebuild();
}

void CommandPopover::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    // The secondary colour comes from the palette: a new one (light or dark) draws everything anew.
    if (event->type() == QEvent::PaletteChange && m_built) {
        m_title->setPalette(QPalette());
        m_note->setPalette(QPalette());
        useSecondaryColour(m_title);
        useSecondaryColour(m_note);
        rebuild();
    }
}

void CommandPopover::rebuild()
{
    const QList<CommandBlock> all = blocks(m_shown);
    const auto commandCount = std::count_if(all.begin(), all.end(), [](const CommandBlock& b) { return !b.command.isEmpty(); });
    m_title->setText(commandCount >= 2 ? QStringLiteral("Terminal Commands") : QStringLiteral("Terminal Command"));
    m_copyAll->setVisible(commandCount >= 2);

    m_copyButtons.clear();
    m_blocksView = new QWidget;
    m_blocksView->setObjectName(QStringLiteral("commandBlocks"));
    // Made before it joins the scroll area: its labels take their secondary colour from this palette.
    m_blocksView->setPalette(palette());
    auto* list = new QVBoxLayout(m_blocksView);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);
    const QFont mono = [this] {
        QFont f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        f.setPointSizeF(font().pointSizeF());
        return f;
    }();
    for (const CommandBlock& block : all) {
        auto* part = new QVBoxLayout;
        part->setSpacing(6);
        if (!block.comment.isEmpty()) {
            auto* comment = new QLabel(block.comment, m_blocksView);
            comment->setObjectName(QStringLiteral("commandComment"));
            comment->setTextFormat(Qt::PlainText);
            comment->setWordWrap(true);
            comment->setFont(captionFont(this));
            useSecondaryColour(comment);
            part->addWidget(comment);
        }
        if (!block.command.isEmpty()) {
            auto* box = new CommandBox(m_blocksView);
            box->setObjectName(QStringLiteral("commandBox"));
            auto* row = new QHBoxLayout(box);
            row->setContentsMargins(10, 10, 10, 10);
            row->setSpacing(8);
            auto* command = new QLabel(block.command, box);
            command->setObjectName(QStringLiteral("commandText"));
            command->setTextFormat(Qt::PlainText);
            command->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            command->setFont(mono);
            command->setWordWrap(true);
            command->setAlignment(Qt::AlignLeading | Qt::AlignTop);
            row->addWidget(command, 1, Qt::AlignTop);
            auto* copyButton = new QToolButton(box);
            copyButton->setObjectName(QStringLiteral("copyCommandButton"));
            copyButton->setProperty("blockID", block.id);
            copyButton->setToolTip(QStringLiteral("Copy this command only"));
            copyButton->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
            copyButton->setMinimumWidth(64);
            connect(copyButton, &QToolButton::clicked, this,
                [this, text = block.command, id = block.id] { copy(text, id); });
            row->addWidget(copyButton, 0, Qt::AlignTop);
            m_copyButtons.append(copyButton);
            part->addWidget(box);
        }
        list->addLayout(part);
    }
    if (all.isEmpty()) {
        auto* empty = new QLabel(QStringLiteral("There is no command for this tool."), m_blocksView);
        empty->setObjectName(QStringLiteral("commandEmpty"));
        useSecondaryColour(empty);
        list->addWidget(empty);
    }
    list->addStretch(1);
    m_scroll->setWidget(m_blocksView);
    m_scroll->setFixedHeight(idealHeight(int(all.size())));
    refreshCopyButtons();
}

void CommandPopover::refreshCopyButtons()
{
    const QColor colour = palette().color(QPalette::ButtonText);
    auto label = [&](QToolButton* button, const QString& title, int id) {
        const bool copied = m_copiedID == id;
        button->setText(copied ? QStringLiteral("Copied") : title);
        button->setIcon(symbolIcon(copied ? "checkmark" : "doc.on.doc", colour));
    };
    for (QToolButton* button : m_copyButtons)
        label(button, QStringLiteral("Copy"), button->property("blockID").toInt());
    label(m_copyAll, QStringLiteral("Copy All"), allID);
}

void CommandPopover::copy(const QString& text, int id)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
    m_copiedID = id;
    refreshCopyButtons();
    // A later copy moves the mark at once; this timer then leaves the newer mark alone.
    QTimer::singleShot(copiedMilliseconds, this, [this, id] {
        if (m_copiedID == id) {
            m_copiedID.reset();
            refreshCopyButtons();
        }
    });
}

TerminalCommandButton::TerminalCommandButton(WindowModel& model, QWidget* parent)
    : QToolButton(parent)
    , m_model(model)
{
    setObjectName(QStringLiteral("terminalCommandButton"));
    setText(QStringLiteral("Terminal Command"));
    setToolTip(QStringLiteral("Show the equivalent openssl command (Ctrl+Shift+T)"));
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    setAutoRaise(true);
    repaintIcon();

    connect(this, &QToolButton::clicked, this,
        [this] { m_model.setShowsTerminalCommand(!m_model.showsTerminalCommand()); });
    connect(&m_model, &WindowModel::showsTerminalCommandChanged, this, &TerminalCommandButton::showPopover);
    // The text follows the tool and its inputs while the popover is open.
    for (auto signal : { &WindowModel::statusTextChanged, &WindowModel::reportChanged, &WindowModel::persistedFieldSet }) {
        connect(&m_model, signal, this, [this] {
            if (m_popover && m_popup && m_popup->isVisible())
                m_popover->refresh();
        });
    }
    connect(&m_model, &WindowModel::toolChanged, this, [this] {
        if (m_popover && m_popup && m_popup->isVisible())
            m_popover->refresh();
    });
    if (m_model.showsTerminalCommand())
        QTimer::singleShot(0, this, [this] { showPopover(m_model.showsTerminalCommand()); });
}

TerminalCommandButton::~TerminalCommandButton()
{
    if (auto* popup = static_cast<CommandPopup*>(m_popup.data())) {
        popup->onHidden = nullptr;
        delete popup;
    }
}

void TerminalCommandButton::showPopover(bool shows)
{
    if (!shows) {
        if (m_popup)
            m_popup->hide();
        return;
    }
    if (!m_popup) {
        auto* popup = new CommandPopup(this);
        popup->onHidden = [this] { m_model.setShowsTerminalCommand(false); };
        m_popup = popup;
        auto* layout = new QVBoxLayout(m_popup);
        layout->setContentsMargins(0, 0, 0, 0);
        m_popover = new CommandPopover([model = &m_model] { return model->terminalCommand(); }, m_popup);
        layout->addWidget(m_popover);
    }
    m_popover->refresh();
    m_popup->adjustSize();
    // Below the button, centred on it, kept on the button's screen.
    QPoint at = mapToGlobal(QPoint(width() / 2 - m_popup->width() / 2, height()));
    if (const QScreen* s = screen()) {
        const QRect area = s->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - m_popup->width())));
    }
    m_popup->move(at);
    m_popup->show();
}

void TerminalCommandButton::repaintIcon()
{
    setIcon(symbolIcon("terminal", palette().color(QPalette::ButtonText)));
}

void TerminalCommandButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange)
        repaintIcon();
    QToolButton::changeEvent(event);
}

} // namespace vantrel::app
