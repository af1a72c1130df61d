// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "childprocess.h"

#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void readAvailable(int fd, QByteArray *into)
{
    if (fd < 0)
        return;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return;
        into->append(buffer, int(n));
    }
}

void closeFd(int *fd)
{
    if (*fd >= 0)
        ::close(*fd);
    *fd = -1;
}

} // namespace

ChildProcess::~ChildProcess()
{
    kill();
    closeFd(&outFd);
    closeFd(&errFd);
}

bool ChildProcess::start(const QList<QByteArray> &argv, const QStringList &environment,
                         const QString &directory, QString *error)
{
    int outPipe[2];
    int errPipe[2];
    // Only our ends are non-blocking: the flag belongs to the open pipe, and a
    // child writing to a non-blocking stderr loses what does not fit at once.
    if (::pipe2(outPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return false;
    }

    for (int fd : {outPipe[0], errPipe[0]})
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);

    std::vector<char *> args;
    for (const QByteArray &arg : argv)
        args.push_back(const_cast<char *>(arg.constData()));
    args.push_back(nullptr);
    QList<QByteArray> envBytes;
    for (const QString &entry : environment)
        envBytes << entry.toLocal8Bit();
    std::vector<char *> env;
    for (const QByteArray &entry : envBytes)
        env.push_back(const_cast<char *>(entry.constData()));
    env.push_back(nullptr);

    const QByteArray where = directory.toLocal8Bit();
    // The child reports a failed exec through this pipe; it closes unused on success.
    int execPipe[2];
    const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (input < 0 || ::pipe2(execPipe, O_CLOEXEC) != 0) {
        *error = QString::fromLocal8Bit(std::strerror(errno));
        for (int fd : {input, outPipe[0], outPipe[1], errPipe[0], errPipe[1]}) {
            if (fd >= 0)
                ::close(fd);
        }
        return false;
    }
    const pid_t parent = ::getpid();
    child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec. The child dies
        // with the test, even one killed outright, so that nothing it started
        // (a program, an X server) outlives it.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int failure = 0;
        if (::getppid() != parent)
            ::_exit(127);
        if (::dup2(input, 0) < 0 || ::dup2(outPipe[1], 1) < 0 || ::dup2(errPipe[1], 2) < 0
            || (!where.isEmpty() && ::chdir(where.constData()) != 0)) {
            failure = errno;
        } else {
            ::execvpe(args[0], args.data(), env.data());
            failure = errno;
        }
        while (::write(execPipe[1], &failure, sizeof failure) < 0 && errno == EINTR) { }
        ::_exit(127);
    }
    const int forkError = errno;
    ::close(input);
    ::close(execPipe[1]);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
    int failed = child < 0 ? forkError : 0;
    if (child > 0) {
        ssize_t n = 0;
        while ((n = ::read(execPipe[0], &failed, sizeof failed)) < 0 && errno == EINTR) { }
        if (n <= 0)
            failed = 0; // closed by the exec
        else
            ::waitpid(child, &status, 0);
    }
    ::close(execPipe[0]);
    if (failed) {
        *error = QString::fromLocal8Bit(std::strerror(failed));
        child = -1;
        return false;
    }
    finished = false;
    return true;
}

bool ChildProcess::isRunning()
{
    drain();
    if (child < 0 || finished)
        return false;
    if (::waitpid(child, &status, WNOHANG) == child) {
        finished = true;
        drain();
    }
    return !finished;
}

void ChildProcess::kill()
{
    if (!isRunning())
        return;
    ::kill(child, SIGKILL);
    ::waitpid(child, &status, 0);
    finished = true;
    drain();
}

void ChildProcess::drain()
{
    readAvailable(outFd, &out);
    readAvailable(errFd, &err);
}

QByteArray ChildProcess::standardOutput()
{
    drain();
    return out;
}

QByteArray ChildProcess::standardError()
{
    drain();
    return err;
}
