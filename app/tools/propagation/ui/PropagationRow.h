#pragma once

#include "tools/propagation/DNSPropagationState.h"
#include "views/ValueRow.h"

#include <QLabel>
#include <QString>
#include <QWidget>
#include <array>
#include <optional>

class QProgressBar;

namespace vantrel::app {

class SelectableText;
class VerdictMark;

// One line in the secondary colour of the palette in use, in the text style given.
QLabel* dimmedLabel(const QString& text, TextStyle style, QWidget* parent = nullptr);

// What one line of the resolvers table shows, worked out from a row and its verdict.
struct PropagationLine
{
    QString location;
    QString resolver;
    QString address;
    Tone tone = Tone::neutral;
    QString verdict;
    std::optional<QString> note;
    // "TTL 300": the first record of the type asked, when the answer holds one.
    std::optional<QString> ttl;
    // The answer's time ("12 ms"), "—" for a failed row, none while the row waits.
    std::optional<QString> time;

    static PropagationLine of(
        const DNSPropagationState::Row& row, const DNSPropagationState::Verdict& verdict);

    friend bool operator==(const PropagationLine&, const PropagationLine&) = default;
};

// The widths of the table's columns at a row's width: Location 170, Resolver 190, Answer the rest
// and Time 64, 12 apart. When the answer would get less than answerMinimum, Location and Resolver
// give up width in proportion, down to their own minimums, and their texts are elided.
struct PropagationColumnWidths
{
    static constexpr int spacing = 12;
    static constexpr int locationIdeal = 170;
    static constexpr int resolverIdeal = 190;
    static constexpr int time = 64;
    static constexpr int locationMinimum = 72;
    static constexpr int resolverMinimum = 96;
    static constexpr int answerMinimum = 160;

    std::array<int, 4> widths {};

    static PropagationColumnWidths at(int width);
    static int minimumWidth();
    static int idealWidth(int answer);
};

// One line of text elided at its end to the width it gets, in a colour that follows the palette;
// the whole text is its tooltip when it does not fit.
class ElidedLabel final : public QLabel
{
    Q_OBJECT

public:
    ElidedLabel(const QString& text, PaletteColor color, QWidget* parent = nullptr);

    QString fullText() const { return m_full; }
    void setFullText(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString m_full;
    PaletteColor m_color;
};

// Four columns side by side at the widths of PropagationColumnWidths, aligned at the top: the
// header of the resolvers table and each of its lines.
class PropagationColumns : public QWidget
{
    Q_OBJECT

public:
    explicit PropagationColumns(QWidget* parent = nullptr);

    QWidget* column(int index) const { return m_columns[std::size_t(index)]; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    // Takes the four column widgets as children.
    void setColumns(QWidget* location, QWidget* resolver, QWidget* answer, QWidget* time);
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeColumns();

    std::array<QWidget*, 4> m_columns {};
};

// "Location", "Resolver", "Answer", "Time" in dimmed caption text.
class PropagationHeader final : public PropagationColumns
{
    Q_OBJECT

public:
    explicit PropagationHeader(QWidget* parent = nullptr);
};

// One line of the resolvers table: where the resolver is, its name over its address, the verdict
// with its mark, the TTL and the note, and the time (a busy indicator while the row waits). It
// writes its tone for the card row around it, except a neutral one. Its context menu is the
// actions the view gives it.
class PropagationRow final : public PropagationColumns
{
    Q_OBJECT

public:
    explicit PropagationRow(const QString& id, PropagationLine line, QWidget* parent = nullptr);

    const QString& id() const { return m_id; }
    const PropagationLine& line() const { return m_line; }
    // Shows another line, changing only the parts that differ.
    void setLine(PropagationLine line);

    // The widgets of the line, column by column.
    struct Parts
    {
        // The application's globe before an anycast location, in place of an emoji many fonts lack.
        SymbolView* globe = nullptr;
        ElidedLabel* location = nullptr;

        ElidedLabel* resolver = nullptr;
        ElidedLabel* address = nullptr;

        QWidget* markHolder = nullptr;
        VerdictMark* mark = nullptr; // replaced when the tone changes
        SelectableText* verdict = nullptr;
        QLabel* ttl = nullptr;
        SelectableText* note = nullptr;

        QLabel* time = nullptr;
        QProgressBar* progress = nullptr; // in the time's place while the row waits
    };
    const Parts& parts() const { return m_parts; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void display(const PropagationLine& line, bool first);
    void colourTime(const PropagationLine& line);
    static bool dimmedTime(const QString& time);
    void placeMark(Tone tone);

    QString m_id;
    PropagationLine m_line;
    Parts m_parts;
};

} // namespace vantrel::app
