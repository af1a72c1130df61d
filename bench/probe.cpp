// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// Measures programs that show the same kind of window, from outside, on the
// current X display:
//   bench_probe [--parts=main,sizes,copies] ROUNDS OUTPUT.md NAME=PATH[,TITLE,CHECK,ARGS...]...
// (every part unless told: the main table in each session, the larger sizes,
// the copies).
// TITLE finds the window of a program that does not set _NET_WM_PID; CHECK
// says what a correct frame is: scene (the Ombrelin triangle), lit (any
// drawing at all) or white (a surface cleared to white). An argument %G
// stands for a window geometry (WxH+X+Y): a program that takes one is also
// measured at larger sizes and as many copies at once.
#include "programfixture.h"
#include "scene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRect>
#include <QSet>
#include <QSysInfo>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Starts each program as a child process, watches its window over X until the expected picture is
// there, and turns the timings and /proc readings into Markdown tables. main reads a Plan,
// measureRounds fills Results from it, writeTables formats them and writeDocument stores the text.
// One Server, a second X connection, is handed through the measuring functions. Results is
// addressed by plain indices into sessions, scaledSizes, copyCounts and the lists that placeable
// returns, so measuring code and table code must build those lists in the same order.
enum class Check { Scene, Lit, White };

// One program to measure, as described on the command line. The arguments may still hold the %G
// placeholder.
struct Subject
{
    QString name;
    QString path;
    QString title;
    Check check = Check::Scene;
    QStringList arguments;

    // The placeholder has to be an argument of its own to count here, although argumentsAt would
    // also replace it inside a longer one.
    bool placeable() const { return arguments.contains(QStringLiteral("%G")); }
    QStringList argumentsAt(const QRect &geometry) const
    {
        // Works on a copy, so one Subject can be started at many places: a 350x350 rectangle at
        // the origin gives 350x350+0+0.
        QStringList placed = arguments;
        placed.replaceInStrings(QStringLiteral("%G"),
                                QStringLiteral("%1x%2+%3+%4")
                                        .arg(geometry.width())
                                        .arg(geometry.height())
                                        .arg(geometry.x())
                                        .arg(geometry.y()));
        return placed;
    }
};

// How the program is started: on the bare server, or with what a stock
// desktop session puts in its environment.
struct Session
{
    QString name;
    QStringList settings; // NAME=VALUE
    bool bus = false; // the probe's session bus, when it has one
};

// The first entry is the baseline: sessionCosts compares the others with index 0, and measureAt
// and measureCopies start their programs in sessions.first().
const QVector<Session> sessions{
        {QStringLiteral("bare server"), {}, false},
        {QStringLiteral("GNOME-like"), {QStringLiteral("XDG_CURRENT_DESKTOP=GNOME")}, true},
        {QStringLiteral("KDE-like"),
         {QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_FULL_SESSION=true")},
         true},
};

// Strips the desktop variables before adding the session's own, so that whatever env held before
// does not leak into the bare session.
void enter(QProcessEnvironment &env, const Session &session)
{
    for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QLatin1String(name));
    // Otherwise a program on the bare server could still find the bus. A session with bus set
    // keeps the address that is there, if any.
    if (!session.bus)
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // The second section runs to the end of the string, so a value may itself contain equals
    // signs.
    for (const QString &setting : session.settings)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
}

// measure accepts no first frame of another size, so a program without a geometry argument has to
// open at 350x350 by itself.
const QSize firstSize(350, 350);
constexpr int resizeCount = 50;
const QVector<QSize> scaledSizes{QSize(350, 350), QSize(1920, 1080), QSize(3840, 2160)};
// This count and the next are also the pass mark: measureAt calls a round ok only if this many
// resizes and frames were timed.
constexpr int scaledResizes = 20;
constexpr int scaledFrames = 10;
// The first entry has to stay 1: copyTables takes index 0 as the single copy from which the cost
// of each further one is worked out.
const QVector<int> copyCounts{1, 10, 40};
constexpr double frameAt60HzMs = 1000.0 / 60;

// One program's figures from one start. A round that fails early leaves the later fields at 0, so
// the figures count only when ok is set; resizesCorrect is the exception and is summed over failed
// rounds as well.
struct Round
{
    bool ok = false;
    QString error;
    double firstFrameMs = 0;
    double peakResidentMiB = 0;
    double privateMiB = 0;
    // True if privateMiB came from page frames, false if it came from smaps_rollup; memoryNote
    // chooses its wording by it.
    bool privateExact = false;
    double idleTicks = 0;
    double windowGoneMs = 0;
    double escapeMs = 0;
    double pollMs = 0;
    // Holds only the resizes that reached a correct frame in time, so it can be shorter than
    // resizeCount.
    QVector<double> resizeMs;
    int resizesCorrect = 0;
    QSet<QString> libraries;
};

// The figures of one start at one of scaledSizes. Here pollMs is the mean time per look while
// waiting for the first frame, not during the exit as in Round.
struct SizedRound
{
    bool ok = false;
    QString error;
    double firstFrameMs = 0;
    QVector<double> resizeMs;
    QVector<double> frameMs;
    double pollMs = 0;
};

// Memory of one group of copies running together. copyTables reports total minus private as the
// shared part.
struct Copies
{
    bool ok = false;
    QString error;
    double totalMiB = 0; // every resident page of the group, counted once
    double privateMiB = 0; // the pages no other process maps, summed
};

// Judges one pixel by its position alone, so that whole captures and single rows can use the same
// rule. In the scene, a pixel marked as near an edge passes whatever its colour; the others must
// be near the expected colour, with 4 as the limit.
bool correctPixel(Check check, const QSize &size, int x, int y, QRgb pixel)
{
    switch (check) {
    case Check::Scene: {
        const scene::Expectation e = scene::expectedAt(size, x, y);
        return e.nearEdge || scene::near(pixel, e.colour, 4);
    }
    case Check::Lit:
        return true; // judged over the whole frame
    case Check::White:
        // Grey levels from 250 to 255 pass as white.
        return qGray(pixel) >= 250;
    }
    return false;
}

bool correct(const QImage &frame, const QSize &size, Check check)
{
    // Comes first: it turns down a frame from before a resize, and it keeps the pixel reads below
    // inside the image.
    if (frame.size() != size)
        return false;
    switch (check) {
    case Check::Scene:
        // Every fifth pixel of every fifth row: still the whole scene, but cheap
        // enough that the probe's own work stays small next to what it measures.
        return scene::compare(frame, 4, 5).ok();
    case Check::Lit:
        // Looks at one pixel in nine and stops at the first one brighter than grey 40. A drawing
        // is missed only if it is darker than that or falls between the samples.
        for (int y = 0; y < size.height(); y += 3) {
            for (int x = 0; x < size.width(); x += 3) {
                if (qGray(frame.pixel(x, y)) > 40)
                    return true;
            }
        }
        return false;
    case Check::White:
        // Four corners and the centre. After a window has grown, a strip at the right or bottom
        // that is not painted yet fails at the far corners, unless it happens to be white.
        for (const QPoint p :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1),
              QPoint(size.width() / 2, size.height() / 2)}) {
            if (!correctPixel(check, size, p.x(), p.y(), frame.pixel(p)))
                return false;
        }
        return true;
    }
    return false;
}

