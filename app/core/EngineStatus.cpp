#include "core/EngineStatus.h"

#include "core/QtText.h"

namespace vantrel::app {

using protocol::EngineKind;

EngineStatus::EngineStatus(std::shared_ptr<EngineService> engine, AppSettings settings)
    : EngineStatus([engine = std::move(engine)](EngineKind kind) { return engine->version(kind); },
        [settings = std::move(settings)] { return settings.preferredEngine(); })
{
}

EngineStatus::EngineStatus(VersionProbe probe, std::function<EngineKind()> preferredEngine)
    : m_probe(std::move(probe))
    , m_preferredEngine(std::move(preferredEngine))
{
}

EngineStatus::~EngineStatus() = default;

QCoro::Task<> EngineStatus::refresh()
{
    const auto alive = m_guard.watch();
    for (EngineKind kind : protocol::allEngineKinds) {
        auto result = co_await m_probe(kind);
        if (!alive)
            co_return;
        if (result.ok()) {
            m_versions[kind] = *result;
            m_failures.erase(kind);
        } else {
            m_failures[kind] = result.error().message();
        }
        emit changed();
    }
}

namespace {

QString kindName(EngineKind kind)
{
    return qtText(protocol::displayName(kind));
}

// The version text names the engine when it starts with the first word of the kind's name
// ("OpenSSL 3.0.19" for the OpenSSL engine); the engine with LibreSSL rules is built on OpenSSL
// and reports that library's version, which alone would not say which engine answers.
QString versionWithKind(EngineKind kind, const QString& shortText)
{
    const QString name = kindName(kind);
    const QString kindWord = name.section(QLatin1Char(' '), 0, 0);
    if (shortText.section(QLatin1Char(' '), 0, 0) == kindWord)
        return shortText;
    return name + QStringLiteral(" (") + shortText + QLatin1Char(')');
}

} // namespace

QString EngineStatus::preferredEngineText() const
{
    const EngineKind kind = m_preferredEngine();
    const QString name = kindName(kind);
    if (auto v = m_versions.find(kind); v != m_versions.end())
        return versionWithKind(kind, QString::fromStdString(v->second.shortText()));
    if (auto f = m_failures.find(kind); f != m_failures.end())
        return name + QStringLiteral(": ") + QString::fromStdString(f->second);
    return name;
}

void EngineStatus::noticeEngineSetting()
{
    emit engineSettingMayHaveChanged();
}

} // namespace vantrel::app
