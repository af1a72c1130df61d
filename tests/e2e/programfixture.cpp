// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "programfixture.h"

#include "scene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRect>
#include <QThread>
#include <QVector>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <cstdio>
#include <cstring>
#include <unistd.h>

// Runs the program under test as a child process, finds its window over an X connection of its
// own, and drives and checks it with synthesized input and captured pixels. The constructor opens
// the connection and prepares the child's environment; start or launch runs the program, and
// findWindow, polled by waitForWindow, stores the window in topLevel. Sizes, titles, captures,
// focus and pointer moves all use topLevel, so they come after it. waitForScene and waitForExit
// poll through waitUntil. After disconnect the display pointer is null, and calls that pass it to
// Xlib must not follow.
struct XConnection
{
    Display *display = nullptr;
    Window root = 0;
};

namespace {

// A window property as Xlib returns it: 8-bit items as bytes, 32-bit items
// as longs. Empty when the window has no such property of that type.
struct Property
{
    // Stays 0 for a missing property, so a caller that tests for 8 or 32 rejects that case too.
    int format = 0;
    QByteArray items;
    // Counts items, not bytes: four 32-bit items give 4 here but 32 bytes in items where a long
    // has 8.
    unsigned long count = 0;
};

// With AnyPropertyType whatever is there is accepted, and the caller has to check format and count
// itself.
Property readProperty(Display *display, Window window, const char *name, Atom type)
{
    const Atom property = XInternAtom(display, name, False);
    Atom actual = 0;
    unsigned long after = 0;
    unsigned char *data = nullptr;
    Property p;
    // The limit of 1024 is in 32-bit units, so at most 4096 bytes of the property arrive. The
    // False keeps the property on the window.
    const int status = XGetWindowProperty(display, window, property, 0, 1024, False, type, &actual,
                                          &p.format, &p.count, &after, &data);
    if (status != Success || !data)
        return Property();
    // Three 32-bit items take 24 bytes where a long has 8, not 12; sizing them by format alone
    // would cut the copy short.
    const int itemSize = p.format == 32 ? int(sizeof(long)) : p.format / 8;
    p.items = QByteArray(reinterpret_cast<const char *>(data), int(p.count) * itemSize);
    XFree(data);
    // On a type mismatch the server still reports the real type and format, only without items.
    // Returning an empty Property keeps that format from misleading a caller.
    return (type == AnyPropertyType || actual == type) ? p : Property();
}

QString textProperty(Display *display, Window window, const char *name, const char *type)
{
    const Property p = readProperty(display, window, name, XInternAtom(display, type, False));
    return p.format == 8 ? QString::fromUtf8(p.items) : QString();
}

// Takes any type, so a window id such as _NET_SUPPORTING_WM_CHECK reads as well as a CARDINAL.
// *value is untouched when the result is false.
bool cardinalProperty(Display *display, Window window, const char *name, unsigned long *value)
{
    const Property p = readProperty(display, window, name, AnyPropertyType);
    if (p.format != 32 || p.count != 1)
        return false;
    std::memcpy(value, p.items.constData(), sizeof *value);
    return true;
}

bool hasProperty(Display *display, Window window, const char *name)
{
    // With True the atom is looked up but not created. A name nobody has interned on this server
    // gives None, and then no window can have the property.
    const Atom property = XInternAtom(display, name, True);
    if (property == None)
        return false;
    int count = 0;
    Atom *atoms = XListProperties(display, window, &count);
    bool found = false;
    for (int i = 0; i < count; ++i)
        found = found || atoms[i] == property;
    if (atoms)
        XFree(atoms);
    return found;
}

// Reads WM_NAME and takes its bytes as Latin-1; the string is null when the window has no name.
QString windowName(Display *display, Window window)
{
    char *name = nullptr;
    QString text;
    if (XFetchName(display, window, &name) && name) {
        text = QString::fromLatin1(name);
        XFree(name);
    }
    return text;
}

// A top-level of the program: a child of the root, or a client that a window
// manager has reparented into its frame (and marked with WM_STATE). Programs
// that do not say their pid are known by their title.
Window findTopLevel(Display *display, Window root, Window under, unsigned long pid,
                    const QString &title)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &rootReturn, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        const Window w = children[i];
        XWindowAttributes attributes;
        // Nothing below an unmapped window can be viewable, so its whole subtree is skipped. A
        // window destroyed since XQueryTree fails the attribute query and is skipped the same way.
        if (!XGetWindowAttributes(display, w, &attributes) || attributes.map_state != IsViewable)
            continue;
        unsigned long owner = 0;
        // Children of the root count without WM_STATE, which makes the search work with no window
        // manager. A frame that fails the test below is searched for the client inside it.
        const bool topLevel = under == root || hasProperty(display, w, "WM_STATE");
        const bool saysPid = topLevel && cardinalProperty(display, w, "_NET_WM_PID", &owner);
        // A window that states a pid is judged by that alone: when 500 is wanted, one that says
        // 501 is passed over even if its title matches. An empty title turns the fallback off.
        if ((saysPid && owner == pid)
            || (topLevel && !saysPid && !title.isEmpty() && windowName(display, w) == title))
            found = w;
        else
            found = findTopLevel(display, root, w, pid, title);
    }
    if (children)
        XFree(children);
    return found;
}

