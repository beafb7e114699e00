/*
 * Shows the saved favourites in a dialog where they can be renamed, reordered, deleted, replayed,
 * imported and exported. The store holds the truth: the list model keeps a copy of its entries,
 * sends edits and moves to the store, and updates the copy when the store signals a change. The
 * sheet remembers its selection by id, so it can be put back after the model resets. Whether the
 * sheet is open follows a flag of the window model: the binding opens or closes it when the flag
 * changes, and closing the sheet clears the flag. A separate function tells of an unreadable
 * favourites file in a message box.
 */
#include "views/FavouritesManagerSheet.h"

#include "core/FilePanels.h"
#include "core/InputFiles.h"
#include "core/QtText.h"
#include "core/SafeFileName.h"
#include "core/Tasks.h"
#include "core/WindowModel.h"
#include "views/FormRows.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QApplication>
#include <QDataStream>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace vantrel::app {

namespace {

constexpr int managerWidth = 620;
constexpr int managerHeight = 460;
constexpr int managerListMinimumHeight = 260;
const QString favouriteRowsMimeType = QStringLiteral("application/x-vantrel-favourite-rows");
const QString exportedFavouritesName = QStringLiteral("Vantrel Favourites.json");

// One favourite: the name (medium weight) and the tool's title on the first line, the summary
// under them on at most two lines, 2 points apart and 2 points above and below.
class FavouriteRowDelegate final : public QStyledItemDelegate
{
public:
    // The view is also the parent, so it owns the delegate and outlives it.
    explicit FavouriteRowDelegate(QListView* view)
        : QStyledItemDelegate(view)
        , m_view(view)
    {
    }

    static constexpr int padding = 2;
    static constexpr int sideInset = 6;
    static constexpr int maxSummaryLines = 2;

    QFont nameFont() const
    {
        QFont font = m_view->font();
        font.setWeight(QFont::Medium);
        return font;
    }
    QFont captionFont() const { return textFont(m_view->font(), TextStyle::caption); }

    // The viewport's width less both insets: 580 gives 568. It is held at zero so that a very
    // narrow viewport does not give a negative width.
    int textWidth() const { return std::max(0, m_view->viewport()->width() - 2 * sideInset); }

