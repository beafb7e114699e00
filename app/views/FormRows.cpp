/*
 * Builds the parts that forms are laid out from: labelled rows, a pair of equally wide columns,
 * one-line text fields and a scrolling page. Most are plain functions that set up Qt widgets and
 * hand them back for the caller to place. Two private classes do the work that plain widgets
 * can't: FormColumn makes each column ask for the width of the wider one, and OneLineValidator
 * judges an edit before the field accepts it.
 */
#include "views/FormRows.h"

#include "core/InputFiles.h"
#include "views/Cards.h"
#include "views/ViewSupport.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolTip>
#include <QValidator>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel::app {

// Only a policy of exactly Expanding makes the control fill the row, which is what formField()
// sets; a control with another policy is pushed to the trailing end by the stretch.
QWidget* formRow(const QString& label, QWidget* control, const QString& tip)
{
    auto* row = new QWidget;
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    line->addWidget(plainLabel(label, row));
    control->setParent(row);
    if (control->sizePolicy().horizontalPolicy() == QSizePolicy::Expanding) {
        line->addWidget(control, 1, Qt::AlignVCenter);
    } else {
        line->addStretch(1);
        line->addWidget(control, 0, Qt::AlignVCenter);
    }
    // A child without a tip of its own passes the tooltip event to its parent, so the label and
    // such a control show this one.
    row->setToolTip(tip);
    return row;
}

namespace {

// One of the two columns of twoFormColumns: it asks for the wider of the two columns' sizes, so
// the row's layout, which gives each column the same stretch, keeps them of equal width at any
// width, the narrowest included. Its layout sets no minimum size of its own on it.
class FormColumn final : public QWidget
{
public:
    using QWidget::QWidget;

    void setPartner(FormColumn* partner) { m_partner = partner; }

    QSize sizeHint() const override { return wider(&QLayout::sizeHint); }
    QSize minimumSizeHint() const override { return wider(&QLayout::minimumSize); }

protected:
    // updateGeometry() makes the enclosing row's layout ask the partner for its size again. The
    // request goes to the row, not to the partner, so the two columns don't keep waking each
    // other.
    bool event(QEvent* event) override
    {
        // A row shown or hidden in one column changes the other's size too.
        if (event->type() == QEvent::LayoutRequest && m_partner)
            m_partner->updateGeometry();
        return QWidget::event(event);
    }

private:
    // Asks the partner's layout, not the partner's sizeHint(), which would call back here without
    // end. With columns of 180 and 220 both answer 220; the height stays each column's own. A
    // hidden partner doesn't count.
    QSize wider(QSize (QLayout::*size)() const) const
    {
        QSize own = (layout()->*size)();
        if (m_partner && !m_partner->isHidden())
            own.setWidth(std::max(own.width(), (m_partner->layout()->*size)().width()));
        return own;
    }

    FormColumn* m_partner = nullptr;
};

} // namespace

QWidget* twoFormColumns(QVBoxLayout*& left, QVBoxLayout*& right)
{
    auto* box = new QWidget;
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto* leftBox = new FormColumn(box);
    leftBox->setObjectName(QStringLiteral("formLeftColumn"));
    left = new QVBoxLayout(leftBox);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);
    // By default a layout sets its widget's minimum size, and that takes precedence over
    // minimumSizeHint(), so the partner's width would be ignored.
    left->setSizeConstraint(QLayout::SetNoConstraint);
    auto* divider = new FormDivider(Qt::Vertical, box);
    auto* dividerBox = new QVBoxLayout;
    dividerBox->setContentsMargins(0, 6, 0, 6);
    dividerBox->addWidget(divider);
    auto* rightBox = new FormColumn(box);
    rightBox->setObjectName(QStringLiteral("formRightColumn"));
    right = new QVBoxLayout(rightBox);
    right->setContentsMargins(0, 0, 0, 0);
    right->setSpacing(0);
    right->setSizeConstraint(QLayout::SetNoConstraint);
    // Partners are set once both columns have their layouts, since wider() uses the partner's
    // layout without a check.
    leftBox->setPartner(rightBox);
    rightBox->setPartner(leftBox);
    line->addWidget(leftBox, 1, Qt::AlignTop);
    line->addLayout(dividerBox);
    line->addWidget(rightBox, 1, Qt::AlignTop);
    return box;
}

CardRow* columnRow(QVBoxLayout* column, QWidget* content, bool isLast)
{
    auto* row = new CardRow(content, isLast);
    column->addWidget(row);
    return row;
}

// Reaches the rows the card lists at the time of the call, so it belongs after the rows are added.
void padFormRows(Card& card)
{
    for (CardRow* row : card.rows())
        row->setInset(formRowPadding);
}

QLineEdit* formField(const char* objectName, const QString& placeholder, const QString& what)
{
    auto* field = new QLineEdit;
    field->setObjectName(QString::fromLatin1(objectName));
    field->setAlignment(Qt::AlignRight);
    field->setPlaceholderText(placeholder);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    boundToOneLine(*field, what);
    return field;
}

namespace {

// Sees every edit of the user's before the field takes it.
class OneLineValidator final : public QValidator
{
public:
    // The field is the validator's parent, so the reference to it holds for the validator's life.
    OneLineValidator(QLineEdit& field, QString what)
        : QValidator(&field)
        , m_field(field)
        , m_what(std::move(what))
    {
    }

    // Answers Acceptable or Invalid, never Intermediate, so a refused edit leaves the field as it
    // was. Line ends are cut first and the cursor follows: "\nns1\r\n" with the cursor at 6
    // becomes "ns1" with the cursor at 3. A line end in the middle stays in the text for
    // pastedLineProblem() to judge.
    State validate(QString& input, int& cursor) const override
    {
        const auto isLineEnd = [](QChar c) { return c == u'\n' || c == u'\r'; };
        while (!input.isEmpty() && isLineEnd(input.back()))
            input.chop(1);
        while (!input.isEmpty() && isLineEnd(input.front())) {
            input.remove(0, 1);
            cursor = std::max(0, cursor - 1);
        }
        cursor = std::min(cursor, int(input.size()));
        const auto problem = pastedLineProblem(input, m_what);
        if (!problem)
            return Acceptable;
        // The tip is placed at the field's lower edge, so it needs a field on the screen; a hidden
        // one gives the same answer without it.
        if (m_field.isVisible())
            QToolTip::showText(m_field.mapToGlobal(QPoint(0, m_field.height())), *problem, &m_field);
        return Invalid;
    }

private:
    QLineEdit& m_field;
    QString m_what;
};

} // namespace

void boundToOneLine(QLineEdit& field, const QString& what)
{
    field.setValidator(new OneLineValidator(field, what));
}

// QLineEdit::setText() moves the cursor to the end and clears the undo history even when the text
// is the same.
void setTextKeepingCursor(QLineEdit& field, const QString& text)
{
    if (field.text() != text)
        field.setText(text);
}

// The content has no parent until the caller passes it to setWidget(); until then it is reached
// through the column's parentWidget().
QVBoxLayout* scrollingFormColumn(QScrollArea& view, const QString& contentName)
{
    view.setWidgetResizable(true);
    view.setFrameShape(QFrame::NoFrame);
    view.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setObjectName(contentName);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(10, 20, 10, 20);
    column->setSpacing(20);
    return column;
}

} // namespace vantrel::app
