#include "tools/revocation/ui/RevocationView.h"

#include "core/Clock.h"
#include "core/QtText.h"
#include "core/WindowModel.h"
#include "tools/revocation/RevocationState.h"
#include "tools/revocation/ui/RevocationResultCards.h"
#include "views/Cards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include "basics/Formatting.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QToolButton>
#include <QVBoxLayout>

#include <chrono>

namespace vantrel::app {

namespace {

constexpr int zoneMinHeight = 120;
constexpr int soonDays = 30;
const QString noAddress = QStringLiteral("The certificate names none");

Date revocationNow(const WindowModel& model)
{
    const auto& clock = model.services().clock;
    const auto time = clock ? clock->now() : std::chrono::system_clock::now();
    return Date { std::chrono::duration<double>(time.time_since_epoch()).count() };
}

SelectableText* revocationText(const QString& text, PaletteColor color, TextStyle style, QWidget* parent)
{
    auto* label = new SelectableText(text, parent);
    label->setFont(textFont(label->font(), style));
    label->setTextColor(std::move(color));
    return label;
}

SelectableText* nameText(const QString& text, QWidget* parent)
{
    auto* label = new SelectableText(text, parent);
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// A card of one row: the symbol at the leading edge, the lines beside it, an optional trailing widget.
Card* certificateCard(const QString& title, std::string_view symbol, const QList<QWidget*>& lines,
    QWidget* trailing, const QString& objectName)
{
    auto* card = new Card(title, defaultCardInset);
    card->setObjectName(objectName);
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    SymbolView* view = nullptr;
    layout->addWidget(symbolColumn(symbol, accentColor, 22, 28, Qt::AlignTop | Qt::AlignHCenter, view, row), 0,
        Qt::AlignTop);
    view->setObjectName(QStringLiteral("certificateSymbol"));
    auto* column = new QVBoxLayout;
    column->setSpacing(3);
    for (QWidget* line : lines)
        column->addWidget(line);
    layout->addLayout(column, 1);
    if (trailing)
        layout->addWidget(trailing, 0, Qt::AlignTop);
    // The validity badge speaks for itself: the input's card takes no band of its tone.
    card->addRow(row, true)->setTints(false);
    return card;
}

QWidget* badgeLine(const certificates::CertificateInfo& certificate, Date now, const std::optional<QString>& name)
{
    auto* line = new QWidget;
    auto* layout = new QHBoxLayout(line);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    auto* badge = new ValidityBadge(certificate.validity(now, soonDays), line);
    badge->setFont(textFont(badge->font(), TextStyle::callout));
    layout->addWidget(badge, 0, Qt::AlignVCenter);
    if (name) {
        auto* label = revocationText(*name, secondaryColor, TextStyle::callout, line);
        label->setObjectName(QStringLiteral("inputName"));
        layout->addWidget(label, 1, Qt::AlignVCenter);
    } else {
        layout->addStretch(1);
    }
    return line;
}

QLineEdit* addressField(const char* name)
{
    auto* field = new QLineEdit;
    field->setObjectName(QLatin1String(name));
    field->setFrame(false);
    field->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    field->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    return field;
}

QWidget* revocationLabelledRow(const QString& label, QWidget* content, const QString& help)
{
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new QLabel(label, row));
    layout->addWidget(content, 1);
    row->setToolTip(help);
    return row;
}

void showText(QLineEdit* field, const QString& text)
{
    if (field->text() != text)
        field->setText(text);
}

} // namespace

RevocationView::RevocationView(RevocationState& state, WindowModel& model, QWidget* parent)
    : QWidget(parent)
    , m_state(state)
    , m_model(model)
{
    setObjectName(QStringLiteral("revocationView"));

    m_open = openFileButton(m_model, QStringLiteral("Open the certificate (and its issuer)"));
    m_toolbarCheck = new ActionButton(QStringLiteral("Check"), "play.fill", QStringLiteral("checkButton"),
        QStringLiteral("Ask the OCSP responder \u2014 and the CRL, when enabled"), [this] { m_state.check(); });
    m_clear = clearToolButton([this] { m_state.clear(); });
    m_scroll = toolPage(*this, { m_open, m_toolbarCheck, m_clear }, "revocationScroll");
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    DropZone::acceptDropsOn(*m_scroll->viewport(), m_state, true);

    auto* content = new QWidget(m_scroll);
    m_column = pageColumn(*content);

    // Options.
    auto* options = new Card(QStringLiteral("Options"), defaultCardInset, nullptr, false, content);
    options->setObjectName(QStringLiteral("optionsCard"));
    m_ocspField = addressField("ocspField");
    options->addRow(revocationLabelledRow(QStringLiteral("OCSP responder"), m_ocspField,
                        QStringLiteral("Asked with a POST carrying a nonce; the answer is verified against the issuer. "
                                       "Leave empty to use the URL in the certificate.")),
        false);
    auto* crlToggle = new QWidget;
    auto* toggleLayout = new QHBoxLayout(crlToggle);
    toggleLayout->setContentsMargins(0, 0, 0, 0);
    toggleLayout->addWidget(new QLabel(QStringLiteral("Also check the CRL"), crlToggle));
    toggleLayout->addStretch(1);
    m_crlSwitch = new QCheckBox(crlToggle);
    m_crlSwitch->setObjectName(QStringLiteral("crlSwitch"));
    m_crlSwitch->setAccessibleName(QStringLiteral("Also check the CRL"));
    toggleLayout->addWidget(m_crlSwitch, 0, Qt::AlignVCenter);
    crlToggle->setToolTip(QStringLiteral("Download the certificate revocation list, verify its signature with the "
                                         "issuer, and look the serial number up. CRLs can be large."));
    options->addRow(crlToggle, false);
    m_crlField = addressField("crlField");
    m_crlRow = options->addRow(revocationLabelledRow(QStringLiteral("CRL"), m_crlField, QString()), false);
    m_crlRow->setObjectName(QStringLiteral("crlRow"));
    auto* checkLine = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkLine);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->setSpacing(8);
    checkLayout->addStretch(1);
    m_progress = new QProgressBar(checkLine);
    m_progress->setObjectName(QStringLiteral("checkProgress"));
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(48, 8);
    checkLayout->addWidget(m_progress, 0, Qt::AlignVCenter);
    m_check = new QPushButton(QStringLiteral("Check"), checkLine);
    m_check->setObjectName(QStringLiteral("cardCheckButton"));
    m_check->setDefault(true);
    checkLayout->addWidget(m_check);
    options->addRow(checkLine, true);

