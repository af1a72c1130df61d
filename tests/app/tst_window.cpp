// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "glwidget.h"
#include "window.h"

#include <QtTest>

#include <functional>

namespace {

// Tests the main window and its drawing surface from outside: ownership, sizes, meta-object data,
// and what keys and mouse buttons do to a running event loop. The tests build their own Window on
// the stack, and those that need a real size or input wait for it to be exposed first. The input
// tests go through runLoopDelivering and judge by the loop's exit code: 0 means the window ended
// the program, this value that the loop outlived the input.
constexpr int stillRunning = 7;
// Differs from both 0 and stillRunning, so a stuck loop cannot pass for either outcome.
constexpr int timedOut = 99;

// Runs the application's event loop as main does, delivers the input from
// inside it, and on the next turn of the loop ends it with `stillRunning`.
// QCoreApplication::exit takes effect before that next turn, so input that
// ends the program yields its own code; the Escape tests rely on exactly
// that ordering, so they would expose it if it ever changed.
int runLoopDelivering(const std::function<void()> &input)
{
    // Queued before exec() because QCoreApplication::exit() does nothing unless a loop is running;
    // the zero timer fires once it is.
    QTimer::singleShot(0, qApp, [input] {
        input();
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(stillRunning); });
    });
    // Ends a loop that hangs after 60 seconds. Being local, the timer dies on return and cannot
    // fire into a later test.
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [] { QCoreApplication::exit(timedOut); });
    deadline.start(60000);
    return QCoreApplication::exec();
}

// Returns a bool instead of verifying here, since QVERIFY only leaves the function it is written
// in; the caller has to wrap this in QVERIFY to stop its own test.
bool showAndWait(Window &window)
{
    window.show();
    return QTest::qWaitForWindowExposed(&window, 30000);
}

} // namespace

// QtTest runs the private slots as tests, and a slot named with _data supplies the rows for the
// test of the same name, which then runs once per row.
class TestWindow : public QObject
{
    Q_OBJECT

private slots:
    void title();
    void centralWidgetIsTheDrawingSurface();
    void sizeHints();
    void firstShownSize();
    void drawingFillsTheWindow_data();
    void drawingFillsTheWindow();
    void metaObjects_data();
    void metaObjects();
    void metacast_data();
    void metacast();
    void escapeEndsTheLoop_data();
    void escapeEndsTheLoop();
    void otherKeysAreConsumed_data();
    void otherKeysAreConsumed();
    void mouseIsConsumed_data();
    void mouseIsConsumed();
};

void TestWindow::title()
{
    Window window;
    QCOMPARE(window.windowTitle(), QStringLiteral("Ombrelin"));
}

void TestWindow::centralWidgetIsTheDrawingSurface()
{
    Window window;
    // The cast gives null if the central widget is of another class, which the next check catches.
    auto *surface = qobject_cast<GLWidget *>(window.centralWidget());
    QVERIFY(surface);
    QCOMPARE(surface->parentWidget(), &window);
    QVERIFY(window.isWindow());
    QVERIFY(!window.parentWidget());

    // Owned by the window: it goes when the window goes.
    QPointer<GLWidget> guard(surface);
    {
        Window other;
        guard = qobject_cast<GLWidget *>(other.centralWidget());
        // Checked while the window is alive, so that the null below can only come from its
        // destruction and not from a failed cast.
        QVERIFY(guard);
    }
    QVERIFY(guard.isNull());
}

void TestWindow::sizeHints()
{
    Window window;
    QCOMPARE(window.centralWidget()->sizeHint(), QSize(350, 350));
    QCOMPARE(window.centralWidget()->minimumSizeHint(), QSize(50, 50));
    // Nothing else in the window adds to the surface's own hints.
    QCOMPARE(window.sizeHint(), QSize(350, 350));
    QCOMPARE(window.minimumSizeHint(), QSize(50, 50));
}

void TestWindow::firstShownSize()
{
    Window window;
    QVERIFY(showAndWait(window));
    // Exposure does not guarantee the final size, because the window system may still send one, so
    // the comparison is retried.
    QTRY_COMPARE_WITH_TIMEOUT(window.centralWidget()->size(), QSize(350, 350), 30000);
    // The surface's geometry is in the window's coordinates, so equality means it starts at (0, 0)
    // and leaves no room for bars or margins.
    QCOMPARE(window.centralWidget()->geometry(), window.rect());
}

