// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "waylandfixture.h"

#include "programfixture.h"
#include "scene.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The uid and gid sway runs as when the test runs as root: "nobody".
constexpr int unprivilegedId = 65534;
// Large enough for the biggest window the tests ask for, in logical pixels.
constexpr int outputSide = 2048;
// A fixed name is enough, because the socket lies in the temporary runtime directory of each
// fixture and two fixtures cannot collide. sway chooses its own name, which startCompositor() has
// to look up.
const char westonSocket[] = "wayland-ombrelin";

// The effective uid decides, as it does for the kernel's permission checks.
bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Each pair is an executable and the Debian package that brings it. The search stops at the first
// one missing; an empty string means all were found.
QString firstMissing(const QList<QPair<QString, QString>> &tools)
{
    for (const auto &tool : tools) {
        if (QStandardPaths::findExecutable(tool.first).isEmpty())
            return QStringLiteral("%1 is not installed (Debian package %2)")
                    .arg(tool.first, tool.second);
    }
    return QString();
}

// Keys that are absent count as 0, so a value that is no object gives an empty rectangle.
QRect jsonRect(const QJsonValue &value)
{
    const QJsonObject o = value.toObject();
    return QRect(o[QLatin1String("x")].toInt(), o[QLatin1String("y")].toInt(),
                 o[QLatin1String("width")].toInt(), o[QLatin1String("height")].toInt());
}

// The client's visible window in sway's tree; empty when there is none.
QJsonObject findSwayWindow(const QJsonObject &node, qint64 pid)
{
    // A container without a pid reads as 0 and cannot match a running program. A window that
    // exists but is not visible is passed over, so the search goes on below it.
    if (node[QLatin1String("pid")].toVariant().toLongLong() == pid
        && node[QLatin1String("visible")].toBool())
        return node;
    // sway keeps tiled and floating children in separate lists. The configuration written by
    // startCompositor() makes windows float, so the second list is the one that usually matters.
    for (const char *children : {"nodes", "floating_nodes"}) {
        const QJsonArray list = node[QLatin1String(children)].toArray();
        for (const QJsonValue &child : list) {
            const QJsonObject found = findSwayWindow(child.toObject(), pid);
            if (!found.isEmpty())
                return found;
        }
    }
    return QJsonObject();
}

