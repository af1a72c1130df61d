// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef CHILDPROCESS_H
#define CHILDPROCESS_H

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <sys/wait.h>

// A child process started from exact argument bytes (which need not be valid
// text), with its output collected and its end seen as the kernel reports it:
// exit status, or the signal that killed it and whether it dumped core.
class ChildProcess
{
public:
    ChildProcess() = default;
    ~ChildProcess(); // a child still running is killed

    ChildProcess(const ChildProcess &) = delete;
    ChildProcess &operator=(const ChildProcess &) = delete;

    // argv[0] is the program, looked up in PATH; the environment is a list
    // of NAME=VALUE; an empty directory keeps the current one. The child is
    // killed when the thread that started it ends, however it ends.
    bool start(const QList<QByteArray> &argv, const QStringList &environment,
               const QString &directory, QString *error);
    qint64 pid() const { return child; }

    bool isRunning(); // also collects output and reaps the child once it ends
    void kill();

    bool crashed() const { return finished && WIFSIGNALED(status); }
    int exitCode() const { return finished && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }
    int signal() const { return crashed() ? WTERMSIG(status) : 0; }
    bool dumpedCore() const { return crashed() && WCOREDUMP(status); }

    QByteArray standardOutput();
    QByteArray standardError();

private:
    void drain();

    pid_t child = -1;
    int outFd = -1;
    int errFd = -1;
    int status = 0;
    bool finished = false;
    QByteArray out;
    QByteArray err;
};

#endif // CHILDPROCESS_H
