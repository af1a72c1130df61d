// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "window.h"

#include <QApplication>
#include <QGLFormat>

int main(int argc, char **argv)
{
    // The application object must exist before the OpenGL check can ask
    // the platform anything.
    QApplication app(argc, argv);

    if (!QGLFormat::hasOpenGL()) {
        qWarning("This system has no OpenGL support. Exiting.");
        return -1;
    }

    Window window;
    window.show();
    return app.exec();
}
