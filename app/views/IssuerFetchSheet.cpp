/*
 * Shows the offer to download a certificate's missing issuer, and follows the download while it
 * runs. The state lives in the model: the binding opens or closes the sheet as the model's prompt
 * changes, and the sheet redraws itself from the model's busy, progress and problem values.
 * Control goes the other way through two calls, one that starts the fetch and one that clears the
 * prompt. The sheet never closes itself; clearing the prompt leaves that to the binding.
 */
#include "views/IssuerFetchSheet.h"

#include "core/QtText.h"
#include "core/WindowModel.h"
#include "views/ViewSupport.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel::app {

namespace {

// The address in a lightly tinted rounded box.
class AddressBox final : public QWidget
{
public:
    // Adding the content to the layout makes this box its parent, so the caller may pass a widget
    // that has none.
    AddressBox(QWidget* content, QWidget* parent)
        : QWidget(parent)
    {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(content);
    }

protected:
    // The tint is worked out from the palette at each paint, so it follows a change of theme.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(withOpacity(primaryColor(palette()), 0.05));
        painter.drawRoundedRect(QRectF(rect()), 6, 6);
    }
};

// An issuer without a common name is shown by its whole name on one line, so the sentence still
// names something.
QString fetchSheetIssuerName(const certificates::CertificateInfo& certificate)
{
    if (const auto cn = certificate.issuer.commonName())
        return qtText(*cn);
    return qtText(certificate.issuer.oneLine);
}

} // namespace

// For a certificate shown as "example.org" with the issuer "Example CA" it begins: “example.org”
// was issued by “Example CA”, which is not in the chain. The closing colon leads to the address
// box below.
QString IssuerFetchSheet::explanation(const certificates::CertificateInfo& certificate)
{
    return QStringLiteral("\u201C") + qtText(certificate.displayName()) + QStringLiteral("\u201D was issued by \u201C")
        + fetchSheetIssuerName(certificate)
        + QStringLiteral("\u201D, which is not in the chain. The certificate names where that issuer can be "
                         "downloaded:");
}

// The prompt is moved into m_prompt, so the body reads the certificate, address and destination
// from there; the argument is no longer usable.
IssuerFetchSheet::IssuerFetchSheet(WindowModel& model, IssuerFetchPrompt prompt, QWidget* parent)
    : QDialog(parent ? parent->window() : nullptr)
    , m_model(&model)
    , m_prompt(std::move(prompt))
{
    // The destination changes only the wording, in the detail text and on the button; both kinds
    // start the same fetch().
    const bool toServer = m_prompt.destination == IssuerFetchPrompt::Destination::server;
    const QString title = QStringLiteral("Fetch the missing issuer");
    QVBoxLayout* stack = sheetColumn(*this, "issuerFetchSheet", title);
    setFixedWidth(520);
    addSheetHeading(*stack, "arrow.down.circle", 18, title, "issuerFetchTitle");

    auto* sentence = named(plainLabel(explanation(m_prompt.certificate), this), "issuerFetchSentence");
    sentence->setWordWrap(true);
    stack->addWidget(sentence);

    m_address = named(new SelectableText(m_prompt.url), "issuerFetchAddress");
    m_address->setFont(textFont(font(), TextStyle::callout, true));
    stack->addWidget(new AddressBox(m_address, this));

    auto* detail = named(plainLabel(toServer
            ? QStringLiteral("A server should send its intermediates itself: browsers that have to fetch them are "
                             "slower, and many clients cannot at all. Fetching here helps to diagnose and to build "
                             "the complete chain file for the server \u2014 then fix the server.")
            : QStringLiteral("This issuer is fetched, then each one above it from the URL its certificate names, "
                             "until the chain is complete \u2014 one click builds the file the server should be "
                             "serving."),
        this), "issuerFetchDetail");
    detail->setWordWrap(true);
    detail->setFont(textFont(font(), TextStyle::callout));
    QPalette secondary = detail->palette();
    secondary.setColor(QPalette::WindowText, secondaryColor(palette()));
    detail->setPalette(secondary);
    stack->addWidget(detail);

    auto* statusRow = new QHBoxLayout;
    statusRow->setSpacing(6);
    m_problemSymbol = new SymbolView("xmark.circle.fill",
        [](const QPalette& p) { return systemColor(SystemColor::red, p); }, 14, this);
    // Aligned to the top, the symbol stays beside the first line when a long problem wraps.
    statusRow->addWidget(m_problemSymbol, 0, Qt::AlignTop);
    m_status = named(plainLabel(QString(), this), "issuerFetchStatus");
    m_status->setWordWrap(true);
    m_status->setFont(textFont(font(), TextStyle::callout));
    m_status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    statusRow->addWidget(m_status, 1);
    stack->addLayout(statusRow);

    auto* buttons = new QHBoxLayout;
    m_busy = named(new QProgressBar(this), "issuerFetchBusy");
    // A range of 0 to 0 makes the bar run without a percentage, as the number of steps isn't known
    // here.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedWidth(60);
    m_busy->setMaximumHeight(8);
    buttons->addWidget(m_busy);
    buttons->addStretch(1);
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), this), "issuerFetchCancel");
    // Buttons in a dialog are auto-default, and a focused one would take over Return. Without
    // this, Return with the focus on Cancel would dismiss the sheet and not fetch.
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    m_fetch = named(new QPushButton(toServer ? QStringLiteral("Fetch and Build the Chain")
                                             : QStringLiteral("Fetch and Complete the Chain"),
                        this),
        "issuerFetchButton");
    m_fetch->setDefault(true);
    buttons->addWidget(m_fetch);
    stack->addLayout(buttons);

    connect(m_fetch, &QPushButton::clicked, this, &IssuerFetchSheet::fetch);
    connect(cancel, &QPushButton::clicked, this, &IssuerFetchSheet::reject);
    IssuerFetch& fetcher = model.issuerFetcher();
    // Each signal leads to the same full refresh, so the order in which they arrive doesn't
    // matter.
    for (auto signal : { &IssuerFetch::busyChanged, &IssuerFetch::progressChanged, &IssuerFetch::problemChanged })
        connect(&fetcher, signal, this, &IssuerFetchSheet::refresh);
    // Takes in a state that was there before the signals were connected, and hides the busy bar
    // and the empty status line when there is none.
    refresh();
}

