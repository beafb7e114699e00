/*
 * Keeps the last known version or failure text of each engine and makes one line of text for the
 * preferred engine. refresh() probes the kinds one after another and emits changed() after each
 * answer, so the text can fill in step by step. preferredEngineText() reads only what is stored
 * and never waits for a probe.
 */
#include "EngineStatus.h"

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
    // Taken before the first co_await: the object may be destroyed while a probe is pending, and
    // then no member may be touched.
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

QString EngineStatus::preferredEngineText() const
{
    const EngineKind kind = m_preferredEngine();
    const auto name = protocol::displayName(kind);
    // The version is looked up first, so one found earlier still shows after a later probe fails.
    if (auto v = m_versions.find(kind); v != m_versions.end())
        return QString::fromStdString(v->second.shortText());
    if (auto f = m_failures.find(kind); f != m_failures.end())
        return QString::fromUtf8(name.data(), qsizetype(name.size())) + QStringLiteral(": ")
            + QString::fromStdString(f->second);
    return QString::fromUtf8(name.data(), qsizetype(name.size()));
}

void EngineStatus::noticeEngineSetting()
{
    emit engineSettingMayHaveChanged();
}

} // namespace vantrel::app
