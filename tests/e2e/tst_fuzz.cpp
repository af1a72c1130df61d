// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "programfixture.h"

#include <QtTest>

#include <random>

namespace {

// OMBRELIN_FUZZ_SEED repeats a run; otherwise every run tries new input.
quint64 chosenSeed(const char *what)
{
    // Stays false when the variable is unset, empty or not a decimal number that fits 64 bits;
    // each of these leads to a random seed.
    bool given = false;
    quint64 seed = qEnvironmentVariable("OMBRELIN_FUZZ_SEED").toULongLong(&given);
    if (!given) {
        std::random_device device;
        // Two draws of 32 bits make the upper and the lower half. The first is widened before the
        // shift, as shifting a 32-bit value by 32 is undefined.
        seed = (quint64(device()) << 32) | device();
    }
    // Logged before any input is made, so the seed is known even if the test does not reach its
    // end.
    qInfo("%s: seed %llu (repeat with OMBRELIN_FUZZ_SEED=%llu)", what, seed, seed);
    return seed;
}

// Draws all random choices from one engine, so that the seed fixes the whole sequence. Each draw
// advances the engine, letters() once per character, so a draw added, removed or moved changes all
// later input for a given seed. The standard fixes the output of mt19937_64 but not that of its
// distributions, so plain modulo keeps the numbers the same across standard libraries.
class Dice
{
public:
    explicit Dice(quint64 seed)
        : engine(seed)
    {
    }
    // Gives 0 to n - 1. n must be positive, as 0 would divide by zero; callers that pick from a
    // list need a list that is not empty.
    int below(int n) { return int(engine() % quint64(n)); }
    // Both ends are included: between(4, 7) is 4 + below(4), so 4, 5, 6 or 7.
    int between(int low, int high) { return low + below(high - low + 1); }
    bool chance(int percent) { return below(100) < percent; }
    QByteArray letters(int length)
    {
        QByteArray text;
        for (int i = 0; i < length; ++i)
            text += char('a' + below(26));
        return text;
    }

private:
    std::mt19937_64 engine;
};

// What the toolkit makes of a command line, as far as it decides whether the
// program starts at all.
enum class Outcome { Runs, NoOpenGL, Refused };

// A command line along with the two facts that decide its outcome. makeVector() updates these
// while it appends arguments; expected() reads only them and does not parse the list again, so an
// option that affects the start has to be recorded in both places.
struct ArgumentVector
{
    QList<QByteArray> arguments;
    QByteArray platform; // the last -platform value, if any
    bool unreachableDisplay = false;

    Outcome expected() const
    {
        if (!platform.isEmpty() && platform != "xcb" && platform != "minimal")
            return Outcome::Refused;
        // Tested before the display, which does not matter to this platform: "-platform minimal
        // -display :99999" is expected to give NoOpenGL, not Refused.
        if (platform == "minimal")
            return Outcome::NoOpenGL;
        return unreachableDisplay ? Outcome::Refused : Outcome::Runs;
    }