// Every window anywhere on the display that says it belongs to the process,
// whether shown or not: "0x800006 640x480 unmapped".
void describeOwnWindows(Display *display, Window under, unsigned long pid, QStringList *found)
{
    Window rootReturn = 0;
    Window parent = 0;
    Window *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, under, &rootReturn, &parent, &children, &count))
        return;
    for (unsigned int i = 0; i < count; ++i) {
        const Window w = children[i];
        unsigned long owner = 0;
        XWindowAttributes attributes;
        if (cardinalProperty(display, w, "_NET_WM_PID", &owner) && owner == pid
            && XGetWindowAttributes(display, w, &attributes)) {
            // IsUnviewable means the window is mapped but one of its ancestors is not.
            const char *state = attributes.map_state == IsViewable ? "viewable"
                    : attributes.map_state == IsUnviewable         ? "mapped, not viewable"
                                                                   : "unmapped";
            *found << QStringLiteral("0x%1 %2x%3 %4%5")
                              .arg(w, 0, 16)
                              .arg(attributes.width)
                              .arg(attributes.height)
                              .arg(QLatin1String(state))
                              .arg(hasProperty(display, w, "WM_STATE") ? QStringLiteral(", managed")
                                                                       : QString());
        }
        // Unlike findTopLevel, this goes on below matches and unmapped windows, so nested windows
        // are listed too, after their parent.
        describeOwnWindows(display, w, pid, found);
    }
    if (children)
        XFree(children);
}

// Scales one colour channel to 0..255, rounded to nearest. For mask 0xf800 the shift is 11 and the
// maximum 31, so a channel value of 16 gives (16 * 255 + 15) / 31 = 132. The mask's bits must be
// contiguous.
int channelOf(unsigned long pixel, unsigned long mask)
{
    // An empty mask has no set bit for the loop below to stop at.
    if (!mask)
        return 0;
    int shift = 0;
    while (!((mask >> shift) & 1UL))
        ++shift;
    const unsigned long maximum = mask >> shift;
    return int((((pixel & mask) >> shift) * 255UL + maximum / 2) / maximum);
}

// A lost server is a test failure, not a reason for the test to die.
int ignoreXErrors(Display *, XErrorEvent *)
{
    // Xlib's default handler would exit the process. With this one, a query on a window that has
    // just vanished comes back as a failed call, which the caller sees in the return value.
    return 0;
}

// 0 for a name that is no keysym, or one this keyboard map cannot type.
KeyCode keycodeOf(Display *display, const QString &name)
{
    // Names are spelled as XStringToKeysym wants them, such as Escape or Control_L, without the
    // XK_ prefix.
    const KeySym symbol = XStringToKeysym(name.toLatin1().constData());
    return symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
}

