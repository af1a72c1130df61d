// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// Runs one GUI test on an X server of its own, so that no test depends on the
// person's screen or disturbs their desktop, and tests can run side by side:
//   ombrelin_test_display WIDTHxHEIGHT COMMAND [ARGS...]
// starts Xvfb on a free display with a screen of that size, runs COMMAND with
// DISPLAY set to it, and stops the server however COMMAND ends. With
// OMBRELIN_TEST_DISPLAY=current, COMMAND runs on the current DISPLAY instead,
// one test at a time per display, with the display held open meanwhile so
// that a server that resets when its last client leaves cannot reset under it.
#include <X11/Xlib.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

const char *const me = "ombrelin_test_display";
sigset_t stopSignals; // blocked while we run, and taken with sigtimedwait
sigset_t originalMask;
pid_t serverPid = 0; // the Xvfb we started, while it runs

double now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Runs argv in a child that dies with us even when we are killed outright,
// as ctest does on a time-out. `fds` become the child's 0, 1, 2, 3...; -1
// leaves ours.
pid_t spawn(const std::vector<std::string> &argv, const std::vector<int> &fds)
{
    std::vector<char *> args;
    for (const std::string &arg : argv)
        args.push_back(const_cast<char *>(arg.c_str()));
    args.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child != 0)
        return child;
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent)
        _exit(127);
    sigprocmask(SIG_SETMASK, &originalMask, nullptr);
    for (size_t target = 0; target < fds.size(); ++target) {
        if (fds[target] == int(target))
            fcntl(fds[target], F_SETFD, 0); // dup2 would leave it close-on-exec
        else if (fds[target] >= 0)
            dup2(fds[target], int(target));
    }
    execvp(args[0], args.data());
    std::fprintf(stderr, "%s: cannot run %s: %s\n", me, args[0], std::strerror(errno));
    _exit(127);
}

// Waits up to `seconds` for the given child, reaping the orphans that come
// to us meanwhile. A stop signal that arrives is passed on to `forward` and
// remembered in *stopSignal.
bool waitFor(pid_t pid, int *status, double seconds, pid_t forward = 0, int *stopSignal = nullptr)
{
    const double deadline = now() + seconds;
    for (;;) {
        for (;;) {
            int s = 0;
            const pid_t ended = waitpid(-1, &s, WNOHANG);
            if (ended <= 0)
                break;
            if (ended == serverPid && ended != pid) {
                std::fprintf(stderr, "%s: the test's X server ended during the test\n", me);
                serverPid = 0;
            }
            if (ended == pid) {
                *status = s;
                return true;
            }
        }
        const double left = deadline - now();
        if (left <= 0)
            return false;
        const double slice = left < 0.1 ? left : 0.1;
        const timespec wait{0, long(slice * 1e9)};
        const int signal = sigtimedwait(&stopSignals, nullptr, &wait);
        if (signal > 0 && signal != SIGCHLD) {
            if (stopSignal)
                *stopSignal = signal;
            if (forward > 0)
                kill(forward, signal);
        }
    }
}

// Processes below us: what the test left running (reparented to us, its
// subreaper, when their parent ended).
std::vector<std::pair<pid_t, std::string>> leftBehind()
{
    struct Entry
    {
        pid_t pid;
        pid_t parent;
        std::string name;
    };
    std::vector<Entry> all;
    if (DIR *proc = opendir("/proc")) {
        while (const dirent *entry = readdir(proc)) {
            const auto pid = pid_t(std::atoi(entry->d_name));
            if (pid <= 0)
                continue;
            const std::string path = "/proc/" + std::string(entry->d_name) + "/stat";
            FILE *file = std::fopen(path.c_str(), "r");
            if (!file)
                continue;
            char line[1024] = {};
            const bool read = std::fgets(line, sizeof line, file) != nullptr;
            std::fclose(file);
            const char *open = read ? std::strchr(line, '(') : nullptr;
            const char *close = read ? std::strrchr(line, ')') : nullptr;
            char state = 0;
            int parent = 0;
            if (open && close && std::sscanf(close + 1, " %c %d", &state, &parent) == 2
                && state != 'Z')
                all.push_back({pid, pid_t(parent), std::string(open + 1, close)});
        }
        closedir(proc);
    }
    std::vector<std::pair<pid_t, std::string>> found{{getpid(), me}};
    for (size_t i = 0; i < found.size(); ++i) {
        for (const Entry &e : all) {
            if (e.parent == found[i].first)
                found.emplace_back(e.pid, e.name);
        }
    }
    found.erase(found.begin());
    return found;
}

void stop(pid_t pid, int signal)
{
    if (pid <= 0)
        return;
    int status = 0;
    kill(pid, signal);
    if (!waitFor(pid, &status, 10)) {
        kill(pid, SIGKILL);
        waitFor(pid, &status, 10);
    }
}

void copyToStderr(int fd)
{
    char buffer[4096];
    lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        if (std::fwrite(buffer, 1, size_t(n), stderr) != size_t(n))
            break;
    }
}

