#include "tools/inspect/ui/InspectView.h"

#include "Commands.h"
#include "Icons.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/inspect/InspectState.h"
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

std::string_view inspectSymbol(const protocol::InspectedObject& object)
{
    return std::visit(
        [](const auto& c) -> std::string_view {
            using Payload = std::decay_t<decltype(c.value)>;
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
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The tool's actions: Open… first, Clear last.
    m_open = new ActionButton(QStringLiteral("Open\u2026"), "folder", QStringLiteral("openButton"),
        QStringLiteral("Open a certificate, key, request, PKCS#12 or JKS file") + keyHint("open"));
    connect(m_open, &QToolButton::clicked, &m_model, [this] { m_model.openFile(); });
    m_clear = new ActionButton(
        QStringLiteral("Clear"), "xmark.circle", QStringLiteral("clearButton"), QStringLiteral("Forget the loaded objects"));
    connect(m_clear, &QToolButton::clicked, &m_state, [this] { m_state.clear(); });
    outer->addWidget(actionRow({ m_open, m_clear }, this));

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("inspectScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_content = new QWidget(m_scroll);
    m_column = new QVBoxLayout(m_content);
    m_column->setContentsMargins(20, 20, 20, 20);
    m_column->setSpacing(20);
    m_scroll->setWidget(m_content);
    outer->addWidget(m_scroll, 1);
    // Drops anywhere on the view reach it through the scroll area's viewport.
    auto [onFiles, onText] = DropZone::deliveringTo(m_state, true);
    DropZone::acceptDropsOn(*m_scroll->viewport(), std::move(onFiles), std::move(onText), true);

    m_sheet = std::make_unique<PassphraseSheetBinding>(
        this, [this](QString passphrase) { m_state.answerPassphrase(passphrase); },
        [this] { m_state.cancelPassphrase(); });

    for (auto signal : { &InspectState::objectsChanged, &InspectState::selectedIndexChanged,
             &InspectState::sourceChanged, &InspectState::failureChanged, &InspectState::loadingChanged,
             &InspectState::rootRelationsChanged, &InspectState::engineChanged })
        connect(&m_state, signal, this, &InspectView::rebuild);
    connect(&m_model, &WindowModel::showRawChanged, this, [this](bool show) {
        m_state.setIncludesPrivateKeyText(show);
        rebuild();
    });
    connect(&m_state, &InspectState::passphrasePromptChanged, this,
        [this] { m_sheet->show(m_state.passphrasePrompt()); });

    // The report carries a key's library text only while this window shows raw output.
    m_state.setIncludesPrivateKeyText(m_model.showRaw());
    rebuild();
    m_sheet->show(m_state.passphrasePrompt());
}

InspectView::~InspectView()
{
    // The sheet goes with the view; the prompt stays for the next view of the state.
    m_sheet.reset();
}

QString InspectView::rowSubtitle(const protocol::InspectedObject& object) const
{
    const Date now = Date::now();
    QString text = summaryLine(object, now);
    if (const auto relation = m_state.rootRelation(object)) {
        const bool isSystemRoot = std::holds_alternative<RootRelation::SystemRoot>(relation->value);
        text += QStringLiteral(" \u00B7 ")
            + (isSystemRoot ? QStringLiteral("system trusted root") : QStringLiteral("cross-signed root"));
    }
    return text;
}

Card* InspectView::buildList()
{
    const auto& objects = m_state.objects();
    const QString source = m_state.sourceName().value_or(QStringLiteral("the input"));
    auto* card = new Card(QStringLiteral("%1 objects in %2").arg(objects.size()).arg(source), 0, nullptr, false,
        m_content);
    card->setObjectName(QStringLiteral("objectList"));
    for (std::size_t i = 0; i < objects.size(); ++i) {
        const protocol::InspectedObject& object = objects[i];
        const bool selected = std::int64_t(i) == m_state.selectedIndex();
        auto* row = new ObjectRow(inspectSymbol(object), qtText(protocol::title(object)), rowSubtitle(object),
            selected, accentColor, card);
        const QString pem = qtText(protocol::pem(object));
        connect(row, &ObjectRow::clicked, &m_state, [this, i] { m_state.setSelectedIndex(std::int64_t(i)); });
        row->setContextMenuPolicy(Qt::ActionsContextMenu);
        auto* copyPEM = new QAction(QStringLiteral("Copy PEM"), row);
        connect(copyPEM, &QAction::triggered, row, [pem] { copyPlainText(pem); });
        row->addAction(copyPEM);
        dragsText(*row, pem);
        card->addRow(row, i + 1 == objects.size());
        m_rows.push_back(row);
    }
    return card;
}

void InspectView::rebuild()
{
    // Everything below the actions is made again from the state.
    m_rows.clear();
    m_dropZone = nullptr;
    m_progress = nullptr;
    m_list = nullptr;
    m_problem = nullptr;
    m_cards = nullptr;
    clearLayout(*m_column);

    const auto& objects = m_state.objects();
    if (objects.empty()) {
        const QString subtitle = QStringLiteral("PEM or DER, any extension. You can also paste PEM text%1 or use "
                                                "File \u25B8 Open\u2026%2.")
                                     .arg(keyHint("paste"), keyHint("open"));
        m_dropZone = new DropZone(QStringLiteral("Drop a certificate, key, request, PKCS#12 or JKS file"), subtitle,
            "arrow.down.doc", false, std::nullopt, m_state, true, m_content);
        m_dropZone->setObjectName(QStringLiteral("inspectDropZone"));
        m_column->addWidget(m_dropZone);
        if (m_state.isLoading()) {
            auto* bar = new QProgressBar(m_content);
            bar->setObjectName(QStringLiteral("inspectProgress"));
            bar->setRange(0, 0);
            bar->setTextVisible(false);
            bar->setMaximumWidth(120);
            bar->setMaximumHeight(8);
            m_progress = bar;
            m_column->addWidget(bar);
        }
    } else if (objects.size() >= 2) {
        m_list = buildList();
        m_column->addWidget(m_list);
    }

    if (const auto& failure = m_state.failure()) {
        m_problem = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, m_content);
        m_problem->setObjectName(QStringLiteral("problemCard"));
        m_problem->addRow(new FailureView(*failure), true);
        m_column->addWidget(m_problem);
    }

    if (const auto object = m_state.selectedObject()) {
        m_cards = new ObjectCards(*object, m_model.showRaw(), m_state.engine(), m_state.rootRelation(*object),
            Date::now(), 20, m_content);
        m_cards->setObjectName(QStringLiteral("objectCards"));
        m_column->addWidget(m_cards);
    }
    // Keeps the parts at the top; an aligned column would give them their preferred heights,
    // not the heights their width needs.
    m_column->addStretch(1);

    m_clear->setEnabled(!objects.empty());
}

} // namespace vantrel::app
