// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "compositors.h"

#include "childprocess.h"
#include "programfixture.h"
#include "scene.h"
#include "waylandfixture.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDBusUnixFileDescriptor>
#include <QFile>
#include <QTemporaryDir>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int deadlineMs = 60000;
// How long a build that never shows the scene gets before its frame is
// taken as it is.
constexpr int settleMs = 10000;
const QSize windowSize(350, 350);

// weston and sway: the same fixture the tests use.
QImage measureWithFixture(WaylandFixture::Compositor kind, QString *why)
{
    WaylandFixture wayland(kind);
    *why = wayland.startCompositor();
    if (!why->isEmpty())
        return QImage();
    if (wayland.launch(windowSize).isEmpty())
        return wayland.capture(why);
    // Not the scene: take the frame as it is, once the window is there.
    if (!waitUntil([&] { return !wayland.windowArea().isEmpty(); }, deadlineMs)) {
        *why = QStringLiteral("the window never appeared");
        return QImage();
    }
    return wayland.capture(why);
}

// A helper process of this tool; it goes when the tool goes, however the
// tool ends.
struct Helper
{
    ChildProcess process;
    QString start(const QList<QByteArray> &argv, const QStringList &env, const QString &dir)
    {
        QString error;
        const QList<QByteArray> command =
                QList<QByteArray>{"setpriv", "--pdeathsig", "KILL"} + argv;
        return process.start(command, env, dir, &error) ? QString() : error;
    }
};

QStringList baseEnvironment(const QString &dir)
{
    return {QStringLiteral("PATH=") + qEnvironmentVariable("PATH"), QStringLiteral("HOME=") + dir,
            QStringLiteral("XDG_RUNTIME_DIR=") + dir};
}

// Starts the program as a client of the compositor at socket; it is killed
// when the returned process goes.
bool startProgram(ChildProcess *program, const QString &socket, const QString &dir, QString *why)
{
    QStringList env = baseEnvironment(dir);
    env << QStringLiteral("WAYLAND_DISPLAY=") + socket;
    return program->start({programBinary().toLocal8Bit(), "-platform", "wayland"}, env, dir, why);
}

// A session bus of the tool's own, at a known address.
bool startBus(Helper *bus, const QString &dir, QString *address, QString *why)
{
    *address = QStringLiteral("unix:path=%1/bus").arg(dir);
    *why = bus->start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                       "--address=" + address->toLocal8Bit()},
                      baseEnvironment(dir), dir);
    return why->isEmpty()
            && waitUntil([&] { return QFile::exists(dir + QStringLiteral("/bus")); }, deadlineMs);
}

// KWin: a copy of kwin_wayland, since the installed one carries a file
// capability that stops it here; the picture comes from its screenshot
// interface, the active window without decoration.
QImage measureKWin(QString *why)
{
    QTemporaryDir dir;
    QTemporaryDir programDir;
    Helper bus;
    QString address;
    if (!startBus(&bus, dir.path(), &address, why))
        return QImage();
    const QString kwin = dir.filePath(QStringLiteral("kwin_wayland"));
    if (!QFile::copy(QStringLiteral("/usr/bin/kwin_wayland"), kwin)) {
        *why = QStringLiteral("cannot copy kwin_wayland");
        return QImage();
    }
    QStringList env = baseEnvironment(dir.path());
    env << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address
        << QStringLiteral("KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1");
    Helper compositor;
    *why = compositor.start({kwin.toLocal8Bit(), "--virtual", "--socket", "wayland-ombrelin",
                             "--width", "1024", "--height", "768", "--no-lockscreen",
                             "--no-global-shortcuts"},
                            env, dir.path());
    const QString socket = dir.filePath(QStringLiteral("wayland-ombrelin"));
    if (!why->isEmpty()
        || !waitUntil([&] { return QFile::exists(socket) || !compositor.process.isRunning(); },
                      deadlineMs)) {
        *why = QStringLiteral("kwin_wayland did not start");
        return QImage();
    }

    ChildProcess program;
    if (!startProgram(&program, socket, programDir.path(), why))
        return QImage();
    QDBusConnection connection = QDBusConnection::connectToBus(address, QStringLiteral("kwin"));
    QDBusInterface screenshot(QStringLiteral("org.kde.KWin"),
                              QStringLiteral("/org/kde/KWin/ScreenShot2"),
                              QStringLiteral("org.kde.KWin.ScreenShot2"), connection);
    const auto shoot = [&]() -> QImage {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return QImage();
        const QVariantMap options{{QStringLiteral("include-decoration"), false},
                                  {QStringLiteral("include-cursor"), false},
                                  {QStringLiteral("native-resolution"), true}};
        QDBusReply<QVariantMap> reply =
                screenshot.call(QStringLiteral("CaptureActiveWindow"), options,
                                QVariant::fromValue(QDBusUnixFileDescriptor(fds[1])));
        ::close(fds[1]);
        QByteArray data;
        char buffer[65536];
        ssize_t n = 0;
        while (reply.isValid() && (n = ::read(fds[0], buffer, sizeof buffer)) > 0)
            data.append(buffer, int(n));
        ::close(fds[0]);
        if (!reply.isValid()) {
            *why = reply.error().message();
            return QImage();
        }
        const QVariantMap r = reply.value();
        const int width = r.value(QStringLiteral("width")).toInt();
        const int height = r.value(QStringLiteral("height")).toInt();
        const int stride = r.value(QStringLiteral("stride")).toInt();
        const auto format = QImage::Format(r.value(QStringLiteral("format")).toInt());
        if (width <= 0 || height <= 0 || data.size() < stride * height)
            return QImage();
        return QImage(reinterpret_cast<const uchar *>(data.constData()), width, height, stride,
                      format)
                .copy();
    };
    QImage frame;
    const auto windowShown = [&] {
        frame = shoot();
        return frame.size() == windowSize || !program.isRunning();
    };
    if (!waitUntil(windowShown, deadlineMs) || !program.isRunning()) {
        *why = QStringLiteral("no 350x350 window: %1").arg(*why);
        return QImage();
    }
    waitUntil([&] { return scene::compare(shoot()).ok(); }, settleMs);
    return shoot();
}

