// Start-up of the vantrel executable against a bare Qt window (BareWindow, its own executable that
// links only Qt Widgets), both measured from the outside, the same way, on an Xvfb this program
// starts: process start to the first complete frame, the moment the X server has drawn every pixel
// of the program's first mapped window. The server tells this program about windows mapped on its
// screen and about every rectangle drawn there (the DAMAGE extension on the root window); nothing
// in either program reports anything.
//   FirstFrameAgainstBare  the two started in turn (which goes first alternates), warm and cold
//                          (each start with the programs' files dropped from the page cache), on
//                          all cores and on one. A start runs faster after the application than
//                          after the bare window, so each program follows itself in half of its
//                          starts and the other in the other half. The time is the application's;
//                          ratio = its median over the bare window's, with both medians and both
//                          CPU times (user + system of the process up to its first frame, median
//                          over the starts)
//   SecondLaunch           process start to the end of a later launch, which hands over to a running
//                          instance (started once, outside the timing) and makes no widget application
// Settings and data live in a fresh folder for each row; the "1 core" rows pin this program and the
// programs it starts to one core (sched_setaffinity, inherited), the X server staying where it is.
#include "Measure.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto patience = std::chrono::seconds(30);

const std::string applicationPath = VANTREL_BIN_DIR "/vantrel";
const std::string barePath = VANTREL_BENCH_DIR "/BareWindow";

// An Xvfb for the whole program, on the display it picks; none when it cannot start.
class VirtualDisplay
{
public:
    friend VirtualDisplay& vantrel::bench::once<VirtualDisplay>();
    ~VirtualDisplay()
    {
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // ":N", or empty when there is no X server.
    const std::string& name() const { return m_name; }

private:
    VirtualDisplay()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return;
        const int serverEnd = ::dup(fds[1]);
        ::close(fds[1]);
        const std::string fdText = std::to_string(serverEnd);
        char* args[] = { const_cast<char*>("Xvfb"), const_cast<char*>("-displayfd"), const_cast<char*>(fdText.c_str()),
            const_cast<char*>("-screen"), const_cast<char*>("0"), const_cast<char*>("1280x1024x24"),
            const_cast<char*>("-nolisten"), const_cast<char*>("tcp"), nullptr };
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int spawned = ::posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, args, environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(serverEnd);
        if (spawned != 0) {
            m_pid = -1;
            ::close(fds[0]);
            return;
        }
        // The server writes its display number once it accepts connections.
        std::string number;
        pollfd p { fds[0], POLLIN, 0 };
        char c = 0;
        while (::poll(&p, 1, 20000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        ::close(fds[0]);
        if (!number.empty())
            m_name = ":" + number;
    }

    pid_t m_pid = -1;
    std::string m_name;
};

// The DAMAGE extension's two requests and its one event, as the protocol defines them.
xcb_extension_t damageExtension = { "DAMAGE", 0 };

struct DamageQueryVersion
{
    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint16_t length = 0;
    std::uint32_t clientMajor = 1;
    std::uint32_t clientMinor = 1;
};

struct DamageCreate
{
    std::uint8_t major = 0;
    std::uint8_t minor = 1;
    std::uint16_t length = 0;
    std::uint32_t damage = 0;
    std::uint32_t drawable = 0;
    std::uint8_t level = 0; // raw rectangles: one event per rectangle drawn
    std::uint8_t pad[3] {};
};

struct DamageNotify
{
    std::uint8_t responseType;
    std::uint8_t level;
    std::uint16_t sequence;
    std::uint32_t drawable;
    std::uint32_t damage;
    std::uint32_t timestamp;
    xcb_rectangle_t area;
    xcb_rectangle_t geometry;
};

template <class Request>
unsigned int send(xcb_connection_t* connection, Request& request, bool hasReply)
{
    iovec parts[4] {};
    parts[2].iov_base = &request;
    parts[2].iov_len = sizeof request;
    xcb_protocol_request_t header { 2, &damageExtension, request.minor, std::uint8_t(hasReply ? 0 : 1) };
    return xcb_send_request(connection, hasReply ? XCB_REQUEST_CHECKED : 0, parts + 2, &header);
}

// Watches the X server's screen: the top-level windows mapped on it and the pixels drawn there.
class ScreenWatch
{
public:
    explicit ScreenWatch(const std::string& display)
    {
        if (display.empty())
            return;
        m_connection = xcb_connect(display.c_str(), nullptr);
        if (xcb_connection_has_error(m_connection))
            return;
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(m_connection, &damageExtension);
        if (!damage || !damage->present)
            return;
        m_damageEvent = damage->first_event;
        DamageQueryVersion version;
        xcb_generic_error_t* error = nullptr;
        std::free(xcb_wait_for_reply(m_connection, send(m_connection, version, true), &error));
        if (error) {
            std::free(error);
            return;
        }
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        DamageCreate create;
        create.damage = xcb_generate_id(m_connection);
        create.drawable = m_root;
        send(m_connection, create, false);
        m_ready = xcb_flush(m_connection) > 0;
    }
    ~ScreenWatch() { xcb_disconnect(m_connection); }
    ScreenWatch(const ScreenWatch&) = delete;
    ScreenWatch& operator=(const ScreenWatch&) = delete;

    bool ready() const { return m_ready; }

    // Waits for the first window mapped from now on to be drawn whole; when it was, or nothing.
    std::optional<Clock::time_point> firstCompleteFrame()
    {
        m_window = XCB_NONE;
        std::optional<Clock::time_point> drawn;
        waitUntil([&](xcb_generic_event_t* event) {
            const auto type = event->response_type & 0x7f;
            if (type == XCB_MAP_NOTIFY) {
                const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(event);
                if (m_window == XCB_NONE && !map->override_redirect && m_bounds.count(map->window))
                    watch(map->window);
            } else if (type == XCB_CONFIGURE_NOTIFY && m_window != XCB_NONE
                && reinterpret_cast<xcb_configure_notify_event_t*>(event)->window == m_window) {
                watch(m_window); // moved or resized: drawn whole anew
            } else if (type == m_damageEvent && m_window != XCB_NONE) {
                if (cover(reinterpret_cast<DamageNotify*>(event)->area))
                    drawn = Clock::now();
            }
            return drawn.has_value();
        });
        return drawn;
    }

    // Waits until the window last drawn is gone (its program ended): the next start begins on an
    // empty screen.
    bool windowGone()
    {
        if (m_window == XCB_NONE)
            return true;
        bool gone = false;
        waitUntil([&](xcb_generic_event_t* event) {
            gone = (event->response_type & 0x7f) == XCB_DESTROY_NOTIFY
                && reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window == m_window;
            return gone;
        });
        m_window = XCB_NONE;
        return gone;
    }

private:
    // Hands every event to `done`, keeping track of the top-level windows' places, until it says
    // so or the patience runs out.
    template <class Done>
    void waitUntil(const Done& done)
    {
        const auto deadline = Clock::now() + patience;
        pollfd p { xcb_get_file_descriptor(m_connection), POLLIN, 0 };
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
                track(event);
                const bool finished = done(event);
                std::free(event);
                if (finished)
                    return;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || xcb_connection_has_error(m_connection) || ::poll(&p, 1, int(left)) < 0)
                return;
        }
    }