// Starts Xvfb on a display it picks itself and sets *display; 0 if it
// cannot, having said why.
pid_t startServer(const std::string &screen, std::string *display)
{
    // The server's own messages stay out of the test's output unless it fails.
    const int log = memfd_create("xvfb-log", MFD_CLOEXEC);
    const int null = open("/dev/null", O_RDONLY | O_CLOEXEC);
    int ready[2];
    if (log < 0 || null < 0 || pipe2(ready, O_CLOEXEC) != 0) {
        std::fprintf(stderr, "%s: %s\n", me, std::strerror(errno));
        return 0;
    }
    const pid_t server = spawn({"Xvfb", "-displayfd", "3", "-screen", "0", screen + "x24",
                                "-nolisten", "tcp", "-noreset"},
                               {null, log, log, ready[1]});
    close(ready[1]);
    close(null);

    std::string number;
    int status = 0;
    bool ended = false;
    const double deadline = now() + 60; // seconds, on a machine that may be busy
    while (number.find('\n') == std::string::npos && !ended && now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, 100) > 0) {
            char buffer[32];
            const ssize_t n = read(ready[0], buffer, sizeof buffer);
            if (n > 0)
                number.append(buffer, size_t(n));
            else
                ended = waitFor(server, &status, 10);
        } else {
            ended = waitFor(server, &status, 0);
        }
    }
    close(ready[0]);
    if (number.find('\n') == std::string::npos) {
        std::fprintf(stderr, "%s: Xvfb did not start (%s); its output:\n", me,
                     ended ? "it ended" : "no display after 60 s");
        copyToStderr(log);
        if (!ended)
            stop(server, SIGTERM);
        close(log);
        return 0;
    }
    close(log);
    *display = ':' + number.substr(0, number.find('\n'));
    return server;
}

// A connection to the display, retried for a while: a server that resets
// when its last client leaves refuses connections during the reset.
Display *openDisplay(const char *name)
{
    const double deadline = now() + 15;
    for (;;) {
        if (Display *display = XOpenDisplay(name))
            return display;
        if (now() > deadline)
            return nullptr;
        const timespec pause{0, 100000000};
        nanosleep(&pause, nullptr);
    }
}

// One test at a time on the current display, whatever ctest -j says: their
// windows would overlap and take each other's focus.
int takeTurn(const std::string &display)
{
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    std::string name = display;
    for (char &c : name) {
        if (c == '/')
            c = '_';
    }
    const std::string path = std::string(runtime && *runtime ? runtime : "/tmp") + "/ombrelin-test-"
            + std::to_string(getuid()) + "-display" + name + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        std::fprintf(stderr, "%s: waiting for the test before it on %s\n", me, display.c_str());
        while (flock(fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    return fd;
}

// Ends as the test ended: with its status, or by the same signal (without a
// core dump of ours), so that ctest reports a crash as a crash.
[[noreturn]] void endLike(int status)
{
    if (WIFEXITED(status))
        std::exit(WEXITSTATUS(status));
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : SIGKILL;
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    sigprocmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    std::exit(128 + signal);
}

} // namespace

int main(int argc, char **argv)
{
    int width = 0;
    int height = 0;
    char rest = 0;
    if (argc < 3 || std::sscanf(argv[1], "%dx%d%c", &width, &height, &rest) != 2 || width <= 0
        || height <= 0) {
        std::fprintf(stderr, "usage: %s WIDTHxHEIGHT COMMAND [ARGS...]\n", me);
        return 2;
    }
    const char *choice = std::getenv("OMBRELIN_TEST_DISPLAY");
    const std::string mode = choice ? choice : "";
    if (!mode.empty() && mode != "current") {
        std::fprintf(stderr,
                     "%s: OMBRELIN_TEST_DISPLAY is '%s'; it is either unset (a private Xvfb per "
                     "test) or 'current' (the display in DISPLAY)\n",
                     me, mode.c_str());
        return 2;
    }

    sigemptyset(&stopSignals);
    for (int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&stopSignals, signal);
    sigprocmask(SIG_BLOCK, &stopSignals, &originalMask);
    // Whatever the test leaves running comes to us, to be ended with it.
    prctl(PR_SET_CHILD_SUBREAPER, 1);

    // The suite talks to an X server: a Wayland session's settings would
    // send the toolkit elsewhere.
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");

    Display *held = nullptr;
    if (mode == "current") {
        const char *current = std::getenv("DISPLAY");
        if (!current || !*current) {
            std::fprintf(stderr, "%s: OMBRELIN_TEST_DISPLAY=current, but DISPLAY is not set\n", me);
            return 2;
        }
        takeTurn(current); // the lock is ours until we exit
        held = openDisplay(current);
        if (!held) {
            std::fprintf(stderr, "%s: cannot open the X display '%s'\n", me, current);
            return 1;
        }
    } else {
        std::string display;
        serverPid = startServer(std::to_string(width) + 'x' + std::to_string(height), &display);
        if (!serverPid)
            return 1;
        setenv("DISPLAY", display.c_str(), 1);
        // Tells the test that the screen was sized for it.
        setenv("OMBRELIN_OWN_DISPLAY", display.c_str(), 1);
    }

    const pid_t test = spawn(std::vector<std::string>(argv + 2, argv + argc), {});
    int status = 0;
    int stopSignal = 0;
    // The test's own time-outs and ctest's bound it; a stop signal is passed on.
    while (!waitFor(test, &status, 3600, test, &stopSignal)) { }
    if (stopSignal && WIFEXITED(status))
        status = stopSignal; // the wait status of "killed by stopSignal": it was told to stop

    if (held)
        XCloseDisplay(held);
    // What the test left behind is ended. What ends with the server by
    // itself, such as the session bus the toolkit launches for a display
    // without one, is given a moment to.
    if (serverPid) {
        stop(serverPid, SIGTERM);
        const double grace = now() + 5;
        while (!leftBehind().empty() && now() < grace) {
            int ignored = 0;
            waitFor(0, &ignored, 0.1); // no child is 0: only reaps what ends meanwhile
        }
    }
    for (const auto &[pid, name] : leftBehind()) {
        std::fprintf(stderr, "%s: ending what the test left running: %s (pid %d)\n", me,
                     name.c_str(), int(pid));
        kill(pid, SIGKILL);
    }
    const double deadline = now() + 10;
    while (!leftBehind().empty() && now() < deadline) {
        int ignored = 0;
        waitFor(0, &ignored, 0.1);
    }
    endLike(status);
}
