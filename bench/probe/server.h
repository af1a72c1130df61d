// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef SERVER_H
#define SERVER_H

#include "plan.h"

#include <QRect>
#include <QRgb>
#include <QSize>

struct _XDisplay;

namespace probe {

// The probe's own connection to the X server, beside the fixture's: it sees a
// window go, covers one, and reads a few rows of the screen, which keeps a
// look at a 3840x2160 window near a millisecond where a whole capture would
// take tens.
class Server
{
public:
    Server();
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Starts watching a window for its going.
    void watch(unsigned long window);
    // Whether the watched window has been unmapped or destroyed.
    bool gone();

    // An override-redirect window of a colour no program here draws.
    unsigned long cover(const QRect &area);
    void uncover(unsigned long cover);

    // The window's area on the screen; empty when it is not there.
    QRect geometry(unsigned long window);

    // Whether 25 rows across the window, every fifth pixel of each, show a
    // correct frame of this size (or the cover's colour).
    bool shows(unsigned long window, const QSize &size, Check check, bool covered = false);

private:
    static constexpr QRgb coverColour = 0xff00ff;
    _XDisplay *display = nullptr;
    unsigned long root = 0;
    unsigned long watched = 0;
    bool windowGone = false;
};

} // namespace probe

#endif // SERVER_H
