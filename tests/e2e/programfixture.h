// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef PROGRAMFIXTURE_H
#define PROGRAMFIXTURE_H

#include "childprocess.h"

#include <QImage>
#include <QProcess>
#include <QProcessEnvironment>
#include <QSize>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>

struct XConnection;

// The built program as a child process on the test's X display, seen and
// driven only through the X server: its top-level window is found by the
// server's properties, captured from the screen, and sent input through XTest.
class ProgramFixture
{
public:
    static constexpr int deadlineMs = 30000;

    // Connects to the named X display, or to $DISPLAY.
    explicit ProgramFixture(const QByteArray &displayName = QByteArray());
    ~ProgramFixture(); // a program still running is killed and reported

    ProgramFixture(const ProgramFixture &) = delete;
    ProgramFixture &operator=(const ProgramFixture &) = delete;

    // Environment of the next start; the fixture gives the program a private,
    // empty runtime directory so that the toolkit has nothing to warn about.
    QProcessEnvironment &environment() { return env; }

    // How long every wait of this fixture may take; longer under valgrind.
    void setDeadline(int ms) { deadline = ms; }
    // The program's working directory; by default the fixture's own empty one.
    QString workingDirectory() const { return runtimeDir.path(); }
    // Runs the program under another, e.g. valgrind with its options.
    void setWrapper(const QStringList &command) { wrapper = command; }

    bool start(const QStringList &arguments = {});
    // Arguments as exact bytes, not necessarily text.
    bool startRaw(const QList<QByteArray> &arguments);
    QString startError() const { return error; }
    QString binary() const { return program; }
    // Runs another program instead; one that does not set _NET_WM_PID on its
    // window is recognised by the window's title.
    void setBinary(const QString &path, const QString &title = QString())
    {
        program = path;
        titleFallback = title;
    }
    qint64 pid() const { return child.pid(); }
    // Starts the program and waits for its first correct frame; returns why
    // not, or an empty string.
    QString launch(const QStringList &arguments = {}, const QSize &firstFrame = QSize(350, 350));
    // Presses Escape and waits for a clean exit with status 0; returns why
    // not, or an empty string.
    QString endWithEscape();
    // Waits for the program's top-level window to be mapped; 0 on time-out
    // or when the program ends first.
    unsigned long waitForWindow();
    // Why waitForWindow() found no window: what became of the process, the
    // windows it has that are not shown, and its standard error.
    QString whyNoWindow();
    // What became of the process: still running (and in which state), its
    // exit status, or the signal that ended it and whether it dumped core.
    QString processState();
    bool findWindow(); // one look, no waiting
    unsigned long window() const { return topLevel; }

    QSize windowSize() const;
    QString title() const; // _NET_WM_NAME, as a window manager shows it
    QString legacyTitle() const; // WM_NAME
    QSize minimumSize() const; // from WM_NORMAL_HINTS; empty when not set

    QImage capture() const; // the window's area of the screen, device pixels
    // Polls the screen until the window has this size and shows the scene.
    bool waitForScene(const QSize &size, QString *why);

    // Why this display's screen (the part windows may use) is smaller than
    // the given size, or an empty string.
    QString roomFor(const QSize &size) const;
    // Whether the display is the server ombrelin_test_display started for
    // this test, whose screen was sized for it.
    bool onOwnDisplay() const;

    void resize(const QSize &size);
    // Key names are X keysym names: "Escape", "Shift_L", "q", "F1"...; false
    // when one of them cannot be typed on this keyboard.
    bool sendKey(const QString &key, const QStringList &modifiers = {});
    void moveTo(const QPoint &windowPoint);
    // Raw input for fuzzing: keycodes as the server numbers them.
    QList<int> keycodesExcept(const QStringList &keysyms) const;
    int keycode(const QString &keysym) const; // 0 when the keyboard has none
    void fakeKey(int keycode, bool press);
    void focus();
    void sync();
    void pressButton(unsigned int button);
    void releaseButton(unsigned int button);

    // Asks the running window manager to close the window, as its close
    // button would (_NET_CLOSE_WINDOW).
    void requestClose();
    bool windowManagerRunning() const;
    // Removes what a window manager that is gone left on the root window, so
    // that later programs on the display do not ask a dead window about it.
    void forgetWindowManager();

    bool isRunning();
    // Waits for the program to end by itself; false on time-out.
    bool waitForExit();
    int exitCode() const { return child.exitCode(); }
    QProcess::ExitStatus exitStatus() const
    {
        return child.crashed() ? QProcess::CrashExit : QProcess::NormalExit;
    }
    int exitSignal() const { return child.signal(); }
    bool dumpedCore() const { return child.dumpedCore(); }
    QByteArray standardError() { return child.standardError(); }
    QByteArray standardOutput() { return child.standardOutput(); }

    // For a test that kills the X server: closes the fixture's connection
    // first, since Xlib ends the whole process when a connection breaks.
    void disconnect();

    // Records every window mapped on the display from now on.
    void watchForMappedWindows();
    int mappedWindowCount();

private:
    std::unique_ptr<XConnection> x;
    QTemporaryDir runtimeDir;
    QProcessEnvironment env;
    ChildProcess child;
    QString program;
    QString titleFallback;
    QStringList wrapper;
    QString error;
    int deadline = deadlineMs;
    unsigned long topLevel = 0;
    int mapped = 0;
};

// The program the tests start: the build's own, or the one OMBRELIN_BINARY
// names (another build, such as an installed one).
QString programBinary();

// The environment for the helpers a test starts (X servers, window
// managers): theirs to run, not ours to check, so without preloaded libraries.
QProcessEnvironment helperEnvironment();

// Polls a condition, processing the toolkit's events meanwhile, until it
// holds or the deadline passes.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs = ProgramFixture::deadlineMs);

#endif // PROGRAMFIXTURE_H
