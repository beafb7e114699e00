#pragma once

#include <QString>

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace vantrel::app {

class Card;
class CardRow;

// The padding of a form's rows: the form cards have no inset of their own. With the page's side
// margins and the gap after a row's label it leaves a name of 30 characters whole in the Name
// field of a two-column form in the smallest window.
inline constexpr int formRowPadding = 8;

// A row of a form: its label leading, its control filling the rest (a text field) or kept at its
// size at the trailing end (a picker, a switch). The tip covers the whole row.
QWidget* formRow(const QString& label, QWidget* control, const QString& tip = {});

// Two columns of rows side by side, of equal width and aligned at the top, with a vertical divider
// inset 6 points; `left` and `right` receive the columns' layouts.
QWidget* twoFormColumns(QVBoxLayout*& left, QVBoxLayout*& right);

// Adds a card row holding `content` to a column of twoFormColumns.
CardRow* columnRow(QVBoxLayout* column, QWidget* content, bool isLast);

// Gives every row of a form card the form's padding.
void padFormRows(Card& card);

// Makes `view` a vertically scrolling page of a DNS tool: no frame, a vertical scroll bar only when
// the page is taller than the view, and a content widget named `contentName` whose column (side
// margins 10, top and bottom margins and spacing 20) is returned.
// The caller fills the column and hands the content to the view with setWidget.
QVBoxLayout* scrollingFormColumn(QScrollArea& view, const QString& contentName);

// A text field for a form row: aligned right, filling the row, with its object name and placeholder,
// holding one line of at most maxPastedLineBytes as boundToOneLine does; `what` names its value in
// the problem line ("name", "address").
QLineEdit* formField(const char* objectName, const QString& placeholder, const QString& what = QStringLiteral("name"));

// Keeps a host, name or address field to one line of at most maxPastedLineBytes UTF-8 bytes:
// typing, a paste or a drop that would pass the bound is refused whole, and the field's tip shows
// the line the window's own paste rule gives ("The pasted host is longer than 255 bytes."). Line
// ends at either end of a paste are dropped.
void boundToOneLine(QLineEdit& field, const QString& what);

// Sets the field's text only when it differs, so the cursor of a field being typed in stays put.
void setTextKeepingCursor(QLineEdit& field, const QString& text);

} // namespace vantrel::app
