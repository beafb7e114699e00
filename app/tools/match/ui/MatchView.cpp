#include "tools/match/ui/MatchView.h"

#include "core/Clock.h"
#include "basics/Formatting.h"
#include "core/InputDelivery.h"
#include "core/InputFiles.h"
#include "core/QtText.h"
#include "core/Tasks.h"
#include "core/WindowModel.h"
#include "look/Icons.h"
#include "tools/match/MatchState.h"
#include "views/Cards.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace vantrel::app {

namespace {

// A file name in at most two lines of `width`: when it needs more, the second line loses its middle
// to an ellipsis, so the name's end (its extension) stays.
QString twoLineName(const QString& name, const QFont& font, int width)
{
    if (width <= 0 || name.isEmpty())
        return name;
    return wrappedLines(name, font, width, 2, nullptr, Qt::ElideMiddle).join(u'\n');
}

// The name of a filled slot, laid out again in two lines whenever its width changes; the whole
// name is its tool tip.
class SlotNameLabel final : public QLabel
{
public:
    SlotNameLabel(const QString& name, QWidget* parent)
        : QLabel(name, parent)
    {
        setToolTip(name);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        const QString text = twoLineName(toolTip(), font(), event->size().width());
        if (text != this->text())
            setText(text);
    }
};

constexpr int slotMinHeight = 114;

QString spkiText(const Bytes& digest)
{
    return qtText(Formatting::hex(digest, ":"));
}

struct SummaryCard
{
    QString title;
    std::vector<KeyValue> rows;
};

// One card per object the engine read: certificate, private key, request, in that order.
std::vector<SummaryCard> summaryCards(const protocol::MatchResult& result, Date now)
{
    std::vector<SummaryCard> cards;
    if (const auto& c = result.certificate) {
        cards.push_back({ QStringLiteral("Certificate"),
            {
                KeyValue(QStringLiteral("Subject"), qtText(c->subject.oneLine)),
                KeyValue(QStringLiteral("Issuer"), qtText(c->issuer.oneLine)),
                KeyValue(QStringLiteral("Public Key"), qtText(c->publicKey.summary())),
                KeyValue(QStringLiteral("Status"),
                    qtText(c->validity(now, certificates::expiringSoonDays).text())),
                KeyValue(QStringLiteral("SPKI SHA-256"), spkiText(c->publicKey.spkiSHA256), true),
            } });
    }
    if (const auto& k = result.privateKey) {
        cards.push_back({ QStringLiteral("Private Key"),
            {
                KeyValue(QStringLiteral("Key"), qtText(k->publicKey.summary())),
                KeyValue(QStringLiteral("Encrypted"), k->wasEncrypted ? QStringLiteral("Yes") : QStringLiteral("No")),
                KeyValue(QStringLiteral("SPKI SHA-256"), spkiText(k->publicKey.spkiSHA256), true),
            } });
    }
    if (const auto& r = result.request) {
        cards.push_back({ QStringLiteral("Certificate Request"),
            {
                KeyValue(QStringLiteral("Subject"), qtText(r->subject.oneLine)),
                KeyValue(QStringLiteral("Public Key"), qtText(r->publicKey.summary())),
                KeyValue(QStringLiteral("Signature"),
                    r->signatureValid ? QStringLiteral("Verifies") : QStringLiteral("Does not verify")),
                KeyValue(QStringLiteral("SPKI SHA-256"), spkiText(r->publicKey.spkiSHA256), true),
            } });
    }
    return cards;
}

Date currentDate(const WindowModel& model)
{
    const auto& clock = model.services().clock;
    if (!clock)
        return Date::now();
    const auto since = clock->now().time_since_epoch();
    return Date { std::chrono::duration<double>(since).count() };
}

QCoro::Task<> readIntoSlot(QPointer<SlotView> slot, QUrl file, SlotView::Setter setInput)
{
    auto job = [file] { return readInputFile(file); };
    auto read = co_await runBlocking(std::move(job));
    if (!slot)
        co_return;
    if (read.ok())
        setInput(std::move(read).value());
    else
        setInput(std::nullopt);
}

// Secondary text in the owner's palette: called again on each of the owner's palette changes (the
// label's own palette may not have followed yet).
void paintSecondary(QLabel* label, const QPalette& owner)
{
    if (!label)
        return;
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, secondaryColor(owner));
    label->setPalette(palette);
}

} // namespace

std::vector<std::pair<QString, protocol::MatchVerdict>> verdictPairs(const protocol::MatchResult& result)
{
    std::vector<std::pair<QString, protocol::MatchVerdict>> pairs;
    const std::pair<QString, const std::optional<protocol::MatchVerdict>*> all[] = {
        { QStringLiteral("Certificate \u2194 Private Key"), &result.certificateKey },
        { QStringLiteral("Request \u2194 Private Key"), &result.requestKey },
        { QStringLiteral("Certificate \u2194 Request"), &result.certificateRequest },
    };
    for (const auto& [title, verdict] : all) {
        if (*verdict)
            pairs.emplace_back(title, **verdict);
    }
    return pairs;
}

