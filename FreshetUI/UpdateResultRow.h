#pragma once

#include "Freshet/UpdateFeed.h"

#include <QPointer>
#include <QIcon>
#include <QPushButton>
#include <QStyle>
#include <QUrl>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;

namespace vantrel::freshet {

class UpdateChecker;

// Hands an address to the desktop's handler (the browser); nothing is downloaded or run here.
// Tests record the address instead.
using UrlOpener = std::function<void(const QUrl&)>;
UrlOpener desktopUrlOpener();

// True when the checker is configured and its host policy accepts the address.
bool isReleaseAddressAllowed(const UpdateChecker& checker, const QUrl& address);

// "Download…": opens the release's address, enabled only when that address is on the update server.
class DownloadButton final : public QPushButton
{
    Q_OBJECT

public:
    DownloadButton(Release release, UpdateChecker& checker, UrlOpener open, QWidget* parent = nullptr);

private:
    void refresh();

    Release m_release;
    QPointer<UpdateChecker> m_checker;
    UrlOpener m_open;
};

// A newer release: "Version X is available.", its download button, the release notes link when the
// notes are on the update server, and the checksum when the feed gives one.
class AvailableReleaseRow final : public QWidget
{
    Q_OBJECT

public:
    AvailableReleaseRow(Release release, UpdateChecker& checker, UrlOpener open, QWidget* parent = nullptr);
};

// The state of the last or running check, in one line; empty while idle.
class UpdateResultRow final : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateResultRow(UpdateChecker& checker, UrlOpener open = desktopUrlOpener(), QWidget* parent = nullptr);

    // The text the row shows for a finished check that offers nothing to download; empty otherwise.
    QString messageText() const;

protected:
    // The symbols take the new palette's colours.
    void changeEvent(QEvent* event) override;

private:
    void refresh();

    QPointer<UpdateChecker> m_checker;
    UrlOpener m_open;
    QHBoxLayout* m_line = nullptr;
    QWidget* m_content = nullptr;
    QLabel* m_message = nullptr;
};

// "Version X needs <system> <minimum>. This computer runs <system> <version>."
QString unsupportedReleaseText(const Release& release, const SystemInfo& system);

// The application's symbol of that name in the tint, at the widget's text height; the style's own
// icon when the application has no such symbol.
QPixmap updateSymbol(const char* name, QStyle::StandardPixmap fallback, const QWidget* widget, const QColor& tint);

// A label in the secondary text colour.
QLabel* secondaryLabel(const QString& text, QWidget* parent);

} // namespace vantrel::freshet