    // The height depends on how the summary wraps at the current width, so it must wrap the same
    // text in the same font and with the same line limit as paint().
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override
    {
        const QStringList summary = wrappedLines(
            index.data(FavouritesListModel::summaryRole).toString(), captionFont(), textWidth(), maxSummaryLines);
        // With a name 17 high and two summary lines of 14 this is 4 + 4 + 17 + 28 + 2 = 55.
        // Without a summary the gap above it goes too, leaving 25.
        const int height = 2 * padding + 4 + QFontMetrics(nameFont()).height()
            + qsizetype(summary.size()) * QFontMetrics(captionFont()).lineSpacing() + (summary.isEmpty() ? 0 : padding);
        return { textWidth(), height };
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        // The style is asked for the background and selection alone; the texts are drawn below.
        o.text.clear();
        const QWidget* widget = o.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        style->drawPrimitive(QStyle::PE_PanelItemViewItem, &o, painter, widget);

        const bool selected = o.state & QStyle::State_Selected;
        const QPalette& palette = o.palette;
        const QColor primary = selected ? palette.color(QPalette::HighlightedText) : palette.color(QPalette::Text);
        const QColor secondary = selected ? withOpacity(primary, 0.75) : secondaryColor(palette);
        // The top is moved down by 4 and the bottom up by 2. sizeHint() counts this space, so the
        // two have to change together.
        const QRect area = o.rect.adjusted(sideInset, padding + 2, -sideInset, -padding);

        painter->save();
        const QFont caption = captionFont();
        const QString tool = index.data(FavouritesListModel::toolTitleRole).toString();
        const QFontMetrics captionMetrics(caption);
        // The tool's title is measured first and keeps its full width; the name gets what is left
        // and is elided. In an area 560 wide with a title of 90, the name has 560 - 90 - 12 = 458.
        const int toolWidth = captionMetrics.horizontalAdvance(tool);
        const QFontMetrics nameMetrics(nameFont());
        const int nameHeight = nameMetrics.height();
        const QRect nameRect(area.left(), area.top(), std::max(0, area.width() - toolWidth - 12), nameHeight);
        painter->setFont(nameFont());
        painter->setPen(primary);
        painter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter,
            nameMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, nameRect.width()));
        painter->setFont(caption);
        painter->setPen(secondary);
        // QRect::right() is the last pixel inside, left + width - 1, so the extra 1 makes this
        // rectangle end exactly at the area's right edge.
        painter->drawText(QRect(area.right() - toolWidth, area.top(), toolWidth + 1, nameHeight),
            Qt::AlignRight | Qt::AlignVCenter, tool);
        int y = area.top() + nameHeight + padding;
        for (const QString& line : wrappedLines(
                 index.data(FavouritesListModel::summaryRole).toString(), caption, area.width(), maxSummaryLines)) {
            painter->drawText(QRect(area.left(), y, area.width(), captionMetrics.lineSpacing()),
                Qt::AlignLeft | Qt::AlignVCenter, line);
            y += captionMetrics.lineSpacing();
        }
        // The view paints its rows with one painter, so the font and pen set here must not carry
        // over to the next row.
        painter->restore();
    }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        auto* editor = named(new QLineEdit(parent), "favouriteNameEditor");
        editor->setPlaceholderText(QStringLiteral("Name"));
        editor->setAccessibleName(QStringLiteral("Name"));
        boundToOneLine(*editor, QStringLiteral("name"));
        return editor;
    }

    void setEditorData(QWidget* editor, const QModelIndex& index) const override
    {
        // The raw name from EditRole, not the display form, so that the shown version of a name is
        // not written back by an edit.
        static_cast<QLineEdit*>(editor)->setText(index.data(Qt::EditRole).toString());
    }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override
    {
        model->setData(index, static_cast<QLineEdit*>(editor)->text(), Qt::EditRole);
    }

    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QString tool = index.data(FavouritesListModel::toolTitleRole).toString();
        const int toolWidth = QFontMetrics(captionFont()).horizontalAdvance(tool);
        // Covers the name and stops short of the tool's title. For a row 572 wide with a title of
        // 90, 3 is cut on the left and 6 + 90 + 12 = 108 on the right, leaving 461.
        const QRect area = option.rect.adjusted(sideInset - 3, 1, -sideInset - toolWidth - 12, 0);
        // The height is the field's own, because the row may also hold summary lines that the
        // editor should not cover.
        editor->setGeometry(area.left(), area.top(), area.width(), editor->sizeHint().height());
    }

private:
    QListView* m_view;
};

// The list: several rows selected at once, dragged to a new place, a name edited by a double-click.
class FavouritesListView final : public QListView
{
public:
    explicit FavouritesListView(QWidget* parent)
        : QListView(parent)
    {
        setObjectName(QStringLiteral("favouritesList"));
        setSelectionMode(QAbstractItemView::ExtendedSelection);
        // Rows can be dragged within this list alone; FavouritesListModel::dropMimeData() carries
        // out the move.
        setDragDropMode(QAbstractItemView::InternalMove);
        setDefaultDropAction(Qt::MoveAction);
        // A drop goes between rows instead of replacing the row under it.
        setDragDropOverwriteMode(false);
        setDropIndicatorShown(true);
        setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
        // Lays the rows out again when the view is resized, since their heights depend on its
        // width.
        setResizeMode(QListView::Adjust);
        // Rows differ in height with the number of summary lines, so the view must ask for each
        // size.
        setUniformItemSizes(false);
        setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Makes the view emit customContextMenuRequested, which the sheet answers with rowMenu().
        setContextMenuPolicy(Qt::CustomContextMenu);
        setMinimumHeight(managerListMinimumHeight);
        setItemDelegate(new FavouriteRowDelegate(this));
    }
};