// --- SlotView ---

SlotView::SlotView(QString title, std::string symbol, Getter input, Setter setInput, QWidget* parent)
    : QWidget(parent)
    , m_title(std::move(title))
    , m_symbol(std::move(symbol))
    , m_input(std::move(input))
    , m_setInput(std::move(setInput))
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    refresh();
}

void SlotView::refresh()
{
    const std::optional<SlotInput> input = m_input();
    if (m_content && input.has_value() == m_filled && (!input || (m_name && m_name->toolTip() == input->name)))
        return;
    if (m_content) {
        m_layout->removeWidget(m_content);
        m_content->hide();
        m_content->deleteLater();
    }
    m_dropZone = nullptr;
    m_remove = nullptr;
    m_name = nullptr;
    m_filled = input.has_value();
    setAccessibleName(QString());

    if (!input) {
        QPointer<SlotView> self(this);
        m_dropZone = new DropZone(m_title, QStringLiteral("Drop here"), m_symbol, true, slotMinHeight,
            [self](QList<QUrl> files) {
                if (self)
                    self->takeFiles(files);
            },
            [self](QString text) {
                if (self)
                    self->takeText(text);
            },
            this);
        m_content = m_dropZone;
        m_layout->addWidget(m_content);
        update();
        return;
    }

    m_content = new QWidget(this);
    auto* column = new QVBoxLayout(m_content);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignHCenter);
    m_content->setMinimumHeight(slotMinHeight + 28);

    auto* symbol = new SymbolView(m_symbol, accentColor, 24, m_content);
    symbol->setFixedHeight(32);
    symbol->setAlignment(Qt::AlignCenter);
    column->addWidget(symbol, 0, Qt::AlignHCenter);

    auto* title = new QLabel(m_title, m_content);
    title->setFont(textFont(font(), TextStyle::headline));
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title);

    m_name = new SlotNameLabel(input->name, m_content);
    m_name->setObjectName(QStringLiteral("slotName"));
    m_name->setFont(textFont(font(), TextStyle::caption));
    m_name->setAlignment(Qt::AlignCenter);
    paintSecondary(m_name, palette());
    column->addWidget(m_name);

    m_remove = new QPushButton(QStringLiteral("Remove"), m_content);
    m_remove->setObjectName(QStringLiteral("removeButton"));
    m_remove->setFont(textFont(font(), TextStyle::callout));
    connect(m_remove, &QPushButton::clicked, this, [this] { m_setInput(std::nullopt); });
    column->addWidget(m_remove, 0, Qt::AlignHCenter);
    column->addStretch(1);

    setAccessibleName(m_title + QStringLiteral(": ") + input->name);
    m_layout->addWidget(m_content);
    update();
}

void SlotView::takeFiles(const QList<QUrl>& files)
{
    if (files.isEmpty())
        return;
    readIntoSlot(this, files.first(), m_setInput);
}

void SlotView::takeText(const QString& text)
{
    if (pastedTextProblem(text)) {
        m_setInput(std::nullopt);
        return;
    }
    m_setInput(pastedTextInput(text));
}

void SlotView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSecondary(m_name, palette());
}

void SlotView::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    if (!m_filled)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentColor(palette());
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    painter.fillPath(shape, withOpacity(accent, 0.08));
    painter.setPen(QPen(withOpacity(accent, 0.5), 1));
    painter.drawPath(shape);
}

// --- MatchView ---

