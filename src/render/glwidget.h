// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef GLWIDGET_H
#define GLWIDGET_H

#include <QGLWidget>
#include <QPointer>
#include <QWindow>

// The drawing surface: a smoothly shaded triangle on black, in a 2-D scene
// whose shorter side always spans 30 units.
class GLWidget : public QGLWidget
{
    Q_OBJECT

public:
    explicit GLWidget(QWidget *parent = nullptr);
    ~GLWidget() override;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void drawTriangle();

    // The top-level window watched until it is first exposed; see showEvent.
    QPointer<QWindow> exposureWatch;
    bool surfaceRecreated = false;
};

#endif // GLWIDGET_H
