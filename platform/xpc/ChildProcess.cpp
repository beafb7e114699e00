#include "xpc/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vantrel::xpc {

namespace {

std::string systemError(int error)
{
    return std::strerror(error);
}

// Closes a descriptor once, on every path.
struct OwnedFd
{
    int fd = -1;
    ~OwnedFd()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int release() { return std::exchange(fd, -1); }
};

struct SpawnAttributes
{
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    SpawnAttributes()
    {
        posix_spawn_file_actions_init(&actions);
        posix_spawnattr_init(&attributes);
    }
    ~SpawnAttributes()
    {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
};

} // namespace

std::filesystem::path executableDirectory()
{
    std::error_code error;
    auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return {};
    return self.parent_path();
}

Result<SpawnedChild, std::string> spawnWithSession(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments)
{
    if (!program.is_absolute())
        return Failure{std::string("The program path is not absolute.")};

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) < 0)
        return Failure{systemError(errno)};
    OwnedFd ours{pair[0]};
    OwnedFd theirs{pair[1]};
    // dup2 onto 3 clears close-on-exec, except when the descriptor already is 3.
    if (theirs.fd == 3) {
        int moved = ::fcntl(theirs.fd, F_DUPFD_CLOEXEC, 4);
        if (moved < 0)
            return Failure{systemError(errno)};
        ::close(theirs.release());
        theirs.fd = moved;
    }

    SpawnAttributes spawn;
    int status = posix_spawn_file_actions_adddup2(&spawn.actions, theirs.fd, 3);
    if (status == 0)
        status = posix_spawn_file_actions_addclosefrom_np(&spawn.actions, 4);
    sigset_t empty;
    sigemptyset(&empty);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int signal : {SIGPIPE, SIGTERM, SIGINT, SIGHUP, SIGCHLD})
        sigaddset(&defaults, signal);
    if (status == 0)
        status = posix_spawnattr_setsigmask(&spawn.attributes, &empty);
    if (status == 0)
        status = posix_spawnattr_setsigdefault(&spawn.attributes, &defaults);
    if (status == 0)
        status = posix_spawnattr_setflags(&spawn.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (status != 0)
        return Failure{systemError(status)};

    std::vector<std::string> argvText;
    argvText.push_back(program.filename().string());
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argvText)
        argv.push_back(text.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    status = posix_spawn(&pid, program.c_str(), &spawn.actions, &spawn.attributes, argv.data(), environ);
    if (status != 0)
        return Failure{systemError(status)};
    return SpawnedChild{pid, ours.release()};
}

std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds timeout)
{
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // A pidfd becomes readable when the child exits: no sleeping loop where the kernel offers it.
    const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno == ECHILD)) {
            if (pidfd >= 0)
                ::close(pidfd);
            return done == pid ? status : 0;
        }
        if (done < 0 && errno != EINTR)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(left.count()) + 1);
        } else {
            std::this_thread::sleep_for(std::min(left, std::chrono::milliseconds(5)));
        }
    }
    if (pidfd >= 0)
        ::close(pidfd);
    return std::nullopt;
}

int endChild(pid_t pid, std::chrono::milliseconds grace)
{
    ::kill(pid, SIGTERM);
    if (auto status = waitForExit(pid, grace))
        return *status;
    ::kill(pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

} // namespace vantrel::xpc
