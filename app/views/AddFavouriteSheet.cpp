/*
 * Runs the sheet that names a pending favourite, and the binding that opens and closes it. The
 * model's draft decides whether a sheet is up: follow() compares it with the open sheet and opens,
 * replaces or closes accordingly. The sheet edits its own copy of the draft, which nameEdited()
 * keeps equal to the field. Both accept() and reject() clear the model's draft before they finish
 * the dialog.
 */
#include "views/AddFavouriteSheet.h"

#include "core/WindowModel.h"
#include "views/FormRows.h"
#include "views/ViewSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

constexpr int addSheetWidth = 460;

// A symbol beside a text that wraps, both in the text style given.
QWidget* symbolLabel(std::string_view symbol, PaletteColor color, const QString& text, TextStyle style,
    QLabel*& label, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    label = plainLabel(text, row);
    label->setFont(textFont(parent->font(), style));
    label->setWordWrap(true);
    // The symbol is as tall as one line of the text and aligned to the top, so it stays beside the
    // first line when the text wraps.
    const int side = QFontMetrics(label->font()).height();
    line->addWidget(new SymbolView(symbol, std::move(color), side, row), 0, Qt::AlignTop);
    line->addWidget(label, 1);
    return row;
}

} // namespace

AddFavouriteSheet::AddFavouriteSheet(
    WindowModel& model, std::shared_ptr<Favourites> store, FavouriteDraft draft, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_model(&model)
    , m_store(std::move(store))
    , m_draft(std::move(draft))
{
    QVBoxLayout* stack = sheetColumn(*this, "addFavouriteSheet", QStringLiteral("Add to Favourites"));
    setFixedWidth(addSheetWidth);

    QLabel* title = nullptr;
    stack->addWidget(symbolLabel("star", primaryColor, QStringLiteral("Add to Favourites"), TextStyle::headline, title, this));
    title->setObjectName(QStringLiteral("addFavouriteTitle"));

    m_name = named(new QLineEdit(m_draft.favourite.name, this), "favouriteName");
    m_name->setPlaceholderText(QStringLiteral("Name"));
    m_name->setAccessibleName(QStringLiteral("Name"));
    m_name->setClearButtonEnabled(false);
    boundToOneLine(*m_name, QStringLiteral("name"));
    stack->addWidget(m_name);

    auto* replays = new QWidget(this);
    auto* lines = new QVBoxLayout(replays);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* heading = named(plainLabel(QStringLiteral("Replays"), replays), "replaysHeading");
    QFont headingFont = textFont(font(), TextStyle::callout);
    headingFont.setWeight(QFont::Medium);
    heading->setFont(headingFont);
    lines->addWidget(heading);
    // The store is optional; without one the favourite describes itself with a null argument in
    // the store's place.
    const QStringList summary
        = m_store ? m_store->summaryLines(m_draft.favourite) : m_draft.favourite.summaryLines(nullptr);
    for (const QString& text : summary) {
        auto* line = named(secondaryLabel(text, replays, TextStyle::callout), "replaysLine");
        line->setWordWrap(true);
        lines->addWidget(line);
    }
    stack->addWidget(replays);

    if (m_draft.existing) {
        stack->addWidget(symbolLabel("info.circle", primaryColor,
            QStringLiteral("Already a favourite, as \u201C%1\u201D: adding renames it.").arg(m_draft.existing->name),
            TextStyle::callout, m_existing, this));
        m_existing->setObjectName(QStringLiteral("existingNote"));
    }

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "cancelButton");
    m_cancel->setAutoDefault(false);
    buttons->addWidget(m_cancel);
    m_add = named(new QPushButton(m_draft.existing ? QStringLiteral("Rename") : QStringLiteral("Add"), this), "addButton");
    m_add->setDefault(true);
    buttons->addWidget(m_add);
    stack->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &AddFavouriteSheet::reject);
    connect(m_add, &QPushButton::clicked, this, &AddFavouriteSheet::accept);
    connect(m_name, &QLineEdit::textChanged, this, &AddFavouriteSheet::nameEdited);
    // The field got its text before the connection was made, so no signal has reported it. This
    // call sets the first state of the Add button, which stays disabled for a blank name.
    nameEdited(m_name->text());
    // The wrapping labels make the height depend on the width, so it is worked out once all the
    // content is in place.
    resize(addSheetWidth, heightForWidth(addSheetWidth));
    m_name->setFocus();
}

void AddFavouriteSheet::nameEdited(const QString& name)
{
    m_draft.favourite.name = name;
    m_add->setEnabled(!isBlankFavouriteName(name));
}

void AddFavouriteSheet::accept()
{
    // The disabled button does not cover direct calls of accept(), so the name is tested again; a
    // blank one leaves the sheet open and the draft pending.
    if (isBlankFavouriteName(m_draft.favourite.name))
        return;
    if (m_store)
        m_store->add(m_draft.favourite);
    // Clearing the draft may run follow(), and so m_sheet.close(), before this call returns. The
    // sheet object must outlive that, because QDialog::accept() still runs on it. The QPointer is
    // null if the model has gone first.
    if (m_model)
        m_model->setFavouriteDraft(std::nullopt);
    QDialog::accept();
}

void AddFavouriteSheet::reject()
{
    if (m_model)
        m_model->setFavouriteDraft(std::nullopt);
    QDialog::reject();
}

// --- AddFavouriteSheetBinding ---

AddFavouriteSheetBinding::AddFavouriteSheetBinding(WindowModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&model, &WindowModel::favouriteDraftChanged, this, &AddFavouriteSheetBinding::follow);
    // The model may already hold a draft when the binding is made, and no signal would report that
    // one.
    follow();
}

void AddFavouriteSheetBinding::follow()
{
    const auto& draft = m_model.favouriteDraft();
    // The same id keeps the open sheet, and with it the name typed so far; reopening would fill
    // the field from the model's draft again.
    if (sheet() && draft && sheet()->draft().id == draft->id)
        return;
    m_sheet.close();
    if (!draft || !m_window)
        return;
    m_sheet.open(new AddFavouriteSheet(m_model, m_model.services().favourites, *draft, m_window));
}

} // namespace vantrel::app
