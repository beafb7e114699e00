#include "Freshet/UpdateChecker.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <qcoro/qcorosignal.h>


namespace vantrel::freshet {

namespace {

QDateTime dateOf(std::chrono::system_clock::time_point time)
{
    return QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count(), Qt::UTC);
}

} // namespace

QString updateText(const char* english)
{
    return QCoreApplication::translate("Freshet", english);
}

QString UpdateChecker::Configuration::feedHost() const
{
    return feedURL.host(QUrl::FullyEncoded).toLower();
}

UpdateChecker::UpdateChecker(QObject* parent)
    : QObject(parent)
{
}

UpdateChecker::~UpdateChecker()
{
    m_stop.request_stop();
}

void UpdateChecker::configure(const QUrl& feedURL, const AppInfo& app, Environment environment)
{
    if (feedURL.scheme().toLower() != QLatin1String("https"))
        qFatal("The update feed address must be HTTPS: %s", qPrintable(feedURL.toString()));
    m_environment = std::move(environment);
    const Configuration configuration{feedURL, app};
    if (m_configuration != configuration) {
        m_configuration = configuration;
        emit configurationChanged();
    }
    const app::AppSettings& store = m_environment->store;
    setAutomaticCheckEnabled(store.boolValue(keys::enabled).value_or(false));
    const QVariant last = store.value(keys::lastCheck);
    setLastCheck(last.typeId() == QMetaType::QDateTime && last.toDateTime().isValid()
            ? std::optional<QDateTime>(last.toDateTime())
            : std::nullopt);
    setSkippedBuild(store.integerValue(keys::skippedBuild));
    setState(State{});
}

void UpdateChecker::setAutomaticCheckEnabled(bool enabled)
{
    if (m_environment)
        m_environment->store.setValue(keys::enabled, enabled);
    if (m_automaticCheckEnabled == enabled)
        return;
    m_automaticCheckEnabled = enabled;
    emit automaticCheckEnabledChanged(enabled);
}

SystemInfo UpdateChecker::systemInfo() const
{
    return m_environment && m_environment->system ? m_environment->system() : readOsRelease();
}

QCoro::Task<> UpdateChecker::check()
{
    if (!m_checkRunning) {
        m_checkRunning = true;
        setState(State{State::Kind::checking, {}, {}, {}});
        performCheck();
    }
    if (m_checkRunning)
        co_await qCoro(this, &UpdateChecker::checkFinished);
}

std::optional<QCoro::Task<>> UpdateChecker::checkAutomaticallyIfDue()
{
    if (!m_automaticCheckEnabled || !m_configuration)
        return std::nullopt;
    // A last check after now (the clock was set back) counts as recent.
    if (m_lastCheck && m_lastCheck->secsTo(now()) < automaticCheckInterval.count())
        return std::nullopt;
    return check();
}

void UpdateChecker::skip(const Release& release)
{
    setSkippedBuild(release.build);
    if (m_environment)
        m_environment->store.setValue(keys::skippedBuild, qint64(release.build));
    if (m_state.kind == State::Kind::result && m_state.outcome
        && m_state.outcome->kind == UpdateOutcome::Kind::available && m_state.outcome->release
        && m_state.outcome->release->build == release.build) {
        setState(State::result(UpdateOutcome::of(UpdateOutcome::Kind::skipped, *m_state.outcome->release), m_state.date));
    }
}

std::optional<Release> UpdateChecker::availableRelease() const
{
    if (m_state.kind != State::Kind::result || !m_state.outcome
        || m_state.outcome->kind != UpdateOutcome::Kind::available)
        return std::nullopt;
    return m_state.outcome->release;
}

QCoro::Task<> UpdateChecker::performCheck()
{
    // The configuration and services read now serve the whole check.
    const std::optional<Configuration> configuration = m_configuration;
    if (!configuration || !m_environment) {
        finishCheck(State::failed(updateText("The update check is not configured."), now()));
        co_return;
    }
    const Environment environment = *m_environment;
    const FeedCache cache = FeedCache::read(environment.store);
    auto job = [transport = environment.transport, request = feedRequest(configuration->feedURL, cache, environment.timeout),
                   stop = m_stop.get_token()] { return sendFollowingSameHost(transport, request, stop); };
    const app::LifetimeGuard::Watch alive = m_alive.watch();
    auto answer = co_await app::runBlocking(std::move(job));
    if (!alive)
        co_return;
    auto feed = acceptFeedAnswer(answer, cache, environment.store);
    if (!feed.ok()) {
        finishCheck(State::failed(feed.error(), dateOf(environment.clock->now())));
        co_return;
    }
    const UpdateOutcome outcome
        = decideUpdate(*feed, configuration->app.build, environment.system().version, m_skippedBuild);
    const QDateTime at = dateOf(environment.clock->now());
    setLastCheck(at);
    environment.store.setValue(keys::lastCheck, at);
    finishCheck(State::result(outcome, at));
}

void UpdateChecker::finishCheck(State state)
{
    m_checkRunning = false;
    setState(std::move(state));
    emit checkFinished();
}

QDateTime UpdateChecker::now() const
{
    const auto clock = m_environment ? m_environment->clock : nullptr;
    return dateOf(clock ? clock->now() : std::chrono::system_clock::now());
}

void UpdateChecker::setState(State state)
{
    if (m_state == state)
        return;
    m_state = std::move(state);
    emit stateChanged();
}

void UpdateChecker::setLastCheck(std::optional<QDateTime> date)
{
    if (m_lastCheck == date)
        return;
    m_lastCheck = std::move(date);
    emit lastCheckChanged();
}

void UpdateChecker::setSkippedBuild(std::optional<std::int64_t> build)
{
    if (m_skippedBuild == build)
        return;
    m_skippedBuild = build;
    emit skippedBuildChanged();
}

} // namespace vantrel::freshet