QString pluralS(int n)
{
    // Zero takes the plural as well: "0 favourites", "1 favourite", "2 favourites".
    return n == 1 ? QString() : QStringLiteral("s");
}

} // namespace

// --- FavouritesListModel ---

FavouritesListModel::FavouritesListModel(std::shared_ptr<Favourites> store, QObject* parent)
    : QAbstractListModel(parent)
    , m_store(std::move(store))
{
    // Without a store the model stays empty, and setData() and dropMimeData() refuse.
    if (!m_store)
        return;
    m_rows = m_store->entries();
    connect(m_store.get(), &Favourites::entriesChanged, this, [this] {
        const QList<Favourite>& entries = m_store->entries();
        // Compares ids in order. A, B, C against A, B, C is a change inside the rows; against B,
        // A, C or A, C it is a change of the rows and needs a reset.
        const bool sameRows = std::equal(m_rows.begin(), m_rows.end(), entries.begin(), entries.end(),
            [](const Favourite& a, const Favourite& b) { return a.id == b.id; });
        // An empty list goes by the reset path, as it has no first and last row to name in
        // dataChanged.
        if (sameRows && !m_rows.isEmpty()) {
            // A rename: the rows stay, with their selection and an editor that may be closing.
            m_rows = entries;
            emit dataChanged(index(0), index(int(m_rows.size()) - 1));
            return;
        }
        beginResetModel();
        // The copy may change only between the begin and end calls, as views drop their indexes
        // and selection on the reset.
        m_rows = entries;
        endResetModel();
    });
}

int FavouritesListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: rows have no children, so any valid parent has none to count.
    return parent.isValid() ? 0 : int(m_rows.size());
}

const Favourite* FavouritesListModel::favourite(int row) const
{
    // The pointer leads into m_rows and holds only until the next change of the store. Callers
    // that go on to change the store should copy what they need first.
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[row] : nullptr;
}

int FavouritesListModel::rowOf(const QUuid& id) const
{
    const auto found = std::find_if(m_rows.begin(), m_rows.end(), [&](const Favourite& f) { return f.id == id; });
    return found == m_rows.end() ? -1 : int(found - m_rows.begin());
}

QVariant FavouritesListModel::data(const QModelIndex& index, int role) const
{
    const Favourite* row = favourite(index.row());
    if (!row || index.parent().isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
        // The name is passed through shownText() for display, while EditRole below gives it
        // unchanged to the editor.
        return shownText(row->name);
    case Qt::EditRole:
        return row->name;
    case Qt::ToolTipRole:
    case summaryRole:
        // Rows come from the store alone, so having a row means that m_store is set.
        return shownText(m_store->summaryLines(*row).join(QStringLiteral(" \u00B7 ")));
    case toolTitleRole:
        return qtText(title(toolKind(row->kind)));
    case idRole:
        return row->id;
    default:
        return {};
    }
}

bool FavouritesListModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    const Favourite* row = favourite(index.row());
    if (!row || role != Qt::EditRole || !m_store)
        return false;
    // No dataChanged is emitted here: the store's entriesChanged signal brings the new name back
    // through the constructor's handler.
    m_store->rename(row->id, value.toString());
    return true;
}

Qt::ItemFlags FavouritesListModel::flags(const QModelIndex& index) const
{
    // The invalid index stands for the space between and below the rows. Only it takes drops, so
    // dragged rows land between others and not on one.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable | Qt::ItemIsDragEnabled;
}

QStringList FavouritesListModel::mimeTypes() const
{
    return { favouriteRowsMimeType };
}

QMimeData* FavouritesListModel::mimeData(const QModelIndexList& indexes) const
{
    std::vector<int> rows;
    for (const QModelIndex& index : indexes) {
        if (index.isValid())
            rows.push_back(index.row());
    }
    // The view may give the indexes in the order they were selected. Sorting keeps the dragged
    // rows in list order, and unique() drops repeats.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    // The count comes first, then the row numbers, each as a qint32; dropMimeData() reads the same
    // layout. Rows 4 and 1 are written as 2, 1, 4.
    out << qint32(rows.size());
    for (int row : rows)
        out << qint32(row);
    auto* data = new QMimeData;
    data->setData(favouriteRowsMimeType, bytes);
    return data;
}