// A server that resets when its last client leaves (Xvfb's default, and
// xvfb-run's) refuses connections while it resets; retried for a while.
Display *openDisplay(const char *name)
{
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        if (Display *display = XOpenDisplay(name))
            return display;
        // The clock is read only after a failed attempt, so there is at least one, and a wrong
        // name takes about 15 seconds to be reported.
        if (clock.elapsed() > 15000)
            return nullptr;
        QThread::msleep(100);
    }
}

// The test's display stays open from its first fixture to the end of the
// process, so that such a server cannot reset between one fixture and the next.
void holdDefaultDisplay()
{
    struct Held
    {
        Display *display = openDisplay(nullptr);
        ~Held()
        {
            // Opening may have failed, and XCloseDisplay does not take null.
            if (display)
                XCloseDisplay(display);
        }
    };
    // Built on the first call only; later calls find it there and do nothing.
    static const Held held;
}

// The part of the screen windows may use (the window manager's work area,
// when it says), less the frame it puts around the window.
QRect usableArea(Display *display, Window root, Window window)
{
    // The whole screen remains the answer when no work area is published.
    QRect area(0, 0, DisplayWidth(display, DefaultScreen(display)),
               DisplayHeight(display, DefaultScreen(display)));
    const Property workArea = readProperty(display, root, "_NET_WORKAREA", XA_CARDINAL);
    if (workArea.format == 32 && workArea.count >= 4) {
        // The property holds x, y, width and height for each desktop in turn; the first desktop's
        // four are used.
        const auto *l = reinterpret_cast<const long *>(workArea.items.constData());
        area = QRect(int(l[0]), int(l[1]), int(l[2]), int(l[3]));
    }
    const Property frame = readProperty(display, window, "_NET_FRAME_EXTENTS", XA_CARDINAL);
    // The window is 0 until the program's window has been found, and no frame is subtracted then.
    if (window && frame.format == 32 && frame.count == 4) {
        const auto *l = reinterpret_cast<const long *>(frame.items.constData());
        // The extents come as left, right, top, bottom, while adjust takes left, top, right,
        // bottom. A 1920x1050 area with extents 2, 2, 30, 2 leaves 1916x1018.
        area.adjust(int(l[0]), int(l[2]), -int(l[1]), -int(l[3]));
    }
    return area;
}

} // namespace

QString programBinary()
{
    // A variable that is set but empty counts as unset, and the path compiled in is used.
    const QString chosen = qEnvironmentVariable("OMBRELIN_BINARY");
    return chosen.isEmpty() ? QStringLiteral(OMBRELIN_BUILT_BINARY) : chosen;
}

QProcessEnvironment helperEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only this copy loses LD_PRELOAD; the environment the fixture gives the program is built
    // separately and keeps it.
    env.remove(QStringLiteral("LD_PRELOAD"));
    return env;
}

bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tried before the clock is read, so one that already holds succeeds even
    // with a timeout of 0. A slow condition can overrun the timeout, as it is not interrupted.
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Lets the test process handle its own Qt events between tries.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

ProgramFixture::ProgramFixture(const QByteArray &displayName)
    : x(new XConnection),
      env(QProcessEnvironment::systemEnvironment())
{
    // The handler applies to the whole process, so it covers every connection, the held one
    // included.
    XSetErrorHandler(ignoreXErrors);
    if (displayName.isEmpty())
        holdDefaultDisplay();
    x->display = openDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (!x->display)
        qFatal("cannot open the X display '%s'",
               displayName.isEmpty() ? qgetenv("DISPLAY").constData() : displayName.constData());
    x->root = DefaultRootWindow(x->display);
    // Without this the program would open its window on the inherited DISPLAY while the fixture
    // searches the named one.
    if (!displayName.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), QString::fromLocal8Bit(displayName));
    // Keeps the program out of the session's runtime directory. The same directory is its working
    // directory in startRaw.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtimeDir.path());
    program = programBinary();
}