    void track(xcb_generic_event_t* event)
    {
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* created = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (created->parent == m_root)
                m_bounds[created->window] = { created->x, created->y, created->width, created->height };
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto* configured = reinterpret_cast<xcb_configure_notify_event_t*>(event);
            if (m_bounds.count(configured->window))
                m_bounds[configured->window]
                    = { configured->x, configured->y, configured->width, configured->height };
            break;
        }
        case XCB_DESTROY_NOTIFY:
            m_bounds.erase(reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window);
            break;
        default:
            break;
        }
    }

    void watch(xcb_window_t window)
    {
        m_window = window;
        const auto& bounds = m_bounds[window];
        m_covered.assign(std::size_t(bounds.width) * bounds.height, 0);
        m_left = m_covered.size();
    }

    // Marks the part of `area` inside the watched window as drawn; true once all of it has been.
    bool cover(const xcb_rectangle_t& area)
    {
        const auto& bounds = m_bounds[m_window];
        const int left = std::max<int>(area.x, bounds.x);
        const int right = std::min<int>(area.x + area.width, bounds.x + bounds.width);
        const int top = std::max<int>(area.y, bounds.y);
        const int bottom = std::min<int>(area.y + area.height, bounds.y + bounds.height);
        for (int y = top; y < bottom; ++y) {
            auto* row = m_covered.data() + std::size_t(y - bounds.y) * bounds.width;
            for (int x = left; x < right; ++x) {
                m_left -= row[x - bounds.x] == 0;
                row[x - bounds.x] = 1;
            }
        }
        return m_left == 0 && !m_covered.empty();
    }

    xcb_connection_t* m_connection = nullptr;
    xcb_window_t m_root = XCB_NONE;
    std::uint8_t m_damageEvent = 0;
    bool m_ready = false;
    std::map<xcb_window_t, xcb_rectangle_t> m_bounds;
    xcb_window_t m_window = XCB_NONE;
    std::vector<std::uint8_t> m_covered;
    std::size_t m_left = 0;
};

