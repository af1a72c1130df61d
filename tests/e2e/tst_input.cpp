// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "e2etest.h"
#include "programfixture.h"
#include "scene.h"

#include <QtTest>

namespace {

// Starts a fresh copy of the program for each data row, sends it key, pointer or window manager
// input, and checks whether it ends. Escape, alone or with Shift and Control, and a close request
// must end it with status 0; the other keys and the mouse input must leave it drawing, and only
// then does Escape end it. Pointer positions are computed from firstSize, so it has to match the
// window that launch() leaves.
const QSize firstSize(350, 350);

// The program handles X events in order, so once it has drawn a frame for a
// resize sent after some input, it has handled that input too.
QString stillRunningAfterInput(ProgramFixture &program)
{
    QString why;
    // One pixel wider than firstSize, so a frame drawn before the input cannot satisfy the wait.
    program.resize(QSize(351, 350));
    if (!program.waitForScene(QSize(351, 350), &why))
        return program.isRunning() ? why : QStringLiteral("the program ended");
    program.resize(firstSize);
    if (!program.waitForScene(firstSize, &why))
        return why;
    // An empty string means success, as VERIFY_EMPTY expects. The program is asked once more
    // because it may end after its last frame.
    return program.isRunning() ? QString() : QStringLiteral("the program ended");
}

} // namespace

class TestInput : public QObject
{
    Q_OBJECT

private slots:
    void escape_data();
    void escape();
    void otherKeys_data();
    void otherKeys();
    void mouse_data();
    void mouse();
    void closedByWindowManager();
};

void TestInput::escape_data()
{
    QTest::addColumn<QStringList>("modifiers");

    QTest::newRow("alone") << QStringList();
    QTest::newRow("shift") << QStringList{QStringLiteral("Shift_L")};
    QTest::newRow("ctrl") << QStringList{QStringLiteral("Control_L")};
    QTest::newRow("ctrl+shift") << QStringList{QStringLiteral("Control_L"),
                                               QStringLiteral("Shift_L")};
}

void TestInput::escape()
{
    QFETCH(QStringList, modifiers);

    ProgramFixture program;
    VERIFY_EMPTY(program.launch());
    QVERIFY(program.sendKey(QStringLiteral("Escape"), modifiers));
    QVERIFY2(program.waitForExit(), "still running after Escape");
    // Checked before the exit code, which means little for a process that a signal ended.
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.standardError(), QByteArray());
}

void TestInput::otherKeys_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QStringList>("modifiers");

    const QStringList none;
    QTest::newRow("return") << QStringLiteral("Return") << none;
    QTest::newRow("keypad enter") << QStringLiteral("KP_Enter") << none;
    QTest::newRow("space") << QStringLiteral("space") << none;
    QTest::newRow("q") << QStringLiteral("q") << none;
    QTest::newRow("ctrl+q") << QStringLiteral("q") << QStringList{QStringLiteral("Control_L")};
    QTest::newRow("left") << QStringLiteral("Left") << none;
    QTest::newRow("right") << QStringLiteral("Right") << none;
    QTest::newRow("up") << QStringLiteral("Up") << none;
    QTest::newRow("down") << QStringLiteral("Down") << none;
    QTest::newRow("tab") << QStringLiteral("Tab") << none;
    QTest::newRow("backspace") << QStringLiteral("BackSpace") << none;
    QTest::newRow("f1") << QStringLiteral("F1") << none;
    QTest::newRow("alt+f4 with no window manager")
            << QStringLiteral("F4") << QStringList{QStringLiteral("Alt_L")};
}

void TestInput::otherKeys()
{
    QFETCH(QString, key);
    QFETCH(QStringList, modifiers);

    ProgramFixture program;
    VERIFY_EMPTY(program.launch());
    QVERIFY(program.sendKey(key, modifiers));
    // Has to come before endWithEscape(), or an exit caused by the key under test could pass for
    // one caused by Escape.
    VERIFY_EMPTY(stillRunningAfterInput(program));
    VERIFY_EMPTY(program.endWithEscape());
}

void TestInput::mouse_data()
{
    // QtTest checks the type of each value streamed into a row, hence 1U and 4U below instead of
    // plain int.
    QTest::addColumn<unsigned int>("button");
    QTest::addColumn<QPointF>("from"); // scene units
    QTest::addColumn<QPointF>("to");

    // The 3.0 or 35.0 form matters: 35.0 / 3 is about 11.67, where integer division would give 11.
    const QPointF onTriangle(35.0 / 3, 35.0 / 3);
    const QPointF offTriangle(27, 27);
    for (unsigned int button : {1U, 2U, 3U}) {
        QTest::addRow("button %u on the triangle", button) << button << onTriangle << onTriangle;
        QTest::addRow("button %u off the triangle", button) << button << offTriangle << offTriangle;
        QTest::addRow("button %u dragged off the triangle", button)
                << button << onTriangle << offTriangle;
        QTest::addRow("button %u dragged onto the triangle", button)
                << button << offTriangle << onTriangle;
    }
    // X reports wheel steps as presses of buttons 4 and 5.
    QTest::newRow("wheel up on the triangle") << 4U << onTriangle << onTriangle;
    QTest::newRow("wheel down off the triangle") << 5U << offTriangle << offTriangle;
}

void TestInput::mouse()
{
    QFETCH(unsigned int, button);
    QFETCH(QPointF, from);
    QFETCH(QPointF, to);

    ProgramFixture program;
    VERIFY_EMPTY(program.launch());
    program.moveTo(scene::pixelAt(firstSize, from));
    program.pressButton(button);
    // The button is still held here, so rows with different points make a drag; where both are
    // equal, this is a plain click.
    program.moveTo(scene::pixelAt(firstSize, to));
    program.releaseButton(button);
    VERIFY_EMPTY(stillRunningAfterInput(program));
    VERIFY_EMPTY(program.endWithEscape());
}

void TestInput::closedByWindowManager()
{
    ProgramFixture program;
    // On a display that has a window manager already (a person's desktop),
    // that one closes the window; otherwise openbox, stopped afterwards.
    QProcess manager;
    bool ours = false;
    // A failing QVERIFY returns from the method at once, so the cleanup sits in a guard. Declared
    // after program and manager, it runs before either is destroyed.
    const auto stopManager = qScopeGuard([&] {
        if (!ours)
            return;
        manager.terminate();
        if (!manager.waitForFinished(ProgramFixture::deadlineMs))
            manager.kill();
        program.forgetWindowManager();
    });
    if (!program.windowManagerRunning()) {
        manager.setProgram(QStringLiteral("openbox"));
        manager.setProcessEnvironment(helperEnvironment());
        manager.setArguments({QStringLiteral("--sm-disable")});
        manager.start();
        // Set before the checks below, so that openbox is stopped even when one of them fails.
        ours = true;
        QVERIFY2(manager.waitForStarted(ProgramFixture::deadlineMs), "cannot start openbox");
        // A started process does not manage windows yet, so this polls until the display has a
        // window manager, before the program opens its window.
        QVERIFY2(waitUntil([&] { return program.windowManagerRunning(); }),
                 "openbox did not take the display");
    }

    VERIFY_EMPTY(program.launch());
    program.requestClose();
    QVERIFY2(program.waitForExit(), "still running after the window manager closed the window");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestInput)
#include "tst_input.moc"
