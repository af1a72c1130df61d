// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef WINDOW_H
#define WINDOW_H

#include <QMainWindow>

class GLWidget;

// The one top-level window: the drawing fills it, Escape ends the program,
// every other key and all mouse presses and releases are swallowed.
class Window : public QMainWindow
{
    Q_OBJECT

public:
    Window();
    ~Window() override;

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Owned through the central-widget parent link, never deleted here.
    GLWidget *const glWidget;
};

#endif // WINDOW_H