// The root window of an X display, as the screen shows it.
QImage grabX(Display *display)
{
    XWindowAttributes root;
    XGetWindowAttributes(display, DefaultRootWindow(display), &root);
    XImage *image = XGetImage(display, DefaultRootWindow(display), 0, 0, unsigned(root.width),
                              unsigned(root.height), AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage frame(root.width, root.height, QImage::Format_RGB32);
    for (int row = 0; row < root.height; ++row) {
        for (int column = 0; column < root.width; ++column)
            frame.setPixel(column, row, QRgb(XGetPixel(image, column, row)) | 0xff000000);
    }
    XDestroyImage(image);
    return frame;
}

// Mutter has no headless screenshot route: it runs nested in an Xvfb of the
// tool's own, and the window is cut from the X screen. The window is found
// as what changed on the empty desktop; its content starts below the
// toolkit's own decoration (3 pixels at the sides, 30 for the title bar).
QImage measureMutter(QString *why)
{
    QTemporaryDir dir;
    QTemporaryDir programDir;
    Helper xvfb;
    *why = xvfb.start(
            {"Xvfb", "-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"},
            helperEnvironment().toStringList(), dir.path());
    if (!why->isEmpty()
        || !waitUntil([&] { return xvfb.process.standardOutput().contains('\n'); }, deadlineMs)) {
        *why = QStringLiteral("Xvfb did not start");
        return QImage();
    }
    const QByteArray displayName = ':' + xvfb.process.standardOutput().trimmed();
    Display *display = XOpenDisplay(displayName.constData());
    if (!display) {
        *why = QStringLiteral("cannot open the Xvfb display");
        return QImage();
    }
    Helper bus;
    QString address;
    if (!startBus(&bus, dir.path(), &address, why))
        return QImage();
    QStringList env = baseEnvironment(dir.path());
    env << QStringLiteral("DISPLAY=") + QString::fromLatin1(displayName)
        << QStringLiteral("DBUS_SESSION_BUS_ADDRESS=") + address;
    Helper compositor;
    *why = compositor.start(
            {"mutter", "--nested", "--wayland", "--no-x11", "--wayland-display=wayland-ombrelin"},
            env, dir.path());
    const QString socket = dir.filePath(QStringLiteral("wayland-ombrelin"));
    QImage desktop;
    // Up once its socket is there and its output shows on the X screen.
    const auto up = [&] {
        if (!compositor.process.isRunning())
            return true;
        desktop = grabX(display);
        return QFile::exists(socket) && !desktop.isNull()
                && desktop.pixel(400, 300) != qRgb(0, 0, 0);
    };
    if (!why->isEmpty() || !waitUntil(up, deadlineMs) || !compositor.process.isRunning()) {
        *why = QStringLiteral("mutter did not start: %1")
                       .arg(QString::fromLocal8Bit(compositor.process.standardError()));
        XCloseDisplay(display);
        return QImage();
    }

    // The pointer off mutter's window, so that no cursor change counts as the window.
    XWarpPointer(display, None, DefaultRootWindow(display), 0, 0, 0, 0, 1020, 760);
    XSync(display, False);
    waitUntil(
            [&] {
                const QImage before = desktop;
                desktop = grabX(display);
                return desktop == before;
            },
            deadlineMs);

    ChildProcess program;
    if (!startProgram(&program, socket, programDir.path(), why)) {
        XCloseDisplay(display);
        return QImage();
    }
    QRect changed;
    QImage screen;
    const auto content = [&] {
        screen = grabX(display);
        changed = QRect();
        for (int row = 0; row < screen.height(); ++row) {
            for (int column = 0; column < screen.width(); ++column) {
                // The background is redrawn with small differences of its own.
                if (!scene::near(screen.pixel(column, row), QColor(desktop.pixel(column, row)), 24))
                    changed |= QRect(column, row, 1, 1);
            }
        }
        return screen.copy(QRect(changed.topLeft() + QPoint(3, 30), windowSize));
    };
    const bool shown = waitUntil(
            [&] {
                content();
                return changed.width() >= windowSize.width();
            },
            deadlineMs);
    QImage frame;
    if (shown) {
        waitUntil([&] { return scene::compare(frame = content()).ok(); }, settleMs);
    } else {
        *why = QStringLiteral("the window never appeared");
    }
    XCloseDisplay(display);
    return frame;
}

} // namespace

QStringList compositorNames()
{
    return {QStringLiteral("weston"), QStringLiteral("sway"), QStringLiteral("kwin"),
            QStringLiteral("mutter")};
}

QImage firstFrameOn(const QString &compositor, QString *why)
{
    if (compositor == QLatin1String("weston"))
        return measureWithFixture(WaylandFixture::Weston, why);
    if (compositor == QLatin1String("sway"))
        return measureWithFixture(WaylandFixture::Sway, why);
    if (compositor == QLatin1String("kwin"))
        return measureKWin(why);
    return measureMutter(why);
}
