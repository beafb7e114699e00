#pragma once

#include "Freshet/FeedExchange.h"
#include "Freshet/UpdateDecision.h"
#include "Freshet/UpdateFeed.h"
#include "core/AppSettings.h"
#include "core/Clock.h"
#include "core/Tasks.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vantrel::freshet {

// The application's one update checker: it reads the release feed on request, or once a day by
// itself after launch, keeps the last result for the update views, and remembers in the settings
// store whether automatic checks are on, when the last check succeeded and which build is skipped.
// Lives on the GUI thread; only the transfer runs on a worker thread.
class UpdateChecker final : public QObject
{
    Q_OBJECT

public:
    struct Configuration
    {
        QUrl feedURL;
        AppInfo app;

        // The feed address's host, lower-cased; empty when it has none.
        QString feedHost() const;
        HostPolicy hostPolicy() const { return HostPolicy(feedHost()); }

        friend bool operator==(const Configuration&, const Configuration&) = default;
    };

    struct State
    {
        enum class Kind { idle, checking, result, failed };

        Kind kind = Kind::idle;
        std::optional<UpdateOutcome> outcome; // result
        QString message;                      // failed
        QDateTime date;                       // result and failed

        static State result(UpdateOutcome outcome, QDateTime date) { return {Kind::result, std::move(outcome), {}, date}; }
        static State failed(QString message, QDateTime date) { return {Kind::failed, {}, std::move(message), date}; }

        friend bool operator==(const State&, const State&) = default;
    };

    // What configure() installs besides the address: where the keys live, how the request is sent,
    // where the time and the system's version come from, and the request's time-out.
    struct Environment
    {
        app::AppSettings store;
        FeedTransport transport;
        std::shared_ptr<const app::Clock> clock = std::make_shared<app::SystemClock>();
        std::function<SystemInfo()> system = [] { return readOsRelease(); };
        std::chrono::milliseconds timeout = requestTimeout;
    };

    static constexpr std::chrono::seconds automaticCheckInterval{86400};

    explicit UpdateChecker(QObject* parent = nullptr);
    ~UpdateChecker() override;

    // The feed address must be HTTPS (anything else is a programming error). Loads the stored
    // values and returns the state to idle.
    void configure(const QUrl& feedURL, const AppInfo& app, Environment environment);

    const std::optional<Configuration>& configuration() const { return m_configuration; }
    const State& state() const { return m_state; }
    const std::optional<QDateTime>& lastCheck() const { return m_lastCheck; }
    std::optional<std::int64_t> skippedBuild() const { return m_skippedBuild; }
    bool isAutomaticCheckEnabled() const { return m_automaticCheckEnabled; }
    // Stored at once, also when it does not change.
    void setAutomaticCheckEnabled(bool enabled);
    // The running system, as the decision and the views see it.
    SystemInfo systemInfo() const;

    // Starts a check, or joins the one under way (no second request); the task ends with it.
    // Callers may drop it: the check runs on.
    QCoro::Task<> check();
    // A check when automatic checks are on, the checker is configured and the last successful
    // check is a day old or more (or there was none); else nothing.
    std::optional<QCoro::Task<>> checkAutomaticallyIfDue();
    // Remembers the build as skipped; an available result of that build becomes skipped.
    void skip(const Release& release);
    // The release of an `available` result; absent in every other state.
    std::optional<Release> availableRelease() const;

signals:
    void configurationChanged();
    void stateChanged();
    void lastCheckChanged();
    void skippedBuildChanged();
    void automaticCheckEnabledChanged(bool enabled);
    // A check ended (result or failed).
    void checkFinished();

private:
    QCoro::Task<> performCheck();
    void finishCheck(State state);
    QDateTime now() const;
    void setState(State state);
    void setLastCheck(std::optional<QDateTime> date);
    void setSkippedBuild(std::optional<std::int64_t> build);

    std::optional<Configuration> m_configuration;
    State m_state;
    std::optional<QDateTime> m_lastCheck;
    std::optional<std::int64_t> m_skippedBuild;
    bool m_automaticCheckEnabled = false;
    // Absent until configured: nothing is stored before.
    std::optional<Environment> m_environment;
    bool m_checkRunning = false;
    std::stop_source m_stop;
    app::LifetimeGuard m_alive;
};

// The update texts are looked up under their English text; without a translation it is shown.
QString updateText(const char* english);

} // namespace vantrel::freshet
