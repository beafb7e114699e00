#include "core/SessionManager.h"

#include "core/FileWriting.h"
#include "core/InputFiles.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <mutex>

namespace vantrel::app {

// The session of the last scheduled save, until a save writes. Every write of the file holds `writing`,
// so a write from another thread never replaces a newer one.
struct SessionManager::Ready
{
    std::mutex writing;
    std::optional<QByteArray> json;
    QString path;
};

SessionManager::SessionManager(QString folder, QObject* parent)
    : QObject(parent)
    , m_folder(std::move(folder))
    , m_ready(std::make_shared<Ready>())
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, [this] { saveNow(); });
}

QString SessionManager::sessionFilePath() const
{
    QDir().mkpath(m_folder);
    return QDir(m_folder).filePath(QStringLiteral("session.json"));
}

void SessionManager::setProvider(const QUuid& window, Provider provider)
{
    m_providers[window] = std::move(provider);
}

void SessionManager::removeProvider(const QUuid& window)
{
    m_providers.erase(window);
}

void SessionManager::scheduleSave(double seconds)
{
    const double ms = std::isfinite(seconds) && seconds > 0 ? std::min(seconds * 1000.0, 3.6e6) : 0;
    m_timer.start(static_cast<int>(std::lround(ms)));
    const std::string json = encodeSession(windowStates());
    const QString path = sessionFilePath();
    const std::lock_guard guard(m_ready->writing);
    m_ready->json = QByteArray::fromStdString(json);
    m_ready->path = path;
}

void SessionManager::cancelPendingSave()
{
    m_timer.stop();
    const std::lock_guard guard(m_ready->writing);
    m_ready->json.reset();
}

std::function<void()> SessionManager::writeReady() const
{
    return [ready = m_ready] {
        const std::lock_guard guard(ready->writing);
        if (const auto json = std::exchange(ready->json, std::nullopt))
            (void)writeAtomically(ready->path, *json, false);
    };
}

std::vector<WindowState> SessionManager::windowStates() const
{
    std::vector<WindowState> windows;
    windows.reserve(m_providers.size());
    for (const auto& [id, provider] : m_providers)
        windows.push_back(provider());
    return windows;
}

std::string encodeSession(const std::vector<WindowState>& windows)
{
    return coding::encodeJson(windows);
}

Result<std::vector<WindowState>, coding::DecodingError> decodeSession(std::string_view text)
{
    return coding::decodeJson<std::vector<WindowState>>(text);
}

bool SessionManager::saveNow()
{
    m_timer.stop();
    const std::string json = encodeSession(windowStates());

    // Through the one atomic writer, which notices a short write: QSaveFile's own buffer lets the
    // last one through and commits a cut file.
    const QString path = sessionFilePath();
    std::unique_lock guard(m_ready->writing);
    m_ready->json.reset();
    const std::optional<QString> failure
        = writeAtomically(path, QByteArray::fromRawData(json.data(), qsizetype(json.size())), false);
    guard.unlock();
    if (failure && !m_failureTold) {
        m_failureTold = true;
        emit cannotWrite(m_folder, *failure);
    }
    emit saved(!failure);
    return !failure;
}

namespace {

// A field that holds one name or address keeps at most its first 255 bytes, cut between characters.
void bound(std::string& field)
{
    const auto limit = static_cast<std::size_t>(maxPastedLineBytes);
    if (field.size() <= limit)
        return;
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(field[cut]) & 0xC0) == 0x80)
        --cut;
    field.resize(cut);
}

void bound(std::optional<std::string>& field)
{
    if (field)
        bound(*field);
}

void bound(WindowState::AdvancedServerState& server)
{
    bound(server.host);
    bound(server.port);
    bound(server.serverName);
    bound(server.connectAddress);
}

void bound(DNSWindowState::Lookup& lookup)
{
    bound(lookup.name);
    bound(lookup.type);
    bound(lookup.otherAddress);
    bound(lookup.port);
}

void bound(WindowState& window)
{
    bound(window.serverHost);
    bound(window.serverPort);
    bound(window.serverName);
    if (window.advanced)
        bound(*window.advanced);
    if (window.clientAuth)
        bound(*window.clientAuth);
    if (window.dns) {
        bound(window.dns->lookup);
        bound(window.dns->advanced);
        bound(window.dns->propagation.name);
        bound(window.dns->propagation.type);
        if (window.dns->zone) {
            bound(window.dns->zone->name);
            bound(window.dns->zone->otherAddress);
            bound(window.dns->zone->dkimSelector);
        }
    }
}

} // namespace

std::vector<WindowState> SessionManager::load() const
{
    QFile file(sessionFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto decoded = decodeSession(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!decoded.ok())
        return {};
    std::vector<WindowState> windows = std::move(decoded).value();
    if (windows.size() > maxRestoredWindows)
        windows.resize(maxRestoredWindows);
    for (WindowState& window : windows)
        bound(window);
    return windows;
}

void SessionManager::restore(const std::function<void(const std::optional<WindowState>&)>& openWindow) const
{
    const auto windows = load();
    if (windows.empty()) {
        openWindow(std::nullopt);
        return;
    }
    for (const auto& state : windows)
        openWindow(state);
}

void SessionManager::windowWillClose(const QUuid& window, bool isTerminating)
{
    removeProvider(window);
    if (m_providers.empty()) {
        cancelPendingSave();
        return;
    }
    if (!isTerminating)
        saveNow();
}

} // namespace vantrel::app
