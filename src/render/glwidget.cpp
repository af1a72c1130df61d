// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "glwidget.h"

#include <QGuiApplication>

#include <GL/glu.h>

namespace {
constexpr double shorterSideSpan = 30.0;
}

GLWidget::GLWidget(QWidget *parent)
    : QGLWidget(parent, nullptr, Qt::WindowFlags())
{
}

GLWidget::~GLWidget() = default;

QSize GLWidget::sizeHint() const
{
    return QSize(350, 350);
}

QSize GLWidget::minimumSizeHint() const
{
    return QSize(50, 50);
}

void GLWidget::showEvent(QShowEvent *event)
{
    QGLWidget::showEvent(event);
    // The drawing is a native child window, on Wayland a sub-surface, and
    // qtwayland 5.15 exposes a sub-surface only on the top-level's configure
    // events after the first: one shown before the top-level was configured
    // is never exposed and never painted (QTBUG-119882, fixed in Qt 6.7).
    // The way round it: once the top-level is exposed, re-create ours.
    QWindow *topLevel = window()->windowHandle();
    if (surfaceRecreated || !exposureWatch.isNull() || topLevel == nullptr
        || !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    exposureWatch = topLevel;
    topLevel->installEventFilter(this);
}

bool GLWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == exposureWatch && event->type() == QEvent::Expose && exposureWatch->isExposed()) {
        exposureWatch->removeEventFilter(this);
        exposureWatch.clear();
        if (isVisible() && windowHandle() && !windowHandle()->isExposed()) {
            surfaceRecreated = true;
            // Hidden and shown again, the toolkit makes a new sub-surface
            // under the now configured top-level, and exposes it. Done here,
            // before the top-level paints the frame this expose asks for, so
            // that frame's commit is the one that puts the new sub-surface
            // on screen.
            hide();
            show();
        }
    }
    return QGLWidget::eventFilter(watched, event);
}

void GLWidget::initializeGL()
{
    // Opaque black: the alpha is ignored on X11, but a Wayland compositor
    // blends the ARGB buffers it is given, and alpha 0 would let it see through.
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glShadeModel(GL_SMOOTH);
}

void GLWidget::resizeGL(int width, int height)
{
    glViewport(0, 0, width, height);

    // A surface with no area has no aspect ratio: keep the last projection
    // rather than divide by zero, so the next real size draws correctly.
    if (width <= 0 || height <= 0)
        return;

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Multiply before dividing, in double: the longer side gets the exact
    // fraction (400 x 350 spans 240/7 units, not 34).
    if (width > height) {
        gluOrtho2D(0.0, shorterSideSpan * width / height, 0.0, shorterSideSpan);
    } else {
        gluOrtho2D(0.0, shorterSideSpan, 0.0, shorterSideSpan * height / width);
    }
    glMatrixMode(GL_MODELVIEW);
}

void GLWidget::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT);
    drawTriangle();
    glFlush();
}

void GLWidget::drawTriangle()
{
    glBegin(GL_TRIANGLES);
    glColor3f(1.0f, 0.0f, 0.0f);
    glVertex2f(5.0f, 5.0f);
    glColor3f(0.0f, 1.0f, 0.0f);
    glVertex2f(25.0f, 5.0f);
    glColor3f(0.0f, 0.0f, 1.0f);
    glVertex2f(5.0f, 25.0f);
    glEnd();
}