void TestWindow::drawingFillsTheWindow_data()
{
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expected");

    QTest::newRow("wide") << QSize(700, 350) << QSize(700, 350);
    QTest::newRow("tall") << QSize(350, 700) << QSize(350, 700);
    QTest::newRow("minimum") << QSize(50, 50) << QSize(50, 50);
    // The layout takes its minimum from the surface's hint, so 20x10 is raised to 50x50; the row
    // above sits exactly on that limit and stays as asked.
    QTest::newRow("below minimum") << QSize(20, 10) << QSize(50, 50);
}

void TestWindow::drawingFillsTheWindow()
{
    QFETCH(QSize, requested);
    QFETCH(QSize, expected);

    Window window;
    QVERIFY(showAndWait(window));
    window.resize(requested);
    QTRY_COMPARE_WITH_TIMEOUT(window.size(), expected, 30000);
    QCOMPARE(window.centralWidget()->geometry(), window.rect());
}

void TestWindow::metaObjects_data()
{
    QTest::addColumn<bool>("onWindow");
    QTest::addColumn<QByteArray>("className");

    QTest::newRow("Window") << true << QByteArray("Window");
    QTest::newRow("GLWidget") << false << QByteArray("GLWidget");
}

void TestWindow::metaObjects()
{
    QFETCH(bool, onWindow);
    QFETCH(QByteArray, className);

    const QMetaObject *meta = onWindow ? &Window::staticMetaObject : &GLWidget::staticMetaObject;
    const QMetaObject *base =
            onWindow ? &QMainWindow::staticMetaObject : &QGLWidget::staticMetaObject;

    QCOMPARE(QByteArray(meta->className()), className);
    QCOMPARE(meta->superClass(), base);
    // No signals, slots, properties, enumerators or class information of their own.
    QCOMPARE(meta->methodCount(), base->methodCount());
    // These counts include inherited members, so equality with the base means the class adds none.
    QCOMPARE(meta->propertyCount(), base->propertyCount());
    QCOMPARE(meta->enumeratorCount(), base->enumeratorCount());
    QCOMPARE(meta->classInfoCount(), base->classInfoCount());

    Window window;
    QObject *object = onWindow ? static_cast<QObject *>(&window) : window.centralWidget();
    // metaObject() is virtual: called through a QObject pointer it shows that the object reports
    // its own class and not its base, as it would without Q_OBJECT.
    QCOMPARE(object->metaObject(), meta);
}

void TestWindow::metacast_data()
{
    QTest::addColumn<bool>("onWindow");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("castable");

    // A null QByteArray stands for a null pointer as the name, which must cast to nothing.
    QTest::newRow("window: null") << true << QByteArray() << false;
    QTest::newRow("window: own name") << true << QByteArray("Window") << true;
    QTest::newRow("window: base") << true << QByteArray("QMainWindow") << true;
    QTest::newRow("window: QObject") << true << QByteArray("QObject") << true;
    QTest::newRow("window: sibling") << true << QByteArray("GLWidget") << false;
    QTest::newRow("window: unrelated") << true << QByteArray("QTimer") << false;
    QTest::newRow("surface: null") << false << QByteArray() << false;
    QTest::newRow("surface: own name") << false << QByteArray("GLWidget") << true;
    QTest::newRow("surface: base") << false << QByteArray("QGLWidget") << true;
    QTest::newRow("surface: QWidget") << false << QByteArray("QWidget") << true;
    QTest::newRow("surface: sibling") << false << QByteArray("Window") << false;
    // A QMainWindow is also a QWidget, but it is not among the surface's ancestors.
    QTest::newRow("surface: unrelated") << false << QByteArray("QMainWindow") << false;
}

void TestWindow::metacast()
{
    QFETCH(bool, onWindow);
    QFETCH(QByteArray, name);
    QFETCH(bool, castable);

    Window window;
    QObject *object = onWindow ? static_cast<QObject *>(&window) : window.centralWidget();
    // constData() of a null QByteArray points to an empty string, so a null pointer has to be
    // passed explicitly.
    void *cast = object->qt_metacast(name.isNull() ? nullptr : name.constData());
    // QObject comes first in the inheritance, so a successful cast to any class in the chain
    // yields the object's own address.
    QCOMPARE(cast, castable ? static_cast<void *>(object) : nullptr);
}

void TestWindow::escapeEndsTheLoop_data()
{
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    QTest::newRow("alone") << Qt::KeyboardModifiers();
    // The value must have the column's exact type, so a lone enumerator is wrapped; combining two
    // with | already gives the flags type.
    QTest::newRow("shift") << Qt::KeyboardModifiers(Qt::ShiftModifier);
    QTest::newRow("ctrl") << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("alt") << Qt::KeyboardModifiers(Qt::AltModifier);
    QTest::newRow("ctrl+shift") << (Qt::ControlModifier | Qt::ShiftModifier);
}