// The probe's own connection to the server, beside the fixture's: it sees a
// window go, covers one, and reads a few rows of the screen, which keeps a
// look at a 3840x2160 window near a millisecond where a whole capture would
// take tens.
class Server
{
public:
    Server()
        : display(XOpenDisplay(nullptr))
    {
        // qFatal ends the probe, so the other methods can rely on an open display.
        if (!display)
            qFatal("cannot open the X display");
        // Xlib's default handler exits the process on a protocol error, and a measured window can
        // vanish between two requests. With errors swallowed, the calls that can fail tell it by
        // their return value. The handler holds for the whole process, not just for this
        // connection.
        XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
        root = DefaultRootWindow(display);
    }
    ~Server() { XCloseDisplay(display); }
    // A copy would close the same connection a second time.
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Chooses the window that gone() reports on. Call it before the action that removes the
    // window: the last XSync returns once the server has the event selection, so an unmap after
    // that is delivered.
    void watch(unsigned long window)
    {
        // A new client reuses the window ids of one that has gone: the events
        // still queued about the last program's window could name this one.
        XSync(display, True);
        watched = window;
        windowGone = false;
        XSelectInput(display, window, StructureNotifyMask);
        XSync(display, False);
    }
    // Whether the watched window has been unmapped or destroyed.
    bool gone()
    {
        // XPending does not block, so a look with nothing queued is cheap. Other events about the
        // window, such as a resize, are dropped on the way. Once true, the answer stays true until
        // the next watch().
        while (!windowGone && XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            windowGone = (event.type == UnmapNotify && event.xunmap.window == watched)
                    || (event.type == DestroyNotify && event.xdestroywindow.window == watched);
        }
        return windowGone;
    }

    // An override-redirect window of a colour no program here draws.
    unsigned long cover(const QRect &area)
    {
        XSetWindowAttributes attributes{};
        // Keeps a window manager from moving, framing or resizing the cover, so that it lies
        // exactly over the area.
        attributes.override_redirect = True;
        // The server paints the background itself when the window is mapped, so the cover needs no
        // drawing code here.
        attributes.background_pixel = coverColour & 0xffffff;
        const Window w =
                XCreateWindow(display, root, area.x(), area.y(), unsigned(area.width()),
                              unsigned(area.height()), 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
        XMapRaised(display, w);
        XSync(display, False);
        return w;
    }
    // Destroying the cover exposes the window beneath it. The sync returns once the server has
    // done so, which lets the caller start its clock right at the exposure.
    void uncover(unsigned long w)
    {
        XDestroyWindow(display, w);
        XSync(display, False);
    }

    // Gives the place in root coordinates, since a window's own x and y are relative to its
    // parent, which may be a window manager's frame. An empty QRect means that the window could
    // not be read, for instance because it is gone.
    QRect geometry(unsigned long window)
    {
        XWindowAttributes attributes;
        int x = 0;
        int y = 0;
        Window child = 0;
        if (!XGetWindowAttributes(display, window, &attributes)
            || !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
            return QRect();
        return QRect(x, y, attributes.width, attributes.height);
    }

    // Whether 25 rows across the window, every fifth pixel of each, show a
    // correct frame of this size (or the cover's colour).
    bool shows(unsigned long window, const QSize &size, Check check, bool covered = false)
    {
        // A window that has not taken its new size yet fails here, before any pixel is fetched.
        const QRect area = geometry(window);
        if (area.size() != size)
            return false;
        constexpr int rows = 24;
        // Runs to rows inclusive, hence 25 rows, with the first at the top edge and the last at
        // the bottom. For a height of 350, y goes 0, 14, 29 and so on up to 349.
        for (int i = 0; i <= rows; ++i) {
            const int y = (size.height() - 1) * i / rows;
            // Reads the root window, not the program's, so that what is really on the screen is
            // judged, the cover included. A rectangle that reaches off the screen is an X error
            // and gives null, so a measured window has to lie wholly on the screen.
            XImage *line = XGetImage(display, root, area.x(), area.y() + y, unsigned(size.width()),
                                     1, AllPlanes, ZPixmap);
            if (!line)
                return false;
            bool ok = true;
            // The start shifts with the row, so that neighbouring rows sample different columns:
            // 0, 5, 10 in the first row, 1, 6, 11 in the second.
            for (int x = i % 5; x < size.width() && ok; x += 5) {
                // Takes the X pixel value as 0xRRGGBB, which presumes a TrueColor visual with
                // eight bits a channel in that order.
                const auto pixel = QRgb(XGetPixel(line, x, 0) & 0xffffff);
                ok = covered ? pixel == (coverColour & 0xffffff)
                             : correctPixel(check, size, x, y, pixel);
            }
            // Freed before the early return, so that a wrong row does not leak its image.
            XDestroyImage(line);
            if (!ok)
                return false;
        }
        return true;
    }

private:
    static constexpr QRgb coverColour = 0xff00ff;
    Display *display = nullptr;
    Window root = 0;
    unsigned long watched = 0;
    bool windowGone = false;
};

// Polls without sleeping longer than a fraction of a millisecond, so that the
// probe's own delay stays small next to what it measures; polls, when given,
// counts the looks taken.
template<typename Condition>
double msUntil(Condition condition, int timeoutMs, int *polls = nullptr)
{
    // Returns the time from this call to the first look that succeeds, or -1 on a timeout. Work
    // done before the call is not in it, which is why the first-frame times are read from the
    // callers' own clocks.
    QElapsedTimer clock;
    clock.start();
    int looks = 1;
    while (!condition()) {
        // Tested only between looks, so a slow condition can overrun the limit.
        if (clock.elapsed() > timeoutMs)
            return -1;
        ::usleep(200);
        ++looks;
    }
    // Added, not assigned, so that one counter can run over several waits. A wait that times out
    // adds nothing.
    if (polls)
        *polls += looks;
    return double(clock.nsecsElapsed()) / 1e6;
}

// Sums number fields from a /proc file made of lines such as "VmHWM: 1200 kB". A plus sign in key
// separates names: for Private_Clean+Private_Dirty, lines of 1200 kB and 300 kB give 1500. A file
// that cannot be opened gives -1, a field that is not there adds 0.
double procField(qint64 pid, const char *file, const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double sum = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        for (const QByteArray &k : key.split('+')) {
            if (line.startsWith(k + ':'))
                sum += line.mid(k.size() + 1).trimmed().split(' ').value(0).toDouble();
        }
    }
    return sum;
}

// The shared libraries and plugins a process has mapped.
QSet<QString> libraries(qint64 pid)
{
    QSet<QString> names;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    if (!maps.open(QIODevice::ReadOnly))
        return names;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // The path is the last column, so it runs from the first slash to the end of the line.
        // Anonymous mappings and entries such as [heap] have none.
        const int slash = line.indexOf('/');
        const QByteArray path = slash < 0 ? QByteArray() : line.mid(slash);
        // Takes plain names (libx.so) as well as versioned ones (libx.so.6). A library has a line
        // for each mapped segment; the set keeps its name once.
        if (path.endsWith(".so") || path.contains(".so."))
            names << QString::fromLocal8Bit(path.mid(path.lastIndexOf('/') + 1));
    }
    return names;
}

