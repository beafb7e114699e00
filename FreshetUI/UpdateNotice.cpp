#include "FreshetUI/UpdateNotice.h"

#include "Freshet/UpdateChecker.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QStyle>
#include <QToolButton>

namespace vantrel::freshet {

UpdateNotice::UpdateNotice(UpdateChecker& checker, UrlOpener open, QWidget* parent)
    : QFrame(parent)
    , m_checker(&checker)
    , m_open(std::move(open))
{
    setObjectName(QStringLiteral("updateNotice"));
    setAutoFillBackground(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(12, 6, 12, 6);
    connect(&checker, &UpdateChecker::stateChanged, this, &UpdateNotice::refresh);
    connect(&checker, &UpdateChecker::configurationChanged, this, &UpdateNotice::refresh);
    tint();
    refresh();
}

void UpdateNotice::changeEvent(QEvent* event)
{
    QFrame::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        tint();
}

void UpdateNotice::tint()
{
    const QPalette base = parentWidget() ? parentWidget()->palette() : QApplication::palette(this);
    const QColor window = base.color(QPalette::Window);
    const QColor accent = base.color(QPalette::Highlight);
    // The accent at 12 % over the window.
    const auto mix = [](int under, int over) { return int(under * 0.88 + over * 0.12); };
    const QColor background(mix(window.red(), accent.red()), mix(window.green(), accent.green()),
        mix(window.blue(), accent.blue()));
    if (palette().color(backgroundRole()) == background)
        return;
    QPalette tinted = palette();
    tinted.setColor(backgroundRole(), background);
    setPalette(tinted);
}

void UpdateNotice::refresh()
{
    delete m_content;
    m_content = nullptr;
    const std::optional<Release> release = m_checker ? m_checker->availableRelease() : std::nullopt;
    setVisible(release.has_value());
    if (!release)
        return;
    auto* content = new QWidget(this);
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(12);
    auto* symbol = new QLabel(content);
    symbol->setPixmap(updateSymbol("arrow.down.circle", QStyle::SP_ArrowDown, this, palette().color(QPalette::Highlight)));
    line->addWidget(symbol, 0, Qt::AlignVCenter);
    auto* text = new QLabel(updateText("Version %1 is available.").arg(release->version), content);
    text->setObjectName(QStringLiteral("noticeText"));
    text->setTextFormat(Qt::PlainText);
    line->addWidget(text, 0, Qt::AlignVCenter);
    line->addStretch(1);
    line->addWidget(new DownloadButton(*release, *m_checker, m_open, content), 0, Qt::AlignVCenter);
    auto* skip = new QPushButton(updateText("Skip"), content);
    skip->setObjectName(QStringLiteral("skipButton"));
    skip->setToolTip(updateText("Skip this version"));
    skip->setAccessibleName(updateText("Skip this version"));
    const Release skipped = *release;
    connect(skip, &QPushButton::clicked, this, [this, skipped] {
        if (m_checker)
            m_checker->skip(skipped);
    });
    line->addWidget(skip, 0, Qt::AlignVCenter);
    layout()->addWidget(content);
    content->show();
    m_content = content;
}

} // namespace vantrel::freshet
