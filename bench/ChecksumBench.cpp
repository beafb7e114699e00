// Hashing a 1 GiB file with all five digests in this process (FiveDigests), next to `sha256sum`
// alone on the same file (Sha256sum). The file is made in a temporary folder on first use and
// removed at exit. What matters for a file's hash is whether its pages are in the page cache, so
// each side has these rows, in this order:
//   file dropped from cache, warm   the pages dropped before each run (posix_fadvise, which needs no
//                                   root rights for one's own file), so the run reads the disk
//   file cached, warm               the file read through once before the runs, so they read the cache
//   file cached, warm, 1 core       the same with this process, its threads and sha256sum on one core
// A run in a fresh process would add a few milliseconds of start-up to seconds of hashing, and a
// whole run of each side to the program's time, so there is none.
// Each row reports the median time per run (median_us), the CPU time (user + system) per run of
// this process's threads and of sha256sum (cpu_us), and this process's minor page faults per run.
#include "Measure.h"
#include "certificates/Digests.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace bench = vantrel::bench;
using vantrel::certificates::Digests;

constexpr std::size_t fileSize = std::size_t(1) << 30;

// The 1 GiB file, written once with bytes that never repeat at the chunk size.
class BigFile
{
public:
    BigFile()
    {
        m_folder = std::filesystem::temp_directory_path()
            / ("vantrel-checksum-bench-" + std::to_string(::getpid()));
        std::filesystem::create_directories(m_folder);
        m_path = m_folder / "one-gib.bin";
        const int fd = ::open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            throw std::runtime_error("cannot create " + m_path.string());
        std::vector<std::uint64_t> chunk(Digests::chunkSize / sizeof(std::uint64_t));
        std::uint64_t state = 88172645463325252ull;
        for (std::size_t written = 0; written < fileSize; written += Digests::chunkSize) {
            for (auto& word : chunk) {
                state ^= state << 13;
                state ^= state >> 7;
                state ^= state << 17;
                word = state;
            }
            if (::write(fd, chunk.data(), Digests::chunkSize) != ssize_t(Digests::chunkSize))
                throw std::runtime_error("cannot write " + m_path.string());
        }
        ::fsync(fd);
        ::close(fd);
    }
    ~BigFile()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_folder, ignored);
    }

    const std::filesystem::path& path() const { return m_path; }

    // Asks the kernel to forget the file's cached pages, so the next read comes from the disk.
    void dropFromCache() const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
        }
    }

    // Reads the whole file once, so that its pages are in the cache.
    void readThrough() const
    {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return;
        std::vector<char> buffer(Digests::chunkSize);
        while (::read(fd, buffer.data(), buffer.size()) > 0) { }
        ::close(fd);
    }

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
};

const BigFile& bigFile()
{
    static const BigFile file;
    return file;
}

bool fiveDigests()
{
    auto result = Digests::compute(bigFile().path(), std::stop_token());
    benchmark::DoNotOptimize(result);
    return result.ok() && result->byteCount == std::int64_t(fileSize);
}

bool sha256sum()
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::string program = "sha256sum";
    std::string argument = bigFile().path().string();
    char* argv[] = { program.data(), argument.data(), nullptr };
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    return spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Cache : std::int64_t { cached = 0, dropped = 1 };

// Arguments: cache, run mode (warm or warm on one core). Each run is timed alone, the file's pages
// dropped before it or read through once before the first.
void measure(benchmark::State& state, bool (*run)())
{
    const auto cache = Cache(state.range(0));
    const std::int64_t mode = state.range(1);
    std::string label = std::string(cache == dropped ? "file dropped from cache, " : "file cached, ")
        + bench::runModeLabel(mode);
    std::optional<bench::OneCore> pinned;
    if (mode == bench::warmOneCore) {
        pinned.emplace();
        label += " (cpu " + std::to_string(pinned->core()) + ")";
    }
    state.SetLabel(label);
    if (cache == cached)
        bigFile().readThrough();
    std::vector<double> perRun;
    double cpu = 0;
    long faults = 0;
    for (auto _ : state) {
        if (cache == dropped)
            bigFile().dropFromCache();
        const long faultsBefore = bench::minorFaults();
        const bench::CpuMeter meter;
        const auto started = std::chrono::steady_clock::now();
        const bool ok = run();
        const double elapsed
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        cpu += meter.elapsed();
        faults += bench::minorFaults() - faultsBefore;
        state.SetIterationTime(elapsed);
        perRun.push_back(elapsed);
        if (!ok) {
            state.SkipWithError("hashing failed");
            return;
        }
    }
    const double runs = double(std::max<std::size_t>(perRun.size(), 1));
    bench::setCounters(state, perRun, cpu / runs, double(faults) / runs);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}

void FiveDigests(benchmark::State& state)
{
    measure(state, fiveDigests);
}
void Sha256sum(benchmark::State& state)
{
    measure(state, sha256sum);
}

// Each side's row beside the other's; one run where the disk is read, a few where the cache is.
void both(std::vector<std::int64_t> arguments, benchmark::IterationCount runs)
{
    struct Side
    {
        const char* name;
        void (*function)(benchmark::State&);
    };
    for (const Side& side : { Side { "FiveDigests", FiveDigests }, Side { "Sha256sum", Sha256sum } }) {
        benchmark::RegisterBenchmark(side.name, side.function)
            ->Args(arguments)
            ->Iterations(runs)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

const bool registered = [] {
    both({ dropped, bench::warm }, 1);
    both({ cached, bench::warm }, 2);
    both({ cached, bench::warmOneCore }, 1);
    return true;
}();

} // namespace