// The physical pages behind the resident part of a process's mappings, each
// once. Needs the right to read page frame numbers (root); empty without it.
std::vector<std::uint64_t> residentFrames(qint64 pid)
{
    std::vector<std::uint64_t> frames;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const int pagemap = ::open(qPrintable(QStringLiteral("/proc/%1/pagemap").arg(pid)), O_RDONLY);
    if (pagemap < 0 || !maps.open(QIODevice::ReadOnly)) {
        // Either open can fail without the other, and the raw descriptor has no owner that would
        // close it.
        if (pagemap >= 0)
            ::close(pagemap);
        return frames;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> entries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        // Skips the empty piece after the last newline, and the vsyscall page, which lies outside
        // the process's own address range.
        if (line.isEmpty() || line.endsWith("[vsyscall]"))
            continue;
        // A line begins with FROM-TO in hexadecimal. With 4096-byte pages, 10000-13000 spans
        // 0x3000 bytes and so three entries.
        const QByteArray range = line.left(line.indexOf(' '));
        const std::uint64_t from = range.left(range.indexOf('-')).toULongLong(nullptr, 16);
        const std::uint64_t to = range.mid(range.indexOf('-') + 1).toULongLong(nullptr, 16);
        entries.resize((to - from) / std::uint64_t(pageSize));
        const auto bytes = ssize_t(entries.size() * sizeof(std::uint64_t));
        // pagemap has one 8-byte entry for each virtual page, so address 0x5000 with 4096-byte
        // pages is found at offset 5 * 8 = 40. On a short read the mapping is skipped, because the
        // buffer could still hold entries of the one before.
        if (::pread(pagemap, entries.data(), size_t(bytes),
                    off_t(from / std::uint64_t(pageSize) * 8))
            != bytes)
            continue;
        for (const std::uint64_t entry : entries) {
            // The low 55 bits hold the frame number and bit 63 says that the page is present.
            // Without the needed privilege the kernel gives frame 0, so such entries are dropped
            // and the list ends up empty.
            const std::uint64_t frame = entry & ((std::uint64_t(1) << 55) - 1);
            if ((entry >> 63 & 1) != 0 && frame != 0) // present, and the frame is readable
                frames.push_back(frame);
        }
    }
    ::close(pagemap);
    // One process can map a frame at several addresses. Sorting brings equal numbers together,
    // which std::unique needs in order to drop the repeats.
    std::sort(frames.begin(), frames.end());
    frames.erase(std::unique(frames.begin(), frames.end()), frames.end());
    return frames;
}

// For example, 256 pages of 4096 bytes are 1 MiB.
double mib(std::uint64_t pages)
{
    return double(pages) * double(::sysconf(_SC_PAGESIZE)) / 1024 / 1024;
}

// How many processes map each of these page frames, the probe not counted,
// so that the libraries it links itself (QtCore, QtGui) do not look shared
// for the toolkit programs alone. Empty where page frames cannot be read.
std::unordered_map<std::uint64_t, std::uint64_t> mappers(const std::vector<std::uint64_t> &frames)
{
    std::unordered_map<std::uint64_t, std::uint64_t> counts;
    const int kpagecount = ::open("/proc/kpagecount", O_RDONLY);
    if (kpagecount < 0)
        return counts;
    // Read anew on each call, as the probe's own mappings can change during the run.
    const std::vector<std::uint64_t> ownFrames = residentFrames(getpid());
    const std::unordered_set<std::uint64_t> probes(ownFrames.begin(), ownFrames.end());
    for (const std::uint64_t frame : frames) {
        std::uint64_t count = 0;
        // kpagecount has one 64-bit count for each frame, so frame 100 is at offset 800. One is
        // taken off where the probe maps the frame too: a library page held by the probe and the
        // subject reads 2 and becomes 1, thus the subject's own. The test for more than 1 keeps
        // the subtraction from reaching 0.
        if (::pread(kpagecount, &count, sizeof count, off_t(frame * 8)) == sizeof count)
            counts[frame] = count - (probes.count(frame) != 0 && count > 1 ? 1 : 0);
    }
    ::close(kpagecount);
    return counts;
}

// The subject's unshared memory, as Private_Clean + Private_Dirty would put it
// if the probe were not running; -1 where page frames cannot be read.
double unsharedMiB(qint64 pid)
{
    const std::vector<std::uint64_t> frames = residentFrames(pid);
    const auto counts = mappers(frames);
    // No frames means that pagemap gave nothing, no counts that kpagecount did not. The -1 sends
    // measureMemory to its fallback.
    if (frames.empty() || counts.empty())
        return -1;
    std::uint64_t pages = 0;
    // A count of 1, with the probe's share already taken off, leaves the subject as the only one
    // mapping the page.
    for (const auto &[frame, count] : counts)
        pages += count == 1 ? 1 : 0;
    return mib(pages);
}

// Processor time used since the process began, in clock ticks, or -1 if it cannot be read. measure
// uses the difference of two calls.
double cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may itself hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    // The cut after the closing parenthesis puts field 3 of the line, the state, at index 0, so
    // fields 14 and 15 are at 11 and 12.
    return fields.value(11).toDouble() + fields.value(12).toDouble(); // utime + stime
}

// A fixed but scattered sequence, the same for each program and round: 200x200 for i = 0, 297x261
// for 1, 273x749 for 9. Widths stay within 200 to 999 and heights within 200 to 799. Neighbouring
// widths differ, so the frame from before a resize cannot pass for the new one.
QSize resizeTarget(int i)
{
    return QSize(200 + (i * 97) % 800, 200 + (i * 61) % 600);
}