    // Makes any bytes printable for a failure message. Percent-encoding leaves plain ASCII, so
    // fromLatin1() loses nothing, and a quote inside an argument becomes %22 and cannot be taken
    // for the end of it. Only the first 40 bytes are shown: 1000 times "A" gives 40 of them and
    // "...(1000 bytes)".
    QString describe() const
    {
        QStringList shown;
        for (const QByteArray &argument : arguments) {
            QByteArray text = argument.left(40).toPercentEncoding("-=:+,._/");
            if (argument.size() > 40)
                text += "...(" + QByteArray::number(argument.size()) + " bytes)";
            shown << QString::fromLatin1('"' + text + '"');
        }
        return QLatin1Char('[') + shown.join(QStringLiteral(", ")) + QLatin1Char(']');
    }
};

QByteArray oddValue(Dice &dice)
{
    switch (dice.below(5)) {
    case 0:
        return QByteArray();
    case 1:
        return dice.letters(dice.between(1, 12));
    case 2:
        return QByteArray(dice.between(1000, 100000), 'v');
    case 3: {
        QByteArray bytes;
        // Only bytes above ASCII, and so no zero byte, which would cut a C argument string short.
        for (int i = dice.between(1, 20); i > 0; --i)
            bytes += char(dice.between(0x80, 0xff));
        return bytes;
    }
    default:
        return "*?" + dice.letters(3) + "%s%n";
    }
}

// Builds zero to four items of one or two arguments each. Platform and display options may occur
// more than once, and the last one counts, so their cases overwrite what an earlier item recorded.
ArgumentVector makeVector(Dice &dice, const QByteArray &display)
{
    static const char *const valued[] = {"-style",         "-stylesheet",   "-qwindowgeometry",
                                         "-geometry",      "-qwindowtitle", "-title",
                                         "-qwindowicon",   "-icon",         "-session",
                                         "-platformtheme", "-plugin",       "-name"};
    static const char *const flags[] = {"-reverse", "-sync", "-widgetcount", "-nograb", "-dograb"};

    ArgumentVector v;
    for (int items = dice.below(5); items > 0; --items) {
        const QByteArray dashes = dice.chance(50) ? "-" : "--";
        switch (dice.below(10)) {
        case 0:
            v.arguments << QByteArray("");
            break;
        case 1:
            v.arguments << QByteArray(dice.between(1000, 100000), char(dice.between('A', 'Z')));
            break;
        case 2: {
            QByteArray bytes = dice.letters(dice.below(4));
            for (int i = dice.between(1, 20); i > 0; --i)
                bytes += char(dice.between(0x80, 0xff));
            v.arguments << bytes;
            break;
        }
        case 3:
            v.arguments << QByteArray(dice.chance(50) ? "-" : "--");
            break;
        case 4: // options no part of the program knows
            v.arguments << dashes + "zz" + dice.letters(dice.between(1, 8))
                            + (dice.chance(30) ? "=" + dice.letters(3) : QByteArray());
            break;
        case 5:
            // The table entries already carry one dash, so chopped(1) leaves none or one to add:
            // "-style" or "--style". A value always follows, even if empty, so that the option
            // cannot swallow the next item, such as a -platform that expected() relies on.
            v.arguments << dashes.chopped(1) + valued[dice.below(int(std::size(valued)))]
                        << oddValue(dice);
            break;
        case 6:
            v.arguments << dashes.chopped(1) + flags[dice.below(int(std::size(flags)))];
            break;
        case 7: {
            const int kind = dice.below(4);
            // Kinds 2 and 3 both give an unknown name, so half of these items ask for a platform
            // that cannot be loaded.
            v.platform = kind == 0 ? QByteArray("xcb")
                    : kind == 1    ? QByteArray("minimal")
                                   : "nosuch" + dice.letters(dice.between(1, 6));
            v.arguments << dashes + "platform" << v.platform;
            break;
        }
        case 8: {
            const bool reachable = dice.chance(50);
            v.arguments << dashes + "display" << (reachable ? display : QByteArray(":99999"));
            // Assigned, not or-ed: a reachable display given later makes up for an unreachable one
            // before it.
            v.unreachableDisplay = !reachable;
            break;
        }
        default:
            v.arguments << dice.letters(dice.between(1, 8)) + ".txt";
            break;
        }
    }
    return v;
}

} // namespace

class TestFuzz : public QObject
{
    Q_OBJECT

private slots:
    void inputEvents();
    void argumentVectors();
};