// The X display the compositor serves through Xwayland. By the X servers'
// convention the display's lock file names the pid of the process that
// holds the display, and weston and wlroots hold it themselves, listening
// for Xwayland.
QString xwaylandDisplay(qint64 compositorPid)
{
    // The file name gives the display number and the content gives the pid. If .X3-lock holds "
    // 4242" and the compositor's pid is 4242, the result is ":3". The pid is padded with blanks,
    // hence the trimming below.
    static const QRegularExpression lockName(QStringLiteral("^\\.X(\\d+)-lock$"));
    const QDir tmp(QStringLiteral("/tmp"));
    const QStringList locks =
            tmp.entryList({QStringLiteral(".X*-lock")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &lock : locks) {
        const QRegularExpressionMatch number = lockName.match(lock);
        QFile file(tmp.filePath(lock));
        // The glob also lets through names without a number, which the expression rejects. A file
        // that cannot be read is skipped like one of another server, since locks of other displays
        // may lie in the same folder.
        if (number.hasMatch() && file.open(QIODevice::ReadOnly)
            && file.readAll().trimmed().toLongLong() == compositorPid)
            return QLatin1Char(':') + number.captured(1);
    }
    return QString();
}

// Where X servers put their sockets, open to every user as a booted system
// makes it (systemd-tmpfiles). A fresh container or chroot may have none,
// and weston 14 crashes when it cannot listen there for X clients.
QString makeXSocketDirectory()
{
    // The leading 1 in the mode is the sticky bit: everyone may create a socket here, but only its
    // owner may remove it. A directory that already exists is accepted with the mode it has.
    const char path[] = "/tmp/.X11-unix";
    // mkdir's mode goes through the umask, chmod's does not.
    if (::mkdir(path, 01777) == 0 ? ::chmod(path, 01777) == 0 : errno == EEXIST)
        return QString();
    return QStringLiteral("cannot make %1: %2")
            .arg(QLatin1String(path), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

WaylandFixture::WaylandFixture(Compositor compositor, int scale)
    : kind(compositor),
      outputScale(scale),
      toolEnv(helperEnvironment())
{
    // The tools must talk to this fixture's compositor, not to the X server the test runs under.
    // The Wayland variables are added in startCompositor(), once the socket is known.
    toolEnv.remove(QStringLiteral("DISPLAY"));
}

WaylandFixture::~WaylandFixture()
{
    // The client goes before the compositor, so it is not left running with its display gone.
    program.kill();
    stopCompositor();
}

QString WaylandFixture::name(Compositor compositor)
{
    return compositor == Weston ? QStringLiteral("weston") : QStringLiteral("sway");
}

QString WaylandFixture::missingTool() const
{
    // setpriv is needed with both compositors, because each is started through it. The rest
    // depends on the kind, and the X tools are asked for only when a session is to be imitated.
    QList<QPair<QString, QString>> tools{{QStringLiteral("setpriv"), QStringLiteral("util-linux")}};
    if (kind == Weston)
        tools << qMakePair(QStringLiteral("weston"), QStringLiteral("weston"))
              << qMakePair(QStringLiteral("weston-screenshooter"), QStringLiteral("weston"))
              << qMakePair(QStringLiteral("weston-debug"), QStringLiteral("weston"));
    else
        tools << qMakePair(QStringLiteral("sway"), QStringLiteral("sway"))
              << qMakePair(QStringLiteral("swaymsg"), QStringLiteral("sway"))
              << qMakePair(QStringLiteral("grim"), QStringLiteral("grim"))
              << qMakePair(QStringLiteral("wtype"), QStringLiteral("wtype"));
    if (asSession)
        tools << qMakePair(QStringLiteral("Xwayland"), QStringLiteral("xwayland"))
              << qMakePair(QStringLiteral("xhost"), QStringLiteral("x11-xserver-utils"));
    return firstMissing(tools);
}

void WaylandFixture::startAsSession(const QStringList &variables)
{
    // Starts nothing by itself. missingTool(), startCompositor() and launch() read this flag, so
    // it has to be set before any of them is called. Each variable is written as NAME=value.
    asSession = true;
    sessionVariables = variables;
}

QString WaylandFixture::startCompositor()
{
    // The compositor and the program get a runtime directory each. The compositor's may be handed
    // to another user below, while the program's stays with the user running the test.
    if (!compositorDir.isValid() || !programDir.isValid())
        return QStringLiteral("cannot make a runtime directory");
    if (asSession) {
        const QString failed = makeXSocketDirectory();
        if (!failed.isEmpty())
            return failed;
    }
    const QString dir = compositorDir.path();
    // The environment is built from nothing, so no setting of the surrounding session reaches the
    // compositor. With HOME in the temporary directory, the user's own configuration is not read
    // either.
    QStringList env{QStringLiteral("PATH=") + qEnvironmentVariable("PATH"),
                    QStringLiteral("HOME=") + dir, QStringLiteral("XDG_RUNTIME_DIR=") + dir};
    // A test that dies on the way (a time-out, a crash) takes its compositor with it.
    QList<QByteArray> argv{"setpriv", "--pdeathsig", "TERM"};
    if (kind == Weston) {
        QFile config(dir + QStringLiteral("/weston.ini"));
        // No panel, no animations, a background no pixel of the scene has.
        if (!config.open(QIODevice::WriteOnly)
            || config.write("[shell]\npanel-position=none\nbackground-color=0xff3f003f\n"
                            "animation=none\nclose-animation=none\nstartup-animation=none\n"
                            "focus-animation=none\n")
                    < 0)
            return QStringLiteral("cannot write %1").arg(config.fileName());
        config.close();
        // weston is given the side divided by the scale, 1024 at scale 2, and the scale
        // separately. sway below is given the full 2048 as its resolution, in device pixels.
        argv << "weston"
             << "--backend=headless-backend.so"
             << "--use-gl"
             << "--debug" // lets the screenshooter and the scene-graph dump in
             << QByteArray("--socket=") + westonSocket
             << "--width=" + QByteArray::number(outputSide / outputScale)
             << "--height=" + QByteArray::number(outputSide / outputScale)
             << "--scale=" + QByteArray::number(outputScale)
             << "--config=" + config.fileName().toLocal8Bit();
        if (asSession)
            argv << "--xwayland";
        // Known before weston runs because the name was passed to it. The readiness check only has
        // to wait for the file to appear.
        socket = dir + QLatin1Char('/') + QLatin1String(westonSocket);
    } else {
        QFile config(dir + QStringLiteral("/config"));
        // Every window floats at the size it asks for, without borders.
        const QByteArray text = "output HEADLESS-1 resolution " + QByteArray::number(outputSide)
                + 'x' + QByteArray::number(outputSide) + " position 0 0 scale "
                + QByteArray::number(outputScale)
                + (asSession ? "\nxwayland force" : "\nxwayland disable")
                + "\ndefault_border none\ndefault_floating_border none\n"
                  "floating_minimum_size 1 x 1\nfloating_maximum_size -1 x -1\nfor_window "
                  "[app_id=\".*\"] floating enable\n";
        if (!config.open(QIODevice::WriteOnly) || config.write(text) < 0)
            return QStringLiteral("cannot write %1").arg(config.fileName());
        config.close();
        // wlroots, the library under sway, takes these: outputs without a screen, no complaint
        // about missing input devices, and drawing in software.
        env << QStringLiteral("WLR_BACKENDS=headless")
            << QStringLiteral("WLR_LIBINPUT_NO_DEVICES=1") << QStringLiteral("WLR_RENDERER=pixman");
        // sway is not run as root. The directory and the configuration change hands before setpriv
        // gives up root's rights, since a temporary directory is open to its owner only and sway
        // creates its sockets in it.
        if (runningAsRoot()) {
            for (const QString &path : {dir, config.fileName()}) {
                if (::chown(QFile::encodeName(path).constData(), unprivilegedId, unprivilegedId)
                    != 0)
                    return QStringLiteral("cannot hand %1 to uid %2").arg(path).arg(unprivilegedId);
            }
            // Clearing the supplementary groups matters too, because sway would otherwise keep
            // root's groups along with the new uid.
            const QByteArray id = QByteArray::number(unprivilegedId);
            argv << "--reuid=" + id << "--regid=" + id << "--clear-groups";
        }
        argv << "sway"
             << "-c" << config.fileName().toLocal8Bit();
    }

    QString error;
    // setpriv replaces itself with the compositor and keeps its pid, so server.pid() is the
    // compositor's own. xwaylandDisplay() depends on this.
    if (!server.start(argv, env, dir, &error))
        return QStringLiteral("cannot start %1: %2").arg(name(kind), error);

    // Ready when its socket is there and it answers about its output.
    QString problem;
    // Called again and again until it returns true, so each round starts from scratch and leaves
    // its latest obstacle in problem for the error message. True also means giving up, when the
    // compositor has ended; the caller tells the two apart by asking isRunning() again.
    const auto answers = [&] {
        if (!server.isRunning()) {
            problem = QStringLiteral("it ended");
            return true;
        }
        if (kind == Sway) {
            const QDir runtime(dir);
            // Sockets are listed under QDir::System. That filter also leaves out the ordinary lock
            // file next to the socket, which the pattern wayland-* would match as well.
            const QStringList sockets =
                    runtime.entryList({QStringLiteral("wayland-*")}, QDir::System);
            const QStringList ipc =
                    runtime.entryList({QStringLiteral("sway-ipc.*.sock")}, QDir::System);
            if (sockets.isEmpty() || ipc.isEmpty())
                return false;
            socket = runtime.filePath(sockets.first());
            toolEnv.insert(QStringLiteral("SWAYSOCK"), runtime.filePath(ipc.first()));
        } else if (!QFile::exists(socket)) {
            return false;
        }
        // The display can appear later than the Wayland socket, so an empty answer means trying
        // again, not failure.
        if (asSession) {
            xDisplay = xwaylandDisplay(server.pid());
            if (xDisplay.isEmpty()) {
                problem = QStringLiteral("no Xwayland display");
                return false;
            }
        }
        toolEnv.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
        // The socket is given as a full path, which Wayland clients use as it stands instead of
        // looking in XDG_RUNTIME_DIR. These variables have to be set before run() below, which
        // starts its tools with toolEnv.
        toolEnv.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
        QByteArray output;
        problem = kind == Sway
                ? run(QStringLiteral("swaymsg"),
                      {QStringLiteral("-t"), QStringLiteral("get_outputs")}, &output)
                : run(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")}, &output);
        // A socket file alone does not prove that anyone is serving it. An answer that names the
        // output shows that requests are handled and there is a place for windows.
        return problem.isEmpty() && output.contains(kind == Sway ? "HEADLESS-1" : "Output 0");
    };
    if (!waitUntil(answers, deadlineMs) || !server.isRunning())
        return QStringLiteral("%1 did not come up (%2): %3")
                .arg(name(kind), problem, compositorLog());
    // sway's Xwayland runs as sway's uid and lets in no other user; in a
    // session the programs run as that user, here the program runs as root.
    if (asSession && kind == Sway && runningAsRoot()) {
        // xhost has to run under sway's uid, the one user its Xwayland admits. DISPLAY is passed
        // through env because toolEnv has none.
        const QString id = QString::number(unprivilegedId);
        const QString failed =
                run(QStringLiteral("setpriv"),
                    {QStringLiteral("--reuid=") + id, QStringLiteral("--regid=") + id,
                     QStringLiteral("--clear-groups"), QStringLiteral("env"),
                     QStringLiteral("DISPLAY=") + xDisplay, QStringLiteral("xhost"),
                     QStringLiteral("+si:localuser:root")});
        if (!failed.isEmpty())
            return QStringLiteral("cannot let root into sway's Xwayland: %1").arg(failed);
    }
    return QString();
}

void WaylandFixture::stopCompositor()
{
    // With no process running there is nothing to signal, and a stale pid could by now belong to
    // another process.
    if (!server.isRunning())
        return;
    ::kill(pid_t(server.pid()), SIGTERM);
    // SIGTERM gives the compositor the chance to remove its sockets and stop Xwayland. It is
    // killed only if it is still there at the deadline.
    if (!waitUntil([&] { return !server.isRunning(); }, deadlineMs))
        server.kill();
}

bool WaylandFixture::compositorRunning()
{
    return server.isRunning();
}

QString WaylandFixture::compositorLog()
{
    // Only the last 4000 bytes, as the log goes into failure messages and the reason for an end is
    // usually at its end.
    return QString::fromLocal8Bit(server.standardError().right(4000));
}

// Returns an empty string when the tool ended with status 0, otherwise the reason. output may be
// null, and it is written only once the tool has succeeded.
QString WaylandFixture::run(const QString &tool, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessEnvironment(toolEnv);
    // A new directory for each call, so a picture found there is the one this call made.
    QTemporaryDir scratch; // the screenshooter writes into its working directory
    process.setWorkingDirectory(scratch.path());
    process.start(tool, arguments);
    if (!process.waitForFinished(deadlineMs)) {
        process.kill();
        process.waitForFinished();
        return QStringLiteral("%1 did not finish").arg(tool);
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("%1 %2 failed: %3")
                .arg(tool, arguments.join(QLatin1Char(' ')),
                     QString::fromLocal8Bit(process.readAllStandardError().trimmed()));
    if (output) {
        *output = process.readAllStandardOutput();
        // This tool leaves its result in a file instead of on stdout, so the file's content
        // replaces the output. Callers can then treat it like grim, which writes the picture to
        // stdout.
        if (tool == QLatin1String("weston-screenshooter")) {
            const QStringList shots = QDir(scratch.path()).entryList({QStringLiteral("*.png")});
            QFile shot(scratch.filePath(shots.value(0)));
            if (shots.isEmpty() || !shot.open(QIODevice::ReadOnly))
                return QStringLiteral("weston-screenshooter wrote no picture");
            *output = shot.readAll();
        }
    }
    return QString();
}

QString WaylandFixture::launch(const QSize &firstFrame)
{
    // Nothing of the session the test itself runs in.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // WAYLAND_SOCKET would take precedence over WAYLAND_DISPLAY, and the Qt variables could change
    // the platform or the scale, which would make the expected frame size wrong.
    for (const char *name : {"DISPLAY", "WAYLAND_SOCKET", "QT_QPA_PLATFORM", "QT_SCALE_FACTOR",
                             "QT_SCREEN_SCALE_FACTORS", "QT_AUTO_SCREEN_SCALE_FACTOR",
                             "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP"})
        env.remove(QLatin1String(name));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), programDir.path());
    // A full path again, because the socket is not in the program's own runtime directory.
    env.insert(QStringLiteral("WAYLAND_DISPLAY"), socket);
    const QString binary = programBinary();
    QList<QByteArray> argv{binary.toLocal8Bit()};
    // In a session the program is left to choose its platform from the variables, which are set
    // after the removal above and so may bring removed ones back. Otherwise the platform is forced
    // on the command line.
    if (asSession) {
        // Split at the first equals sign only: "A=b=c" sets A to "b=c". DISPLAY is inserted after
        // the loop, so the compositor's own display wins over one given in the list.
        for (const QString &variable : sessionVariables)
            env.insert(variable.section(QLatin1Char('='), 0, 0),
                       variable.section(QLatin1Char('='), 1));
        env.insert(QStringLiteral("DISPLAY"), xDisplay);
    } else {
        argv << "-platform"
             << "wayland";
    }
    QString error;
    if (!program.start(argv, env.toStringList(), programDir.path(), &error))
        return QStringLiteral("cannot start %1: %2").arg(binary, error);
    QString why;
    // A started process is not yet a success: launch() returns only when the first frame is right
    // or the deadline has passed.
    if (!waitForScene(firstFrame, &why))
        return why;
    return QString();
}

// The result is in logical pixels, and capture() turns it into device pixels where that is needed.
// An empty rectangle means there is no native window, and why, if given, then says what was seen
// instead.
QRect WaylandFixture::windowArea(QString *why)
{
    QByteArray output;
    if (kind == Sway) {
        const QString failed = run(QStringLiteral("swaymsg"),
                                   {QStringLiteral("-t"), QStringLiteral("get_tree")}, &output);
        // When swaymsg failed, the tree is not parsed and the window stays empty, so the error of
        // the tool is what gets reported.
        const QJsonObject window = failed.isEmpty()
                ? findSwayWindow(QJsonDocument::fromJson(output).object(), program.pid())
                : QJsonObject();
        const QString shell = window[QLatin1String("shell")].toString();
        if (window.isEmpty() || shell != QLatin1String("xdg_shell")) {
            if (why)
                *why = !failed.isEmpty() ? failed
                        : window.isEmpty()
                        ? QStringLiteral("sway shows no window of the program")
                        : QStringLiteral("sway shows the program as a %1 client, not a native one")
                                  .arg(shell);
            return QRect();
        }
        // The container's place plus the window's place inside it.
        const QRect container = jsonRect(window[QLatin1String("rect")]);
        // With a container at 100,80 and a window rectangle of 350x350 at 0,0 inside it, the
        // result is 350x350 at 100,80.
        return jsonRect(window[QLatin1String("window_rect")]).translated(container.topLeft());
    }

    // weston's scene graph lists the window's view with the opaque region
    // the client gave it: its content, without the decorations.
    const QString failed =
            run(QStringLiteral("weston-debug"), {QStringLiteral("scene-graph")}, &output);
    // Ties a toplevel's pid to the opaque region printed two lines further down. A view without
    // that region does not match, so a window that has not drawn anything yet counts as absent.
    static const QRegularExpression view(QStringLiteral(
            "role xdg_toplevel, PID (\\d+),[^\\n]*\\n\\s*position: [^\\n]*\\n"
            "\\s*\\[opaque: \\((-?\\d+), (-?\\d+)\\) -> \\((-?\\d+), (-?\\d+)\\)\\]"));
    auto matches = view.globalMatch(QString::fromUtf8(output));
    while (failed.isEmpty() && matches.hasNext()) {
        const QRegularExpressionMatch m = matches.next();
        // weston gives the far corner as the first point outside, while QRect built from two
        // points includes both. For (10, 20) -> (360, 370) the second point becomes 359,369 and
        // the size 350x350.
        if (m.captured(1).toLongLong() == program.pid())
            return QRect(QPoint(m.captured(2).toInt(), m.captured(3).toInt()),
                         QPoint(m.captured(4).toInt() - 1, m.captured(5).toInt() - 1));
    }
    // An X client's window is Xwayland's, with no xdg_toplevel role.
    static const QRegularExpression xwayland(QStringLiteral(
            "role (?!xdg_toplevel)[^,]*, PID \\d+, [^\\n]*top-level window 'Ombrelin'"));
    if (why)
        *why = !failed.isEmpty() ? failed
                : xwayland.match(QString::fromUtf8(output)).hasMatch()
                ? QStringLiteral("weston shows the program's window through Xwayland, not as a "
                                 "native one")
                : QStringLiteral("weston shows no opaque window of the program");
    return QRect();
}

QImage WaylandFixture::capture(QString *why)
{
    // Asked anew for each picture, as the window may have moved or changed size. When there is
    // none, windowArea() has already filled in why.
    const QRect area = windowArea(why);
    if (area.isEmpty())
        return QImage();
    QByteArray png;
    QString failed;
    QImage image;
    if (kind == Sway) {
        // grim cuts the area out itself and takes it in logical coordinates, so no scale is
        // applied here.
        const QString geometry = QStringLiteral("%1,%2 %3x%4")
                                         .arg(area.x())
                                         .arg(area.y())
                                         .arg(area.width())
                                         .arg(area.height());
        failed = run(QStringLiteral("grim"), {QStringLiteral("-g"), geometry, QStringLiteral("-")},
                     &png);
        image = QImage::fromData(png, "PNG");
    } else {
        failed = run(QStringLiteral("weston-screenshooter"), {}, &png);
        // weston's picture shows the whole output in device pixels, so place and size are both
        // multiplied. At scale 2 a window of 350x350 at 10,20 is cut out as 700x700 at 20,40.
        const QRect device(area.topLeft() * outputScale, area.size() * outputScale);
        image = QImage::fromData(png, "PNG").copy(device);
    }
    // A failed tool leaves no data and so a null image, which is why one check covers both a
    // failure of the tool and a picture that cannot be decoded.
    if (image.isNull() && why)
        *why = failed.isEmpty() ? QStringLiteral("the screenshot could not be read") : failed;
    return image;
}

bool WaylandFixture::waitForScene(const QSize &size, QString *why)
{
    QString problem;
    // Screenshots are in device pixels while the caller gives logical ones: 350x350 at scale 2 has
    // to arrive as 700x700.
    const QSize device = size * outputScale;
    const auto showsScene = [&] {
        // A program that has ended will never draw the frame, so waiting stops at once instead of
        // running to the deadline. The result is still false, because isRunning() is asked again
        // after the wait.
        if (!program.isRunning()) {
            problem = QStringLiteral("the program has ended (%1); stderr: %2")
                              .arg(program.crashed()
                                           ? QStringLiteral("killed by signal %1")
                                                     .arg(program.signal())
                                           : QStringLiteral("status %1").arg(program.exitCode()))
                              .arg(QString::fromLocal8Bit(program.standardError()));
            return true; // nothing more to wait for
        }
        const QImage frame = capture(&problem);
        if (frame.isNull())
            return false;
        // Size comes before content: after a resize the old frame may still be showing, and that
        // is a reason to try again.
        if (frame.size() != device) {
            problem = QStringLiteral("the window shows %1x%2 device pixels")
                              .arg(frame.width())
                              .arg(frame.height());
            return false;
        }
        const scene::Report report = scene::compare(frame);
        problem = report.summary();
        return report.ok();
    };
    const bool shown = waitUntil(showsScene, deadlineMs) && program.isRunning();
    // The message carries the obstacle of the last attempt. why is left untouched on success.
    if (!shown && why)
        *why = QStringLiteral("no correct %1x%2 frame on %3 at scale %4: %5")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(name(kind))
                       .arg(outputScale)
                       .arg(problem);
    return shown;
}

QString WaylandFixture::resize(const QSize &size)
{
    if (kind != Sway)
        return QStringLiteral("%1 offers no way to resize a window from outside").arg(name(kind));
    // The window is picked by the program's pid. Success means that sway took the command; whether
    // the program has drawn at the new size is for waitForScene() to find out.
    return run(QStringLiteral("swaymsg"),
               {QStringLiteral("[pid=%1] resize set width %2 px height %3 px")
                        .arg(program.pid())
                        .arg(size.width())
                        .arg(size.height())});
}

QString WaylandFixture::endWithEscape()
{
    if (kind != Sway)
        return QStringLiteral("%1 offers no way to type from outside").arg(name(kind));
    // wtype needs a moment after announcing its keyboard before the
    // compositor passes its keys on (a bare -k sent only the release). On a
    // busy machine that moment may not be enough, so it types again until
    // the program has gone or the deadline passes.
    const QStringList press{QStringLiteral("-s"), QStringLiteral("500"),
                            QStringLiteral("-P"), QStringLiteral("Escape"),
                            QStringLiteral("-s"), QStringLiteral("100"),
                            QStringLiteral("-p"), QStringLiteral("Escape")};
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    while (!ended && clock.elapsed() < deadlineMs) {
        const QString failed = run(QStringLiteral("wtype"), press);
        // A failure of wtype counts only while the program is running. If it went away in the
        // meantime, the wait below sees that and the loop ends.
        if (!failed.isEmpty() && program.isRunning())
            return failed;
        // Each round gives the program five seconds to react before Escape is typed again. The
        // deadline is checked only between rounds, so the last one may run past it.
        ended = waitUntil([&] { return !program.isRunning(); }, 5000);
    }
    if (!ended)
        return QStringLiteral("still running after Escape");
    // Having ended is not enough: a crash or a status other than 0 is an error as well, and the
    // signal is reported apart from the exit code.
    if (program.crashed())
        return QStringLiteral("killed by signal %1").arg(program.signal());
    if (program.exitCode() != 0)
        return QStringLiteral("ended with status %1; stderr: %2")
                .arg(program.exitCode())
                .arg(QString::fromLocal8Bit(program.standardError()));
    return QString();
}

bool WaylandFixture::waitForExit()
{
    // False means that the program was still running at the deadline. It is not killed here; the
    // destructor does that.
    return waitUntil([&] { return !program.isRunning(); }, deadlineMs);
}