// Around a size: every other resize back to it, the others a little smaller.
QSize scaledTarget(const QSize &size, int i)
{
    // For 1920x1080, i = 0 gives 1896x1064, 1 gives the full size and 2 gives 1880x1048. No target
    // exceeds the size, so a window that fits the screen keeps fitting, as Server::shows needs.
    return i % 2 ? size : size - QSize(24 + 8 * (i % 7), 16 + 8 * (i % 5));
}

// Presses Escape and times the window's going from the server and the
// process's end; pollMs is how often the probe looked.
bool timeExit(ProgramFixture &program, Server &server, double *goneMs, double *endMs,
              double *pollMs)
{
    // Has to come before the key is sent: watch() throws away queued events, and the unmap could
    // be among them.
    server.watch(program.window());
    program.sendKey(QStringLiteral("Escape"));
    QElapsedTimer clock;
    clock.start();
    *goneMs = -1;
    *endMs = -1;
    // Both times start at -1 and the clock is fresh, so the loop runs at least once and the
    // division by polls below is defined.
    int polls = 0;
    // The two ends may come in either order, and each is taken at the first look that sees it.
    // After 10 s the loop gives up, and what was not seen stays -1.
    while ((*goneMs < 0 || *endMs < 0) && clock.elapsed() < 10000) {
        const double now = double(clock.nsecsElapsed()) / 1e6;
        if (*goneMs < 0 && server.gone())
            *goneMs = now;
        if (*endMs < 0 && !program.isRunning())
            *endMs = now;
        ++polls;
        ::usleep(200);
    }
    *pollMs = double(clock.nsecsElapsed()) / 1e6 / polls;
    return *goneMs >= 0 && *endMs >= 0;
}

// measure calls this right after the first frame, so the figures describe a program that has not
// been resized yet.
void measureMemory(ProgramFixture &program, Round &r)
{
    // The kernel gives the field in kB; the division makes it MiB.
    r.peakResidentMiB = procField(program.pid(), "status", "VmHWM") / 1024;
    r.privateMiB = unsharedMiB(program.pid());
    r.privateExact = r.privateMiB >= 0;
    // The fallback without page frames: the kernel's own private sums, in which a page that the
    // probe maps as well does not count.
    if (!r.privateExact)
        r.privateMiB =
                procField(program.pid(), "smaps_rollup", "Private_Clean+Private_Dirty") / 1024;
    r.libraries = libraries(program.pid());
}

// One round of the main table: start, memory, idle, 50 resizes, exit.
Round measure(const Subject &subject, const Session &session, Server &server)
{
    Round r;
    ProgramFixture program;
    program.setBinary(subject.path, subject.title);
    enter(program.environment(), session);

    QElapsedTimer clock;
    // Started before the program, so that the first-frame time includes creating the process and
    // loading its libraries.
    clock.start();
    if (!program.start(subject.argumentsAt(QRect(QPoint(0, 0), firstSize)))) {
        r.error = QStringLiteral("cannot start: ") + program.startError();
        return r;
    }
    // findWindow() is tried only while window() has nothing to give. A window that exists but has
    // not drawn correctly yet keeps the wait going.
    const auto shown = [&] {
        return (program.window() || program.findWindow())
                && correct(program.capture(), firstSize, subject.check);
    };
    if (msUntil(shown, 60000) < 0) {
        r.error = QStringLiteral("no first frame");
        return r;
    }
    r.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    measureMemory(program, r);

    // Lets work left over from the start settle, so that it is not booked as idle time.
    QThread::msleep(500);
    const double before = cpuTicks(program.pid());
    QThread::msleep(2000);
    // At the usual 100 ticks a second, one core kept busy for the whole 2 s would read 200.
    r.idleTicks = cpuTicks(program.pid()) - before;

    for (int i = 0; i < resizeCount; ++i) {
        const QSize size = resizeTarget(i);
        program.resize(size);
        // A resize that does not get there costs 5 s and is left out of resizeMs, but the round
        // goes on and can still be ok. The table then shows it as a share such as 49/50.
        const double ms = msUntil(
                [&] {
                    return program.windowSize() == size
                            && correct(program.capture(), size, subject.check);
                },
                5000);
        if (ms >= 0) {
            r.resizeMs << ms;
            ++r.resizesCorrect;
        }
    }

    if (!timeExit(program, server, &r.windowGoneMs, &r.escapeMs, &r.pollMs)) {
        r.error = QStringLiteral("window or process still there 10 s after Escape");
        return r;
    }
    r.ok = true;
    return r;
}

// One round at one size: first frame, resizes around it, and frames
// redrawn after the window was covered.
SizedRound measureAt(const Subject &subject, const QSize &size, Server &server)
{
    SizedRound r;
    ProgramFixture program;
    program.setBinary(subject.path, subject.title);
    enter(program.environment(), sessions.first());
    QElapsedTimer clock;
    clock.start();
    if (!program.start(subject.argumentsAt(QRect(QPoint(0, 0), size)))) {
        r.error = QStringLiteral("cannot start: ") + program.startError();
        return r;
    }
    const auto shows = [&](const QSize &s) {
        return (program.window() || program.findWindow())
                && server.shows(program.window(), s, subject.check);
    };
    int polls = 0;
    if (msUntil([&] { return shows(size); }, 60000, &polls) < 0) {
        r.error = QStringLiteral("no first frame");
        return r;
    }
    r.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    // The mean time per look, with the launch included. msUntil counts its first look too, so
    // polls is at least 1 here.
    r.pollMs = r.firstFrameMs / polls;

    for (int i = 0; i < scaledResizes; ++i) {
        const QSize target = scaledTarget(size, i);
        program.resize(target);
        const double ms = msUntil([&] { return shows(target); }, 5000);
        if (ms >= 0)
            r.resizeMs << ms;
    }
    // Makes sure that the frames below are timed at the full size, whatever the last target was.
    program.resize(size);
    msUntil([&] { return shows(size); }, 5000);
    for (int i = 0; i < scaledFrames; ++i) {
        const unsigned long cover = server.cover(server.geometry(program.window()));
        // Waits until the cover's colour is on the screen. Without this the old frame could still
        // be showing when the cover goes, and the redraw would seem to take no time.
        msUntil([&] { return server.shows(program.window(), size, subject.check, true); }, 5000);
        server.uncover(cover);
        const double ms = msUntil([&] { return shows(size); }, 5000);
        if (ms >= 0)
            r.frameMs << ms;
    }

    // Stricter than measure: a single resize or redraw that timed out fails the round, and its
    // other figures are then left out of the tables.
    r.ok = r.resizeMs.size() == scaledResizes && r.frameMs.size() == scaledFrames;
    if (!r.ok)
        r.error = QStringLiteral("a resize or a redraw never showed a correct frame");
    double gone = 0;
    double end = 0;
    double poll = 0;
    // The times are not kept; what matters is that the program is gone before the next one is
    // measured. A failure here replaces an earlier error text.
    if (!timeExit(program, server, &gone, &end, &poll)) {
        r.ok = false;
        r.error = QStringLiteral("still running 10 s after Escape");
    }
    return r;
}

