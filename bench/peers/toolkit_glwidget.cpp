// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// The scene with the least code on the same toolkit: a bare top-level
// QGLWidget with the program's GL calls and no main window around it, so that
// beside ombrelin it shows what the main window costs.
#include <QApplication>
#include <QCoreApplication>
#include <QGLWidget>
#include <QKeyEvent>

#include <GL/glu.h>

class Scene : public QGLWidget
{
public:
    QSize sizeHint() const override { return QSize(350, 350); }

protected:
    void initializeGL() override
    {
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glShadeModel(GL_SMOOTH);
    }
    void resizeGL(int width, int height) override
    {
        glViewport(0, 0, width, height);
        if (width <= 0 || height <= 0)
            return;
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        if (width > height)
            gluOrtho2D(0.0, 30.0 * width / height, 0.0, 30.0);
        else
            gluOrtho2D(0.0, 30.0, 0.0, 30.0 * height / width);
        glMatrixMode(GL_MODELVIEW);
    }
    void paintGL() override
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glBegin(GL_TRIANGLES);
        glColor3f(1.0f, 0.0f, 0.0f);
        glVertex2f(5.0f, 5.0f);
        glColor3f(0.0f, 1.0f, 0.0f);
        glVertex2f(25.0f, 5.0f);
        glColor3f(0.0f, 0.0f, 1.0f);
        glVertex2f(5.0f, 25.0f);
        glEnd();
        glFlush();
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            QCoreApplication::exit(0);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    Scene scene;
    scene.setWindowTitle(QStringLiteral("toolkit GL widget"));
    scene.show();
    return app.exec();
}