    // The problem line.
    m_problemLine = new QWidget(content);
    m_problemLine->setObjectName(QStringLiteral("problemLine"));
    auto* problemLayout = new QHBoxLayout(m_problemLine);
    problemLayout->setContentsMargins(4, 0, 0, 0);
    problemLayout->setSpacing(6);
    const auto red = [](const QPalette& palette) { return systemColor(SystemColor::red, palette); };
    problemLayout->addWidget(new SymbolView("exclamationmark.circle.fill", red, 14, m_problemLine), 0, Qt::AlignTop);
    m_problemText = revocationText(QString(), red, TextStyle::callout, m_problemLine);
    m_problemText->setObjectName(QStringLiteral("problemText"));
    problemLayout->addWidget(m_problemText, 1);

    m_outcome = new QWidget(content);
    m_outcomeLayout = new QVBoxLayout(m_outcome);
    m_outcomeLayout->setContentsMargins(0, 0, 0, 0);
    m_outcomeLayout->setSpacing(20);

    m_column->addWidget(options); // the inputs go in front of it
    m_column->addWidget(m_problemLine);
    m_column->addWidget(m_outcome);
    m_column->addStretch(1);
    m_scroll->setWidget(content);

    connect(m_ocspField, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setOcspURL(text); });
    connect(m_crlField, &QLineEdit::textEdited, this, [this](const QString& text) { m_state.setCrlURL(text); });
    connect(m_crlSwitch, &QCheckBox::clicked, this, [this](bool on) { m_state.setCheckCRL(on); });
    connect(m_ocspField, &QLineEdit::returnPressed, this, [this] { m_state.check(); });
    connect(m_crlField, &QLineEdit::returnPressed, this, [this] { m_state.check(); });
    connect(m_check, &QPushButton::clicked, this, [this] { m_state.check(); });
    // The default button: Return anywhere in the view but a field (which answers it itself).
    for (const auto key : { Qt::Key_Return, Qt::Key_Enter }) {
        auto* shortcut = new QShortcut(QKeySequence(key), this, nullptr, nullptr, Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (m_check->isEnabled())
                m_check->click();
        });
    }

    connect(&m_state, &RevocationState::certificateChanged, this, [this] {
        refreshInputs();
        refreshOptions();
        refreshButtons();
    });
    connect(&m_state, &RevocationState::issuerChanged, this, &RevocationView::refreshInputs);
    connect(&m_state, &RevocationState::checkCRLChanged, this, &RevocationView::refreshOptions);
    connect(&m_state, &RevocationState::ocspURLChanged, this, &RevocationView::refreshOptions);
    connect(&m_state, &RevocationState::crlURLChanged, this, &RevocationView::refreshOptions);
    connect(&m_state, &RevocationState::workingChanged, this, &RevocationView::refreshButtons);
    connect(&m_state, &RevocationState::problemChanged, this, &RevocationView::refreshProblem);
    connect(&m_state, &RevocationState::failureChanged, this, &RevocationView::refreshOutcome);
    connect(&m_state, &RevocationState::resultChanged, this, &RevocationView::refreshOutcome);

    refreshInputs();
    refreshOptions();
    refreshProblem();
    refreshOutcome();
    refreshButtons();
}

RevocationView::~RevocationView() = default;

