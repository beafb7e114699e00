#include "core/SessionManager.h"

#include "core/FileWriting.h"

#include <QDir>
#include <QFile>

#include <cmath>

namespace vantrel::app {

SessionManager::SessionManager(QString folder, QObject* parent) : QObject(parent), m_folder(std::move(folder))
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
}

void SessionManager::cancelPendingSave()
{
    m_timer.stop();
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
    std::vector<WindowState> windows;
    windows.reserve(m_providers.size());
    for (const auto& [id, provider] : m_providers)
        windows.push_back(provider());
    const std::string json = encodeSession(windows);

    // Through the one atomic writer, which notices a short write: QSaveFile's own buffer lets the
    // last one through and commits a cut file.
    const QString path = sessionFilePath();
    const std::optional<QString> failure
        = writeAtomically(path, QByteArray::fromRawData(json.data(), qsizetype(json.size())), false);
    if (failure && !m_failureTold) {
        m_failureTold = true;
        emit cannotWrite(m_folder, *failure);
    }
    emit saved(!failure);
    return !failure;
}

std::vector<WindowState> SessionManager::load() const
{
    QFile file(sessionFilePath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    auto decoded = decodeSession(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!decoded.ok())
        return {};
    return std::move(decoded).value();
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
