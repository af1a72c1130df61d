// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// What the toolkit alone costs: a bare QGLWidget in a QMainWindow that only
// clears to white (so a probe can see its frame), and Escape to end it.
#include <QApplication>
#include <QCoreApplication>
#include <QGLWidget>
#include <QKeyEvent>
#include <QMainWindow>

class Floor : public QGLWidget
{
public:
    QSize sizeHint() const override { return QSize(350, 350); }

protected:
    void initializeGL() override { glClearColor(1.0f, 1.0f, 1.0f, 1.0f); }
    void paintGL() override { glClear(GL_COLOR_BUFFER_BIT); }
};

class FloorWindow : public QMainWindow
{
public:
    FloorWindow() { setCentralWidget(new Floor); }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->key() == Qt::Key_Escape)
            QCoreApplication::exit(0);
    }
};

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    FloorWindow window;
    window.setWindowTitle(QStringLiteral("toolkit floor"));
    window.show();
    return app.exec();
}
