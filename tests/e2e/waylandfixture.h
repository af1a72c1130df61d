// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef WAYLANDFIXTURE_H
#define WAYLANDFIXTURE_H

#include "childprocess.h"

#include <QImage>
#include <QProcessEnvironment>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A headless Wayland compositor of the test's own, on a private runtime
// directory, and the built program as its native client: the window is
// found, captured and driven only through the compositor's own tools.
//
// weston runs as whoever runs the test. sway refuses to run as root, so as
// root it runs as the unprivileged uid 65534 (nobody), with the runtime directory
// handed to that uid; no account is made for it.
class WaylandFixture
{
public:
    enum Compositor { Weston, Sway };
    static constexpr int deadlineMs = 60000;

    explicit WaylandFixture(Compositor compositor, int scale = 1);
    ~WaylandFixture(); // stops the program and the compositor

    WaylandFixture(const WaylandFixture &) = delete;
    WaylandFixture &operator=(const WaylandFixture &) = delete;

    static QString name(Compositor compositor);
    // The tool this fixture needs that is not installed, with its Debian
    // package; empty when everything is there.
    QString missingTool() const;

    // Start the program as a desktop session starts it: with no option, with
    // these variables (such as XDG_SESSION_TYPE=wayland) and with the
    // compositor's Xwayland in DISPLAY, so that the toolkit picks its
    // platform itself and X is there to be picked. Call before startCompositor.
    void startAsSession(const QStringList &variables);

    // Starts the compositor and waits until it answers; returns why not, or
    // an empty string.
    QString startCompositor();
    // Ends the compositor with SIGTERM while clients may still be connected.
    void stopCompositor();
    bool compositorRunning();
    QString compositorLog();

    // Starts the program (with -platform wayland unless started as a
    // session) and waits for its first correct frame of this size in
    // logical pixels; returns why not.
    QString launch(const QSize &firstFrame = QSize(350, 350));
    // The program's drawing area in the compositor's logical coordinates;
    // empty while the compositor does not show the window as a native
    // Wayland one.
    QRect windowArea(QString *why = nullptr);
    // The drawing area as the output shows it, in device pixels.
    QImage capture(QString *why = nullptr);
    // Polls until the window has this logical size and shows the scene over
    // all of its device pixels.
    bool waitForScene(const QSize &size, QString *why);

    QString resize(const QSize &size); // returns why not
    // Presses and releases Escape, then waits for exit status 0; returns why not.
    QString endWithEscape();

    bool isRunning() { return program.isRunning(); }
    bool waitForExit();
    ChildProcess &process() { return program; }
    QString workingDirectory() const { return programDir.path(); }

private:
    QString run(const QString &tool, const QStringList &arguments, QByteArray *output = nullptr);
    QString socketPath() const;

    Compositor kind;
    int outputScale;
    QTemporaryDir compositorDir;
    QTemporaryDir programDir;
    QProcessEnvironment toolEnv;
    ChildProcess server; // the compositor
    ChildProcess program;
    QString socket;
    bool asSession = false;
    QStringList sessionVariables;
    QString xDisplay; // the compositor's Xwayland, when started as a session
};

#endif // WAYLANDFIXTURE_H