// N copies at once, side by side on the screen, each at its first frame.
Copies measureCopies(const Subject &subject, int n, Server &server)
{
    Copies c;
    // Owns the fixtures, so an early return also ends the copies already started.
    std::vector<std::unique_ptr<ProgramFixture>> programs;
    for (int i = 0; i < n; ++i) {
        programs.push_back(std::make_unique<ProgramFixture>());
        ProgramFixture &program = *programs.back();
        program.setBinary(subject.path, subject.title);
        enter(program.environment(), sessions.first());
        // Ten to a row: copy 0 at +0+0, copy 9 at +3456+0, copy 10 at +0+360. The steps are wider
        // than the windows, so none covers another. Forty copies reach 3806x1430, which the screen
        // has to hold for shows() to read them.
        const QRect place(QPoint(384 * (i % 10), 360 * (i / 10)), firstSize);
        if (!program.start(subject.argumentsAt(place))) {
            c.error = QStringLiteral("cannot start: ") + program.startError();
            return c;
        }
    }
    const auto allShown = [&] {
        // Stops at the first copy that is not ready, which keeps a look short while many are still
        // starting.
        return std::all_of(programs.begin(), programs.end(), [&](auto &program) {
            return (program->window() || program->findWindow())
                    && server.shows(program->window(), firstSize, subject.check);
        });
    };
    if (msUntil(allShown, 120000) < 0) {
        c.error = QStringLiteral("not every copy came up"); // the fixtures kill them
        return c;
    }
    std::vector<std::uint64_t> all;
    for (auto &program : programs) {
        const std::vector<std::uint64_t> frames = residentFrames(program->pid());
        all.insert(all.end(), frames.begin(), frames.end());
    }
    // A page that several copies map is in the list once for each of them until the repeats are
    // dropped. Two copies with 100 frames each, 60 of them in common, leave 140.
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    const auto counts = mappers(all);
    std::uint64_t unshared = 0;
    // A page shared between two copies has a count of at least 2, so what is added up here belongs
    // to one copy alone.
    for (const auto &[frame, count] : counts)
        unshared += count == 1 ? 1 : 0;
    c.totalMiB = mib(all.size());
    c.privateMiB = mib(unshared);
    // Without pagemap there are no frames to look up, and without kpagecount no counts, so this
    // one test covers both.
    c.ok = !counts.empty();
    if (!c.ok)
        c.error = QStringLiteral("page frames cannot be read (not root)");
    // The key goes to each copy before the first wait, so that they shut down side by side and not
    // one after the other.
    for (auto &program : programs)
        program->sendKey(QStringLiteral("Escape"));
    for (auto &program : programs)
        program->waitForExit();
    return c;
}

// What one run measures, and what it found.
struct Plan
{
    int rounds = 0;
    QString output;
    QVector<Subject> subjects;
    // Whether the probe itself has a session bus address. Sessions with bus set can pass on no
    // other.
    bool bus = false;
    QStringList parts{QStringLiteral("main"), QStringLiteral("sizes"), QStringLiteral("copies")};
};

// The innermost vectors grow in the order of measuring. A part that was not asked for leaves them
// empty, and writeTables then skips its tables.
struct Results
{
    // [session][subject][round]
    QVector<QVector<QVector<Round>>> rounds;
    // [size][placeable subject][round]
    QVector<QVector<QVector<SizedRound>>> sized;
    // [placeable subject][count]
    QVector<QVector<Copies>> copies;
};

bool readPlan(QStringList args, Plan *plan)
{
    // Recognised only as the first argument. takeAt removes it, so the positions that follow are
    // the same with and without it.
    if (args.value(1).startsWith(QLatin1String("--parts=")))
        plan->parts = args.takeAt(1).section(QLatin1Char('='), 1).split(QLatin1Char(','));
    // The program's name, ROUNDS, OUTPUT.md and at least one subject.
    if (args.size() < 4)
        return false;
    // Text that is not a number becomes 0, which the test at the end turns down along with
    // negative counts.
    plan->rounds = args[1].toInt();
    plan->output = args[2];
    for (const QString &described : args.mid(3)) {
        Subject s;
        s.name = described.section(QLatin1Char('='), 0, 0);
        // For example, peer=/opt/peer,,lit,-geometry,%G has the name peer, an empty title, the
        // check lit and two arguments. The comma always separates, so no field can contain one.
        const QStringList parts = described.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        s.path = parts.value(0);
        s.title = parts.value(1);
        const QString check = parts.value(2, QStringLiteral("scene"));
        // A missing field, an empty one and an unknown word all mean the scene.
        s.check = check == QLatin1String("lit")   ? Check::Lit
                : check == QLatin1String("white") ? Check::White
                                                  : Check::Scene;
        s.arguments = parts.mid(3);
        plan->subjects << s;
    }
    plan->bus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    return plan->rounds > 0;
}

// The programs that take a geometry; at larger sizes only those that draw the
// scene, since a stale frame of a plain surface would pass for a new one.
QVector<Subject> placeable(const Plan &plan, bool sceneOnly = false)
{
    // Keeps the order of plan.subjects. Measuring and table code call this with the same flag, so
    // index i means the same program in both.
    QVector<Subject> result;
    for (const Subject &s : plan.subjects) {
        if (s.placeable() && (!sceneOnly || s.check == Check::Scene))
            result << s;
    }
    return result;
}

// Goes to stderr, which leaves stdout to the tables. An empty error prints nothing.
void report(const QString &what, const QString &error)
{
    if (!error.isEmpty())
        std::fprintf(stderr, "%s: %s\n", qPrintable(what), qPrintable(error));
}