QWidget* RevocationView::certificateSide()
{
    const auto& certificate = m_state.certificate();
    if (!certificate) {
        auto* zone = new DropZone(QStringLiteral("Drop the certificate to check"),
            QStringLiteral("Or a chain file, or the certificate and its issuer together. From Server or Chain, use "
                           "\u201cCheck Revocation\u201d in a certificate's menu."),
            "checkmark.shield", false, zoneMinHeight, m_state, true);
        zone->setObjectName(QStringLiteral("certificateZone"));
        return zone;
    }
    const QString issuer = qtText(certificate->issuer.commonName().value_or(certificate->issuer.oneLine));
    QList<QWidget*> lines {
        nameText(qtText(certificate->displayName()), nullptr),
        revocationText(QStringLiteral("Issued by ") + issuer + QStringLiteral(" \u00b7 serial ")
                + qtText(Formatting::serial(certificate->serialHex)),
            secondaryColor, TextStyle::body, nullptr),
        badgeLine(*certificate, revocationNow(m_model), m_state.certificateName()),
    };
    lines[1]->setObjectName(QStringLiteral("issuedBy"));
    return certificateCard(QStringLiteral("Certificate"), certificate->isCA ? "building.columns" : "lock.shield", lines,
        nullptr, QStringLiteral("certificateCard"));
}

QWidget* RevocationView::issuerSide()
{
    const auto& issuer = m_state.issuer();
    if (!issuer) {
        const bool fetchable = m_state.certificate() && m_state.certificate()->caIssuersURL();
        auto* zone = new DropZone(QStringLiteral("Issuer"),
            fetchable ? QStringLiteral("Optional: fetched from the certificate's AIA URL at check time if not given. It "
                                       "verifies the responder's signature.")
                      : QStringLiteral("The issuer certificate: it verifies the responder's signature and the CRL. This "
                                       "certificate names no URL to fetch it from."),
            "building.columns", true, zoneMinHeight, m_state, true);
        zone->setObjectName(QStringLiteral("issuerZone"));
        return zone;
    }
    const QString origin = m_state.issuerFetched() ? QStringLiteral("Fetched from the certificate's AIA URL")
                                                   : m_state.issuerName().value_or(QString());
    QList<QWidget*> lines {
        nameText(qtText(issuer->displayName()), nullptr),
        revocationText(origin, secondaryColor, TextStyle::body, nullptr),
        badgeLine(*issuer, revocationNow(m_model), std::nullopt),
    };
    lines[1]->setObjectName(QStringLiteral("issuerOrigin"));
    auto* remove = new QPushButton(QStringLiteral("Remove"));
    remove->setObjectName(QStringLiteral("removeIssuerButton"));
    remove->setFont(textFont(remove->font(), TextStyle::callout));
    connect(remove, &QPushButton::clicked, this, [this] { m_state.removeIssuer(); });
    return certificateCard(QStringLiteral("Issuer"), "building.columns.fill", lines, remove,
        QStringLiteral("issuerCard"));
}

void RevocationView::refreshInputs()
{
    auto* inputs = new TwoColumns(certificateSide(), issuerSide());
    inputs->setObjectName(QStringLiteral("inputs"));
    if (m_inputs) {
        m_column->replaceWidget(m_inputs, inputs);
        m_inputs->hide();
        m_inputs->deleteLater();
    } else {
        m_column->insertWidget(0, inputs);
    }
    m_inputs = inputs;
}

void RevocationView::refreshOptions()
{
    showText(m_ocspField, m_state.ocspURL());
    showText(m_crlField, m_state.crlURL());
    if (m_crlSwitch->isChecked() != m_state.checkCRL())
        m_crlSwitch->setChecked(m_state.checkCRL());
    m_crlRow->setVisible(m_state.checkCRL());
    const auto& certificate = m_state.certificate();
    std::optional<std::string> ocsp;
    std::vector<std::string> crls;
    if (certificate) {
        ocsp = certificate->ocspResponderURL();
        crls = certificate->crlURLs();
    }
    m_ocspField->setPlaceholderText(ocsp ? qtText(*ocsp) : noAddress);
    m_crlField->setPlaceholderText(crls.empty() ? noAddress : qtText(crls.front()));
}

void RevocationView::refreshProblem()
{
    const auto& problem = m_state.problem();
    m_problemText->setText(problem.value_or(QString()));
    m_problemLine->setVisible(problem.has_value());
}

void RevocationView::refreshOutcome()
{
    while (QLayoutItem* item = m_outcomeLayout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
    if (const auto& failure = m_state.failure()) {
        auto* problem = new Card(QStringLiteral("Problem"), defaultCardInset, nullptr, false, m_outcome);
        problem->setObjectName(QStringLiteral("problemCard"));
        problem->addRow(new FailureView(*failure), true);
        m_outcomeLayout->addWidget(problem);
    }
    if (const auto& result = m_state.result()) {
        for (Card* card : revocationResultCards(*result, m_outcome))
            m_outcomeLayout->addWidget(card);
    }
    m_outcome->setVisible(m_outcomeLayout->count() > 0);
}

void RevocationView::refreshButtons()
{
    const bool canCheck = m_state.canCheck();
    m_check->setEnabled(canCheck);
    m_toolbarCheck->setEnabled(canCheck);
    m_clear->setEnabled(m_state.certificate().has_value());
    m_progress->setVisible(m_state.isWorking());
}

ToolViewFactory revocationToolView()
{
    return viewFor<RevocationState, RevocationView>();
}

} // namespace vantrel::app
