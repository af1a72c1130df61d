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
    // The tool this compositor's tests need that is not installed, with its
    // Debian package; empty when everything is there.
    static QString missingTool(Compositor compositor);

    // Starts the compositor and waits until it answers; returns why not, or
    // an empty string.
    QString startCompositor();
    // Ends the compositor with SIGTERM while clients may still be connected.
    void stopCompositor();
    bool compositorRunning();
    QString compositorLog();

    // Starts the program with -platform wayland and waits for its first
    // correct frame of this size in logical pixels; returns why not.
    QString launch(const QSize &firstFrame = QSize(350, 350));
    // The program's drawing area in the compositor's logical coordinates;
    // empty while the compositor does not show the window.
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
};

#endif // WAYLANDFIXTURE_H