ProgramFixture::~ProgramFixture()
{
    // The child's destructor would kill it too, but silently; here the leftover program is
    // reported first.
    if (child.isRunning()) {
        std::fprintf(stderr, "%s (pid %lld) still running at the end of the test: killed\n",
                     qPrintable(QFileInfo(program).fileName()), child.pid());
        child.kill();
    }
    disconnect();
}

bool ProgramFixture::start(const QStringList &arguments)
{
    QList<QByteArray> bytes;
    // Text goes out in the locale's encoding; arguments that are not valid text need startRaw.
    for (const QString &argument : arguments)
        bytes << argument.toLocal8Bit();
    return startRaw(bytes);
}

bool ProgramFixture::startRaw(const QList<QByteArray> &arguments)
{
    QList<QByteArray> argv;
    // With a wrapper, child.pid() is the wrapper's pid. Unless it execs the program in place, the
    // search by pid does not match the program's window.
    for (const QString &part : wrapper)
        argv << part.toLocal8Bit();
    argv << program.toLocal8Bit() << arguments;
    // A window from an earlier run must not pass for the new program's.
    topLevel = 0;
    return child.start(argv, env.toStringList(), runtimeDir.path(), &error);
}

void ProgramFixture::disconnect()
{
    if (x->display)
        XCloseDisplay(x->display);
    // Makes a second call, such as the destructor's after a test disconnected early, do nothing.
    x->display = nullptr;
}

QString ProgramFixture::launch(const QStringList &arguments, const QSize &firstFrame)
{
    if (!start(arguments))
        return QStringLiteral("cannot start %1: %2").arg(program, error);
    if (!waitForWindow())
        return QStringLiteral("no window appeared: %1").arg(whyNoWindow());
    QString why;
    // The result can be dropped because why is filled exactly when it is false.
    waitForScene(firstFrame, &why);
    return why;
}

QString ProgramFixture::endWithEscape()
{
    if (!sendKey(QStringLiteral("Escape")))
        return QStringLiteral("cannot type Escape");
    if (!waitForExit())
        return QStringLiteral("still running after Escape");
    if (child.crashed() || child.exitCode() != 0)
        return processState();
    return QString();
}

unsigned long ProgramFixture::waitForWindow()
{
    // Each try searches again and updates topLevel. A program that ends stops the wait early, so a
    // crash at startup does not cost the whole deadline.
    waitUntil([&] { return findWindow() || !child.isRunning(); }, deadline);
    return topLevel;
}

QString ProgramFixture::whyNoWindow()
{
    QString why = processState();
    QStringList windows;
    if (x->display)
        describeOwnWindows(x->display, x->root, static_cast<unsigned long>(child.pid()), &windows);
    why += windows.isEmpty()
            ? QStringLiteral("; it has no window on the display")
            : QStringLiteral("; its windows: ") + windows.join(QStringLiteral(", "));
    const QByteArray errors = standardError();
    why += QStringLiteral("; stderr: ")
            + (errors.isEmpty() ? QStringLiteral("(empty)")
                                : QString::fromLocal8Bit(errors.left(500)));
    return why;
}

QString ProgramFixture::processState()
{
    // This call also reaps a child that has just ended, which is what lets crashed and exitCode
    // answer below. A child that never started comes out as status -1.
    if (child.isRunning()) {
        // From /proc/PID/stat: the state letter, and the CPU time used, to
        // tell a program that is stuck from one that is merely slow.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(child.pid()));
        QString state = QStringLiteral("unknown");
        double cpuSeconds = -1;
        if (stat.open(QIODevice::ReadOnly)) {
            const QByteArray line = stat.readAll();
            // The command name in parentheses may itself contain spaces and parentheses, so fields
            // are counted from the last closing one. Field 0 is then the state, and fields 11 and
            // 12 are user and system time.
            const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 12) {
                state = QString::fromLatin1(fields.at(0));
                // The times are in clock ticks: at 100 a second, 150 + 50 ticks give 2.00 s.
                cpuSeconds = double(fields.at(11).toLongLong() + fields.at(12).toLongLong())
                        / double(::sysconf(_SC_CLK_TCK));
            }
        }
        return QStringLiteral("still running (pid %1, state %2, %3 s of CPU)")
                .arg(child.pid())
                .arg(state)
                .arg(cpuSeconds, 0, 'f', 2);
    }
    if (child.crashed()) {
        return QStringLiteral("killed by signal %1 (%2)%3")
                .arg(child.signal())
                .arg(QString::fromLocal8Bit(::strsignal(child.signal())))
                .arg(child.dumpedCore() ? QStringLiteral(", core dumped") : QString());
    }
    return QStringLiteral("ended with status %1").arg(child.exitCode());
}

