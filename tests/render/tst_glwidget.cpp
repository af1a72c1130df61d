// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "glwidget.h"
#include "scene.h"

#include <QtTest>

#include <GL/gl.h>

#include <array>
#include <cmath>

namespace {

// Lets the test call the GL callbacks itself, with the widget's own context
// current, where the toolkit would otherwise decide when they run.
class ProbedGLWidget : public GLWidget
{
public:
    using GLWidget::paintGL;
    using GLWidget::resizeGL;
};

using Matrix = std::array<GLdouble, 16>;

// Reads from whichever GL context is current, so call it after showAt() or makeCurrent(). It takes
// the query name, such as GL_PROJECTION_MATRIX, not the mode name GL_PROJECTION.
Matrix currentMatrix(GLenum which)
{
    Matrix m{};
    glGetDoublev(which, m.data());
    return m;
}

// The matrix gluOrtho2D(0, right, 0, top) builds, column-major.
Matrix orthoMatrix(double right, double top)
{
    // Zero-filled first, so only the six entries that differ from zero are set. With right = 60,
    // m[0] is 1/30 and x = 60 lands on 60/30 - 1 = 1, the right edge of clip space.
    Matrix m{};
    m[0] = 2.0 / right;
    m[5] = 2.0 / top;
    m[10] = -1.0;
    m[12] = -1.0;
    m[13] = -1.0;
    m[15] = 1.0;
    return m;
}

Matrix identity()
{
    Matrix m{};
    m[0] = m[5] = m[10] = m[15] = 1.0;
    return m;
}

QString describe(const Matrix &m)
{
    // Lists the entries in storage order, column by column. Nine significant digits are enough to
    // tell any two single-precision values apart.
    QStringList cells;
    for (double v : m)
        cells << QString::number(v, 'g', 9);
    return cells.join(QLatin1Char(' '));
}

bool sameMatrix(const Matrix &a, const Matrix &b)
{
    // GL keeps matrices in single precision.
    for (size_t i = 0; i < a.size(); ++i) {
        // The tolerance is absolute for entries up to 1 and relative above that. It is still tight
        // enough to see a single pixel: at 351 x 350 the first entry differs from the square one
        // by about 0.00019.
        if (std::abs(a[i] - b[i]) > 1e-6 * std::max(1.0, std::abs(b[i])))
            return false;
    }
    return true;
}

} // namespace

class TestGLWidget : public QObject
{
    Q_OBJECT

private slots:
    void sizeHints();
    void projection_data();
    void projection();
    void repeatedResizesDoNotAccumulate();
    void degenerateSizes_data();
    void degenerateSizes();
    void pixels_data();
    void pixels();
    void cornersAndCentroid_data();
    void cornersAndCentroid();
    void opaqueOnASurfaceWithAlpha();

private:
    // Returns false if the window is not exposed, or not at this size, within 30 seconds for each
    // wait. On success the widget's context is current, which the direct GL calls in the tests
    // rely on.
    static bool showAt(ProbedGLWidget &widget, const QSize &size);
};

bool TestGLWidget::showAt(ProbedGLWidget &widget, const QSize &size)
{
    widget.resize(size);
    widget.show();
    if (!QTest::qWaitForWindowExposed(&widget, 30000))
        return false;
    // A window manager may settle on the size only after the window is exposed, so the size is
    // waited for separately.
    if (!QTest::qWaitFor([&] { return widget.size() == size; }, 30000))
        return false;
    // Comes last because the waits above run the event loop, where other handlers may change the
    // current context.
    widget.makeCurrent();
    return true;
}

void TestGLWidget::sizeHints()
{
    GLWidget widget;
    QCOMPARE(widget.sizeHint(), QSize(350, 350));
    QCOMPARE(widget.minimumSizeHint(), QSize(50, 50));
}

// The shorter side always spans 30 units and the longer one grows in proportion: 400 x 350 gives
// 30 * 400 / 350 = 240/7, about 34.29, and 1000 x 50 gives 600.
void TestGLWidget::projection_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("top");

    QTest::newRow("square") << QSize(350, 350) << 30.0 << 30.0;
    QTest::newRow("twice as wide") << QSize(700, 350) << 60.0 << 30.0;
    QTest::newRow("twice as tall") << QSize(350, 700) << 30.0 << 60.0;
    QTest::newRow("one pixel wider") << QSize(351, 350) << 30.0 * 351 / 350 << 30.0;
    QTest::newRow("one pixel taller") << QSize(350, 351) << 30.0 << 30.0 * 351 / 350;
    QTest::newRow("non-integer bound wide") << QSize(400, 350) << 240.0 / 7.0 << 30.0;
    QTest::newRow("non-integer bound tall") << QSize(350, 400) << 30.0 << 240.0 / 7.0;
    QTest::newRow("minimum") << QSize(50, 50) << 30.0 << 30.0;
    QTest::newRow("strip") << QSize(1000, 50) << 600.0 << 30.0;
}

