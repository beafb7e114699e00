// Hashing a 1 GiB file with all five digests, next to `sha256sum` alone on the same file. The
// file is made in a temporary folder on first use and removed at exit. Wall time is the
// benchmark's time; the counter cpu_s is user + system CPU seconds per run (of this process's
// threads for the five digests, of the child for sha256sum). The cold runs drop the file's pages
// from the page cache before each run (posix_fadvise, which needs no root rights for one's own
// file), so they read from the disk; the warm runs read from the cache.
#include "certificates/Digests.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using vantrel::certificates::Digests;

constexpr std::size_t fileSize = std::size_t(1) << 30;

double seconds(const timeval& t)
{
    return double(t.tv_sec) + double(t.tv_usec) / 1e6;
}

double cpuSeconds(const rusage& usage)
{
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// The 1 GiB file, written once with bytes that never repeat at the chunk size.
class BigFile
{
public:
    BigFile()
    {
        m_folder = std::filesystem::temp_directory_path() / ("vantrel-checksum-bench-" + std::to_string(::getpid()));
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

private:
    std::filesystem::path m_folder;
    std::filesystem::path m_path;
};

const BigFile& bigFile()
{
    static const BigFile file;
    return file;
}

void allFiveDigests(benchmark::State& state, bool cold)
{
    const BigFile& file = bigFile();
    double cpu = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            file.dropFromCache();
            state.ResumeTiming();
        }
        rusage before {};
        ::getrusage(RUSAGE_SELF, &before);
        auto result = Digests::compute(file.path(), std::stop_token());
        rusage after {};
        ::getrusage(RUSAGE_SELF, &after);
        cpu += cpuSeconds(after) - cpuSeconds(before);
        if (!result.ok() || result->byteCount != std::int64_t(fileSize))
            state.SkipWithError("hashing failed");
        benchmark::DoNotOptimize(result);
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}

void sha256sum(benchmark::State& state, bool cold)
{
    const BigFile& file = bigFile();
    double cpu = 0;
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            file.dropFromCache();
            state.ResumeTiming();
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        std::string program = "sha256sum";
        std::string argument = file.path().string();
        char* argv[] = { program.data(), argument.data(), nullptr };
        pid_t pid = 0;
        const int spawned = ::posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("sha256sum could not be started");
            break;
        }
        int status = 0;
        rusage usage {};
        ::wait4(pid, &status, 0, &usage);
        cpu += cpuSeconds(usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("sha256sum failed");
    }
    state.counters["cpu_s"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(fileSize));
}

// The first run of each kind reads a file just written and dropped from the cache: the cold case.
void BM_FiveDigestsCold(benchmark::State& state) { allFiveDigests(state, true); }
void BM_Sha256sumCold(benchmark::State& state) { sha256sum(state, true); }
void BM_FiveDigests(benchmark::State& state) { allFiveDigests(state, false); }
void BM_Sha256sum(benchmark::State& state) { sha256sum(state, false); }

BENCHMARK(BM_FiveDigestsCold)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sumCold)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FiveDigests)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sha256sum)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace
