#pragma once

#include <QColor>
#include <QFont>
#include <QLabel>
#include <QLayout>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTextEdit>
#include <QToolButton>
#include <functional>
#include <initializer_list>
#include <string_view>

class QDialog;
class QPainter;
class QScrollArea;
class QVBoxLayout;

namespace vantrel::app {

class WindowModel;

// How long a "Copied" confirmation stays before the control returns to its own label.
inline constexpr int copiedMilliseconds = 1500;

// The text styles of the result views, sized after the body font.
enum class TextStyle { body, callout, caption, caption2, headline, title2 };

QFont textFont(const QFont& body, TextStyle style, bool monospaced = false);

// A colour that follows the palette in use (light or dark).
using PaletteColor = std::function<QColor(const QPalette&)>;

QColor primaryColor(const QPalette& palette);
QColor secondaryColor(const QPalette& palette);
QColor tertiaryColor(const QPalette& palette);
QColor accentColor(const QPalette& palette);
QColor withOpacity(QColor color, qreal opacity);

// Fills a rectangle with rounded corners, antialiased, as QPainter::fillPath would: the rows between
// the corners are filled as plain rectangles in bands short enough that Qt blends them on the
// calling thread instead of starting its fill threads (the first such fill starts one per core).
void fillRoundedPanel(QPainter& painter, const QRect& rect, qreal radius, const QColor& color);

enum class SystemColor { green, orange, red };
QColor systemColor(SystemColor color, const QPalette& palette);

// Empties the clipboard, then puts one plain-text string on it.
void copyPlainText(const QString& text);

// " (Ctrl+O)": a menu command's key as this platform writes it; empty when the command has none.
QString keyHint(std::string_view command);

// A flat button of the action row at the top of a tool's view: its symbol beside its text, drawn
// again in the button text colour whenever the palette changes.
class ActionButton final : public QToolButton
{
    Q_OBJECT

public:
    ActionButton(const QString& text, std::string_view symbol, const QString& objectName, const QString& help,
        QWidget* parent = nullptr);
    // A button that runs `onClick` when clicked.
    ActionButton(const QString& text, std::string_view symbol, const QString& objectName, const QString& help,
        std::function<void()> onClick, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void drawIcon();

    QString m_symbol;
};

// The row of a tool's own actions, at the trailing end of the top of its view.
QWidget* actionRow(std::initializer_list<QToolButton*> buttons, QWidget* parent);

// The "Open…" button of a tool's action row: it asks the window for a file to open. Its tip is
// `help` followed by the Open command's key.
ActionButton* openFileButton(WindowModel& model, const QString& help);

// The "Clear" button of a tool's action row, emptying the tool by `clear`; `help` is its tip. A tool
// that calls it otherwise gives its text and object name.
ActionButton* clearToolButton(std::function<void()> clear, const QString& help = {},
    const QString& text = QStringLiteral("Clear"), const QString& objectName = QStringLiteral("clearButton"));

// Lays `view` out as a tool's page: the action row of `buttons` along the top, and under it a
// frameless scroll area named `scrollName` that fills the rest and resizes its page with it.
QScrollArea* toolPage(QWidget& view, std::initializer_list<QToolButton*> buttons, const char* scrollName);

// The column of a tool's scrolling page: margins of 20 all round, its parts 20 apart.
QVBoxLayout* pageColumn(QWidget& page);

// A symbol drawing at a given side, in a colour that follows the palette.
class SymbolView final : public QLabel
{
    Q_OBJECT

public:
    SymbolView(std::string_view symbol, PaletteColor color, int side, QWidget* parent = nullptr);

    QString symbol() const { return m_symbol; }
    QColor color() const { return m_color(palette()); }

protected:
    void changeEvent(QEvent* event) override;

private:
    void draw();