bool FavouritesListModel::dropMimeData(
    const QMimeData* data, Qt::DropAction action, int row, int, const QModelIndex& parent)
{
    if (!m_store || !data || action != Qt::MoveAction || !data->hasFormat(favouriteRowsMimeType))
        return false;
    QDataStream in(data->data(favouriteRowsMimeType));
    qint32 count = 0;
    in >> count;
    QList<int> rows;
    // The stream's status is checked on each turn, so a count larger than the data ends the loop
    // at the first failed read.
    for (qint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        qint32 value = -1;
        in >> value;
        // Keeps row numbers that exist in the list now; a failed read or an outdated row is passed
        // over.
        if (value >= 0 && value < rowCount())
            rows.push_back(value);
    }
    if (rows.isEmpty())
        return false;
    // Dropping on a row means its position; otherwise row is the gap between rows. Qt gives -1 for
    // the empty space, which becomes the end: with five rows, 5. The position counts the rows as
    // they stand before the move.
    int destination = parent.isValid() ? parent.row() : row;
    if (destination < 0 || destination > rowCount())
        destination = rowCount();
    m_store->move(rows, destination);
    // False even though the rows have moved: on true the view would take the drag for a finished
    // move and try to remove the source rows itself.
    return false;
}

// --- FavouritesManagerSheet ---

