// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "e2etest.h"
#include "programfixture.h"

#include <QtTest>

// Each test function starts a program of its own, compares what the X server reports and the
// screen shows with fixed expectations, and ends the program with Escape. A function ending in
// _data fills a table, and the function it is named after runs once per row, fetching its values
// by column name. As every run builds a new fixture, no window, size or environment carries over
// from one row to the next.
class TestDisplay : public QObject
{
    Q_OBJECT

private slots:
    void windowAsTheServerSeesIt();
    void resizedFrames_data();
    void resizedFrames();
    void highDpi();
    void unknownArguments_data();
    void unknownArguments();
};

void TestDisplay::windowAsTheServerSeesIt()
{
    ProgramFixture program;
    VERIFY_EMPTY(program.launch());
    QCOMPARE(program.title(), QStringLiteral("Ombrelin"));
    QCOMPARE(program.legacyTitle(), QStringLiteral("Ombrelin"));
    QCOMPARE(program.minimumSize(), QSize(50, 50));
    QCOMPARE(program.windowSize(), QSize(350, 350));
    VERIFY_EMPTY(program.endWithEscape());
}

void TestDisplay::resizedFrames_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("wide") << QSize(700, 350);
    QTest::newRow("tall") << QSize(350, 700);
    QTest::newRow("square") << QSize(500, 500);
    // This row and the next are one pixel off square, so they fall on either side of any
    // comparison of width with height.
    QTest::newRow("just wider than tall") << QSize(351, 350);
    QTest::newRow("just taller than wide") << QSize(350, 351);
    // An integer bound (59 instead of 59.957) would move the green corner by ten pixels.
    QTest::newRow("integer bound visibly wrong, wide") << QSize(1399, 700);
    QTest::newRow("integer bound visibly wrong, tall") << QSize(700, 1399);
    QTest::newRow("minimum") << QSize(50, 50);
}

void TestDisplay::resizedFrames()
{
    QFETCH(QSize, size);

    ProgramFixture program;
    VERIFY_EMPTY(program.launch());
    REQUIRE_ROOM(program, size);
    program.resize(size);
    QString why;
    QVERIFY2(program.waitForScene(size, &why), qPrintable(why));
    VERIFY_EMPTY(program.endWithEscape());
}

void TestDisplay::highDpi()
{
    // A first window of 700x700 needs a screen of 1050x1050, as 1050 * 2 / 3 = 700.
    ProgramFixture program;
    // The toolkit makes a first window at most two thirds of the screen.
    REQUIRE_ROOM(program, QSize(1050, 1050));
    // Has to come before launch(), as the environment applies to the next start. Factor 2 turns
    // the 350x350 window into 700x700 device pixels and the 50x50 minimum into 100x100.
    program.environment().insert(QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2"));
    // Twice the size in device pixels, and the scene drawn over all of them.
    VERIFY_EMPTY(program.launch({}, QSize(700, 700)));
    QCOMPARE(program.minimumSize(), QSize(100, 100));

    // Device pixels again: 450x300 in the toolkit's own units.
    program.resize(QSize(900, 600));
    QString why;
    QVERIFY2(program.waitForScene(QSize(900, 600), &why), qPrintable(why));
    VERIFY_EMPTY(program.endWithEscape());
}

void TestDisplay::unknownArguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("long option") << QStringList{QStringLiteral("--frobnicate")};
    QTest::newRow("short option") << QStringList{QStringLiteral("-zz")};
    QTest::newRow("file name") << QStringList{QStringLiteral("notes.txt")};
    QTest::newRow("all of them") << QStringList{QStringLiteral("--frobnicate"),
                                                QStringLiteral("-zz"), QStringLiteral("notes.txt")};
}

void TestDisplay::unknownArguments()
{
    QFETCH(QStringList, arguments);

    ProgramFixture program;
    VERIFY_EMPTY(program.launch(arguments));
    QCOMPARE(program.title(), QStringLiteral("Ombrelin"));
    VERIFY_EMPTY(program.endWithEscape());
    // Compared after the program has ended, when it can write nothing more.
    QCOMPARE(program.standardError(), QByteArray());
}

QTEST_GUILESS_MAIN(TestDisplay)
#include "tst_display.moc"
