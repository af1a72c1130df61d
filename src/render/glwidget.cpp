#include "glwidget.h"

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

void GLWidget::initializeGL()
{
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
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
