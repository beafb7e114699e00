#include "FreshetUI/UpdateResultRow.h"

#include "Freshet/UpdateChecker.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFile>
#include <QPainter>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

namespace vantrel::freshet {

namespace {

} // namespace

QPixmap updateSymbol(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget, const QColor& tint)
{
    const int size = widget->fontMetrics().height();
    const QString path = QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name));
    if (!QFile::exists(path))
        return widget->style()->standardIcon(fallback, nullptr, widget).pixmap(size, size);
    // The symbols are drawn in one colour: paint that colour through their shape.
    QPixmap pixmap = QIcon(path).pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), tint);
    return pixmap;
}

namespace {

QLabel* symbolLabel(const char* name, QStyle::StandardPixmap fallback, QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setPixmap(updateSymbol(name, fallback, parent, parent->palette().color(QPalette::PlaceholderText)));
    label->setAccessibleName(QString());
    return label;
}

} // namespace

UrlOpener desktopUrlOpener()
{
    return [](const QUrl& address) { QDesktopServices::openUrl(address); };
}

bool isReleaseAddressAllowed(const UpdateChecker& checker, const QUrl& address)
{
    const auto& configuration = checker.configuration();
    return configuration && configuration->hostPolicy().allows(address);
}

QLabel* secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

QString unsupportedReleaseText(const Release& release, const SystemInfo& system)
{
    const auto minimum = release.minimumVersion();
    return updateText("Version %1 needs %2 %3. This computer runs %2 %4.")
        .arg(release.version, system.name, minimum ? minimum->description() : release.minimumSystemVersion,
            system.version.description());
}

// --- DownloadButton --------------------------------------------------------------------------

DownloadButton::DownloadButton(Release release, UpdateChecker& checker, UrlOpener open, QWidget* parent)
    : QPushButton(updateText("Download\u2026"), parent)
    , m_release(std::move(release))
    , m_checker(&checker)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("downloadButton"));
    connect(this, &QPushButton::clicked, this, [this] {
        // Asked again at the click: the configuration may have changed meanwhile.
        if (m_checker && isReleaseAddressAllowed(*m_checker, m_release.url) && m_open)
            m_open(m_release.url);
    });
    connect(&checker, &UpdateChecker::configurationChanged, this, &DownloadButton::refresh);
    refresh();
}

void DownloadButton::refresh()
{
    const bool allowed = m_checker && isReleaseAddressAllowed(*m_checker, m_release.url);
    setEnabled(allowed);
    setToolTip(allowed ? QString() : updateText("The download address is not on the update server."));
}

// --- AvailableReleaseRow ---------------------------------------------------------------------

AvailableReleaseRow::AvailableReleaseRow(Release release, UpdateChecker& checker, UrlOpener open, QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("availableRelease"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* line = new QHBoxLayout();
    line->setSpacing(12);
    auto* title = new QLabel(updateText("Version %1 is available.").arg(release.version), this);
    title->setObjectName(QStringLiteral("availableText"));
    title->setTextFormat(Qt::PlainText);
    line->addWidget(title, 0, Qt::AlignVCenter);
    line->addWidget(new DownloadButton(release, checker, open, this), 0, Qt::AlignVCenter);
    if (release.notes && isReleaseAddressAllowed(checker, *release.notes)) {
        auto* notes = new QLabel(this);
        notes->setObjectName(QStringLiteral("releaseNotes"));
        notes->setTextFormat(Qt::RichText);
        // The link in this palette's colour, not the application's.
        notes->setText(QStringLiteral("<a href=\"notes\" style=\"color: %1\">%2</a>")
                           .arg(palette().color(QPalette::Link).name(), updateText("Release Notes").toHtmlEscaped()));
        notes->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        notes->setCursor(Qt::PointingHandCursor);
        const QUrl address = *release.notes;
        connect(notes, &QLabel::linkActivated, this, [open, address] {
            if (open)
                open(address);
        });
        line->addWidget(notes, 0, Qt::AlignVCenter);
    }
    line->addStretch(1);
    column->addLayout(line);
    if (release.sha256) {
        auto* checksum = secondaryLabel(updateText("SHA-256: %1").arg(*release.sha256), this);
        checksum->setObjectName(QStringLiteral("releaseChecksum"));
        QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        mono.setPointSizeF(font().pointSizeF() * 0.85);
        checksum->setFont(mono);
        checksum->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        column->addWidget(checksum);
    }
}

// --- UpdateResultRow -------------------------------------------------------------------------

UpdateResultRow::UpdateResultRow(UpdateChecker& checker, UrlOpener open, QWidget* parent)
    : QWidget(parent)
    , m_checker(&checker)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("updateResultRow"));
    m_line = new QHBoxLayout(this);
    m_line->setContentsMargins(0, 0, 0, 0);
    connect(&checker, &UpdateChecker::stateChanged, this, &UpdateResultRow::refresh);
    connect(&checker, &UpdateChecker::configurationChanged, this, &UpdateResultRow::refresh);
    refresh();
}

QString UpdateResultRow::messageText() const
{
    return m_message ? m_message->text() : QString();
}

void UpdateResultRow::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        refresh();
}

void UpdateResultRow::refresh()
{
    delete m_content;
    m_content = nullptr;
    m_message = nullptr;
    if (!m_checker)
        return;
    const UpdateChecker::State& state = m_checker->state();
    using Kind = UpdateChecker::State::Kind;
    using Outcome = UpdateOutcome::Kind;
    if (state.kind == Kind::idle)
        return;

    auto* content = new QWidget(this);
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(6);
    if (state.kind == Kind::checking) {
        content->setObjectName(QStringLiteral("checking"));
        auto* spinner = new QProgressBar(content);
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(40, 8);
        line->addWidget(spinner, 0, Qt::AlignVCenter);
        m_message = secondaryLabel(updateText("Checking\u2026"), content);
        line->addWidget(m_message, 0, Qt::AlignVCenter);
    } else if (state.kind == Kind::failed) {
        content->setObjectName(QStringLiteral("failed"));
        line->addWidget(symbolLabel("exclamationmark.triangle", QStyle::SP_MessageBoxWarning, content), 0, Qt::AlignVCenter);
        m_message = secondaryLabel(state.message, content);
        line->addWidget(m_message, 1, Qt::AlignVCenter);
    } else if (state.outcome) {
        const UpdateOutcome& outcome = *state.outcome;
        switch (outcome.kind) {
        case Outcome::available:
        case Outcome::skipped:
            line->addWidget(new AvailableReleaseRow(*outcome.release, *m_checker, m_open, content), 1);
            break;
        case Outcome::availableButUnsupported:
            m_message = secondaryLabel(unsupportedReleaseText(*outcome.release, m_checker->systemInfo()), content);
            line->addWidget(m_message, 1, Qt::AlignVCenter);
            break;
        case Outcome::upToDate: {
            const auto& configuration = m_checker->configuration();
            m_message = new QLabel(updateText("%1 is the latest version.")
                                       .arg(configuration ? configuration->app.displayVersion() : QString()),
                content);
            m_message->setTextFormat(Qt::PlainText);
            m_message->setWordWrap(true);
            line->addWidget(m_message, 1, Qt::AlignVCenter);
            break;
        }
        }
    }
    if (m_message)
        m_message->setObjectName(QStringLiteral("resultText"));
    m_content = content;
    m_line->addWidget(content);
    content->show();
}

} // namespace vantrel::freshet
