#include "tools/propagation/DNSPropagationState.h"

#include <QSocketNotifier>
#include <QTimer>
#include <sys/timerfd.h>
#include <unistd.h>

namespace vantrel::app {

namespace {

// One wait on the boot-time clock, which keeps counting while the machine is suspended, so a wait
// that spans a suspension ends on time. Falls back to a plain timer when the kernel refuses.
class BootClockTimer final : public RefreshTimer
{
public:
    BootClockTimer()
        : m_fd(timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (m_fd >= 0) {
            m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
            m_notifier->setEnabled(false);
            QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { expired(); });
        } else {
            m_fallback = std::make_unique<QTimer>();
            m_fallback->setSingleShot(true);
            m_fallback->setTimerType(Qt::VeryCoarseTimer);
            QObject::connect(m_fallback.get(), &QTimer::timeout, [this] { fired(); });
        }
    }

    ~BootClockTimer() override
    {
        m_notifier.reset();
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void arm(std::chrono::seconds interval, std::function<void()> fire) override
    {
        stop();
        m_fire = std::move(fire);
        m_armed = true;
        if (m_fallback) {
            m_fallback->start(std::chrono::duration_cast<std::chrono::milliseconds>(interval));
            return;
        }
        itimerspec spec {};
        // A zero value would disarm: the shortest wait is one nanosecond.
        spec.it_value.tv_sec = interval.count() > 0 ? interval.count() : 0;
        spec.it_value.tv_nsec = interval.count() > 0 ? 0 : 1;
        timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier->setEnabled(true);
    }

    void stop() override
    {
        m_armed = false;
        m_fire = nullptr;
        if (m_fallback) {
            m_fallback->stop();
            return;
        }
        itimerspec spec {};
        timerfd_settime(m_fd, 0, &spec, nullptr);
        m_notifier->setEnabled(false);
        drain();
    }

    bool isArmed() const override { return m_armed; }

private:
    void drain()
    {
        std::uint64_t expirations = 0;
        while (::read(m_fd, &expirations, sizeof expirations) > 0) { }
    }

    void expired()
    {
        drain();
        m_notifier->setEnabled(false);
        fired();
    }

    void fired()
    {
        if (!m_armed)
            return;
        m_armed = false;
        // The callback may arm again.
        auto fire = std::move(m_fire);
        m_fire = nullptr;
        if (fire)
            fire();
    }

    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
    std::unique_ptr<QTimer> m_fallback;
    std::function<void()> m_fire;
    bool m_armed = false;
};

} // namespace

std::unique_ptr<RefreshTimer> makeRefreshTimer()
{
    return std::make_unique<BootClockTimer>();
}

} // namespace vantrel::app
