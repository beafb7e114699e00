/*
 * Builds a page whose parts come and go with what an InspectState holds. Signals from the state
 * lead to show functions, which read its current values back and remake the part concerned, while
 * clicks, drops and passphrase answers go into the state. The parts share one column: each is
 * inserted by naming those that may stand before it, which keeps the order drop zone, progress
 * bar, list, problem, cards whichever is made first. A null member pointer means that the part is
 * not shown, so the pointers must follow the column exactly.
 */
#include "tools/inspect/ui/InspectView.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "tools/inspect/InspectState.h"
#include "tools/inspect/ui/InspectObjectList.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/ObjectCards.h"
#include "views/PassphraseSheet.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QAction>
#include <QProgressBar>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

// The branch is picked at compile time for each alternative of the variant, by the type of its
// `value`. A payload not named here falls to the last branch, so a new kind of object gets the
// plain key until it has a branch of its own.
std::string_view inspectSymbol(const protocol::InspectedObject& object)
{
    return std::visit(
        [](const auto& c) -> std::string_view {
            using Payload = std::decay_t<decltype(c.value)>;
            // Only this branch looks at the contents; the others go by type alone.
            if constexpr (std::is_same_v<Payload, certificates::CertificateInfo>)
                return certificateSymbol(c.value);
            else if constexpr (std::is_same_v<Payload, certificates::KeyInfo>)
                return "key.fill";
            else if constexpr (std::is_same_v<Payload, certificates::CSRInfo>)
                return "doc.badge.plus";
            else
                return "key";
        },
        object);
}

} // namespace

InspectView::InspectView(InspectState& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("inspectView"));

    // The tool's actions: Open… first, Clear last.
    m_open = openFileButton(m_model, QStringLiteral("Open a certificate, key, request, PKCS#12 or JKS file"));
    m_clear = clearToolButton([this] { m_state.clear(); }, QStringLiteral("Forget the loaded objects"));
    m_scroll = toolPage(*this, { m_open, m_clear }, "inspectScroll");
    m_content = new QWidget(m_scroll);
    m_column = pageColumn(*m_content);
    // Keeps the parts at the top; an aligned column would give them their preferred heights,
    // not the heights their width needs.
    m_column->addStretch(1);
    // The content must already have its layout here, or Qt would not show it. The scroll area owns
    // the content from now on.
    m_scroll->setWidget(m_content);
    // Drops anywhere on the view reach it through the scroll area's viewport.
    DropZone::acceptDropsOn(*m_scroll->viewport(), m_state, true);

    // Made before the first use: the prompt handler and the last line of the constructor
    // dereference m_sheet without a test.
    m_sheet = std::make_unique<PassphraseSheetBinding>(
        this, [this](QString passphrase) { m_state.answerPassphrase(passphrase); },
        [this] { m_state.cancelPassphrase(); });

    // Each change remakes only the parts that show it.
    connect(&m_state, &InspectState::objectsChanged, this, [this] {
        showObjects();
        showCards();
    });
    // Selecting another object leaves the rows in place and moves only the mark. With fewer than
    // two objects there is no list, and the cards alone follow.
    connect(&m_state, &InspectState::selectedIndexChanged, this, [this] {
        if (m_objectList)
            m_objectList->setSelectedIndex(m_state.selectedIndex());
        showCards();
    });
    connect(&m_state, &InspectState::sourceChanged, this, &InspectView::retitleList);
    connect(&m_state, &InspectState::failureChanged, this, &InspectView::showProblem);
    connect(&m_state, &InspectState::loadingChanged, this, &InspectView::showDropZone);
    // A root relation shows in the subtitles and the cards, not in titles or icons, so the rows
    // are kept.
    connect(&m_state, &InspectState::rootRelationsChanged, this, [this] {
        showSubtitles();
        showCards();
    });
    connect(&m_state, &InspectState::engineChanged, this, &InspectView::showCards);
    connect(&m_model, &WindowModel::showRawChanged, this, [this](bool show) {
        m_state.setIncludesPrivateKeyText(show);
        showCards();
    });
    connect(&m_state, &InspectState::passphrasePromptChanged, this,
        [this] { m_sheet->show(m_state.passphrasePrompt()); });

    // The report carries a key's library text only while this window shows raw output.
    m_state.setIncludesPrivateKeyText(m_model.showRaw());
    // The signals tell only of later changes, so a state that already holds objects, a failure or
    // an open prompt is shown by hand here. showObjects() also settles the drop zone and the
    // progress bar.
    showObjects();
    showProblem();
    showCards();
    m_sheet->show(m_state.passphrasePrompt());
}