bool ProgramFixture::findWindow()
{
    const auto pid = static_cast<unsigned long>(child.pid());
    // Searched afresh on every call, so a replaced window is picked up and topLevel returns to 0
    // once the window is gone.
    topLevel = findTopLevel(x->display, x->root, x->root, pid, titleFallback);
    return topLevel != 0;
}

QSize ProgramFixture::windowSize() const
{
    XWindowAttributes attributes;
    if (!topLevel || !XGetWindowAttributes(x->display, topLevel, &attributes))
        return QSize();
    return QSize(attributes.width, attributes.height);
}

QString ProgramFixture::title() const
{
    return textProperty(x->display, topLevel, "_NET_WM_NAME", "UTF8_STRING");
}

QString ProgramFixture::legacyTitle() const
{
    // WM_NAME is set separately from the _NET_WM_NAME that title reads, so the two can differ.
    return windowName(x->display, topLevel);
}

QSize ProgramFixture::minimumSize() const
{
    XSizeHints hints{};
    long supplied = 0;
    // min_width and min_height mean something only when the PMinSize flag is set.
    if (!XGetWMNormalHints(x->display, topLevel, &hints, &supplied) || !(hints.flags & PMinSize))
        return QSize();
    return QSize(hints.min_width, hints.min_height);
}

// Reads the root window at the program's position, so the image is what the screen shows there,
// including anything lying over the window.
QImage ProgramFixture::capture() const
{
    const QSize size = windowSize();
    int rootX = 0;
    int rootY = 0;
    Window under = 0;
    if (size.isEmpty()
        || !XTranslateCoordinates(x->display, topLevel, x->root, 0, 0, &rootX, &rootY, &under))
        return QImage();
    // The request fails when the rectangle is not wholly on the screen; the null image then leads
    // waitForScene to ask roomFor for the reason.
    XImage *image = XGetImage(x->display, x->root, rootX, rootY, unsigned(size.width()),
                              unsigned(size.height()), AllPlanes, ZPixmap);
    if (!image)
        return QImage();
    QImage frame(size, QImage::Format_RGB32);
    const bool native = image->bits_per_pixel == 32 && image->byte_order == LSBFirst
            && image->red_mask == 0xff0000 && image->green_mask == 0xff00
            && image->blue_mask == 0xff;
    for (int row = 0; row < size.height(); ++row) {
        auto *line = reinterpret_cast<QRgb *>(frame.scanLine(row));
        if (native) { // the usual 24-bit visual: rows copy as they are
            // An image row may be padded beyond its pixels, so rows are stepped by bytes_per_line
            // but only width * 4 bytes are copied.
            std::memcpy(line, image->data + row * image->bytes_per_line, size_t(size.width()) * 4);
            continue;
        }
        for (int column = 0; column < size.width(); ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            line[column] =
                    qRgb(channelOf(pixel, image->red_mask), channelOf(pixel, image->green_mask),
                         channelOf(pixel, image->blue_mask));
        }
    }
    // Frees the pixel data along with the structure; frame has its own copy by now.
    XDestroyImage(image);
    return frame;
}

