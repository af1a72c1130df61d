#include "childprocess.h"

#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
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

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    const QByteArray where = directory.toLocal8Bit();
    if (!where.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, where.constData());
    const int failed = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd = outPipe[0];
    errFd = errPipe[0];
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
