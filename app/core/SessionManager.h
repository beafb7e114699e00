#pragma once

#include "core/WindowState.h"

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app {

// Keeps the open windows in session.json: one state provider per window, a debounced save after
// every persisted change, an immediate save when a window closes (others remaining) or the user
// quits, and the windows to reopen at launch. GUI thread only.
class SessionManager final : public QObject
{
    Q_OBJECT

public:
    using Provider = std::function<WindowState()>;

    // The session file in `folder`; the application's is QStandardPaths::AppDataLocation.
    explicit SessionManager(QString folder, QObject* parent = nullptr);

    static constexpr double saveDelaySeconds = 2.0;

    // Creates the folder (a failure is ignored) and returns the file's path.
    QString sessionFilePath() const;

    void setProvider(const QUuid& window, Provider provider);
    void removeProvider(const QUuid& window);
    bool hasProviders() const { return !m_providers.empty(); }

    // Debounced save: cancels the pending one and saves once `seconds` have passed. The session as it
    // is now is kept ready for writeReady until that save, or another, has written it.
    void scheduleSave(double seconds = saveDelaySeconds);
    bool isSavePending() const { return m_timer.isActive(); }
    void cancelPendingSave();

    // Writes every window's state at once, atomically. False when the file could not be written;
    // the first failure is also told through cannotWrite.
    bool saveNow();

    // Writes the session kept ready by the last scheduled save that no save has written since, and
    // nothing when there is none. Safe from any thread while the GUI thread is busy, even after the
    // manager is gone: the termination watchdog calls it before it ends a busy process.
    std::function<void()> writeReady() const;

    // The most windows a restore reopens.
    static constexpr std::size_t maxRestoredWindows = 50;

    // The saved windows, in file order; empty when the file is missing, unreadable or invalid
    // anywhere (no partial restore). At most maxRestoredWindows of them, and each field that holds
    // a name or an address cut to its first 255 bytes, as pasting does.
    std::vector<WindowState> load() const;

    // Opens one window per saved state, or one fresh window (no state) when there is none.
    void restore(const std::function<void(const std::optional<WindowState>&)>& openWindow) const;

    // A window is closing. With other windows left the file is rewritten without it (unless the
    // application is quitting, whose save already holds every window); closing the last window
    // cancels the pending save and writes nothing, so the next launch reopens that window.
    void windowWillClose(const QUuid& window, bool isTerminating);

signals:
    // After each write attempt, with its outcome.
    void saved(bool written);
    // The first write that failed, with the folder and the system's reason; once for the manager's
    // life, however many writes fail after it.
    void cannotWrite(const QString& folder, const QString& reason);

private:
    struct Ready;
    std::vector<WindowState> windowStates() const;

    QString m_folder;
    std::shared_ptr<Ready> m_ready;
    std::map<QUuid, Provider> m_providers;
    QTimer m_timer;
    bool m_failureTold = false;
};

// Parses the content of a session file; any fault anywhere rejects the whole file.
Result<std::vector<WindowState>, coding::DecodingError> decodeSession(std::string_view text);
std::string encodeSession(const std::vector<WindowState>& windows);

} // namespace vantrel::app