InspectView::~InspectView()
{
    // The sheet goes with the view; the prompt stays for the next view of the state.
    m_sheet.reset();
}

// The static vector gives the reference something that outlives the call when there is no list. Do
// not hold the result across a change of objects, because the list behind it is replaced then.
const std::vector<ObjectRow*>& InspectView::objectRows() const
{
    static const std::vector<ObjectRow*> none;
    return m_objectList ? m_objectList->rows() : none;
}

QString InspectView::rowSubtitle(const protocol::InspectedObject& object) const
{
    const Date now = Date::now();
    QString text = summaryLine(object, now);
    // Any relation other than SystemRoot reads as cross-signed. An object without a relation keeps
    // the bare summary.
    if (const auto relation = m_state.rootRelation(object)) {
        const bool isSystemRoot = std::holds_alternative<RootRelation::SystemRoot>(relation->value);
        text += QStringLiteral(" \u00B7 ")
            + (isSystemRoot ? QStringLiteral("system trusted root") : QStringLiteral("cross-signed root"));
    }
    return text;
}

void InspectView::place(QWidget* part, std::initializer_list<const QWidget*> earlier)
{
    // The index ends up one past the last earlier part present. With the list at 0 and a problem
    // at 1, the cards go to 2; with neither, they go to 0. Null entries are skipped, and the
    // closing stretch stays last because the index never counts it.
    int index = 0;
    for (const QWidget* widget : earlier) {
        if (widget)
            index = std::max(index, m_column->indexOf(widget) + 1);
    }
    m_column->insertWidget(index, part);
}

// Clears the caller's pointer at once, though the widget lives until the event loop runs again.
// The delay matters because the call can come from a signal that began in the part itself, such as
// a drop on the drop zone. Hiding is needed too: a widget taken out of a layout stays visible
// where it was.
template <class Part> void InspectView::remove(Part*& part)
{
    if (!part)
        return;
    m_column->removeWidget(part);
    part->hide();
    part->deleteLater();
    part = nullptr;
}

// Gives an empty card that the caller fills and places. The source goes in after the count, so a
// "%1" within a file name is left as it is. Three objects without a source name read "3 objects in
// the input".
Card* InspectView::makeListCard()
{
    const QString source = m_state.sourceName().value_or(QStringLiteral("the input"));
    auto* card = new Card(QStringLiteral("%1 objects in %2").arg(m_state.objects().size()).arg(source), 0, nullptr,
        false, m_content);
    card->setObjectName(QStringLiteral("objectList"));
    return card;
}

void InspectView::showObjects()
{
    // A list on its way out makes no more rows as the view scrolls.
    if (m_objectList)
        m_objectList->setEntries({}, 0);
    remove(m_list);
    // The list is a child of the card just removed and is deleted with it, so only the pointer
    // needs clearing.
    m_objectList = nullptr;
    const auto& objects = m_state.objects();
    // A single object needs no choosing; its cards stand alone.
    if (objects.size() >= 2) {
        m_list = makeListCard();
        m_objectList = new InspectObjectList(
            *m_scroll, m_list->horizontalInset(),
            [this](std::size_t index) {
                // Looked up when asked for, not captured: the old list lives on for a moment after
                // the objects have changed, so its index may be past the end.
                const auto& objects = m_state.objects();
                return index < objects.size() ? qtText(protocol::pem(objects[index])) : QString();
            },
            m_list);
        std::vector<InspectObjectList::Entry> entries;
        entries.reserve(objects.size());
        for (const protocol::InspectedObject& object : objects)
            entries.push_back({ inspectSymbol(object), qtText(protocol::title(object)), rowSubtitle(object) });
        m_objectList->setEntries(std::move(entries), m_state.selectedIndex());
        connect(m_objectList, &InspectObjectList::rowClicked, &m_state,
            [this](std::size_t index) { m_state.setSelectedIndex(std::int64_t(index)); });
        m_list->addContent(m_objectList);
        place(m_list, { m_dropZone, m_progress });
    }
    showDropZone();
    // Follows the objects only: a failure with nothing loaded leaves Clear disabled.
    m_clear->setEnabled(!objects.empty());
}