// Sends at least 10000 random events mixed with 200 resizes to one program, then checks that it
// still draws the right scene and ends cleanly.
void TestFuzz::inputEvents()
{
    const quint64 seed = chosenSeed("input events");
    const QString context = QStringLiteral(" (seed %1)").arg(seed);
    Dice dice(seed);
    constexpr int eventCount = 10000;
    constexpr int resizeCount = 200;

    ProgramFixture program;
    const QString started = program.launch();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // Escape ends the program, and the server itself acts on a few keys: on
    // a person's own Xorg (the current-display mode) these would end the
    // session, switch the console or change the video mode.
    QStringList spared{QStringLiteral("Escape"),          QStringLiteral("Terminate_Server"),
                       QStringLiteral("XF86Ungrab"),      QStringLiteral("XF86ClearGrab"),
                       QStringLiteral("XF86Next_VMode"),  QStringLiteral("XF86Prev_VMode"),
                       QStringLiteral("XF86LogGrabInfo"), QStringLiteral("XF86LogWindowTree")};
    for (int vt = 1; vt <= 12; ++vt)
        spared << QStringLiteral("XF86Switch_VT_%1").arg(vt);
    const QList<int> keys = program.keycodesExcept(spared);
    QVERIFY(keys.size() > 20);
    QList<int> modifiers;
    for (const char *name : {"Shift_L", "Control_L", "Alt_L", "Super_L", "ISO_Level3_Shift"}) {
        // A keysym the keyboard lacks has keycode 0 and is left out. At least one must remain, as
        // the loop below picks from this list with below(size).
        if (const int code = program.keycode(QString::fromLatin1(name)))
            modifiers << code;
    }
    QVERIFY(!modifiers.isEmpty());

    // What is pressed and not released in the loop is noted here and let go after it. XTest input
    // changes the state of the server itself, so a key left down could affect the final check and
    // later programs on the display.
    QSet<int> heldKeys;
    QSet<unsigned int> heldButtons;
    QSize size(350, 350);
    int events = 0;
    int resizes = 0;
    program.focus();
    while (events < eventCount) {
        const int kind = dice.below(10);
        // Of ten kinds, 0 to 3 are keys, 4 and 5 buttons, 6 the wheel and 7 to 9 motion: 40, 20,
        // 10 and 30 percent.
        if (kind < 4) { // a key, with up to two others held around it
            QList<int> held;
            for (int n = dice.below(3); n > 0; --n)
                held << modifiers[dice.below(int(modifiers.size()))];
            const int key = keys[dice.below(int(keys.size()))];
            for (int m : held)
                program.fakeKey(m, true);
            program.fakeKey(key, true);
            if (dice.chance(90))
                program.fakeKey(key, false);
            else
                heldKeys.insert(key);
            // Released in reverse, so that the presses nest: Shift down, Control down, key down,
            // key up, Control up, Shift up.
            for (auto it = held.crbegin(); it != held.crend(); ++it)
                program.fakeKey(*it, false);
            // Two modifiers and the key make 2 * 2 + 2 = 6 events. A key left down is counted with
            // its release as well.
            events += 2 * int(held.size()) + 2;
        } else if (kind < 6) { // a button pressed, released, or both
            const auto button = unsigned(dice.between(1, 3));
            // 0 only presses, 1 only releases and 2 does both, so a release without a press and a
            // repeated press occur too.
            const int how = dice.below(3);
            if (how != 1) {
                program.pressButton(button);
                heldButtons.insert(button);
                ++events;
            }
            if (how != 0) {
                program.releaseButton(button);
                heldButtons.remove(button);
                ++events;
            }
        } else if (kind < 7) { // the wheel, both ways and sideways
            // By X convention buttons 4 and 5 are the vertical wheel and 6 and 7 the horizontal
            // one; each step is a press and a release.
            const auto button = unsigned(dice.between(4, 7));
            program.pressButton(button);
            program.releaseButton(button);
            events += 2;
        } else { // motion, now and then dragging a held button out of the window
            // Reaches up to 20 pixels past each edge of the size last asked for, which need not be
            // the size the window really got.
            program.moveTo(QPoint(dice.between(-20, size.width() + 20),
                                  dice.between(-20, size.height() + 20)));
            ++events;
        }

        // Spreads the resizes evenly: the quotient first reaches 1 at 50 events, as 50 * 200 /
        // 10000 = 1, and 200 at 10000. One turn adds at most 6 events, so the quotient never rises
        // by more than one and no resize is missed.
        if (events * resizeCount / eventCount > resizes) {
            size = QSize(dice.between(1, 2000), dice.between(1, 2000));
            program.resize(size);
            program.focus();
            ++resizes;
            // Checked at each resize, so the message tells to within some 50 events when the
            // program ended.
            QVERIFY2(program.isRunning(),
                     qPrintable(QStringLiteral("ended after %1 events").arg(events) + context));
        }
    }
    for (int key : qAsConst(heldKeys))
        program.fakeKey(key, false);
    for (unsigned int button : qAsConst(heldButtons))
        program.releaseButton(button);
    program.sync();
    qInfo("sent %d input events and %d resizes", events, resizes);

    // A fixed size after the random ones: the scene appears in time only if the program still
    // handles events and draws.
    program.resize(QSize(640, 480));
    QString why;
    QVERIFY2(program.waitForScene(QSize(640, 480), &why), qPrintable(why + context));
    const QString ended = program.endWithEscape();
    QVERIFY2(ended.isEmpty(), qPrintable(ended + context));
}