FavouritesManagerSheet::FavouritesManagerSheet(WindowModel& model, std::shared_ptr<Favourites> store, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_model(&model)
    , m_store(std::move(store))
{
    const QString title = QStringLiteral("Favourites");
    QVBoxLayout* stack = sheetColumn(*this, "favouritesManagerSheet", title, 12);
    setFixedSize(managerWidth, managerHeight);
    const int symbolSide = QFontMetrics(textFont(font(), TextStyle::headline)).height();
    addSheetHeading(*stack, "star", symbolSide, title, "favouritesTitle");

    m_rows = new FavouritesListModel(m_store, this);
    m_list = new FavouritesListView(this);
    // setModel() gives the view a new selection model, so this has to come before the
    // selectionModel() connection below.
    m_list->setModel(m_rows);
    stack->addWidget(m_list, 1);

    m_hint = named(secondaryLabel(QString(), this, TextStyle::callout), "favouritesHint");
    m_hint->setWordWrap(true);
    stack->addWidget(m_hint);
    m_notice = named(secondaryLabel(QString(), this, TextStyle::callout), "favouritesNotice");
    m_notice->setWordWrap(true);
    m_notice->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_notice->hide();
    stack->addWidget(m_notice);
    // A save that failed: the list stays as it is here, and this says so until a save works.
    m_saveProblem = named(plainLabel(QString(), this), "favouritesSaveProblem");
    m_saveProblem->setFont(textFont(font(), TextStyle::callout));
    m_saveProblem->setWordWrap(true);
    m_saveProblem->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_saveProblem->hide();
    stack->addWidget(m_saveProblem);

    auto* buttons = new QHBoxLayout;
    m_delete = named(new QPushButton(QStringLiteral("Delete"), this), "deleteButton");
    m_restore = named(new QPushButton(QStringLiteral("Restore Built-in"), this), "restoreButton");
    m_import = named(new QPushButton(QStringLiteral("Import\u2026"), this), "importButton");
    m_export = named(new QPushButton(QStringLiteral("Export\u2026"), this), "exportButton");
    m_done = named(new QPushButton(QStringLiteral("Done"), this), "doneButton");
    // In a dialog, a focused button with autoDefault takes over the Return key. Switching it off
    // leaves Return to Done.
    for (QPushButton* button : { m_delete, m_restore, m_import, m_export })
        button->setAutoDefault(false);
    m_done->setDefault(true);
    buttons->addWidget(m_delete);
    buttons->addWidget(m_restore);
    buttons->addStretch(1);
    buttons->addWidget(m_import);
    buttons->addWidget(m_export);
    buttons->addWidget(m_done);
    stack->addLayout(buttons);

    // Delete (and Backspace) while the list has the focus; an open name field keeps its keys.
    auto* deleteKey = new QAction(QStringLiteral("Delete"), m_list);
    deleteKey->setShortcuts({ QKeySequence(QKeySequence::Delete), QKeySequence(Qt::Key_Backspace) });
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    m_list->addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, &FavouritesManagerSheet::deleteSelection);

    connect(m_delete, &QPushButton::clicked, this, &FavouritesManagerSheet::deleteSelection);
    connect(m_restore, &QPushButton::clicked, this, &FavouritesManagerSheet::restoreBuiltIn);
    connect(m_import, &QPushButton::clicked, this, [this] { importFile(); });
    connect(m_export, &QPushButton::clicked, this, [this] { exportFile(); });
    // Done goes through reject(), as Escape and closing the window do, so there is one place that
    // clears the window model's flag.
    connect(m_done, &QPushButton::clicked, this, &FavouritesManagerSheet::reject);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_list->indexAt(at);
        if (!index.isValid())
            return;
        // The point given is in viewport coordinates, so the viewport has to map it. exec() waits
        // for the choice, and the menu is deleted after it.
        if (auto menu = rowMenu(index.row()))
            menu->exec(m_list->viewport()->mapToGlobal(at));
    });
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        // Ids are kept instead of rows because row numbers stop being right once the list is
        // reordered or an entry goes.
        m_selected.clear();
        for (const QModelIndex& index : m_list->selectionModel()->selectedIndexes())
            m_selected.insert(index.data(FavouritesListModel::idRole).toUuid());
        refresh();
    });
    // A reset (any change of the store) keeps the rows that are still there selected.
    connect(m_rows, &QAbstractItemModel::modelReset, this, [this] {
        // A reset empties the selection model without a selectionChanged signal, so m_selected
        // still holds the ids from before. Each is looked up again, as its row may be another now.
        const QSet<QUuid> kept = m_selected;
        QItemSelection selection;
        for (const QUuid& id : kept) {
            const int row = m_rows->rowOf(id);
            if (row >= 0)
                selection.select(m_rows->index(row), m_rows->index(row));
        }
        // Replaces the selection in one step, so the handler above runs at most once instead of
        // once for each row.
        m_list->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
        refresh();
    });
    if (m_store) {
        connect(m_store.get(), &Favourites::saveProblemChanged, this, &FavouritesManagerSheet::showSaveProblem);
        // An unreadable file found at load, when no window has told of it yet.
        showNotice(m_store->takeUnreadableNotice());
    }
    showSaveProblem();
    refresh();
    m_list->setFocus();
}

QSet<QUuid> FavouritesManagerSheet::selection() const
{
    return m_selected;
}

void FavouritesManagerSheet::refresh()
{
    // Also right after the list becomes empty or gains its first row, since the model resets in
    // both cases and the reset handler calls this.
    const bool empty = m_rows->rowCount() == 0;
    m_hint->setText(empty
            ? QStringLiteral("No favourites. Add to Favourites\u2026%1 in a Server or DNS tool saves the current check.")
                  .arg(keyHint("addFavourite"))
            : QStringLiteral("Double-click a name to edit it; drag to reorder. A favourite replays the check without "
                             "any client identity."));
    m_delete->setEnabled(!m_selected.isEmpty());
    m_export->setEnabled(!empty);
}

void FavouritesManagerSheet::showNotice(const std::optional<QString>& text)
{
    m_notice->setText(text.value_or(QString()));
    // No text hides the label, so it takes no room in the layout; a new notice replaces the last
    // one.
    m_notice->setVisible(text.has_value());
}

