// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "server.h"

#include <QtGlobal>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace probe {

// Keeps one X connection that follows a window's disappearance and reads back what the screen
// shows. watch() must come before gone(), which reports on the window watched last; cover() hands
// out a window to give back to uncover(); shows() asks geometry() where to read. The error handler
// set here ignores protocol errors for the whole process, since Xlib's default would end it when a
// window vanishes between two calls, so failures show only in return values.
Server::Server()
    : display(XOpenDisplay(nullptr))
{
    if (!display)
        qFatal("cannot open the X display");
    XSetErrorHandler([](Display *, XErrorEvent *) { return 0; });
    root = DefaultRootWindow(display);
}

Server::~Server()
{
    XCloseDisplay(display);
}

void Server::watch(unsigned long window)
{
    // A new client reuses the window ids of one that has gone: the events
    // still queued about the last program's window could name this one.
    XSync(display, True);
    watched = window;
    windowGone = false;
    XSelectInput(display, window, StructureNotifyMask);
    // By the return the server has the selection, so a window that goes right after is reported.
    XSync(display, False);
}

bool Server::gone()
{
    // Stops at the first match, as a later event would overwrite windowGone with false. XPending()
    // keeps XNextEvent() from blocking.
    while (!windowGone && XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        windowGone = (event.type == UnmapNotify && event.xunmap.window == watched)
                || (event.type == DestroyNotify && event.xdestroywindow.window == watched);
    }
    return windowGone;
}

unsigned long Server::cover(const QRect &area)
{
    XSetWindowAttributes attributes{};
    // Keeps a window manager from moving or framing the cover.
    attributes.override_redirect = True;
    attributes.background_pixel = coverColour & 0xffffff;
    const Window w = XCreateWindow(display, root, area.x(), area.y(), unsigned(area.width()),
                                   unsigned(area.height()), 0, CopyFromParent, InputOutput,
                                   CopyFromParent, CWOverrideRedirect | CWBackPixel, &attributes);
    XMapRaised(display, w);
    XSync(display, False);
    return w;
}

void Server::uncover(unsigned long cover)
{
    XDestroyWindow(display, cover);
    XSync(display, False);
}

QRect Server::geometry(unsigned long window)
{
    XWindowAttributes attributes;
    int x = 0;
    int y = 0;
    Window child = 0;
    // The attributes place a window relative to its parent, perhaps a window manager's frame, so
    // its origin is translated to the root.
    if (!XGetWindowAttributes(display, window, &attributes)
        || !XTranslateCoordinates(display, window, root, 0, 0, &x, &y, &child))
        return QRect();
    return QRect(x, y, attributes.width, attributes.height);
}

bool Server::shows(unsigned long window, const QSize &size, Check check, bool covered)
{
    const QRect area = geometry(window);
    if (area.size() != size)
        return false;
    constexpr int rows = 24;
    for (int i = 0; i <= rows; ++i) {
        // Runs from the top row to the bottom one: at height 350, y is 0, 14, 29 and so on to 349.
        const int y = (size.height() - 1) * i / rows;
        XImage *line = XGetImage(display, root, area.x(), area.y() + y, unsigned(size.width()), 1,
                                 AllPlanes, ZPixmap);
        if (!line)
            return false;
        bool ok = true;
        // The shifting start lets the rows together sample every column.
        for (int x = i % 5; x < size.width() && ok; x += 5) {
            const auto pixel = QRgb(XGetPixel(line, x, 0) & 0xffffff);
            ok = covered ? pixel == (coverColour & 0xffffff)
                         : correctPixel(check, size, x, y, pixel);
        }
        XDestroyImage(line);
        if (!ok)
            return false;
    }
    return true;
}

} // namespace probe