void TestFuzz::argumentVectors()
{
    const quint64 seed = chosenSeed("argument vectors");
    Dice dice(seed);
    // The fixture connects to $DISPLAY too, so a reachable -display option names the screen on
    // which it looks for the window.
    const QByteArray display = qgetenv("DISPLAY");
    constexpr int vectorCount = 1000;
    int runs = 0;
    int withoutOpenGL = 0;
    int refused = 0;

    for (int n = 0; n < vectorCount; ++n) {
        const ArgumentVector v = makeVector(dice, display);
        const QString context =
                QStringLiteral(" for vector %1 of seed %2: %3").arg(n).arg(seed).arg(v.describe());
        ProgramFixture program;
        // launch() takes its arguments as text and waits for a 350x350 frame. Raw bytes need
        // startRaw(), and the window is then awaited separately, and only where one is expected.
        QVERIFY2(program.startRaw(v.arguments), qPrintable(program.startError() + context));
        switch (v.expected()) {
        case Outcome::Runs:
            QVERIFY2(program.waitForWindow(),
                     qPrintable(QStringLiteral("no window: ") + program.whyNoWindow() + context));
            if (const QString ended = program.endWithEscape(); !ended.isEmpty())
                QFAIL(qPrintable(ended + context));
            ++runs;
            break;
        case Outcome::NoOpenGL:
            QVERIFY2(program.waitForExit(), qPrintable(QStringLiteral("still running") + context));
            // The signal is checked as well, since a process ended by a signal has no exit status
            // of its own.
            QVERIFY2(!program.exitSignal() && program.exitCode() == 255,
                     qPrintable(QStringLiteral("ended with %1/signal %2")
                                        .arg(program.exitCode())
                                        .arg(program.exitSignal())
                                + context));
            QVERIFY2(
                    program.standardError().contains("This system has no OpenGL support. Exiting."),
                    qPrintable(QStringLiteral("no warning") + context));
            ++withoutOpenGL;
            break;
        case Outcome::Refused:
            // The toolkit refuses a platform it cannot load by aborting, with its own message.
            QVERIFY2(program.waitForExit(), qPrintable(QStringLiteral("still running") + context));
            // Ending by a signal is the right result here, but only by the one abort() raises; a
            // segmentation fault still fails.
            QVERIFY2(program.exitSignal() == SIGABRT,
                     qPrintable(QStringLiteral("ended with %1/signal %2")
                                        .arg(program.exitCode())
                                        .arg(program.exitSignal())
                                + context));
            // SIGABRT alone could also come from a failed assertion, so the message has to show
            // that the toolkit gave up on the platform.
            QVERIFY2(program.standardError().contains(
                             "This application failed to start because no Qt platform plugin "
                             "could be initialized."),
                     qPrintable(QStringLiteral("no message from the toolkit: ")
                                + QString::fromLocal8Bit(program.standardError().left(500))
                                + context));
            ++refused;
            break;
        }
    }
    // Reached only when every vector met its expectation, as a failed check returns at once; the
    // three counts then add up to vectorCount.
    qInfo("%d argument vectors: %d ran and ended on Escape, %d found no OpenGL, %d refused by "
          "the toolkit",
          vectorCount, runs, withoutOpenGL, refused);
}

QTEST_GUILESS_MAIN(TestFuzz)
#include "tst_fuzz.moc"
