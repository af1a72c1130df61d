#include "programfixture.h"

#include <QtTest>

class TestNoOpenGL : public QObject
{
    Q_OBJECT

private slots:
    void warnsAndEnds_data();
    void warnsAndEnds();
};

void TestNoOpenGL::warnsAndEnds_data()
{
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("X server without GL integration")
            << QStringLiteral("QT_XCB_GL_INTEGRATION") << QStringLiteral("none") << QStringList();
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
    program.watchForMappedWindows();
    QVERIFY(program.start(arguments));
    QVERIFY2(program.waitForExit(), "the program did not end by itself");

    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 255);
    QCOMPARE(program.standardError(), QByteArray("This system has no OpenGL support. Exiting.\n"));
    QCOMPARE(program.standardOutput(), QByteArray());
    QCOMPARE(program.mappedWindowCount(), 0);
}

QTEST_GUILESS_MAIN(TestNoOpenGL)
#include "tst_noopengl.moc"
