#include "tools/chain/ui/ChainView.h"

#include "core/Clock.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/chain/ui/BundleExportSheet.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;
using StageKind = ChainStage::Kind;

QString chainViewQuoted(const QString& text)
{
    return QStringLiteral("\u201C") + text + QStringLiteral("\u201D");
}

QString chainViewIssuer(const CertificateInfo& certificate)
{
    if (const auto cn = certificate.issuer.commonName())
        return qtText(*cn);
    return qtText(certificate.issuer.oneLine);
}

QPushButton* smallButton(const QString& text, const char* name, QWidget* parent)
{
    auto* button = named(new QPushButton(text, parent), name);
    button->setFont(textFont(button->font(), TextStyle::callout));
    button->setAutoDefault(false);
    return button;
}

// A row of widgets with the spacing given; a null widget is a flexible space. Wrapping text takes
// the width that is left, so it gets the lines it needs.
QWidget* hRow(std::initializer_list<QWidget*> items, int spacing, Qt::Alignment alignment, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* item : items) {
        if (!item)
            layout->addStretch(1);
        else if (item->sizePolicy().hasHeightForWidth() || item->hasHeightForWidth())
            layout->addWidget(item, 1);
        else
            layout->addWidget(item, 0, alignment);
    }
    return row;
}

// A sentence after a symbol, in red for a problem or secondary for a note.
QWidget* statusLine(const QString& text, std::string_view symbol, bool problem, const char* name, QWidget* parent)
{
    PaletteColor color = problem ? PaletteColor([](const QPalette& p) { return systemColor(SystemColor::red, p); })
                                 : PaletteColor(secondaryColor);
    auto* row = new QWidget(parent);
    row->setObjectName(QString::fromLatin1(name));
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(4, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(new SymbolView(symbol, color, 14, row), 0, Qt::AlignTop);
    auto* sentence = new SelectableText(text, row);
    sentence->setObjectName(QStringLiteral("statusText"));
    sentence->setFont(textFont(row->font(), TextStyle::callout));
    sentence->setTextColor(color);
    layout->addWidget(sentence, 1);
    return row;
}

// A verdict sentence after its tone's symbol that wraps over as many lines as it needs beside other
// widgets of its row; writes its tone like a verdict row.
QWidget* verdictLine(const QString& text, Tone tone, QWidget* trailing, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new SymbolView(symbolName(tone), [tone](const QPalette& p) { return toneColor(tone, p); }, 14, row),
        0, Qt::AlignTop);
    auto* sentence = new SelectableText(text, row);
    sentence->setObjectName(QStringLiteral("verdictText"));
    layout->addWidget(sentence, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignTop);
    writeTone(*row, tone == Tone::neutral ? std::nullopt : std::optional(tone));
    return row;
}

} // namespace

void ChainView::addAction(QWidget* widget, const QString& title, std::function<void()> action)
{
    auto* item = new QAction(title, widget);
    connect(item, &QAction::triggered, this, std::move(action));
    widget->addAction(item);
}

ChainView::ChainView(ChainState& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("chainView"));

    m_open = openFileButton(m_model, QStringLiteral("Add the next certificate of the chain"));
    m_save = new ActionButton(QStringLiteral("Save Chain\u2026"), "square.and.arrow.down", QStringLiteral("saveButton"),
        QStringLiteral("Save the chain as one PEM file") + keyHint("save"), [this] { m_model.save(); });
    m_startOver = clearToolButton(
        [this] { m_state.clear(); }, QString(), QStringLiteral("Start Over"), QStringLiteral("startOverButton"));
    m_scroll = toolPage(*this, { m_open, m_save, m_startOver }, "chainScroll");
    DropZone::acceptDropsOn(*m_scroll->viewport(), m_state, true);

    m_passphrases = std::make_unique<PassphraseSheetBinding>(
        this, [this](QString passphrase) { m_state.submitPassphrase(passphrase); },
        [this] { m_state.cancelPassphrase(); });
    connect(&m_state, &ChainState::passphrasePromptChanged, this,
        [this] { m_passphrases->show(m_state.passphrasePrompt()); });
    connect(&m_state, &ChainState::bundleSheetChanged, this, &ChainView::followBundleSheet);
    connect(&m_state, &ChainState::changed, this, &ChainView::scheduleRefresh);

    refresh();
    m_passphrases->show(m_state.passphrasePrompt());
    followBundleSheet();
}