void FavouritesManagerSheet::showSaveProblem()
{
    const std::optional<QString> problem = m_store ? m_store->saveProblem() : std::nullopt;
    QPalette red = m_saveProblem->palette();
    // The red is chosen for the sheet's current palette, which is why changeEvent() calls this
    // again when the palette changes. It is set on the label, so the sheet's own palette stays as
    // it is.
    red.setColor(QPalette::WindowText, systemColor(SystemColor::red, palette()));
    m_saveProblem->setPalette(red);
    m_saveProblem->setText(problem.value_or(QString()));
    m_saveProblem->setVisible(problem.has_value());
}

std::unique_ptr<QMenu> FavouritesManagerSheet::rowMenu(int row)
{
    const Favourite* favourite = m_rows->favourite(row);
    if (!favourite)
        return nullptr;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("favouriteRowMenu"));
    // The actions hold the id and not the row or the pointer, as the list may change while the
    // menu is open.
    const QUuid id = favourite->id;
    QAction* replayItem = menu->addAction(QStringLiteral("Replay"));
    connect(replayItem, &QAction::triggered, this, [this, id] { replay(id); });
    QAction* deleteItem = menu->addAction(QStringLiteral("Delete"));
    connect(deleteItem, &QAction::triggered, this, [this, id] {
        if (m_store)
            m_store->remove(QSet<QUuid> { id });
    });
    return menu;
}

void FavouritesManagerSheet::deleteSelection()
{
    if (m_selected.isEmpty() || !m_store)
        return;
    // A copy, because removing entries can reset the model, and the handlers that follow rewrite
    // m_selected while the store is still at work.
    const QSet<QUuid> ids = m_selected;
    m_store->remove(ids);
    m_list->selectionModel()->clearSelection();
    // clearSelection() sends no signal when nothing is selected, so the set is emptied by hand
    // too.
    m_selected.clear();
    refresh();
}

void FavouritesManagerSheet::replay(const QUuid& id)
{
    // An unknown id gives row -1, for which favourite() returns null, so one check covers both.
    const int row = m_rows->rowOf(id);
    const Favourite* favourite = m_rows->favourite(row);
    if (!favourite || !m_model)
        return;
    // The pointer leads into the model's rows, which a change of the store during the replay would
    // replace.
    const Favourite copy = *favourite;
    // Guards against the window model being destroyed during replay(). Clearing the flag
    // afterwards makes the binding close this sheet, so nothing of it is used after that.
    QPointer<WindowModel> model = m_model;
    model->replay(copy);
    if (model)
        model->setShowsFavouritesManager(false);
}

void FavouritesManagerSheet::restoreBuiltIn()
{
    if (!m_store)
        return;
    const int n = m_store->restoreSamples();
    showNotice(n == 0 ? QStringLiteral("Every built-in favourite is already in the list.")
                      : QStringLiteral("%1 built-in favourite%2 restored.").arg(n).arg(pluralS(n)));
}

QCoro::Task<> FavouritesManagerSheet::importFile()
{
    // The sheet can be deleted while this coroutine waits. After each co_await, self is checked
    // before any member is touched.
    QPointer<FavouritesManagerSheet> self = this;
    const std::shared_ptr<FilePanels> panels = m_model ? m_model->services().panels : nullptr;
    if (!panels)
        co_return;
    const QString message = QStringLiteral("Choose a favourites file exported by Vantrel");
    QWidget* window = this;
    auto choosing = panels->chooseFiles(false, message, window);
    const QList<QUrl> files = co_await std::move(choosing);
    // An empty list means that no file was chosen; the last notice then stays as it is.
    if (!self || files.isEmpty())
        co_return;
    const QUrl file = files.front();
    // The address is captured by value, so the job does not depend on the sheet or on this
    // coroutine's variables.
    auto job = [file] { return readInputFile(file); };
    auto reading = runBlocking(std::move(job));
    auto read = co_await std::move(reading);
    if (!self || !m_store)
        co_return;
    const QString name = inputFileName(file);
    const auto notFavourites = [&name](const QString& reason) {
        // Both values go in with one arg() call, so a file named "%2.json" keeps its name instead
        // of having the reason put into it.
        return QStringLiteral("\u201C%1\u201D is not a favourites file: %2").arg(name, reason);
    };
    // A file that cannot be read and one whose content the store refuses get the same wording,
    // each with its own reason.
    if (!read.ok()) {
        showNotice(notFavourites(read.error().reason));
        co_return;
    }
    const auto imported = m_store->importData(read.value().data);
    if (!imported.ok()) {
        showNotice(notFavourites(imported.error()));
        co_return;
    }
    const int n = imported.value();
    // Zero is a success in which nothing was added, so it gets its own sentence. The last arg()
    // below places the ending and the file name together, for the same reason as above.
    showNotice(n == 0
            ? QStringLiteral("Nothing new: every favourite in \u201C%1\u201D is already in the list.").arg(name)
            : QStringLiteral("%1 favourite%2 imported from \u201C%3\u201D.").arg(n).arg(pluralS(n), name));
}