bool ProgramFixture::waitForScene(const QSize &size, QString *why)
{
    QString problem;
    // Each failed try overwrites problem, so the final message describes the last state seen.
    const auto showsScene = [&] {
        if (!isRunning()) {
            problem = QStringLiteral("the program has ended: %1").arg(processState());
            return true; // nothing more to wait for
        }
        const QSize now = windowSize();
        if (now != size) {
            problem = QStringLiteral("the window is %1x%2").arg(now.width()).arg(now.height());
            return false;
        }
        const QImage frame = capture();
        if (frame.isNull()) { // not all of it on the screen
            problem = roomFor(size);
            if (problem.isEmpty())
                problem = QStringLiteral("the window cannot be captured");
            return false;
        }
        const scene::Report report = scene::compare(frame);
        problem = report.summary();
        return report.ok();
    };
    // showsScene also returns true when the program has ended, so isRunning is what tells a
    // correct frame from a dead program.
    const bool shown = waitUntil(showsScene, deadline) && isRunning();
    if (!shown && why)
        *why = QStringLiteral("no correct %1x%2 frame: %3")
                       .arg(size.width())
                       .arg(size.height())
                       .arg(problem);
    return shown;
}

QString ProgramFixture::roomFor(const QSize &size) const
{
    // Before the window is found its frame is not counted, so the same size can pass early and
    // lack room later.
    const QRect area = usableArea(x->display, x->root, topLevel);
    if (area.width() >= size.width() && area.height() >= size.height())
        return QString();
    return QStringLiteral("needs a screen of at least %1x%2 for its window; %3 has %4x%5")
            .arg(size.width())
            .arg(size.height())
            .arg(QString::fromLocal8Bit(DisplayString(x->display)))
            .arg(area.width())
            .arg(area.height());
}

bool ProgramFixture::onOwnDisplay() const
{
    const QByteArray own = qgetenv("OMBRELIN_OWN_DISPLAY");
    // Compared with the display this fixture is connected to: one opened by name on another server
    // does not count, even with the variable set.
    return !own.isEmpty() && own == DisplayString(x->display);
}

void ProgramFixture::resize(const QSize &size)
{
    XResizeWindow(x->display, topLevel, unsigned(size.width()), unsigned(size.height()));
    // The server has the request now, but a window manager may still alter it and the program has
    // yet to redraw; waitForScene waits for the result.
    XSync(x->display, False);
}

bool ProgramFixture::sendKey(const QString &key, const QStringList &modifiers)
{
    QList<int> held;
    for (const QString &modifier : modifiers)
        held << keycode(modifier);
    // A keycode does not carry the shift level: on a usual layout A and a share one, so a capital
    // needs Shift_L among the modifiers.
    const int code = keycode(key);
    // All names are resolved before anything is pressed, so an unknown one cannot leave a modifier
    // held down.
    if (!code || held.contains(0))
        return false;

    // Without a window manager nobody gives the window the keyboard focus.
    focus();
    for (int modifier : held)
        fakeKey(modifier, true);
    fakeKey(code, true);
    fakeKey(code, false);
    // Modifiers come up in the reverse order of going down, after the key itself.
    for (auto it = held.crbegin(); it != held.crend(); ++it)
        fakeKey(*it, false);
    sync();
    return true;
}

void ProgramFixture::moveTo(const QPoint &windowPoint)
{
    int rootX = 0;
    int rootY = 0;
    Window under = 0;
    XTranslateCoordinates(x->display, topLevel, x->root, windowPoint.x(), windowPoint.y(), &rootX,
                          &rootY, &under);
    // XTest wants screen coordinates, hence the translation. The last argument is a delay in
    // milliseconds, and CurrentTime is 0, meaning at once.
    XTestFakeMotionEvent(x->display, DefaultScreen(x->display), rootX, rootY, CurrentTime);
    XSync(x->display, False);
}