void IssuerFetchSheet::refresh()
{
    if (!m_model)
        return;
    const bool busy = m_model->issuerFetchBusy();
    const auto& problem = m_model->issuerFetchProblem();
    const auto& progress = m_model->issuerFetchProgress();
    m_busy->setVisible(busy);
    m_fetch->setEnabled(!busy);
    m_problemSymbol->setVisible(problem.has_value());
    QPalette palette = m_status->palette();
    // The local palette hides the widget's function of that name, hence this->palette(): the
    // colours come from the sheet, not from the label, whose text colour an earlier refresh has
    // already changed.
    palette.setColor(QPalette::WindowText,
        problem ? systemColor(SystemColor::red, this->palette()) : secondaryColor(this->palette()));
    m_status->setPalette(palette);
    // A problem wins over progress: with both set, the problem shows in red beside its symbol.
    // With neither, the line is hidden.
    m_status->setText(problem ? *problem : progress.value_or(QString()));
    m_status->setVisible(problem || progress);
}

// The busy test repeats what the disabled button ensures, for calls that don't come from the
// button.
void IssuerFetchSheet::fetch()
{
    if (m_model && !m_model->issuerFetchBusy())
        m_model->fetchIssuer();
}

// Cancel and Escape both arrive here. QDialog::reject() is not called: the sheet stays up until
// the binding sees the prompt gone.
void IssuerFetchSheet::reject()
{
    if (m_model)
        m_model->setIssuerFetch(std::nullopt);
}

IssuerFetchSheetBinding::IssuerFetchSheetBinding(WindowModel& model, QWidget* window)
    : QObject(window)
    , m_model(model)
    , m_window(window)
{
    connect(&model.issuerFetcher(), &IssuerFetch::promptChanged, this, &IssuerFetchSheetBinding::follow);
    // A prompt set before the binding was made has sent its signal already, so it is picked up
    // here.
    follow();
}

void IssuerFetchSheetBinding::follow()
{
    const auto& prompt = m_model.issuerFetch();
    // The same prompt announced again keeps its sheet, with the status it shows. A prompt with
    // another id closes the old sheet and opens a new one; no prompt just closes it.
    if (sheet() && prompt && sheet()->prompt().id == prompt->id)
        return;
    m_sheet.close();
    if (!prompt || !m_window)
        return;
    m_sheet.open(new IssuerFetchSheet(m_model, *prompt, m_window));
}

} // namespace vantrel::app
