/*
 * Edits the list of custom resolvers in place, one row of fields per resolver. A row changes its
 * own copy and emits it; the editor puts that copy into the catalogue's list and sets the whole
 * list, and customChanged runs sync to bring the rows up to date. Name and address travel this way
 * on each user edit, the port only once it is committed. Row and editor both remember whether a
 * new resolver's address is untouched, so that a rebuild of the rows does not lose it.
 */
#include "settings/ResolverEditor.h"

#include "core/CustomResolverCheck.h"
#include "core/ResolverCatalogue.h"
#include "look/Appearance.h"
#include "look/Icons.h"
#include "views/FormRows.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

namespace {

QColor problemColor(const QPalette& palette)
{
    return isDarkPalette(palette) ? QColor(0xff, 0x6b, 0x6b) : QColor(0xc4, 0x1e, 0x3a);
}

} // namespace

CustomResolverRow::CustomResolverRow(CustomResolver resolver, bool fresh, QWidget* parent)
    : QWidget(parent)
    , m_resolver(std::move(resolver))
    , m_fresh(fresh)
{
    setObjectName(QStringLiteral("customResolverRow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    column->addLayout(line);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("name"));
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setFixedWidth(130);
    boundToOneLine(*m_name, QStringLiteral("name"));
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("address"));
    m_address->setPlaceholderText(QStringLiteral("Address or host name"));
    m_address->setAccessibleName(QStringLiteral("Address or host name"));
    m_address->setInputMethodHints(
        Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText | Qt::ImhUrlCharactersOnly);
    boundToOneLine(*m_address, QStringLiteral("address"));
    m_port = new QLineEdit(this);
    m_port->setObjectName(QStringLiteral("port"));
    m_port->setPlaceholderText(QStringLiteral("Port"));
    m_port->setAccessibleName(QStringLiteral("Port"));
    m_port->setFixedWidth(56);
    m_port->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("remove"));
    remove->setAutoRaise(true);
    remove->setIcon(symbolIcon("minus.circle", palette().color(QPalette::WindowText)));
    // Without an icon the button would be blank, so a minus sign stands in.
    if (remove->icon().isNull())
        remove->setText(QStringLiteral("\u2212"));
    remove->setToolTip(QStringLiteral("Remove this resolver"));
    remove->setAccessibleName(QStringLiteral("Remove this resolver"));
    line->addWidget(m_name, 0, Qt::AlignVCenter);
    line->addWidget(m_address, 1, Qt::AlignVCenter);
    line->addWidget(m_port, 0, Qt::AlignVCenter);
    line->addWidget(remove, 0, Qt::AlignVCenter);

    m_problem = new QLabel(this);
    m_problem->setObjectName(QStringLiteral("problem"));
    m_problem->setTextFormat(Qt::PlainText);
    m_problem->setWordWrap(true);
    QFont small = m_problem->font();
    small.setPointSizeF(small.pointSizeF() * 0.88);
    m_problem->setFont(small);
    column->addWidget(m_problem);

    // textEdited comes from user edits, not from setText, so filling the fields in code never
    // writes back to the catalogue.
    connect(m_name, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_resolver.name = text.toStdString();
        emit edited(m_resolver);
    });
    connect(m_address, &QLineEdit::textEdited, this, [this](const QString& text) {
        m_resolver.address = text.toStdString();
        // Must come before showProblems, which says nothing of an empty address while the row is
        // fresh.
        touchAddress();
        showProblems();
        emit edited(m_resolver);
    });
    // Leaving the field without typing sends no textEdited, so the loss of focus is watched as
    // well.
    m_address->installEventFilter(this);
    connect(m_port, &QLineEdit::textEdited, this, [this] {
        // The message of a rejected commit goes as soon as the user types again.
        m_portTextProblem.reset();
        showProblems();
    });
    connect(m_port, &QLineEdit::editingFinished, this, &CustomResolverRow::commitPort);
    connect(remove, &QToolButton::clicked, this, [this] { emit removeRequested(m_resolver.id); });

    m_name->setText(QString::fromStdString(m_resolver.name));
    m_address->setText(QString::fromStdString(m_resolver.address));
    m_port->setText(QString::number(m_resolver.port));
    showProblems();
}

void CustomResolverRow::showResolver(const CustomResolver& resolver)
{
    m_resolver = resolver;
    // setText moves the cursor to the end even for equal text, which would disturb typing in the
    // middle of a name.
    const auto put = [](QLineEdit* field, const QString& text) {
        if (field->text() != text)
            field->setText(text);
    };
    put(m_name, QString::fromStdString(resolver.name));
    put(m_address, QString::fromStdString(resolver.address));
    if (!m_port->isModified())
        put(m_port, QString::number(resolver.port));
    showProblems();
}

// With port 53 stored, typing 5353 stores and emits 5353; text that does not parse puts 53 back in
// the field, sets the message and emits nothing. setText clears the modified flag, so a second
// call returns at once.
void CustomResolverRow::commitPort()
{
    if (!m_port->isModified())
        return;
    // Copied before setText replaces it, as the message is made from what was typed.
    const QString typed = m_port->text();
    const auto port = parsePortText(typed.toStdString());
    // Text that is not a port keeps the previous port; the row says why.
    m_port->setText(QString::number(port.value_or(m_resolver.port)));
    if (!port) {
        m_portTextProblem = portTextProblem(typed.toStdString());
        showProblems();
        return;
    }
    m_portTextProblem.reset();
    if (*port != m_resolver.port) {
        // Set before showProblems, which judges m_resolver.port once the field is no longer
        // modified.
        m_resolver.port = *port;
        showProblems();
        emit edited(m_resolver);
    } else {
        showProblems();
    }
}

