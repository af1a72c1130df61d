// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "childprocess.h"
#include "programfixture.h"

#include <QtTest>

#include <csignal>
#include <sys/prctl.h>

namespace {

qint64 parentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // pid (name) state ppid ...: the name may hold spaces and parentheses.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 1).simplified().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// Processes still alive below this one whose executable is the program under
// test; a copy the person runs elsewhere is none of the test's business. The
// test is the subreaper of what it starts, so a descendant whose parent has
// ended is still below it.
QList<qint64> descendantsRunning(const QString &binary)
{
    const QString wanted = QFileInfo(binary).canonicalFilePath();
    const qint64 self = QCoreApplication::applicationPid();
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool isPid = false;
        const qint64 pid = entry.toLongLong(&isPid);
        if (!isPid
            || QFileInfo(QStringLiteral("/proc/%1/exe").arg(entry)).canonicalFilePath() != wanted)
            continue;
        qint64 above = parentOf(pid);
        while (above > 1 && above != self)
            above = parentOf(above);
        if (above == self)
            found << pid;
    }
    return found;
}

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private slots:
    void repeatedStartAndStop();
    void lostDisplay_data();
    void lostDisplay();
};

void TestLifecycle::repeatedStartAndStop()
{
    QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
    constexpr int cycles = 200;
    for (int n = 0; n < cycles; ++n) {
        ProgramFixture program;
        const QString started = program.launch();
        QVERIFY2(started.isEmpty(), qPrintable(QStringLiteral("cycle %1: ").arg(n) + started));
        const QString ended = program.endWithEscape();
        QVERIFY2(ended.isEmpty(), qPrintable(QStringLiteral("cycle %1: ").arg(n) + ended));
    }
    QCOMPARE(descendantsRunning(ProgramFixture().binary()), QList<qint64>());
    qInfo("%d start, first frame, Escape cycles, each ending with status 0", cycles);
}

void TestLifecycle::lostDisplay_data()
{
    QTest::addColumn<int>("signal");

    QTest::newRow("server terminated") << int(SIGTERM);
    QTest::newRow("server killed") << int(SIGKILL);
}

void TestLifecycle::lostDisplay()
{
    QFETCH(int, signal);

    // A server of this test's own, since it is going to go away.
    ChildProcess server;
    QString error;
    QVERIFY2(server.start(
                     {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
                     helperEnvironment().toStringList(), QString(), &error),
             qPrintable(error));
    QVERIFY2(waitUntil(
                     [&] { return server.standardOutput().contains('\n') || !server.isRunning(); }),
             "Xvfb did not say which display it took");
    QVERIFY2(server.isRunning(), server.standardError().constData());
    const QByteArray display = ':' + server.standardOutput().trimmed();

    ProgramFixture program(display);
    const QString started = program.launch();
    QVERIFY2(started.isEmpty(), qPrintable(started));

    program.disconnect();
    ::kill(pid_t(server.pid()), signal);
    QVERIFY2(waitUntil([&] { return !program.isRunning(); }, 2000),
             "still running 2 s after its X server went away");
    QVERIFY(!program.dumpedCore());
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
             qPrintable(QStringLiteral("killed by signal %1").arg(program.exitSignal())));
    QVERIFY(QDir(program.workingDirectory()).entryList({QStringLiteral("core*")}).isEmpty());
    qInfo("ended with status %d: %s", program.exitCode(),
          program.standardError().trimmed().constData());
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
