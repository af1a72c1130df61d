// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "window.h"

#include "glwidget.h"

#include <QCoreApplication>
#include <QKeyEvent>

// The drawing is made the window's child from the start. QGLWidget makes its
// native window in its constructor; made with no parent, that is a 640x480
// top-level, and the window system's notice of that size can reach it after
// the layout has made it 350x350, with nothing after it to set it right:
// under a window manager it then stays 640x480 inside the smaller window,
// the scene drawn too big and off-centre.
Window::Window()
    : QMainWindow(nullptr, Qt::WindowFlags()),
      glWidget(new GLWidget(this))
{
    setCentralWidget(glWidget);
    setWindowTitle(tr("Ombrelin"));
}

Window::~Window() = default;

// Mouse input has no meaning here; not calling the base keeps it accepted.
void Window::mousePressEvent(QMouseEvent * /*event*/)
{
}

void Window::mouseReleaseEvent(QMouseEvent * /*event*/)
{
}

void Window::keyPressEvent(QKeyEvent *event)
{
    // Only the key code counts, so Shift+Escape or Ctrl+Escape end it too.
    if (event->key() == Qt::Key_Escape)
        QCoreApplication::exit(0);
}