// showProblems changes the palette of the child label, not of this row, so it does not bring this
// event back.
void CustomResolverRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The problem colour follows a change between light and dark.
    if (event->type() == QEvent::PaletteChange)
        showProblems();
}

bool CustomResolverRow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_address && event->type() == QEvent::FocusOut && m_fresh) {
        touchAddress();
        showProblems();
    }
    // The event is passed on, so the field still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

void CustomResolverRow::touchAddress()
{
    if (!m_fresh)
        return;
    // Cleared before the signal, so a row reports its address as touched at most once.
    m_fresh = false;
    emit addressTouched(m_resolver.id);
}

QString CustomResolverRow::problemText() const
{
    return m_problem->text();
}

void CustomResolverRow::showProblems()
{
    if (!m_problem)
        return; // a palette change while the row is being made
    QStringList lines;
    // A fresh row is still judged if its address has text; only the empty one is passed over.
    if (!m_fresh || !m_resolver.address.empty()) {
        if (auto problem = addressProblem(m_resolver.address))
            lines << QString::fromStdString(*problem);
    }
    // Text being typed that reads as a port is judged as that port; other text waits for the commit.
    std::optional<std::uint16_t> port = m_resolver.port;
    // No value here means unreadable text, which gets no message until commitPort has rejected it.
    if (m_port->isModified())
        port = parsePortText(m_port->text().toStdString());
    // The rejected text comes first: the field shows the previous port again by then, so judging
    // that port would hide the reason.
    if (m_portTextProblem)
        lines << QString::fromStdString(*m_portTextProblem);
    else if (auto problem = port ? portProblem(*port) : std::nullopt)
        lines << QString::fromStdString(*problem);
    m_problem->setText(lines.join(QLatin1Char('\n')));
    m_problem->setVisible(!lines.isEmpty());
    // The colour is picked by the row's palette, since the label's own already carries an earlier
    // problem colour.
    QPalette p = m_problem->palette();
    p.setColor(QPalette::WindowText, problemColor(palette()));
    m_problem->setPalette(p);
}

// The catalogue is held by reference and must outlive the editor.
CustomResolverEditor::CustomResolverEditor(ResolverCatalogue& catalogue, QWidget* parent)
    : QWidget(parent)
    , m_catalogue(catalogue)
{
    setObjectName(QStringLiteral("customResolverEditor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_list = new QVBoxLayout;
    m_list->setSpacing(8);
    column->addLayout(m_list);
    auto* add = new QPushButton(QStringLiteral("Add Resolver"), this);
    add->setObjectName(QStringLiteral("addResolver"));
    column->addWidget(add, 0, Qt::AlignLeft);
    connect(add, &QPushButton::clicked, this, &CustomResolverEditor::addResolver);
    connect(&m_catalogue, &ResolverCatalogue::customChanged, this, &CustomResolverEditor::sync);
    sync();
}

void CustomResolverEditor::addResolver()
{
    const QUuid id = QUuid::createUuid();
    // Entered before add, so that a sync run from within add already finds the id and makes the
    // row fresh.
    m_fresh.insert(id);
    m_catalogue.add(CustomResolver { id, "My resolver", "", 53 });
}

// Only ports can be pending, as the other fields are sent while typing. A committed port changes
// no id, so sync leaves m_rows alone while this loop runs over it.
void CustomResolverEditor::commitPending()
{
    for (CustomResolverRow* row : m_rows)
        row->commitPort();
}

void CustomResolverEditor::sync()
{
    const auto& list = m_catalogue.custom();
    // Ids are compared in order: with rows A, B, C, a list of A, C or of B, A, C leads to a
    // rebuild, while a new name for B does not.
    bool sameRows = list.size() == m_rows.size();
    for (std::size_t i = 0; sameRows && i < list.size(); ++i)
        sameRows = list[i].id == m_rows[i]->resolver().id;
    if (sameRows) {
        // An edit of one row: rebuilding would take the focus from the field being typed in.
        for (std::size_t i = 0; i < list.size(); ++i)
            m_rows[i]->showResolver(list[i]);
        return;
    }
    for (CustomResolverRow* row : m_rows) {
        m_list->removeWidget(row);
        // Deletion waits for the event loop, so the old row is hidden now to keep it from showing
        // beside the new ones.
        row->hide();
        row->deleteLater();
    }
    m_rows.clear();
    // Forgets resolvers that have left the list.
    std::erase_if(m_fresh, [&list](const QUuid& id) {
        return std::none_of(list.begin(), list.end(), [&id](const CustomResolver& r) { return r.id == id; });
    });
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto* row = new CustomResolverRow(list[i], m_fresh.contains(list[i].id), this);
        connect(row, &CustomResolverRow::addressTouched, this, [this](const QUuid& id) { m_fresh.erase(id); });
        // The index is the row's place when the rows were built. The row's copy replaces that
        // entry in a copy of the list; an index past the end stores nothing.
        connect(row, &CustomResolverRow::edited, this, [this, i](const CustomResolver& changed) {
            auto edited = m_catalogue.custom();
            if (i < edited.size()) {
                edited[i] = changed;
                m_catalogue.setCustom(std::move(edited));
            }
        });
        // The row is deleted later, so it may still be the sender here.
        connect(row, &CustomResolverRow::removeRequested, this,
            [this](const QUuid& id) { m_catalogue.remove(id); });
        m_list->addWidget(row);
        m_rows.push_back(row);
    }
}

} // namespace vantrel::app
