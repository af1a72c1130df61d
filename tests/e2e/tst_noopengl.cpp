// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "programfixture.h"

#include <QtTest>

// Runs the program where the toolkit can give it no OpenGL, and checks that it ends by itself with
// status 255 and its warning on standard error. The data rows remove OpenGL through an environment
// variable or a platform argument; the last test adds a flood of toolkit output ahead of the
// warning.
class TestNoOpenGL : public QObject
{
    Q_OBJECT

private slots:
    void warnsAndEnds_data();
    void warnsAndEnds();
    void warnsAfterLongToolkitMessages();
};

void TestNoOpenGL::warnsAndEnds_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("X server without GL integration")
            << QStringLiteral("QT_XCB_GL_INTEGRATION") << QStringLiteral("none") << QStringList();
    // An empty variable name makes warnsAndEnds() leave the environment alone.
    QTest::newRow("platform without GL")
            << QString() << QString()
            << QStringList{QStringLiteral("-platform"), QStringLiteral("minimal")};
}

void TestNoOpenGL::warnsAndEnds()
{
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QFETCH(QStringList, arguments);

    ProgramFixture program;
    if (!variable.isEmpty())
        program.environment().insert(variable, value);
    // Watching begins before the start, so that even a briefly shown window counts.
    program.watchForMappedWindows();
    QVERIFY(program.start(arguments));
    QVERIFY2(program.waitForExit(), "the program did not end by itself");

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 255);
    QCOMPARE(program.standardError(), QByteArray("This system has no OpenGL support. Exiting.\n"));
    QCOMPARE(program.standardOutput(), QByteArray());
    QCOMPARE(program.mappedWindowCount(), 0);
}

// The toolkit echoes an unknown plugin name into its own warning; a long one
// fills the pipe before the program's warning comes (found by the argument fuzz).
void TestNoOpenGL::warnsAfterLongToolkitMessages()
{
    ProgramFixture program;
    // 100000 letters exceed the 65536 bytes a Linux pipe holds by default.
    QVERIFY(program.start({QStringLiteral("-platform"), QStringLiteral("minimal"),
                           QStringLiteral("-plugin"), QString(100000, QLatin1Char('v'))}));
    QVERIFY2(program.waitForExit(), "the program did not end by itself");
    QCOMPARE(program.exitCode(), 255);
    // Counted, not compared whole, because the toolkit's own messages share the stream.
    QCOMPARE(program.standardError().count("This system has no OpenGL support. Exiting.\n"), 1);
}

QTEST_GUILESS_MAIN(TestNoOpenGL)
#include "tst_noopengl.moc"