// Round by round, every program in every session and at every size in turn,
// so that drift on a noisy machine hits them all alike; then the copies.
Results measureRounds(const Plan &plan)
{
    Server server;
    const QVector<Subject> scaled = placeable(plan, true);
    const QVector<Subject> copied = placeable(plan);
    Results results;
    // The outer levels are laid out beforehand, so that the loops can index them and append one
    // round at a time to the empty innermost vectors.
    results.rounds.fill(QVector<QVector<Round>>(plan.subjects.size()), sessions.size());
    results.sized.fill(QVector<QVector<SizedRound>>(scaled.size()), scaledSizes.size());
    for (int round = 1; round <= plan.rounds; ++round) {
        // With the part test in the loop condition, a part that is not wanted takes no turns at
        // all.
        for (int s = 0; s < sessions.size() && plan.parts.contains(QLatin1String("main")); ++s) {
            for (int i = 0; i < plan.subjects.size(); ++i) {
                const Round r = measure(plan.subjects[i], sessions[s], server);
                report(QStringLiteral("round %1, %2, %3")
                               .arg(round)
                               .arg(plan.subjects[i].name, sessions[s].name),
                       r.error);
                // Failed rounds are stored as well; the table code sorts them out by ok.
                results.rounds[s][i] << r;
            }
        }
        for (int z = 0; z < scaledSizes.size() && plan.parts.contains(QLatin1String("sizes"));
             ++z) {
            for (int i = 0; i < scaled.size(); ++i) {
                const SizedRound r = measureAt(scaled[i], scaledSizes[z], server);
                report(QStringLiteral("round %1, %2 at %3x%4")
                               .arg(round)
                               .arg(scaled[i].name)
                               .arg(scaledSizes[z].width())
                               .arg(scaledSizes[z].height()),
                       r.error);
                results.sized[z][i] << r;
            }
        }
        std::fprintf(stderr, "round %d of %d done\n", round, plan.rounds);
    }
    results.copies.resize(copied.size());
    // One pass after the rounds. Results are appended in the order of copyCounts, on which
    // copyTables relies for its second index.
    for (int i = 0; i < copied.size() && plan.parts.contains(QLatin1String("copies")); ++i) {
        for (const int n : copyCounts) {
            std::fprintf(stderr, "%d copies of %s\n", n, qPrintable(copied[i].name));
            const Copies c = measureCopies(copied[i], n, server);
            report(QStringLiteral("%1 copies of %2").arg(n).arg(copied[i].name), c.error);
            results.copies[i] << c;
        }
    }
    return results;
}

// Takes its argument by value because it sorts it. An even count gives the mean of the middle two,
// so 3, 9, 4, 6 gives 5. No values give -1, which number() and ratio() show as a dash.
double median(QVector<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const QVector<double> &v)
{
    return v.isEmpty() ? -1 : *std::max_element(v.begin(), v.end());
}

QString number(double v)
{
    if (v < 0)
        return QStringLiteral("-");
    // Two decimals below 10, one from there on: 9.876 becomes 9.88 and 98.76 becomes 98.8.
    return QString::number(v, 'f', v < 10 ? 2 : 1);
}

QString ratio(double ours, double theirs)
{
    // Requiring theirs to be above 0 rules out both the -1 for no data and a division by zero. 30
    // against 40 gives 0.75.
    return theirs > 0 && ours >= 0 ? QString::number(ours / theirs, 'f', 2) : QStringLiteral("-");
}

// "median (lowest–highest)" over the rounds.
QString spread(const QVector<double> &values)
{
    if (values.isEmpty())
        return QStringLiteral("-");
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    // The values 10, 12 and 20 give 12.0 (10.0–20.0).
    return QStringLiteral("%1 (%2–%3)").arg(number(median(values)), number(*lo), number(*hi));
}