// The environment of every start: fresh settings, data and runtime folders, the X server.
class ChildEnvironment
{
public:
    ChildEnvironment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vantrel-startup-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            return;
        m_homes = pattern;
        // A desktop session's runtime folder too (private to the user), where the instances meet.
        std::filesystem::create_directory(m_homes / "runtime");
        std::filesystem::permissions(m_homes / "runtime", std::filesystem::perms::owner_all);
        m_strings = { "XDG_DATA_HOME=" + (m_homes / "data").string(),
            "XDG_CONFIG_HOME=" + (m_homes / "config").string(),
            "XDG_CACHE_HOME=" + (m_homes / "cache").string(),
            "XDG_RUNTIME_DIR=" + (m_homes / "runtime").string(), "QT_QPA_PLATFORM=xcb",
            "DISPLAY=" + vantrel::bench::once<VirtualDisplay>().name() };
        for (char** e = environ; *e; ++e) {
            const std::string_view entry(*e);
            const bool replaced = std::any_of(m_strings.begin(), m_strings.end(),
                [&](const std::string& s) { return entry.substr(0, entry.find('=') + 1) == s.substr(0, s.find('=') + 1); });
            if (!replaced)
                m_pointers.push_back(*e);
        }
        for (auto& s : m_strings)
            m_pointers.push_back(s.data());
        m_pointers.push_back(nullptr);
    }
    ~ChildEnvironment()
    {
        std::error_code ignored;
        if (!m_homes.empty())
            std::filesystem::remove_all(m_homes, ignored);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

    bool valid() const { return !m_homes.empty(); }
    char** get() { return m_pointers.data(); }

private:
    std::filesystem::path m_homes;
    std::vector<std::string> m_strings;
    std::vector<char*> m_pointers;
};

// What a row starts its programs in: a fresh environment on the X server, and the server watched.
struct Stage
{
    ChildEnvironment environment;
    ScreenWatch screen { vantrel::bench::once<VirtualDisplay>().name() };

    // Whether programs can start here; when not, the row is skipped with the reason.
    bool usable(benchmark::State& state) const
    {
        if (vantrel::bench::once<VirtualDisplay>().name().empty())
            state.SkipWithError("Xvfb did not start");
        else if (!environment.valid() || !screen.ready())
            state.SkipWithError("no temporary folder, or the X server has no DAMAGE extension");
        else
            return true;
        return false;
    }
};

// Starts `program` as the leader of a process group of its own, which takes in what it starts
// (the application's engines), so that `end` ends them all.
pid_t spawn(const std::string& program, ChildEnvironment& environment)
{
    // What the program started is handed to this one when the program ends, to be reaped.
    static const bool reaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)reaper;
    char* args[] = { const_cast<char*>(program.c_str()), nullptr };
    // Qt's notes about the platform are not the benchmark's output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    pid_t pid = -1;
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, &attributes, args, environment.get());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

// Ends a program started by `spawn` and everything it started, and waits until all of it is gone:
// an engine left running would keep the libraries it maps in the page cache for the next start.
// The program's own resource usage, when asked for.
void end(pid_t pid, rusage* usage = nullptr)
{
    ::kill(-pid, SIGKILL);
    ::wait4(pid, nullptr, 0, usage);
    while (::waitpid(-pid, nullptr, 0) > 0 || errno == EINTR) {
    }
}

// The files a process has mapped (its executable, libraries, plug-ins, fonts and caches).
std::set<std::string> mappedFiles(pid_t pid)
{
    std::set<std::string> files;
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::string line;
    while (std::getline(maps, line)) {
        const auto path = line.find('/');
        if (path != std::string::npos && line.find(" (deleted)") == std::string::npos)
            files.insert(line.substr(path));
    }
    return files;
}

