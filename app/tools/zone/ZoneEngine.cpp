#include "tools/zone/ZoneEngine.h"

#include "core/EngineService.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::app::zone {

// Named, not anonymous: the coroutine frames below hold these types.
namespace engineHandoff {

// Where a GUI-thread call leaves its value for the worker that waits.
template <class R> struct Handoff
{
    std::mutex mutex;
    std::condition_variable_any ended;
    bool done = false;
    std::optional<R> value;
};

// Ends the hand-off when it goes, whether or not a value was set: a call that never ran (the
// application quit) or a coroutine destroyed midway still wakes the worker.
template <class R> struct Ending
{
    std::shared_ptr<Handoff<R>> handoff;

    explicit Ending(std::shared_ptr<Handoff<R>> h)
        : handoff(std::move(h))
    {
    }
    Ending(const Ending&) = delete;
    Ending& operator=(const Ending&) = delete;
    ~Ending()
    {
        {
            std::lock_guard lock(handoff->mutex);
            handoff->done = true;
        }
        handoff->ended.notify_all();
    }
    void set(std::optional<R> value)
    {
        std::lock_guard lock(handoff->mutex);
        handoff->value = std::move(value);
    }
};

template <class R> using Call = std::function<QCoro::Task<std::optional<R>>()>;

template <class R> QCoro::Task<> deliver(std::shared_ptr<Ending<R>> ending, Call<R> call)
{
    auto value = co_await call();
    ending->set(std::move(value));
}

template <class R> std::optional<R> onGuiThread(Call<R> call, const std::stop_token& stop)
{
    auto* application = QCoreApplication::instance();
    if (!application || stop.stop_requested())
        return std::nullopt;
    auto handoff = std::make_shared<Handoff<R>>();
    auto ending = std::make_shared<Ending<R>>(handoff);
    QMetaObject::invokeMethod(
        application,
        [ending = std::move(ending), call = std::move(call)]() mutable {
            deliver<R>(std::move(ending), std::move(call));
        },
        Qt::QueuedConnection);
    std::unique_lock lock(handoff->mutex);
    if (!handoff->ended.wait(lock, stop, [&] { return handoff->done; }))
        return std::nullopt;
    return std::move(handoff->value);
}

QCoro::Task<std::optional<bool>> verifyOnce(
    std::shared_ptr<EngineService> engine, protocol::VerifySignatureRequest request, std::stop_token stop)
{
    auto outcome = co_await engine->verifySignature(std::move(request), stop);
    if (!outcome.ok())
        co_return std::nullopt;
    co_return *outcome;
}

QCoro::Task<std::optional<std::string>> describeEngine(
    std::shared_ptr<EngineService> engine, protocol::EngineKind kind, std::stop_token stop)
{
    auto version = co_await engine->version(kind, stop);
    if (version.ok())
        co_return version->shortText();
    co_return engineName(kind) + ": " + version.error().message();
}

} // namespace engineHandoff

using namespace engineHandoff;

ZoneQueries::VerifySignature blockingVerifier(const AppServices& services, std::stop_token stop)
{
    if (!services.engine)
        return {};
    return [engine = services.engine, stop](const protocol::VerifySignatureRequest& request) {
        Call<bool> call = [engine, request, stop] { return verifyOnce(engine, request, stop); };
        return onGuiThread<bool>(std::move(call), stop);
    };
}

ZoneQueries::EngineText blockingEngineText(const AppServices& services, std::stop_token stop)
{
    const protocol::EngineKind kind = services.settings.preferredEngine();
    if (!services.engine)
        return [kind] { return engineName(kind); };
    return [engine = services.engine, kind, stop] {
        Call<std::string> call = [engine, kind, stop] { return describeEngine(engine, kind, stop); };
        return onGuiThread<std::string>(std::move(call), stop).value_or(engineName(kind));
    };
}

} // namespace vantrel::app::zone