    QString m_symbol;
    PaletteColor m_color;
    int m_side;
};

// A column `width` wide holding one symbol `side` points tall, placed by `alignment`; `view` receives
// the symbol.
QWidget* symbolColumn(std::string_view symbol, PaletteColor color, int side, int width,
    Qt::Alignment alignment, SymbolView*& view, QWidget* parent);

// Plain text the user can select, wrapping at word boundaries or, for long runs such as hex dumps,
// anywhere. It reports the height it needs for a width, so layouts give it exactly its lines.
// Its context menu is its parent's.
class SelectableText final : public QTextEdit
{
    Q_OBJECT

public:
    explicit SelectableText(const QString& text, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    // Alignment of the lines, wrapped ones included.
    void setLineAlignment(Qt::Alignment alignment);
    Qt::Alignment lineAlignment() const;
    void setTextColor(PaletteColor color);
    QColor textColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Copies and drags leave out the zero-width spaces a view put in as break opportunities.
    QMimeData* createMimeDataFromSelection() const override;

private:
    void applyColor();
    int idealWidth() const;

    QString m_text;
    PaletteColor m_color;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
    mutable int m_cachedIdeal = -1;
};

// A label that can be opened to show more below it. Starts collapsed unless told otherwise.
class DisclosureGroup final : public QWidget
{
    Q_OBJECT

public:
    DisclosureGroup(QWidget* label, QWidget* content, bool expanded, QWidget* parent = nullptr);

    bool isExpanded() const;
    void setExpanded(bool expanded);
    QWidget* content() const { return m_content; }
    QToolButton* toggle() const { return m_toggle; }

signals:
    void expandedChanged(bool expanded);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void updateToggle();

    QToolButton* m_toggle = nullptr;
    QWidget* m_header = nullptr;
    QWidget* m_content = nullptr;
    bool m_expanded = false;
};

// The widget with its object name, for building trees in one expression.
template <class T> T* named(T* widget, const char* name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The one sheet a binding shows over its window, opened window-modal and deleted when it closes.
template <class Sheet> class HeldSheet final
{
public:
    HeldSheet() = default;
    HeldSheet(const HeldSheet&) = delete;
    HeldSheet& operator=(const HeldSheet&) = delete;
    ~HeldSheet() { close(); }

    Sheet* get() const { return m_sheet; }

    // Opens the sheet in place of the one there is.
    void open(Sheet* sheet)
    {
        close();
        m_sheet = sheet;
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->open();
    }
    // Hides the sheet at once and deletes it later: it may be inside one of its own signals.
    void close()
    {
        if (!m_sheet)
            return;
        m_sheet->hide();
        m_sheet->deleteLater();
        m_sheet = nullptr;
    }

private:
    QPointer<Sheet> m_sheet;
};

// A size policy for a widget whose height follows its width, such as wrapped text.
QSizePolicy heightForWidthPolicy(
    QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical = QSizePolicy::Preferred);

// Takes every item out of the layout; its widgets are hidden at once and deleted later, so a view
// can build its parts anew from inside one of their own signals.
void clearLayout(QLayout& layout);

// Lets the widget be dragged out of the window as a plain text (a certificate row as its PEM).
void dragsText(QWidget& widget, QString text);

// A label showing its text as plain text, without a context menu of its own.
QLabel* plainLabel(const QString& text, QWidget* parent);

// A plain label in the secondary colour of its parent's palette, in the text style given.
QLabel* secondaryLabel(const QString& text, QWidget* parent, TextStyle style = TextStyle::body);

// A plain label, without a context menu of its own, in a colour that follows the palette.
class ColouredLabel final : public QLabel
{
    Q_OBJECT

public:
    ColouredLabel(const QString& text, PaletteColor color, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColor();

    PaletteColor m_color;
};

// Makes `sheet` a window-modal sheet with its object name and window title, and returns its
// column: margins 20, rows `spacing` apart.
QVBoxLayout* sheetColumn(QDialog& sheet, const char* objectName, const QString& title, int spacing = 14);

// Adds a sheet's heading to its column: a symbol `side` high in the primary colour, then the title
// in the headline style, named `titleName`.
QLabel* addSheetHeading(
    QVBoxLayout& column, std::string_view symbol, int side, const QString& title, const char* titleName);

// The text in lines of at most `width`, wrapped at word boundaries (anywhere in a long word), at
// most `maxLines` of them; the last one shown loses its end (or, by `elide`, its middle) to an
// ellipsis when text is left over, and `cut` (when given) tells whether it did.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines, bool* cut = nullptr,
    Qt::TextElideMode elide = Qt::ElideRight);

// A plain label of at most `maxLines` lines that fits its text to its width: what does not fit ends
// in an ellipsis and the whole text is the tool tip.
class WrappedLabel final : public QLabel
{
public:
    WrappedLabel(const QString& text, int maxLines, QWidget* parent);

    QString fullText() const { return m_full; }
    // Whether the text shown was cut.
    bool isCut() const { return m_cut; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fit();

    QString m_full;
    int m_maxLines;
    bool m_cut = false;
};

} // namespace vantrel::app