void TestGLWidget::projection()
{
    QFETCH(QSize, size);
    QFETCH(double, right);
    QFETCH(double, top);

    ProbedGLWidget widget;
    QVERIFY(showAt(widget, size));

    std::array<GLint, 4> viewport{};
    glGetIntegerv(GL_VIEWPORT, viewport.data());
    QCOMPARE(viewport, (std::array<GLint, 4>{0, 0, size.width(), size.height()}));

    const Matrix projection = currentMatrix(GL_PROJECTION_MATRIX);
    QVERIFY2(sameMatrix(projection, orthoMatrix(right, top)), qPrintable(describe(projection)));
    QVERIFY2(sameMatrix(currentMatrix(GL_MODELVIEW_MATRIX), identity()),
             qPrintable(describe(currentMatrix(GL_MODELVIEW_MATRIX))));

    // The matrix mode must be back on modelview after a resize, or later matrix calls would change
    // the projection instead.
    GLint mode = 0;
    glGetIntegerv(GL_MATRIX_MODE, &mode);
    QCOMPARE(mode, GLint(GL_MODELVIEW));
    // GL holds an error until it is asked for, so this also catches one raised earlier, during the
    // resize.
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
}

void TestGLWidget::repeatedResizesDoNotAccumulate()
{
    ProbedGLWidget widget;
    QVERIFY(showAt(widget, QSize(350, 350)));

    const std::array<QSize, 4> sizes{QSize(700, 350), QSize(350, 700), QSize(51, 50),
                                     QSize(400, 350)};
    // A resize that multiplied onto the old projection instead of replacing it would drift over
    // these rounds. The last round is i = 999, and 999 % 4 = 3 picks 400 x 350, hence the expected
    // bound of 240/7.
    for (int i = 0; i < 1000; ++i) {
        const QSize s = sizes[size_t(i) % sizes.size()];
        widget.resizeGL(s.width(), s.height());
    }
    QVERIFY(sameMatrix(currentMatrix(GL_PROJECTION_MATRIX), orthoMatrix(240.0 / 7.0, 30.0)));
    QVERIFY(sameMatrix(currentMatrix(GL_MODELVIEW_MATRIX), identity()));

    // And through the toolkit, as a window manager would resize it.
    for (const QSize &s : sizes) {
        widget.resize(s);
        QTRY_COMPARE_WITH_TIMEOUT(widget.size(), s, 30000);
    }
    widget.makeCurrent();
    QVERIFY(sameMatrix(currentMatrix(GL_PROJECTION_MATRIX), orthoMatrix(240.0 / 7.0, 30.0)));
}

void TestGLWidget::degenerateSizes_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("right");
    QTest::addColumn<double>("top");

    // A surface with no area keeps the projection it had (350 x 350).
    QTest::newRow("zero width") << QSize(0, 350) << 30.0 << 30.0;
    QTest::newRow("zero height") << QSize(350, 0) << 30.0 << 30.0;
    QTest::newRow("zero both") << QSize(0, 0) << 30.0 << 30.0;
    QTest::newRow("zero width, one high") << QSize(0, 1) << 30.0 << 30.0;
    QTest::newRow("one by one") << QSize(1, 1) << 30.0 << 30.0;
    // With one pixel as the shorter side, 350 pixels span 30 * 350 / 1 = 10500 units. The result
    // is extreme but finite, so unlike a zero side it does replace the projection.
    QTest::newRow("one wide") << QSize(1, 350) << 30.0 << 10500.0;
    QTest::newRow("one high") << QSize(350, 1) << 10500.0 << 30.0;
}

void TestGLWidget::degenerateSizes()
{
    QFETCH(QSize, size);
    QFETCH(double, right);
    QFETCH(double, top);

    ProbedGLWidget widget;
    QVERIFY(showAt(widget, QSize(350, 350)));

    // Calling the callback directly hands it the exact size while the widget itself stays at 350 x
    // 350. The resize to 400 x 350 further down is therefore a real change.
    widget.resizeGL(size.width(), size.height());
    const Matrix projection = currentMatrix(GL_PROJECTION_MATRIX);
    // Checked before the comparison because a NaN entry makes the greater-than test in
    // sameMatrix() false and would pass there as equal.
    for (double v : projection)
        QVERIFY2(std::isfinite(v), qPrintable(describe(projection)));
    QVERIFY2(sameMatrix(projection, orthoMatrix(right, top)), qPrintable(describe(projection)));
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));

    // The next real size draws the scene correctly again.
    widget.resize(400, 350);
    QTRY_COMPARE_WITH_TIMEOUT(widget.size(), QSize(400, 350), 30000);
    widget.makeCurrent();
    QVERIFY(sameMatrix(currentMatrix(GL_PROJECTION_MATRIX), orthoMatrix(240.0 / 7.0, 30.0)));
    // Painted here because grabFrameBuffer() only reads the buffer back; after a swap its contents
    // cannot be relied on.
    widget.paintGL();
    const scene::Report report = scene::compare(widget.grabFrameBuffer());
    QVERIFY2(report.ok(), qPrintable(report.summary()));
}