void InspectView::retitleList()
{
    if (!m_list)
        return;
    // The rows stay; only the card around them is new.
    Card* card = makeListCard();
    // The list must move to the new card before the old one is deleted, or the rows would go with
    // their former parent.
    card->addContent(m_objectList);
    // The new card takes the old one's position, so place() is not needed.
    m_column->replaceWidget(m_list, card);
    m_list->hide();
    m_list->deleteLater();
    m_list = card;
}

// Sends one subtitle per object in the order showObjects() used for the entries, since rows and
// subtitles are matched by position.
void InspectView::showSubtitles()
{
    if (!m_objectList)
        return;
    std::vector<QString> subtitles;
    subtitles.reserve(m_state.objects().size());
    for (const protocol::InspectedObject& object : m_state.objects())
        subtitles.push_back(rowSubtitle(object));
    m_objectList->setSubtitles(subtitles);
}

// Can be called at any time, as parts already right are left alone. Once objects are loaded
// neither part is shown, even while another input is loading; before that the drop zone stays and
// the bar comes and goes with isLoading().
void InspectView::showDropZone()
{
    if (!m_state.objects().empty()) {
        remove(m_dropZone);
        remove(m_progress);
        return;
    }
    if (!m_dropZone) {
        const QString subtitle = QStringLiteral("PEM or DER, any extension. You can also paste PEM text%1 or use "
                                                "File \u25B8 Open\u2026%2.")
                                     .arg(keyHint("paste"), keyHint("open"));
        m_dropZone = new DropZone(QStringLiteral("Drop a certificate, key, request, PKCS#12 or JKS file"), subtitle,
            "arrow.down.doc", false, std::nullopt, m_state, true, m_content);
        m_dropZone->setObjectName(QStringLiteral("inspectDropZone"));
        place(m_dropZone, {});
    }
    if (!m_state.isLoading()) {
        remove(m_progress);
    } else if (!m_progress) {
        auto* bar = new QProgressBar(m_content);
        bar->setObjectName(QStringLiteral("inspectProgress"));
        // An empty range makes Qt show a busy indicator instead of a percentage.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setMaximumWidth(120);
        bar->setMaximumHeight(8);
        m_progress = bar;
        place(bar, { m_dropZone });
    }
}

void InspectView::showProblem()
{
    // The old card goes first in every case, so a second failure replaces the first and a cleared
    // one leaves nothing.
    remove(m_problem);
    if (const auto& failure = m_state.failure()) {
        m_problem = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, m_content);
        m_problem->setObjectName(QStringLiteral("problemCard"));
        m_problem->addRow(new FailureView(*failure), true);
        place(m_problem, { m_dropZone, m_progress, m_list });
    }
}

// The cards take the raw switch, engine and root relation at construction, so a change in any of
// these means new cards. Without a selected object none are made.
void InspectView::showCards()
{
    remove(m_cards);
    if (const auto object = m_state.selectedObject()) {
        m_cards = new ObjectCards(*object, m_model.showRaw(), m_state.engine(), m_state.rootRelation(*object),
            Date::now(), 20, m_content);
        m_cards->setObjectName(QStringLiteral("objectCards"));
        place(m_cards, { m_dropZone, m_progress, m_list, m_problem });
    }
}

ToolViewFactory inspectToolView()
{
    return viewFor<InspectState, InspectView>();
}

} // namespace vantrel::app