QString machine()
{
    QString cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            // The line is repeated for each logical processor, so the first is enough. Where there
            // is none, the name stays empty.
            if (line.startsWith("model name")) {
                cpu = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    // procField puts the name behind /proc/PID/, so the two dots lead back up to /proc/meminfo.
    // The value is in kB, and two divisions make it GiB.
    const double memoryGiB = procField(getpid(), "../meminfo", "MemTotal") / 1024 / 1024;
    return QStringLiteral("%1, %2 cores, %3 GiB, %4; Xvfb with Mesa's software renderer")
            .arg(cpu)
            .arg(QThread::idealThreadCount())
            .arg(memoryGiB, 0, 'f', 0)
            .arg(QSysInfo::prettyProductName());
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Keeps the first three words, the averages over 1, 5 and 15 minutes.
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// One row of the main table. The value is a plain function pointer, so the lambdas below cannot
// capture anything.
struct Figure
{
    QString name;
    QString unit;
    double (*value)(const Round &);
};

// sessionCosts picks rows by position (0, 2 and 4), so adding or moving one means checking its
// list. In the row counted in frames, 50 ms come out as 3.
const QVector<Figure> figures{
        {QStringLiteral("first frame"), QStringLiteral("ms"),
         [](const Round &r) { return r.firstFrameMs; }},
        {QStringLiteral("peak resident (VmHWM)"), QStringLiteral("MiB"),
         [](const Round &r) { return r.peakResidentMiB; }},
        {QStringLiteral("own memory (private clean + dirty)"), QStringLiteral("MiB"),
         [](const Round &r) { return r.privateMiB; }},
        {QStringLiteral("idle CPU over 2 s"), QStringLiteral("ticks"),
         [](const Round &r) { return r.idleTicks; }},
        {QStringLiteral("Escape to window gone"), QStringLiteral("ms"),
         [](const Round &r) { return r.windowGoneMs; }},
        {QStringLiteral("Escape to window gone, in frames at 60 Hz"), QStringLiteral("frames"),
         [](const Round &r) { return r.windowGoneMs / frameAt60HzMs; }},
        {QStringLiteral("Escape to process end"), QStringLiteral("ms"),
         [](const Round &r) { return r.escapeMs; }},
        {QStringLiteral("resize to correct frame, median"), QStringLiteral("ms"),
         [](const Round &r) { return median(r.resizeMs); }},
        {QStringLiteral("resize to correct frame, worst"), QStringLiteral("ms"),
         [](const Round &r) { return worst(r.resizeMs); }},
};

// Leaves out failed rounds, whose unset zeros would pull the medians down.
QVector<double> values(const QVector<Round> &rounds, double (*value)(const Round &))
{
    QVector<double> v;
    for (const Round &r : rounds) {
        if (r.ok)
            v << value(r);
    }
    return v;
}

// Two lines, the titles and the Markdown separator, with one cell for first and one for each
// column. Rows below need the same number of cells.
QStringList tableHeader(const QString &first, const QStringList &columns)
{
    return {QStringLiteral("| %1 | %2 |").arg(first, columns.join(QStringLiteral(" | "))),
            QStringLiteral("|---|") + QStringLiteral("---|").repeated(columns.size())};
}

QStringList names(const QVector<Subject> &subjects, const QString &prefix = QString())
{
    QStringList n;
    for (const Subject &s : subjects)
        n << prefix + s.name;
    return n;
}

// The figures of one session, for every program, and the first program's
// medians against each other's.
QStringList sessionTables(const Plan &plan, const QVector<QVector<Round>> &rounds)
{
    QStringList md = tableHeader(QStringLiteral("figure"), names(plan.subjects));
    QVector<QStringList> ratioRows;
    for (const Figure &f : figures) {
        QStringList cells;
        QStringList ratios;
        // The first program named on the command line is the one that the others are compared
        // with.
        const double ours = median(values(rounds[0], f.value));
        for (const QVector<Round> &subject : rounds) {
            cells << spread(values(subject, f.value));
            ratios << ratio(ours, median(values(subject, f.value)));
        }
        md << QStringLiteral("| %1 (%2) | %3 |")
                        .arg(f.name, f.unit, cells.join(QStringLiteral(" | ")));
        // The first ratio is the program against itself. mid(1) drops it here as in the header
        // further down, so the cells stay in line.
        ratioRows << (QStringList{f.name} + ratios.mid(1));
    }
    QStringList correctCells;
    double pollMs = 0;
    for (const QVector<Round> &subject : rounds) {
        int good = 0;
        // Failed rounds count here too, against all resizes planned. With three rounds the total
        // is 150, so a program that could not start in one of them gets at most 100/150.
        for (const Round &r : subject)
            good += r.resizesCorrect;
        correctCells << QStringLiteral("%1/%2").arg(good).arg(subject.size() * resizeCount);
        // A program with no good round has a median of -1, which the maximum with the starting 0
        // hides.
        pollMs = std::max(pollMs, median(values(subject, [](const Round &r) { return r.pollMs; })));
    }
    md << QStringLiteral("| resizes ending on a correct frame | %1 |")
                    .arg(correctCells.join(QStringLiteral(" | ")))
       << QString()
       << QStringLiteral("One frame at 60 Hz is %1 ms; while timing the exit the probe looked "
                         "every %2 ms (the median look, the slowest program's), which bounds "
                         "the resolution of the exit figures.")
                    .arg(frameAt60HzMs, 0, 'f', 1)
                    .arg(pollMs, 0, 'f', 2)
       << QString()
       << QStringLiteral("Ratios of %1's median to each peer's (below 1.00: %1 does better):")
                    .arg(plan.subjects[0].name)
       << QString()
       << tableHeader(QStringLiteral("figure"), names(plan.subjects.mid(1), QStringLiteral("/ ")));
    for (const QStringList &row : ratioRows)
        md << QStringLiteral("| %1 |").arg(row.join(QStringLiteral(" | ")));
    return md;
}

// The desktop sessions against the bare server: the few figures a session
// moves, and what the toolkit loads there.
QStringList sessionCosts(const Plan &plan, const Results &results)
{
    QStringList columns;
    // Positions in figures: first frame, own memory, and Escape to window gone.
    const QVector<int> shown{0, 2, 4};
    for (const int f : shown) {
        for (const Session &s : sessions)
            columns << QStringLiteral("%1, %2").arg(figures[f].name, s.name);
    }
    QStringList md = tableHeader(QStringLiteral("program (medians)"), columns);
    for (int i = 0; i < plan.subjects.size(); ++i) {
        QStringList cells;
        // Has to nest in the same way as the header loop, figure outside and session inside, for
        // the cells to fall under their titles.
        for (const int f : shown) {
            for (int s = 0; s < sessions.size(); ++s)
                cells << number(median(values(results.rounds[s][i], figures[f].value)));
        }
        md << QStringLiteral("| %1 | %2 |")
                        .arg(plan.subjects[i].name, cells.join(QStringLiteral(" | ")));
    }
    md << QString();
    if (!plan.bus)
        md << QStringLiteral("The probe had no session bus: the desktop sessions ran without one.")
           << QString();
    for (int i = 0; i < plan.subjects.size(); ++i) {
        // The library lists come from the first round only.
        const QSet<QString> bare = results.rounds[0][i].value(0).libraries;
        for (int s = 1; s < sessions.size(); ++s) {
            // A set difference: what the session adds. Libraries mapped on the bare server but not
            // here are not mentioned.
            QStringList extra = (results.rounds[s][i].value(0).libraries - bare).values();
            if (extra.isEmpty()) {
                md << QStringLiteral("- %1, %2 session: the same libraries as on the bare server.")
                                .arg(plan.subjects[i].name, sessions[s].name);
                continue;
            }
            // A QSet has no fixed order; sorting keeps the text the same from run to run.
            extra.sort();
            md << QStringLiteral("- %1, %2 session: %3 more libraries mapped than on the bare "
                                 "server: %4.")
                            .arg(plan.subjects[i].name, sessions[s].name)
                            .arg(extra.size())
                            .arg(extra.join(QStringLiteral(", ")));
        }
    }
    return md;
}

QStringList sizeTables(const Plan &plan, const Results &results)
{
    const QVector<Subject> scaled = placeable(plan, true);
    QStringList md = tableHeader(QStringLiteral("figure (ms)"), names(scaled));
    QStringList ratioRows;
    double pollMs = 0;
    using Pick = QVector<double> (*)(const SizedRound &);
    // Each pick turns a round into a list of values that is pooled with those of the other rounds.
    // All four give one value a round, so spread shows the variation between rounds.
    const QVector<QPair<QString, Pick>> picks{
            {QStringLiteral("first frame"),
             [](const SizedRound &r) { return QVector<double>{r.firstFrameMs}; }},
            {QStringLiteral("resize to correct frame, median"),
             [](const SizedRound &r) { return QVector<double>{median(r.resizeMs)}; }},
            {QStringLiteral("resize to correct frame, worst"),
             [](const SizedRound &r) { return QVector<double>{worst(r.resizeMs)}; }},
            {QStringLiteral("one frame (uncovered to redrawn), median"),
             [](const SizedRound &r) { return QVector<double>{median(r.frameMs)}; }},
    };
    for (int z = 0; z < scaledSizes.size(); ++z) {
        const QString size =
                QStringLiteral("%1x%2").arg(scaledSizes[z].width()).arg(scaledSizes[z].height());
        for (const auto &[name, pick] : picks) {
            QStringList cells;
            QStringList ratios;
            double ours = -1;
            for (int i = 0; i < scaled.size(); ++i) {
                QVector<double> v;
                for (const SizedRound &r : results.sized[z][i]) {
                    if (r.ok)
                        v += pick(r);
                    // Ends as the largest mean gap between looks in any good round, over all
                    // programs and sizes.
                    pollMs = std::max(pollMs, r.ok ? r.pollMs : 0.0);
                }
                cells << spread(v);
                // The first program sets the value that the rest are compared with, so it has to
                // come first; it gets no ratio cell itself.
                if (i == 0)
                    ours = median(v);
                else
                    ratios << ratio(ours, median(v));
            }
            md << QStringLiteral("| %1 at %2 | %3 |")
                            .arg(name, size, cells.join(QStringLiteral(" | ")));
            ratioRows << QStringLiteral("| %1 at %2 | %3 |")
                                 .arg(name, size, ratios.join(QStringLiteral(" | ")));
        }
    }
    md << QString()
       << QStringLiteral("Resizes go back and forth around each size (%1 a round); a frame is "
                         "timed from the moment a window that covered the program's is "
                         "destroyed to the redrawn frame (%2 a round). The probe reads 25 rows "
                         "of the window, every fifth pixel, at most every %3 ms.")
                    .arg(scaledResizes)
                    .arg(scaledFrames)
                    .arg(pollMs, 0, 'f', 2)
       << QString() << QStringLiteral("Ratios of %1's median to each peer's:").arg(scaled[0].name)
       << QString()
       << tableHeader(QStringLiteral("figure"), names(scaled.mid(1), QStringLiteral("/ ")))
       << ratioRows;
    return md;
}

QStringList copyTables(const Plan &plan, const Results &results)
{
    // Despite the name, these are all programs that take a geometry, not just those drawing the
    // scene, to match the list that measureRounds filled copies from.
    const QVector<Subject> scaled = placeable(plan);
    QStringList md = tableHeader(QStringLiteral("copies running at once"),
                                 {QStringLiteral("program"), QStringLiteral("total (MiB)"),
                                  QStringLiteral("per copy (MiB)"),
                                  QStringLiteral("private, per copy (MiB)"),
                                  QStringLiteral("shared, in total (MiB)"),
                                  QStringLiteral("each copy beyond the first (MiB)")});
    for (int i = 0; i < scaled.size(); ++i) {
        for (int k = 0; k < copyCounts.size(); ++k) {
            const Copies &c = results.copies[i][k];
            const int n = copyCounts[k];
            // A group that failed keeps its row, with dashes for the figures.
            if (!c.ok) {
                md << QStringLiteral("| %1 | %2 | - | - | - | - | - |").arg(n).arg(scaled[i].name);
                continue;
            }
            // The single copy is the base for the last column: with 100 MiB for one copy and 280
            // MiB for ten, each further copy costs (280 - 100) / 9 = 20 MiB. If the single copy
            // failed, the column shows a dash.
            const Copies &one = results.copies[i][0];
            md << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                            .arg(n)
                            .arg(scaled[i].name, number(c.totalMiB), number(c.totalMiB / n),
                                 number(c.privateMiB / n), number(c.totalMiB - c.privateMiB),
                                 n > 1 && one.ok ? number((c.totalMiB - one.totalMiB) / (n - 1))
                                                 : QStringLiteral("-"));
        }
    }
    md << QString()
       << QStringLiteral("Total: every resident page of the copies, each counted once (from page "
                         "frames); private: the pages no other process maps; shared: the rest, "
                         "the libraries above all. Once in the run, on the bare server.");
    return md;
}

QString memoryNote(const Results &results)
{
    // One good round that used the fallback is enough to change the note for the whole document.
    for (const auto &session : results.rounds) {
        for (const auto &subject : session) {
            for (const Round &r : subject) {
                if (r.ok && !r.privateExact)
                    return QStringLiteral(
                            "Own memory: Private_Clean + Private_Dirty from smaps_rollup (page "
                            "frames need root); the libraries the probe links, QtCore and QtGui "
                            "among them, count as shared there, which flatters the toolkit "
                            "programs.");
            }
        }
    }
    return QStringLiteral("Own memory: the resident pages that no other process maps, the "
                          "probe's own mappings not counted (from page frames).");
}

QString sessionTitle(const Plan &plan, const Session &session)
{
    QStringList said = session.settings;
    // Named only if the probe had a bus to pass on, giving for instance: GNOME-like
    // (XDG_CURRENT_DESKTOP=GNOME, a session bus).
    if (session.bus && plan.bus)
        said << QStringLiteral("a session bus");
    return said.isEmpty()
            ? session.name
            : QStringLiteral("%1 (%2)").arg(session.name, said.join(QStringLiteral(", ")));
}

QString writeTables(const Plan &plan, const Results &results)
{
    QStringList md;
    md << QStringLiteral("Figures from %1.").arg(QSysInfo::prettyProductName()) << QString();
    md << QStringLiteral("Measured on %1, %2 rounds, the programs alternating round by round; "
                         "load average at the end %3.")
                    .arg(machine())
                    .arg(plan.rounds)
                    .arg(loadAverage());
    if (plan.parts.contains(QLatin1String("main"))) {
        for (int s = 0; s < sessions.size(); ++s) {
            md << QString() << QStringLiteral("### ") + sessionTitle(plan, sessions[s]) << QString()
               << sessionTables(plan, results.rounds[s]);
        }
        md << QString() << memoryNote(results) << QString()
           << QStringLiteral("### The sessions against the bare server") << QString()
           << sessionCosts(plan, results);
    }
    // The emptiness test is needed: sizeTables names scaled[0] in its text and would index an
    // empty list.
    if (plan.parts.contains(QLatin1String("sizes")) && !placeable(plan, true).isEmpty()) {
        md << QString() << QStringLiteral("### How the cost grows with the window") << QString()
           << sizeTables(plan, results);
    }
    if (plan.parts.contains(QLatin1String("copies")) && !placeable(plan).isEmpty()) {
        md << QString() << QStringLiteral("### Copies running at once") << QString()
           << copyTables(plan, results);
    }
    return md.join(QLatin1Char('\n'));
}

// The results go between markers, so the notes around them stay.
bool writeDocument(const QString &output, const QString &table)
{
    const QString begin = QStringLiteral("<!-- results -->");
    const QString end = QStringLiteral("<!-- /results -->");
    QString document;
    QFile file(output);
    // A file that does not exist yet leaves document empty, and the block is then written under a
    // new heading.
    if (file.open(QIODevice::ReadOnly))
        document = QString::fromUtf8(file.readAll());
    // The same QFile is opened again for writing below, which works only once it is closed.
    file.close();
    const int from = document.indexOf(begin);
    const int to = document.indexOf(end);
    const QString block = begin + QLatin1Char('\n') + table + QLatin1Char('\n') + end;
    // Replaces both markers along with what is between them, as block brings its own. If one is
    // missing or they are in the wrong order, the block is added at the end.
    if (from >= 0 && to > from)
        document.replace(from, to + end.size() - from, block);
    else
        document += QStringLiteral("# Benchmark\n\n") + block + QLatin1Char('\n');
    // Opening for writing empties the file, so the old text has to be in document by now.
    return file.open(QIODevice::WriteOnly) && file.write(document.toUtf8()) >= 0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Plan plan;
    if (!readPlan(app.arguments(), &plan)) {
        std::fprintf(stderr,
                     "usage: %s [--parts=main,sizes,copies] ROUNDS OUTPUT.md "
                     "NAME=PATH[,TITLE,CHECK,ARGS...]...\n",
                     argv[0]);
        return 2;
    }
    const Results results = measureRounds(plan);
    const QString tables = writeTables(plan, results);
    // Printed before the file is written, so that a failed write does not lose the results of a
    // long run.
    std::printf("%s\n", qPrintable(tables));
    if (!writeDocument(plan.output, tables)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plan.output));
        return 1;
    }
    return 0;
}
