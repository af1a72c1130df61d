#ifndef GLWIDGET_H
#define GLWIDGET_H

#include <QGLWidget>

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
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void drawTriangle();
};

#endif // GLWIDGET_H
