// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "window.h"

#include "glwidget.h"

#include <QCoreApplication>
#include <QKeyEvent>

Window::Window()
    : QMainWindow(nullptr, Qt::WindowFlags()),
      glWidget(new GLWidget)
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