QList<int> ProgramFixture::keycodesExcept(const QStringList &keysyms) const
{
    QVector<KeySym> excluded;
    for (const QString &name : keysyms)
        excluded << XStringToKeysym(name.toLatin1().constData());
    int minimum = 0;
    int maximum = 0;
    XDisplayKeycodes(x->display, &minimum, &maximum);
    int perCode = 0;
    KeySym *map =
            XGetKeyboardMapping(x->display, KeyCode(minimum), maximum - minimum + 1, &perCode);
    QList<int> codes;
    for (int code = minimum; code <= maximum; ++code) {
        // The map is flat, with perCode keysyms for each keycode: from a minimum of 8 with 7 per
        // code, keycode 10 starts at index 14.
        const KeySym *symbols = map + (code - minimum) * perCode;
        bool typable = false;
        bool wanted = true;
        for (int i = 0; i < perCode; ++i) {
            typable = typable || symbols[i] != NoSymbol;
            // One excluded symbol at any shift level rules out the whole key. Names must be real
            // keysyms, since an unknown one becomes NoSymbol and matches every key with an unused
            // level.
            wanted = wanted && !excluded.contains(symbols[i]);
        }
        if (typable && wanted)
            codes << code;
    }
    XFree(map);
    return codes;
}

int ProgramFixture::keycode(const QString &keysym) const
{
    return keycodeOf(x->display, keysym);
}

void ProgramFixture::fakeKey(int keycode, bool press)
{
    // Only queued here; the caller has to call sync, as sendKey does after its whole sequence.
    XTestFakeKeyEvent(x->display, unsigned(keycode), press ? True : False, CurrentTime);
}

void ProgramFixture::focus()
{
    // The window must be viewable for the server to accept this. If it goes away later, focus
    // falls to whatever is under the pointer.
    XSetInputFocus(x->display, topLevel, RevertToPointerRoot, CurrentTime);
}

void ProgramFixture::sync()
{
    XSync(x->display, False);
}

void ProgramFixture::pressButton(unsigned int button)
{
    // The button stays down until releaseButton, so a drag is pressButton, moveTo, releaseButton.
    XTestFakeButtonEvent(x->display, button, True, CurrentTime);
    XSync(x->display, False);
}

void ProgramFixture::releaseButton(unsigned int button)
{
    XTestFakeButtonEvent(x->display, button, False, CurrentTime);
    XSync(x->display, False);
}

void ProgramFixture::requestClose()
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = topLevel;
    event.xclient.message_type = XInternAtom(x->display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2; // from a pager or taskbar, i.e. the user
    // Sent to the root with these masks because that is where a window manager listens; without
    // one, nothing acts on the request.
    XSendEvent(x->display, x->root, False, SubstructureRedirectMask | SubstructureNotifyMask,
               &event);
    XSync(x->display, False);
}

bool ProgramFixture::windowManagerRunning() const
{
    unsigned long check = 0;
    if (!cardinalProperty(x->display, x->root, "_NET_SUPPORTING_WM_CHECK", &check))
        return false;
    // The property outlives a manager that was killed; its window does not.
    XWindowAttributes attributes;
    return XGetWindowAttributes(x->display, check, &attributes) != 0;
}

void ProgramFixture::forgetWindowManager()
{
    // Clears what a killed manager left, so that other clients reading the property no longer take
    // it for running.
    XDeleteProperty(x->display, x->root,
                    XInternAtom(x->display, "_NET_SUPPORTING_WM_CHECK", False));
    XSync(x->display, False);
}

bool ProgramFixture::isRunning()
{
    return child.isRunning();
}

bool ProgramFixture::waitForExit()
{
    return waitUntil([&] { return !child.isRunning(); }, deadline);
}

void ProgramFixture::watchForMappedWindows()
{
    // Reports children of the root mapped from now on; earlier ones are not counted, so this
    // belongs before the program starts.
    XSelectInput(x->display, x->root, SubstructureNotifyMask);
    XSync(x->display, False);
}

int ProgramFixture::mappedWindowCount()
{
    // The round trip brings in the events the server has sent so far, so XPending sees them all.
    XSync(x->display, False);
    while (XPending(x->display)) {
        XEvent event;
        XNextEvent(x->display, &event);
        // The count carries over between calls, and a window mapped twice counts twice. Other
        // events are dropped.
        if (event.type == MapNotify)
            ++mapped;
    }
    return mapped;
}