QCoro::Task<> FavouritesManagerSheet::exportFile()
{
    const std::shared_ptr<FilePanels> panels = m_model ? m_model->services().panels : nullptr;
    if (!panels || !m_store)
        co_return;
    // The data is taken before the panel opens, so changes made while it is up are not in the
    // file.
    QByteArray bytes = m_store->exportData();
    QString suggested = exportedFavouritesName;
    QString contentType = QStringLiteral("public.json");
    QWidget* window = this;
    auto saving = panels->saveFile(std::move(bytes), std::move(suggested), std::move(contentType), window);
    // No member is used after this wait, so unlike importFile() no pointer to the sheet has to be
    // kept and checked.
    co_await std::move(saving);
}

void FavouritesManagerSheet::changeEvent(QEvent* event)
{
    // A palette change can come while the sheet is still being built, before this label exists.
    if (event->type() == QEvent::PaletteChange && m_saveProblem)
        showSaveProblem();
    QDialog::changeEvent(event);
}

void FavouritesManagerSheet::reject()
{
    // The flag is cleared so that the model does not still say the sheet is shown; setting it
    // again later is then a change that opens a new one.
    if (m_model)
        m_model->setShowsFavouritesManager(false);
    QDialog::reject();
}

// --- FavouritesManagerBinding ---

FavouritesManagerBinding::FavouritesManagerBinding(WindowModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&model, &WindowModel::showsFavouritesManagerChanged, this, &FavouritesManagerBinding::follow);
    // The flag may already be set when the binding is made, and no signal would tell of that.
    follow();
}

void FavouritesManagerBinding::follow()
{
    const bool shows = m_model.showsFavouritesManager();
    // Acts only when the flag and the sheet disagree, so repeated signals neither open a second
    // sheet nor close one twice.
    if (shows == bool(sheet()))
        return;
    if (!shows) {
        m_sheet.close();
        return;
    }
    if (!m_window)
        return;
    m_sheet.open(new FavouritesManagerSheet(m_model, m_model.services().favourites, m_window));
}

void tellOfUnreadableFavourites(WindowModel& model, QWidget* window)
{
    // Once the window is up, so the message is a sheet on it.
    QTimer::singleShot(0, window, [model = QPointer<WindowModel>(&model), window = QPointer<QWidget>(window)] {
        Favourites* store = model ? model->favourites() : nullptr;
        if (!store || !window)
            return;
        // Taken only once there is a window to show it on, since taking the notice is what keeps
        // it from being told again elsewhere.
        const std::optional<QString> notice = store->takeUnreadableNotice();
        if (!notice)
            return;
        auto* box = new QMessageBox(QMessageBox::Warning, QStringLiteral("Favourites could not be read"), *notice,
            QMessageBox::Ok, window->window());
        box->setObjectName(QStringLiteral("unreadableFavouritesMessage"));
        box->setWindowModality(Qt::WindowModal);
        // open() returns at once, so the box cannot be a local variable; it deletes itself when
        // closed.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
}

} // namespace vantrel::app