ChainView::~ChainView()
{
    m_passphrases.reset();
    m_bundleSheet.close();
}

BundleExportSheet* ChainView::bundleSheet() const
{
    return m_bundleSheet.get();
}

void ChainView::scheduleRefresh()
{
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refresh();
    });
}

void ChainView::refresh()
{
    const bool empty = m_state.steps().empty();
    m_save->setEnabled(!empty);
    m_startOver->setEnabled(m_state.canStartOver());

    const int scrolled = m_scroll->verticalScrollBar() ? m_scroll->verticalScrollBar()->value() : 0;
    auto* content = new QWidget(m_scroll);
    auto* frame = new QVBoxLayout(content);
    frame->setContentsMargins(20, 20, 20, 20);
    m_left = named(new QWidget(content), "chainLeft");
    m_right = named(new QWidget(content), "chainRight");
    auto* left = new QVBoxLayout(m_left);
    auto* right = new QVBoxLayout(m_right);
    for (QVBoxLayout* column : { left, right }) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(20);
    }
    buildLeft(left);
    buildRight(right);
    left->addStretch(1);
    right->addStretch(1);
    frame->addWidget(new TwoColumns(m_left, m_right, content));
    frame->addStretch(1);
    QWidget* old = m_scroll->takeWidget();
    m_scroll->setWidget(content);
    if (old)
        old->deleteLater();
    m_content = content;
    if (m_scroll->verticalScrollBar())
        m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget* ChainView::dropZone(const QString& title, const QString& subtitle, std::string_view symbol, bool compact)
{
    return named(new DropZone(title, subtitle, symbol, compact, std::nullopt, m_state, true), "chainDropZone");
}

void ChainView::buildLeft(QVBoxLayout* column)
{
    QWidget* parent = m_left;
    for (std::size_t i = 0; i < m_state.steps().size(); ++i)
        column->addWidget(certificateCard(i));

    if (const auto& failure = m_state.failure()) {
        auto* card = named(new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, parent), "problemCard");
        card->addRow(new FailureView(*failure), true);
        column->addWidget(card);
    }

    const ChainStage& stage = m_state.stage();
    switch (stage.kind) {
    case StageKind::needLeaf:
        column->addWidget(dropZone(QStringLiteral("Drop the server certificate"),
            QStringLiteral("The certificate the server presents (the leaf). A whole bundle works too: each certificate "
                           "is placed where it belongs."),
            "lock.shield", false));
        break;
    case StageKind::needIssuer: {
        column->addWidget(dropZone(QStringLiteral("Drop the certificate of ") + chainViewQuoted(stage.name),
            QStringLiteral("It must have issued the certificate above: names and signature are checked. Several files "
                           "at once are fine, in any order."),
            "building.columns", false));
        if (const auto hint = m_state.issuerHint()) {
            auto* text = plainLabel(chainViewQuoted(qtText(hint->displayName())) + QStringLiteral(" says where ")
                    + chainViewQuoted(stage.name) + QStringLiteral(" can be downloaded."),
                parent);
            text->setWordWrap(true);
            text->setFont(textFont(text->font(), TextStyle::callout));
            auto* fetch = smallButton(QStringLiteral("Fetch it\u2026"), "fetchIssuerButton", parent);
            const CertificateInfo top = *hint;
            connect(fetch, &QPushButton::clicked, this,
                [this, top] { m_model.requestIssuerFetch(top, IssuerFetchPrompt::Destination::chain); });
            auto* row = hRow({ new SymbolView("arrow.down.circle", accentColor, 16, parent), text, nullptr, fetch }, 8,
                Qt::AlignVCenter, parent);
            row->setObjectName(QStringLiteral("downloadHint"));
            row->layout()->setContentsMargins(4, 0, 4, 0);
            column->addWidget(row);
        }
        break;
    }
    case StageKind::completeViaSystem: {
        column->addWidget(rootCard());
        column->addWidget(dropZone(QStringLiteral("Optional: drop a cross-signed copy of ") + chainViewQuoted(stage.name),
            QStringLiteral("Some servers also send a version of %1 signed by another authority, for older clients that "
                           "do not have %1 itself. Modern clients ignore it. Drop it to include it; the chain then "
                           "continues up to that authority.")
                .arg(chainViewQuoted(stage.name)),
            "building.columns", true));
        break;
    }
    case StageKind::completeWithDroppedRoot:
        column->addWidget(rootCard());
        break;
    case StageKind::completeWithRoot: {
        auto* card = named(new Card(std::nullopt, defaultCardInset, nullptr, false, parent), "selfSignedCard");
        card->addRow(new VerdictRow(QStringLiteral("The certificate is self-signed: the chain is just that."),
                         Tone::good),
            true);
        column->addWidget(card);
        break;
    }
    }

    if (const auto& rejection = m_state.rejection()) {
        column->addWidget(statusLine(*rejection, "xmark.circle.fill", true, "rejectionLine", parent));
    } else if (!m_state.setAside().empty() && !stage.isComplete()) {
        QStringList names;
        for (const CertificateInfo& c : m_state.setAside())
            names << chainViewQuoted(qtText(c.displayName()));
        column->addWidget(statusLine(QStringLiteral("Set aside: ") + names.join(QStringLiteral(", "))
                + QStringLiteral(" \u2014 not connected to the chain yet."),
            "tray", false, "setAsideLine", parent));
    }
    if (m_state.isWorking()) {
        auto* busy = named(new QProgressBar(parent), "chainBusy");
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedSize(60, 8);
        auto* row = hRow({ busy, nullptr }, 0, Qt::AlignVCenter, parent);
        row->layout()->setContentsMargins(4, 0, 0, 0);
        column->addWidget(row);
    }
}

