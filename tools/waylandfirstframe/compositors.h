// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef COMPOSITORS_H
#define COMPOSITORS_H

#include <QImage>
#include <QString>
#include <QStringList>

// The compositors the program is measured on, by the names the tool takes.
QStringList compositorNames();

// Starts the compositor, private to this tool, and the program as its native
// client (-platform wayland), and takes the program's first frame: once it
// shows the scene, or as it is when it never does. A null image, and why,
// when there is no window to take.
QImage firstFrameOn(const QString &compositor, QString *why);

#endif // COMPOSITORS_H