void TestWindow::escapeEndsTheLoop()
{
    QFETCH(Qt::KeyboardModifiers, modifiers);

    Window window;
    QVERIFY(showAndWait(window));
    // The lambda may capture by reference, as it runs before runLoopDelivering returns.
    const int code =
            runLoopDelivering([&] { QTest::keyClick(&window, Qt::Key_Escape, modifiers); });
    QCOMPARE(code, 0);
}

void TestWindow::otherKeysAreConsumed_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");

    const Qt::KeyboardModifiers none;
    QTest::newRow("return") << int(Qt::Key_Return) << none;
    QTest::newRow("enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier);
    QTest::newRow("space") << int(Qt::Key_Space) << none;
    QTest::newRow("q") << int(Qt::Key_Q) << none;
    QTest::newRow("ctrl+q") << int(Qt::Key_Q) << Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("left") << int(Qt::Key_Left) << none;
    QTest::newRow("right") << int(Qt::Key_Right) << none;
    QTest::newRow("up") << int(Qt::Key_Up) << none;
    QTest::newRow("down") << int(Qt::Key_Down) << none;
    QTest::newRow("tab") << int(Qt::Key_Tab) << none;
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none;
    QTest::newRow("f1") << int(Qt::Key_F1) << none;
    // QTest hands the key to the widget, not to the window manager, so here Alt+F4 is just another
    // key and must not close the window.
    QTest::newRow("alt+f4") << int(Qt::Key_F4) << Qt::KeyboardModifiers(Qt::AltModifier);
}

void TestWindow::otherKeysAreConsumed()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);

    Window window;
    QVERIFY(showAndWait(window));
    const int code = runLoopDelivering([&] { QTest::keyClick(&window, Qt::Key(key), modifiers); });
    QCOMPARE(code, stillRunning);
    QVERIFY(window.isVisible());

    // Swallowed by the window, not passed on.
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    // The event starts out accepted and QWidget's own handler would ignore it, so this fails if
    // the window passes the key to its base.
    QCoreApplication::sendEvent(&window, &press);
    QVERIFY(press.isAccepted());
}

void TestWindow::mouseIsConsumed_data()
{
    QTest::addColumn<bool>("onSurface");
    QTest::addColumn<int>("buttonCode");

    // Two targets with four buttons each give eight rows.
    for (bool onSurface : {false, true}) {
        const char *where = onSurface ? "drawing" : "window";
        QTest::addRow("left on %s", where) << onSurface << int(Qt::LeftButton);
        QTest::addRow("right on %s", where) << onSurface << int(Qt::RightButton);
        QTest::addRow("middle on %s", where) << onSurface << int(Qt::MiddleButton);
        QTest::addRow("back on %s", where) << onSurface << int(Qt::BackButton);
    }
}

void TestWindow::mouseIsConsumed()
{
    QFETCH(bool, onSurface);
    QFETCH(int, buttonCode);
    const auto button = Qt::MouseButton(buttonCode);

    Window window;
    QVERIFY(showAndWait(window));
    // The surface has no mouse handlers of its own: QWidget's default ignores the press, which
    // then travels to the parent window and is accepted there.
    QWidget *target = onSurface ? window.centralWidget() : static_cast<QWidget *>(&window);
    const QPoint corner(2, 2);
    const QPoint middle = target->rect().center();

    // A plain click, then a drag from near the corner to the centre; neither may end the loop or
    // hide the window.
    const int code = runLoopDelivering([&] {
        QTest::mouseClick(target, button, {}, middle);
        QTest::mousePress(target, button, {}, corner);
        QTest::mouseMove(target, middle);
        QTest::mouseRelease(target, button, {}, middle);
    });
    QCOMPARE(code, stillRunning);
    QVERIFY(window.isVisible());

    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The buttons argument is the state after the event, so a release no longer lists its own
        // button.
        QMouseEvent event(type, middle, target->mapToGlobal(middle), button,
                          type == QEvent::MouseButtonPress ? button : Qt::NoButton, {});
        QCoreApplication::sendEvent(target, &event);
        QVERIFY(event.isAccepted());
    }
}

// Supplies main() and the application object behind qApp. The moc output is included below because
// the Q_OBJECT class is declared in a .cpp.
QTEST_MAIN(TestWindow)
#include "tst_window.moc"