QWidget* ChainView::certificateCard(std::size_t index)
{
    const CertificateInfo& c = m_state.steps()[index];
    const auto found = m_state.rootRelations().find(c.fingerprintSHA256);
    const std::optional<RootRelation> relation
        = found == m_state.rootRelations().end() ? std::nullopt : std::optional(found->second);
    QString kind;
    if (relation)
        kind = std::holds_alternative<RootRelation::CrossSignedRoot>(relation->value) ? QStringLiteral("Cross-signed root")
                                                                                         : QStringLiteral("Root");
    else
        kind = c.isSelfSigned ? QStringLiteral("Root") : QStringLiteral("Intermediate");
    const QString title = index == 0 ? QStringLiteral("1. Server certificate")
                                     : QString::number(index + 1) + QStringLiteral(". ") + kind + QStringLiteral(" certificate");
    auto* card = named(new Card(title, defaultCardInset, nullptr, false, m_left), "certificateCard");

    auto* row = new QWidget(card);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    SymbolView* symbol = nullptr;
    layout->addWidget(symbolColumn(c.isSelfSigned ? "building.columns.fill" : c.isCA ? "building.columns" : "lock.shield",
                          accentColor, 22, 28, Qt::AlignTop | Qt::AlignHCenter, symbol, row),
        0, Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* name = new SelectableText(qtText(c.displayName()), row);
    QFont semibold = name->font();
    semibold.setWeight(QFont::DemiBold);
    name->setFont(semibold);
    lines->addWidget(name);
    lines->addWidget(secondaryLabel(c.isSelfSigned ? QStringLiteral("Self-signed root")
                                                   : QStringLiteral("Issued by ") + chainViewIssuer(c),
        row));
    const auto time = m_model.services().clock ? m_model.services().clock->now() : std::chrono::system_clock::now();
    const Date now { std::chrono::duration<double>(time.time_since_epoch()).count() };
    auto* badge = new ValidityBadge(c.validity(now, certificates::expiringSoonDays), row);
    badge->setFont(textFont(badge->font(), TextStyle::callout));
    lines->addWidget(badge);
    layout->addLayout(lines, 1);
    if (index + 1 == m_state.steps().size()) {
        auto* remove = smallButton(QStringLiteral("Remove"), "removeTopButton", row);
        connect(remove, &QPushButton::clicked, this, [this] { m_state.removeTop(); });
        layout->addWidget(remove, 0, Qt::AlignTop);
    }
    row->setObjectName(QStringLiteral("certificateRow"));
    row->setContextMenuPolicy(Qt::ActionsContextMenu);
    const CertificateInfo certificate = c;
    addAction(row, QStringLiteral("Copy PEM"), [certificate] { copyPlainText(qtText(certificate.pem)); });
    addAction(row, QStringLiteral("Open in Inspect"), [this, certificate] { openInInspect(certificate); });
    addAction(row, QStringLiteral("Check Revocation"), [this, certificate] { checkRevocation(certificate); });
    card->addRow(row, !relation);
    if (relation)
        card->addRow(verdictLine(qtText(relation->explanation()), Tone::good, nullptr, card), true);
    return card;
}

QWidget* ChainView::rootCard()
{
    const ChainStage& stage = m_state.stage();
    auto* card = named(new Card(QStringLiteral("Root certificate"), defaultCardInset, nullptr, false, m_left), "rootCard");
    if (stage.kind == StageKind::completeViaSystem) {
        card->addRow(verdictLine(chainViewQuoted(stage.name)
                             + QStringLiteral(" is in the system trust store, so the chain is complete without it."),
                         Tone::good, nullptr, card),
            false);
    } else {
        auto* remove = smallButton(QStringLiteral("Remove"), "removeRootButton", card);
        connect(remove, &QPushButton::clicked, this, [this] { m_state.removeDroppedRoot(); });
        card->addRow(stage.inSystemStore
                ? verdictLine(chainViewQuoted(stage.name)
                          + QStringLiteral(" was among the files and is in the system trust store: clients already "
                                           "have it, so the chain file does not need it."),
                      Tone::good, remove, card)
                : verdictLine(chainViewQuoted(stage.name)
                          + QStringLiteral(" was among the files but is not in the system trust store: clients must "
                                           "have it installed already. Chain files do not usually carry the root."),
                      Tone::warning, remove, card),
            false);
    }
    auto* include = named(new QCheckBox(card), "includeRootSwitch");
    include->setAccessibleName(QStringLiteral("Include this root in the chain file anyway"));
    include->setChecked(m_state.includeRoot());
    connect(include, &QCheckBox::toggled, this, [this](bool on) { m_state.setIncludeRoot(on); });
    card->addRow(hRow({ plainLabel(QStringLiteral("Include this root in the chain file anyway"), card), nullptr, include },
                     8, Qt::AlignVCenter, card),
        true);
    return card;
}

void ChainView::buildRight(QVBoxLayout* column)
{
    column->addWidget(chainFileCard());
    if (const auto& verdict = m_state.verdict(); verdict && !m_state.steps().empty()) {
        auto* card = named(new Card(QStringLiteral("System Trust"), defaultCardInset, nullptr, false, m_right), "trustCard");
        card->addRow(new VerdictRow(qtText(verdict->message), verdict->isTrusted ? Tone::good : Tone::warning),
            true);
        column->addWidget(card);
    }
    if (!m_state.steps().empty() || m_state.keyInfo())
        column->addWidget(keyBlock());
}

QWidget* ChainView::chainFileCard()
{
    auto* card = named(new Card(QStringLiteral("Chain file"), defaultCardInset, nullptr, false, m_right), "chainFileCard");
    const auto& steps = m_state.steps();
    if (steps.empty()) {
        auto* text = secondaryLabel(QStringLiteral("Certificates appear here in the order web servers expect: the server "
                                                   "certificate first, then each issuer."),
            card);
        text->setWordWrap(true);
        card->addRow(text, true);
        return card;
    }
    const auto numbered = [card](std::size_t number, QWidget* name, const QString& role) {
        auto* position = secondaryLabel(QString::number(number) + QStringLiteral("."), card);
        position->setFixedWidth(24);
        position->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        auto* roleLabel = secondaryLabel(role, card);
        roleLabel->setObjectName(QStringLiteral("chainRole"));
        return hRow({ position, name, nullptr, roleLabel }, 8, Qt::AlignVCenter, card);
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const CertificateInfo& c = steps[i];
        const auto found = m_state.rootRelations().find(c.fingerprintSHA256);
        QString role = c.isSelfSigned ? QStringLiteral("root") : c.isCA ? QStringLiteral("intermediate") : QStringLiteral("server");
        if (found != m_state.rootRelations().end()
            && std::holds_alternative<RootRelation::CrossSignedRoot>(found->second.value))
            role = QStringLiteral("cross-signed root");
        card->addRow(numbered(i + 1, plainLabel(qtText(c.displayName()), card), role), false);
    }
    const ChainStage& stage = m_state.stage();
    if (stage.kind == StageKind::completeViaSystem || stage.kind == StageKind::completeWithDroppedRoot) {
        const bool included = m_state.includeRoot();
        QLabel* name = included ? plainLabel(stage.name, card) : secondaryLabel(stage.name, card);
        const QString role = included ? QStringLiteral("root (included)")
                                      : QStringLiteral("root, ")
                + (stage.kind == StageKind::completeViaSystem ? QStringLiteral("from the system store") : QStringLiteral("given"))
                + QStringLiteral(", not included");
        auto* row = numbered(steps.size() + 1, name, role);
        row->setObjectName(QStringLiteral("rootRow"));
        row->setContextMenuPolicy(Qt::ActionsContextMenu);
        if (const auto root = m_state.root()) {
            const CertificateInfo certificate = *root;
            addAction(row, QStringLiteral("Copy PEM"), [certificate] { copyPlainText(qtText(certificate.pem)); });
            addAction(row, QStringLiteral("Save Certificate\u2026"),
                [this, certificate] { m_model.saveCertificate(certificate); });
            addAction(row, QStringLiteral("Open in Inspect"), [this, certificate] { openInInspect(certificate); });
        }
        card->addRow(row, false);
    }
    const bool complete = stage.isComplete();
    auto* mark = new SymbolView(complete ? "checkmark.seal.fill" : "exclamationmark.triangle",
        [complete](const QPalette& p) { return systemColor(complete ? SystemColor::green : SystemColor::orange, p); }, 14,
        card);
    auto* label = named(plainLabel(complete ? QStringLiteral("Complete") : QStringLiteral("Incomplete"), card),
        "completionLabel");
    auto* copy = smallButton(QStringLiteral("Copy PEM"), "copyChainButton", card);
    connect(copy, &QPushButton::clicked, this, [this] { copyPlainText(m_state.pemBundle()); });
    auto* save = smallButton(QStringLiteral("Save\u2026"), "saveChainButton", card);
    save->setDefault(true);
    connect(save, &QPushButton::clicked, this, [this] { m_model.save(); });
    card->addRow(hRow({ mark, label, nullptr, copy, save }, 6, Qt::AlignVCenter, card), true);
    return card;
}

QWidget* ChainView::keyBlock()
{
    const auto& key = m_state.keyInfo();
    if (!key)
        return dropZone(QStringLiteral("Optional: drop the private key"),
            QStringLiteral("With the server certificate's key, the chain can also be saved as a PKCS#12 bundle."),
            "key.fill", true);

    auto* card = named(new Card(QStringLiteral("Private key"), defaultCardInset, nullptr, false, m_right), "keyCard");
    const auto matches = m_state.keyMatchesLeaf();
    const bool exportable = matches == true;

    auto* row = new QWidget(card);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    SymbolView* symbol = nullptr;
    layout->addWidget(symbolColumn("key.fill", accentColor, 22, 28, Qt::AlignTop | Qt::AlignHCenter, symbol, row), 0,
        Qt::AlignTop);
    auto* lines = new QVBoxLayout;
    lines->setSpacing(3);
    auto* name = plainLabel(m_state.privateKey() ? m_state.privateKey()->name : QStringLiteral("Private key"), row);
    QFont semibold = name->font();
    semibold.setWeight(QFont::DemiBold);
    name->setFont(semibold);
    lines->addWidget(name);
    lines->addWidget(secondaryLabel(
        qtText(key->publicKey.summary()) + (key->wasEncrypted ? QStringLiteral(" \u00B7 encrypted") : QString()), row));
    layout->addLayout(lines, 1);
    auto* remove = smallButton(QStringLiteral("Remove"), "removeKeyButton", row);
    connect(remove, &QPushButton::clicked, this, [this] { m_state.removeKey(); });
    layout->addWidget(remove, 0, Qt::AlignTop);
    card->addRow(row, false);

    VerdictRow* verdict = nullptr;
    if (exportable)
        verdict = new VerdictRow(QStringLiteral("Matches the server certificate."), Tone::good);
    else if (!m_state.steps().empty())
        verdict = new VerdictRow(
            QStringLiteral("Does not match the server certificate: its public key is different."), Tone::bad);
    else
        verdict = new VerdictRow(
            QStringLiteral("Kept; drop the server certificate to check the key against it."), Tone::neutral);
    verdict->setObjectName(QStringLiteral("keyMatchRow"));
    card->addRow(verdict, !exportable);
    if (exportable) {
        auto* p12 = smallButton(QStringLiteral("Save as PKCS#12\u2026"), "savePKCS12Button", card);
        connect(p12, &QPushButton::clicked, this, [this] { m_state.setBundleSheet(BundleKind::pkcs12); });
        auto* jks = smallButton(QStringLiteral("Save as JKS\u2026"), "saveJKSButton", card);
        connect(jks, &QPushButton::clicked, this, [this] { m_state.setBundleSheet(BundleKind::jks); });
        auto* text = plainLabel(QStringLiteral("Certificate, chain and key in one bundle"), card);
        text->setWordWrap(true);
        card->addRow(hRow({ text, nullptr, p12, jks }, 8, Qt::AlignVCenter, card), !m_state.exportNote());
        if (const auto& note = m_state.exportNote())
            card->addRow(named(verdictLine(*note, Tone::warning, nullptr, card), "exportNoteRow"), true);
    }
    return card;
}

void ChainView::followBundleSheet()
{
    const auto& kind = m_state.bundleSheet();
    if (bundleSheet() && kind && bundleSheet()->kind() == *kind)
        return;
    m_bundleSheet.close();
    if (!kind)
        return;
    const QString name
        = m_state.steps().empty() ? QStringLiteral("certificate") : qtText(m_state.steps().front().displayName());
    const BundleKind chosen = *kind;
    m_bundleSheet.open(new BundleExportSheet(
        chosen, name, m_model.services().settings.pkcs12Legacy(),
        [this, chosen](QString passphrase, bool legacy, std::optional<QString> alias) {
            exportBundle(chosen, passphrase, legacy, alias);
        },
        [this] {
            if (m_state.bundleSheet())
                m_state.setBundleSheet(std::nullopt);
        },
        this));
}

void ChainView::exportBundle(BundleKind kind, const QString& passphrase, bool legacy, const std::optional<QString>& alias)
{
    if (m_state.bundleSheet())
        m_state.setBundleSheet(std::nullopt);
    auto request = m_state.bundleRequest(kind, passphrase, legacy, alias);
    if (!request || m_state.steps().empty())
        return;
    app::exportBundle(&m_model, &m_state, std::move(*request), m_state.steps().front(), kind);
}

void ChainView::openInInspect(const CertificateInfo& certificate)
{
    app::openInInspect(m_model, certificate);
}

void ChainView::checkRevocation(const CertificateInfo& certificate)
{
    // The issuer is another certificate of the chain (the system root never counts).
    std::vector<CertificateInfo> chain = m_state.steps();
    if (const auto& root = m_state.droppedRoot())
        chain.push_back(*root);
    app::checkRevocation(m_model, certificate, chain);
}

ToolViewFactory chainToolView()
{
    return viewFor<ChainState, ChainView>();
}

} // namespace vantrel::app