MatchView::MatchView(MatchState& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("matchView"));
    // Files dropped anywhere but on a slot are sorted by the state; text is not taken there.
    DropZone::acceptDropsOn(*this, m_state, false);

    // The tool's own actions, at the top of its view: Open… first, Clear last.
    m_open = openFileButton(m_model, QStringLiteral("Open files; each lands in the slot matching its kind"));
    m_clear = clearToolButton([this] { m_state.clear(); });
    m_scroll = toolPage(*this, { m_open, m_clear }, "matchScroll");
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);

    auto* content = new QWidget(m_scroll);
    QVBoxLayout* column = pageColumn(*content);

    auto* slotBlock = new QWidget(content);
    auto* slotColumn = new QVBoxLayout(slotBlock);
    slotColumn->setContentsMargins(0, 0, 0, 0);
    slotColumn->setSpacing(8);
    auto* slotRow = new QHBoxLayout();
    slotRow->setSpacing(16);
    slotRow->setAlignment(Qt::AlignTop);
    MatchState* s = &m_state;
    m_slots[0] = new SlotView(QStringLiteral("Certificate"), "lock.shield", [s] { return s->certificate(); },
        [s](std::optional<SlotInput> input) { s->setCertificate(std::move(input)); }, slotBlock);
    m_slots[1] = new SlotView(QStringLiteral("Private Key"), "key.fill", [s] { return s->privateKey(); },
        [s](std::optional<SlotInput> input) { s->setPrivateKey(std::move(input)); }, slotBlock);
    m_slots[2] = new SlotView(QStringLiteral("Request (CSR)"), "doc.badge.plus", [s] { return s->request(); },
        [s](std::optional<SlotInput> input) { s->setRequest(std::move(input)); }, slotBlock);
    m_slots[0]->setObjectName(QStringLiteral("certificateSlot"));
    m_slots[1]->setObjectName(QStringLiteral("privateKeySlot"));
    m_slots[2]->setObjectName(QStringLiteral("requestSlot"));
    for (SlotView* slot : m_slots)
        slotRow->addWidget(slot, 1, Qt::AlignTop);
    slotColumn->addLayout(slotRow);
    m_hint = new QLabel(QStringLiteral("Drop files on the slots, or anywhere: the tool tells certificates, keys "
                                           "and requests apart. Any two are enough."),
        slotBlock);
    m_hint->setObjectName(QStringLiteral("slotHint"));
    m_hint->setWordWrap(true);
    m_hint->setFont(textFont(font(), TextStyle::caption));
    m_hint->setContentsMargins(4, 0, 0, 0);
    paintSecondary(m_hint, palette());
    slotColumn->addWidget(m_hint);
    column->addWidget(slotBlock);

    m_results = new QWidget(content);
    m_resultsLayout = new QVBoxLayout(m_results);
    m_resultsLayout->setContentsMargins(0, 0, 0, 0);
    m_resultsLayout->setSpacing(20);
    column->addWidget(m_results);
    column->addStretch(1);
    m_scroll->setWidget(content);

    m_sheet = std::make_unique<PassphraseSheetBinding>(
        this, [s](QString passphrase) { s->submitPassphrase(passphrase); }, [s] { s->cancelPassphrase(); });

    connect(&m_state, &MatchState::certificateChanged, m_slots[0], &SlotView::refresh);
    connect(&m_state, &MatchState::privateKeyChanged, m_slots[1], &SlotView::refresh);
    connect(&m_state, &MatchState::requestChanged, m_slots[2], &SlotView::refresh);
    for (auto signal : { &MatchState::certificateChanged, &MatchState::privateKeyChanged, &MatchState::requestChanged })
        connect(&m_state, signal, this, &MatchView::refreshButtons);
    connect(&m_state, &MatchState::resultChanged, this, &MatchView::refreshResults);
    connect(&m_state, &MatchState::failureChanged, this, &MatchView::refreshResults);
    connect(&m_state, &MatchState::passphrasePromptChanged, this,
        [this] { m_sheet->show(m_state.passphrasePrompt()); });

    refreshButtons();
    refreshResults();
    m_sheet->show(m_state.passphrasePrompt());
}

MatchView::~MatchView() = default;

void MatchView::refreshButtons()
{
    m_clear->setEnabled(m_state.providedCount() > 0);
}

void MatchView::refreshResults()
{
    clearLayout(*m_resultsLayout);
    if (const auto& failure = m_state.failure()) {
        auto* problem = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, m_results);
        problem->setObjectName(QStringLiteral("problemCard"));
        problem->addRow(new FailureView(*failure), true);
        m_resultsLayout->addWidget(problem);
    }
    const auto& result = m_state.result();
    if (!result) {
        m_results->setVisible(m_state.failure().has_value());
        return;
    }
    auto* verdicts = new Card(QStringLiteral("Verdict"), defaultCardInset, nullptr, false, m_results);
    verdicts->setObjectName(QStringLiteral("verdictCard"));
    const auto pairs = verdictPairs(*result);
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        const auto& [title, verdict] = pairs[i];
        verdicts->addRow(new VerdictRow(qtText(verdict.reason), verdict.matches ? Tone::good : Tone::bad,
                             title),
            i + 1 == pairs.size());
    }
    m_resultsLayout->addWidget(verdicts);

    const auto cards = summaryCards(*result, currentDate(m_model));
    for (std::size_t i = 0; i < cards.size(); i += 2) {
        auto* left = new KeyValueCard(cards[i].title, cards[i].rows, QStringLiteral("None"));
        QWidget* right = nullptr;
        if (i + 1 < cards.size()) {
            right = new KeyValueCard(cards[i + 1].title, cards[i + 1].rows, QStringLiteral("None"));
        } else {
            right = new QWidget();
            right->setObjectName(QStringLiteral("filler"));
            right->setFixedHeight(1);
        }
        auto* row = new TwoColumns(left, right, m_results);
        row->setObjectName(QStringLiteral("summaryRow"));
        m_resultsLayout->addWidget(row);
    }
    m_results->setVisible(true);
}

void MatchView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        paintSecondary(m_hint, palette());
}

ToolViewFactory matchToolView()
{
    return viewFor<MatchState, MatchView>();
}

} // namespace vantrel::app
