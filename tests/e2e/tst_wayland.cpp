// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "e2etest.h"
#include "waylandfixture.h"

#include <QtTest>

Q_DECLARE_METATYPE(WaylandFixture::Compositor)

namespace {

void addRow(const char *name, WaylandFixture::Compositor compositor, int scale)
{
    QTest::newRow(name) << compositor << scale;
}

void addSessionRow(WaylandFixture::Compositor compositor, const char *session,
                   const QStringList &variables)
{
    const QByteArray name = WaylandFixture::name(compositor).toLatin1() + ", " + session;
    QTest::newRow(name.constData()) << compositor << 1 << variables;
}

} // namespace

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void firstFrame_data();
    void firstFrame();
    void resizedFrames_data();
    void resizedFrames();
    void escape_data();
    void escape();
    void compositorGone_data();
    void compositorGone();

private:
    static void compositorColumns();
};

// The program as a native client of a compositor the test starts; skipped,
// with the reason, only where the compositor or its tools are not installed.
#define START_COMPOSITOR(fixture)                                                                  \
    do {                                                                                           \
        const QString missing = (fixture).missingTool();                                           \
        if (!missing.isEmpty())                                                                    \
            QSKIP(qPrintable(missing + QStringLiteral(": the native Wayland tests need it")));     \
        VERIFY_EMPTY((fixture).startCompositor());                                                 \
    } while (false)

void TestWayland::compositorColumns()
{
    QTest::addColumn<WaylandFixture::Compositor>("compositor");
    QTest::addColumn<int>("scale");
}

void TestWayland::firstFrame_data()
{
    compositorColumns();
    // The variables of the desktop session it is started in; none: started
    // with -platform wayland.
    QTest::addColumn<QStringList>("session");

    // weston configures a window once, so only the re-created drawing
    // surface ever gets painted there; sway blends what is not opaque.
    const auto weston = WaylandFixture::Weston;
    const auto sway = WaylandFixture::Sway;
    QTest::newRow("weston") << weston << 1 << QStringList();
    QTest::newRow("weston, output scale 2") << weston << 2 << QStringList();
    QTest::newRow("sway") << sway << 1 << QStringList();
    QTest::newRow("sway, output scale 2") << sway << 2 << QStringList();

    // As a desktop session starts it: no option, and the toolkit picks its
    // platform from the session's variables, with X (Xwayland) there too to
    // fall back on. Named by the toolkit or by the session, the platform is
    // "wayland" or "wayland-egl": the drawing surface's workaround must know both.
    const QStringList session{QStringLiteral("XDG_SESSION_TYPE=wayland")};
    // Upstream Qt 5.15 keeps to X on GNOME; Debian's does not.
    const QStringList gnome{QStringLiteral("XDG_CURRENT_DESKTOP=GNOME"),
                            QStringLiteral("XDG_SESSION_DESKTOP=gnome")};
    for (const auto compositor : {weston, sway}) {
        addSessionRow(compositor, "session", session);
        addSessionRow(compositor, "GNOME session", session + gnome);
        addSessionRow(compositor, "session with QT_QPA_PLATFORM=wayland-egl",
                      session + QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland-egl")});
        addSessionRow(compositor, "session with QT_QPA_PLATFORM=wayland",
                      session + QStringList{QStringLiteral("QT_QPA_PLATFORM=wayland")});
    }
}

void TestWayland::firstFrame()
{
    QFETCH(WaylandFixture::Compositor, compositor);
    QFETCH(int, scale);
    QFETCH(QStringList, session);

    WaylandFixture wayland(compositor, scale);
    if (!session.isEmpty())
        wayland.startAsSession(session);
    START_COMPOSITOR(wayland);
    // Every device pixel as the scene has it, opaque black outside the
    // triangle, in a window the compositor has as a native Wayland one.
    VERIFY_EMPTY(wayland.launch());
    QCOMPARE(wayland.windowArea().size(), QSize(350, 350));
}

void TestWayland::resizedFrames_data()
{
    compositorColumns();
    QTest::addColumn<QSize>("size");

    const auto sway = WaylandFixture::Sway;
    QTest::newRow("wide") << sway << 1 << QSize(700, 350);
    QTest::newRow("tall") << sway << 1 << QSize(350, 700);
    QTest::newRow("just wider than tall") << sway << 1 << QSize(351, 350);
    QTest::newRow("integer bound visibly wrong, wide") << sway << 1 << QSize(1399, 700);
    QTest::newRow("minimum") << sway << 1 << QSize(50, 50);
    QTest::newRow("output scale 2, wide") << sway << 2 << QSize(900, 600);
    QTest::newRow("output scale 2, tall") << sway << 2 << QSize(351, 700);
}

void TestWayland::resizedFrames()
{
    QFETCH(WaylandFixture::Compositor, compositor);
    QFETCH(int, scale);
    QFETCH(QSize, size);

    WaylandFixture wayland(compositor, scale);
    START_COMPOSITOR(wayland);
    VERIFY_EMPTY(wayland.launch());
    VERIFY_EMPTY(wayland.resize(size));
    QString why;
    QVERIFY2(wayland.waitForScene(size, &why), qPrintable(why));
}

void TestWayland::escape_data()
{
    compositorColumns();
    addRow("sway", WaylandFixture::Sway, 1);
}

void TestWayland::escape()
{
    QFETCH(WaylandFixture::Compositor, compositor);
    QFETCH(int, scale);

    WaylandFixture wayland(compositor, scale);
    START_COMPOSITOR(wayland);
    VERIFY_EMPTY(wayland.launch());
    VERIFY_EMPTY(wayland.endWithEscape());
}

void TestWayland::compositorGone_data()
{
    compositorColumns();
    addRow("weston", WaylandFixture::Weston, 1);
    addRow("sway", WaylandFixture::Sway, 1);
}

void TestWayland::compositorGone()
{
    QFETCH(WaylandFixture::Compositor, compositor);
    QFETCH(int, scale);

    WaylandFixture wayland(compositor, scale);
    START_COMPOSITOR(wayland);
    VERIFY_EMPTY(wayland.launch());

    wayland.stopCompositor();
    QVERIFY2(!wayland.compositorRunning(), "the compositor did not stop");
    QVERIFY2(wayland.waitForExit(), "still running after the compositor went away");
    ChildProcess &program = wayland.process();
    QVERIFY2(!program.crashed(),
             qPrintable(QStringLiteral("killed by signal %1").arg(program.signal())));
    QVERIFY(QDir(wayland.workingDirectory()).entryList({QStringLiteral("core*")}).isEmpty());
    qInfo("ended with status %d: %s", program.exitCode(),
          program.standardError().trimmed().constData());
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
