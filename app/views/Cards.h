#pragma once

#include "protocol/EngineKind.h"
#include "views/ValueRow.h"

#include <QList>
#include <QString>
#include <QUuid>
#include <QWidget>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class SelectableText;

// The inset every card of the result views uses.
inline constexpr int defaultCardInset = 14;

// The fill of a whole panel (wholeTint) or of a row band for the worst tone inside it. A panel
// without a tone, or with only neutral ones, keeps the plain fill; a band without one stays clear.
QColor panelFill(std::optional<Tone> tone, const QPalette& palette);
QColor bandFill(std::optional<Tone> tone, const QPalette& palette);

// The hairline between the rows of a card.
QColor dividerColor(const QPalette& palette);

// One row of a card: its content between 9-point paddings, a divider under it unless it is the
// last row, and behind it a band in the colour of the worst tone its content writes. A card gives
// its rows its inset and says whether they tint themselves; a row outside any card uses the
// defaults (inset 14, tinting on).
class CardRow final : public QWidget
{
    Q_OBJECT

public:
    explicit CardRow(QWidget* content, bool isLast = false, QWidget* parent = nullptr);

    QWidget* content() const { return m_content; }
    bool isLast() const { return m_isLast; }
    // For cards whose rows come and go: the last shown row drops its divider.
    void setLast(bool isLast);
    int inset() const { return m_inset; }
    void setInset(int inset);
    bool tints() const { return m_tints; }
    void setTints(bool tints);

    std::optional<Tone> tone() const;
    // Clear when the row does not tint or its content has no tone.
    QColor bandColor() const;
    // Where the band is drawn, in the row's coordinates (the divider is outside it).
    QRect bandRect() const;
    bool hasDivider() const { return !m_isLast; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* m_content;
    bool m_isLast;
    int m_inset = defaultCardInset;
    bool m_tints = true;
};

// A rounded panel of rows with an optional heading above it. With wholeTint the panel takes the
// colour of the worst tone inside it and its rows stay untinted; without it every row tints itself.
class Card : public QWidget
{
    Q_OBJECT

public:
    explicit Card(std::optional<QString> title = std::nullopt, int horizontalInset = defaultCardInset,
                  QWidget* titleAccessory = nullptr, bool tintsWhole = false, QWidget* parent = nullptr);

    // A CardRow (or anything holding CardRows) takes the card's inset and tinting; any other widget
    // is padded by the inset.
    void addContent(QWidget* content);
    CardRow* addRow(QWidget* content, bool isLast);

    std::optional<QString> title() const { return m_title; }
    int horizontalInset() const { return m_inset; }
    bool tintsWhole() const { return m_tintsWhole; }
    QWidget* titleAccessory() const { return m_accessory; }
    QWidget* heading() const { return m_heading; }
    QWidget* panel() const { return m_panel; }
    QList<CardRow*> rows() const;

    // The worst tone written inside the panel.
    std::optional<Tone> tone() const;
    QColor panelColor() const;

private:
    std::optional<QString> m_title;
    int m_inset;
    bool m_tintsWhole;
    QWidget* m_accessory = nullptr;
    QWidget* m_heading = nullptr;
    QWidget* m_panel = nullptr;
    QVBoxLayout* m_panelLayout = nullptr;
};

// One label and value of a KeyValueCard. Every KeyValue made gets a fresh id.
struct KeyValue
{
    QUuid id;
    QString label;
    QString value;
    bool monospaced = false;

    KeyValue(QString label, QString value, bool monospaced = false);

    friend bool operator==(const KeyValue&, const KeyValue&) = default;
};

size_t qHash(const KeyValue& row, size_t seed = 0);

// A titled card of value rows, or of one row of secondary text when there are none.
class KeyValueCard final : public Card
{
    Q_OBJECT

public:
    KeyValueCard(const QString& title, const std::vector<KeyValue>& rows, const QString& emptyText,
                 QWidget* parent = nullptr);
};

// Two views side by side sharing the width equally, 16 points apart, aligned at the top. An absent
// view leaves its half empty. Narrower than two of the views' minimum widths, the right view goes under
// the left one, both the full width, so the smallest window cuts nothing off.
class TwoColumns final : public QWidget
{
    Q_OBJECT

public:
    TwoColumns(QWidget* left, QWidget* right, QWidget* parent = nullptr);

    QWidget* left() const { return m_left; }
    QWidget* right() const { return m_right; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // Whether the views are stacked at this width.
    bool stacksAt(int width) const;

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int columnWidth(int width) const;
    int minimumColumnWidth() const;
    void placeColumns();

    QWidget* m_left;
    QWidget* m_right;
};

// The large symbol, title and subtitle at the head of an object's cards, with an optional detail
// view under the subtitle.
class ObjectHeader final : public QWidget
{
    Q_OBJECT

public:
    ObjectHeader(std::string_view symbol, const QString& title, const QString& subtitle, QWidget* detail = nullptr,
                 QWidget* parent = nullptr);

    SymbolView* symbolView() const { return m_symbol; }
    SelectableText* titleText() const { return m_title; }
    SelectableText* subtitleText() const { return m_subtitle; }
    QWidget* detail() const { return m_detail; }

private:
    SymbolView* m_symbol = nullptr;
    SelectableText* m_title = nullptr;
    SelectableText* m_subtitle = nullptr;
    QWidget* m_detail = nullptr;
};

// The engine library's own text dump of an object, under a separator, with copy actions, titled after
// the engine's display name ("LibreSSL rules Raw Output"). The card shows the text trimmed and copies
// it as given.
class LibraryOutputCard final : public QWidget
{
    Q_OBJECT

public:
    LibraryOutputCard(const QString& text, protocol::EngineKind engine, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    Card* card() const { return m_card; }
    QToolButton* actionsButton() const { return m_actions; }
    SelectableText* outputText() const { return m_output; }

private:
    QString m_text;
    Card* m_card = nullptr;
    QToolButton* m_actions = nullptr;
    SelectableText* m_output = nullptr;
};

// A hairline in the colour of the cards' row dividers: between a form's columns (vertical, named
// "columnDivider") or above its action row (horizontal, "formDivider").
class FormDivider final : public QWidget
{
public:
    explicit FormDivider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace vantrel::app