void TestGLWidget::pixels_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("square") << QSize(350, 350);
    QTest::newRow("twice as wide") << QSize(700, 350);
    QTest::newRow("twice as tall") << QSize(350, 700);
    QTest::newRow("non-integer bound") << QSize(400, 350);
    QTest::newRow("one pixel wider") << QSize(351, 350);
    // At 50 pixels a unit is only 1.67 pixels wide, so the skipped band along the edges takes up
    // much of the triangle. The middle, nearly 10 pixels from each edge, is still compared.
    QTest::newRow("minimum") << QSize(50, 50);
    QTest::newRow("odd tall") << QSize(123, 457);
    QTest::newRow("large wide") << QSize(1000, 600);
}

void TestGLWidget::pixels()
{
    QFETCH(QSize, size);

    ProbedGLWidget widget;
    QVERIFY(showAt(widget, size));
    widget.paintGL();
    const QImage frame = widget.grabFrameBuffer();
    // Checked separately because scene::compare() derives the expected picture from the frame's
    // own size and would accept a correct scene of the wrong size.
    QCOMPARE(frame.size(), size);

    const scene::Report report = scene::compare(frame);
    QVERIFY2(report.ok(), qPrintable(report.summary()));
}

void TestGLWidget::cornersAndCentroid_data()
{
    QTest::addColumn<QSize>("size");

    QTest::newRow("square") << QSize(350, 350);
    QTest::newRow("wide") << QSize(700, 350);
    QTest::newRow("tall") << QSize(350, 700);
}

void TestGLWidget::cornersAndCentroid()
{
    QFETCH(QSize, size);

    ProbedGLWidget widget;
    QVERIFY(showAt(widget, size));
    widget.paintGL();
    const QImage frame = widget.grabFrameBuffer();

    // A quarter of a unit inside each corner, about three pixels here.
    const double d = 0.25;
    const QRgb red = frame.pixel(scene::pixelAt(size, {5 + d, 5 + d}));
    // Moved in by 2d along x, since (25 - d, 5 + d) would lie exactly on the slanted edge x + y =
    // 30. At (24.5, 5.25) the green weight is 19.5 / 20 = 0.975, about 249 of 255, which the
    // tolerance of 10 allows for.
    const QRgb green = frame.pixel(scene::pixelAt(size, {25 - 2 * d, 5 + d}));
    const QRgb blue = frame.pixel(scene::pixelAt(size, {5 + d, 25 - 2 * d}));
    QVERIFY2(scene::near(red, Qt::red, 10), qPrintable(QColor(red).name()));
    QVERIFY2(scene::near(green, Qt::green, 10), qPrintable(QColor(green).name()));
    QVERIFY2(scene::near(blue, Qt::blue, 10), qPrintable(QColor(blue).name()));

    // The mean of the corners is (5 + 25 + 5) / 3 = 35/3 on both axes. Each colour weighs a third
    // there, so each channel is 255 / 3 = 85.
    const QRgb centroid = frame.pixel(scene::pixelAt(size, {35.0 / 3, 35.0 / 3}));
    QVERIFY2(scene::near(centroid, QColor(85, 85, 85), 3), qPrintable(QColor(centroid).name()));
}

void TestGLWidget::opaqueOnASurfaceWithAlpha()
{
    // Wayland compositors blend the ARGB buffers they get: on a surface that
    // keeps alpha, the black around the triangle must be opaque.
    const QGLFormat previous = QGLFormat::defaultFormat();
    QGLFormat withAlpha = previous;
    withAlpha.setAlpha(true);
    QGLFormat::setDefaultFormat(withAlpha);
    // The widget takes the default format when it is constructed. The default is put back right
    // afterwards, before any check can return early and leave it changed for other tests.
    ProbedGLWidget widget;
    QGLFormat::setDefaultFormat(previous);
    QVERIFY(showAt(widget, QSize(350, 350)));
    GLint alphaBits = 0;
    glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
    // Without alpha bits GL reads alpha back as fully opaque, and the checks below would prove
    // nothing.
    QVERIFY2(alphaBits > 0, "no surface with an alpha channel");

    widget.paintGL();
    const QImage frame = widget.grabFrameBuffer(true);
    // The first four points lie outside the triangle, on the cleared background; the last is its
    // centroid.
    for (const QPointF &point : {QPointF(1, 1), QPointF(28, 28), QPointF(28, 1), QPointF(1, 28),
                                 QPointF(35.0 / 3, 35.0 / 3)}) {
        const QRgb pixel = frame.pixel(scene::pixelAt(frame.size(), point));
        QVERIFY2(qAlpha(pixel) == 255,
                 qPrintable(QStringLiteral("alpha %1 at (%2, %3)")
                                    .arg(qAlpha(pixel))
                                    .arg(point.x())
                                    .arg(point.y())));
    }
    // The comparison looks at colour only, so it adds to the alpha checks above rather than
    // repeating them.
    const scene::Report report = scene::compare(frame);
    QVERIFY2(report.ok(), qPrintable(report.summary()));
}

QTEST_MAIN(TestGLWidget)
#include "tst_glwidget.moc"