// Drops the files' pages from the page cache, as far as no other process keeps them mapped.
void dropFromCache(const std::set<std::string>& files)
{
    ::sync();
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// One start: process start to its first complete frame, and its CPU time up to then.
struct Start
{
    double seconds = 0;
    double cpu = 0;
};

std::optional<Start> startOnce(const std::string& program, ChildEnvironment& environment, ScreenWatch& screen,
    std::set<std::string>* mapped, std::string& problem)
{
    const auto started = Clock::now();
    const pid_t pid = spawn(program, environment);
    if (pid < 0) {
        problem = "cannot start " + program;
        return std::nullopt;
    }
    const auto drawn = screen.firstCompleteFrame();
    if (drawn && mapped)
        *mapped = mappedFiles(pid);
    // Ended at once, so that its CPU time is the time up to its first frame.
    rusage usage {};
    end(pid, &usage);
    if (!drawn) {
        problem = "no complete frame of " + program + " within 30 seconds";
        return std::nullopt;
    }
    if (!screen.windowGone()) {
        problem = "the window of " + program + " stayed on the screen";
        return std::nullopt;
    }
    return Start { std::chrono::duration<double>(*drawn - started).count(),
        vantrel::bench::seconds(usage.ru_utime) + vantrel::bench::seconds(usage.ru_stime) };
}

// Arguments: the run mode (warm or cold, all cores or one; see Measure.h).
void FirstFrameAgainstBare(benchmark::State& state)
{
    using namespace vantrel::bench;
    const std::int64_t mode = state.range(0);
    const bool cold = mode == RunMode::cold || mode == RunMode::coldOneCore;
    Stage stage;
    if (!stage.usable(state))
        return;
    auto& [environment, screen] = stage;
    std::optional<OneCore> pinned;
    std::string label = runModeLabel(mode);
    if (mode == RunMode::warmOneCore || mode == RunMode::coldOneCore) {
        pinned.emplace();
        label += " (cpu " + std::to_string(pinned->core()) + ")";
    }
    state.SetLabel(label);
    // One start of each, untimed: the first-run work (font caches, the settings folder) is done,
    // and the files the cold starts drop are known.
    std::set<std::string> files;
    // The application last: the first timed start, the application's, follows itself.
    for (const auto* program : { &barePath, &applicationPath }) {
        std::set<std::string> mapped;
        std::string problem;
        if (!startOnce(*program, environment, screen, &mapped, problem)) {
            state.SkipWithError(problem.c_str());
            return;
        }
        files.insert(mapped.begin(), mapped.end());
    }
    std::vector<double> application, bare, applicationCpu, bareCpu;
    for (auto _ : state) {
        const bool applicationFirst = application.size() % 2 == 0;
        std::optional<Start> ours;
        std::optional<Start> floor;
        std::string problem;
        for (const bool applicationTurn : { applicationFirst, !applicationFirst }) {
            if (cold)
                dropFromCache(files);
            auto& start = applicationTurn ? ours : floor;
            start = startOnce(applicationTurn ? applicationPath : barePath, environment, screen, nullptr, problem);
            if (!start) {
                state.SkipWithError(problem.c_str());
                return;
            }
        }
        state.SetIterationTime(ours->seconds);
        application.push_back(ours->seconds);
        bare.push_back(floor->seconds);
        applicationCpu.push_back(ours->cpu);
        bareCpu.push_back(floor->cpu);
    }
    const double bareMedian = median(bare);
    const double bareCpuMedian = median(bareCpu);
    state.counters["median_us"] = median(application) * 1e6;
    state.counters["bare_median_us"] = bareMedian * 1e6;
    state.counters["ratio"] = bareMedian > 0 ? median(application) / bareMedian : 0;
    state.counters["cpu_us"] = median(applicationCpu) * 1e6;
    state.counters["bare_cpu_us"] = bareCpuMedian * 1e6;
    state.counters["cpu_ratio"] = bareCpuMedian > 0 ? median(applicationCpu) / bareCpuMedian : 0;
}
BENCHMARK(FirstFrameAgainstBare)
    ->ArgsProduct({ { vantrel::bench::warm, vantrel::bench::warmOneCore, vantrel::bench::cold,
        vantrel::bench::coldOneCore } })
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(16);

void SecondLaunch(benchmark::State& state)
{
    Stage stage;
    if (!stage.usable(state))
        return;
    auto& [environment, screen] = stage;
    const pid_t running = spawn(applicationPath, environment);
    if (running < 0 || !screen.firstCompleteFrame()) {
        if (running > 0)
            end(running);
        state.SkipWithError("the first instance did not start");
        return;
    }
    for (auto _ : state) {
        const auto started = Clock::now();
        const pid_t later = spawn(applicationPath, environment);
        if (later < 0) {
            state.SkipWithError("cannot start the application");
            break;
        }
        int status = 0;
        ::waitpid(later, &status, 0);
        const auto elapsed = Clock::now() - started;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the later launch did not hand over");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    end(running);
}
BENCHMARK(SecondLaunch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace
