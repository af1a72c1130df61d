// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// The Windows program built by scripts/windows, run under wine on the test's
// X server: the image itself, the portable folder and the installer.
#include "e2etest.h"
#include "programfixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Every path the tests read lies under this folder: stage/Ombrelin (the portable folder),
// test-folder, dist (the zip and the installer) and ombrelin.map. The macro has to come from the
// build as a string literal.
const QString buildDir = QStringLiteral(OMBRELIN_WINDOWS_BUILD);
// noOpenGL() compares the whole trimmed stderr with this text, so a change of even one character
// in the program's message has to be made here too.
const QString warning = QStringLiteral("This system has no OpenGL support. Exiting.");

// The outcome of one helper command. A caller has to look at status or why itself, since run()
// reports no failure on its own. A process that crashed or was killed has status -1, which no
// normal exit gives on Unix, where exit codes are 0 to 255.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
    QString why; // why it did not run to its end
};

// Blocks until the program has ended, for five minutes at most, and gathers its output only then.
// An empty directory leaves the program in the test's own working directory.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &env = helperEnvironment(), const QString &directory = {})
{
    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(directory);
    process.start(program, arguments);
    Run result;
    // This is false for a program that could not be started as well as for one that ran too long,
    // so why covers both. The second wait collects the killed process before the QProcess goes out
    // of scope.
    if (!process.waitForFinished(5 * 60 * 1000)) {
        process.kill();
        process.waitForFinished();
        result.why = QStringLiteral("%1 %2 did not end: %3")
                             .arg(program, arguments.join(QLatin1Char(' ')), process.errorString());
    }
    // An exit code means something only after a normal exit. A process killed by a signal gets -1,
    // so it cannot be mistaken for one that returned 0.
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// The files under a folder, relative to it.
QSet<QString> filesUnder(const QString &folder)
{
    // Only files are counted, so an empty directory leaves no trace in the set, and a folder that
    // does not exist gives an empty set. Links to directories are not followed, which keeps the
    // walk of a wine drive from leaving the prefix.
    QSet<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        files << QDir(folder).relativeFilePath(it.next());
    return files;
}

// A QSet has no fixed order, so the names are sorted to make equal sets give equal strings.
// Comparing the strings instead of the sets makes a failed QCOMPARE print the file names. An empty
// set gives an empty string.
QString listed(QSet<QString> files)
{
    QStringList list = files.values();
    list.sort();
    return list.join(QStringLiteral(", "));
}

// The code symbols of a GNU ld link map, each with the object file that
// defined it.
QHash<QString, QString> codeSymbols(const QString &map)
{
    // An input section, its address, size and file (on the next line when
    // the name is long), then the symbols it defines.
    const QRegularExpression input(
            QStringLiteral("^ (\\.\\S+)(?:\\s+0x[0-9a-f]+\\s+0x[0-9a-f]+\\s+(\\S.*))?$"));
    // The second half of an entry whose section name was too long for one line. It carries only
    // the file, so the section read from the line before stays in force.
    const QRegularExpression wrapped(QStringLiteral("^\\s+0x[0-9a-f]+\\s+0x[0-9a-f]+\\s+(\\S.*)$"));
    // An address followed by a name. The name may not begin with a digit, so a line with an
    // address and a size, such as "0x140001000 0x1a0 x.o", is never taken for a symbol called
    // "0x1a0 x.o".
    const QRegularExpression symbol(QStringLiteral("^\\s+0x[0-9a-f]+\\s+([^\\s0-9].*)$"));
    QHash<QString, QString> definedBy;
    QString section;
    QString file;
    for (const QString &line : map.split(QLatin1Char('\n'))) {
        // Section and file carry over from line to line, because a symbol line names neither. A
        // section name alone on its line matches input with an empty second capture, which clears
        // file until the wrapped line supplies it.
        QRegularExpressionMatch match = input.match(line);
        if (match.hasMatch()) {
            section = match.captured(1);
            file = match.captured(2);
        } else if ((match = wrapped.match(line)).hasMatch()) {
            file = match.captured(1);
        } else if ((match = symbol.match(line)).hasMatch()) {
            // Symbols of data sections are passed over, and so are those met before a file is
            // known. COFF names such as .text$name also begin with .text and count as code. When a
            // name turns up again, the first definition is kept.
            if (section.startsWith(QStringLiteral(".text")) && !file.isEmpty()
                && !definedBy.contains(match.captured(1)))
                definedBy.insert(match.captured(1), file);
        } else if (!line.startsWith(QLatin1Char(' '))) {
            // A line that begins in the first column, or an empty one, ends the input section.
            // Without this, symbols listed after it would be credited to the last object file
            // read.
            section.clear();
            file.clear();
        }
    }
    return definedBy;
}

// Openbox on the test's display for as long as it lives.
class WindowManager
{
public:
    // Starting is asynchronous and a constructor returns nothing, so a failure shows only in
    // waitUntilRunning(), which has to be called before the window manager is relied on. The
    // fixture is kept by reference and must outlive this object: declare it first.
    explicit WindowManager(ProgramFixture &program)
        : fixture(program)
    {
        manager.setProgram(QStringLiteral("openbox"));
        manager.setProcessEnvironment(helperEnvironment());
        manager.setArguments({QStringLiteral("--sm-disable")});
        manager.start();
    }
    ~WindowManager()
    {
        // Asks openbox to end and kills it only when it has not gone by the deadline, so the next
        // test finds the display without a window manager.
        manager.terminate();
        if (!manager.waitForFinished(ProgramFixture::deadlineMs))
            manager.kill();
        // Comes last, when openbox has been told to go, so that the fixture does not go on
        // counting on a window manager that is no longer there.
        fixture.forgetWindowManager();
    }
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;

    // Why it did not take the display, or an empty string.
    QString waitUntilRunning()
    {
        // A started process does not manage windows yet. The first wait catches a missing or
        // unusable openbox, the second waits until the fixture sees a window manager on the
        // display.
        if (!manager.waitForStarted(ProgramFixture::deadlineMs))
            return QStringLiteral("cannot start openbox");
        if (!waitUntil([&] { return fixture.windowManagerRunning(); }))
            return QStringLiteral("openbox did not take the display");
        return QString();
    }

private:
    ProgramFixture &fixture;
    QProcess manager;
};

} // namespace

// The tests share one wine prefix, which initTestCase() creates and cleanupTestCase() shuts down,
// while each test makes its own ProgramFixture. The usual path is prepare(), which points the
// fixture at wine and an image, then launch(), then an action and a check of how the program
// ended. The helpers return an empty string for success and the reason otherwise, which
// VERIFY_EMPTY turns into a test failure.
class TestWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    // Qt Test runs the slots in the order they are declared. A slot ending in _data is not a test
    // of its own: it fills the table whose rows the slot of the same name runs through, once for
    // each row.
    void guiImageSplittingItsCommandLine();
    void winMainFromQtmain();
    void iconAndVersion();
    void firstFrame_data();
    void firstFrame();
    void resized_data();
    void resized();
    void closedByWindowManager();
    void unknownArguments_data();
    void unknownArguments();
    void noOpenGL_data();
    void noOpenGL();
    void portableFolderHoldsWhatItLoads();
    void installer();

private:
    // A fixture for the program at this path under wine; with checkFrames
    // false (a wine that cannot show it) launch() waits for the window only.
    void prepare(ProgramFixture &program, const QString &exe) const;
    QString launch(ProgramFixture &program, const QStringList &arguments = {}) const;
    QString waitForScene(ProgramFixture &program, const QSize &size) const;
    QProcessEnvironment wineEnvironment() const;
    Run wine(const QStringList &arguments) const;
    QString waitForWineServer() const;

    QString folder; // the portable folder, as the zip holds it
    QString testFolder; // the same with the minimal platform plugin
    // The prefix is a subfolder of this directory, so everything wine writes there goes when the
    // test object does.
    QTemporaryDir prefixDir;
    // Empty until initTestCase() has got as far as choosing it, which cleanupTestCase() uses as
    // its sign that there may be a wine server to stop.
    QString prefix;
    QString wineVersion;
    // Set once in initTestCase() from the wine version. launch() and waitForScene() read it to
    // choose between comparing pixels and looking at the window alone.
    bool checkFrames = true;
};

void TestWindows::initTestCase()
{
    folder = buildDir + QStringLiteral("/stage/Ombrelin");
    testFolder = buildDir + QStringLiteral("/test-folder");
    for (const QString &exe : {folder, testFolder})
        QVERIFY2(
                QFileInfo::exists(exe + QStringLiteral("/ombrelin.exe")),
                qPrintable(exe
                           + QStringLiteral(" holds no ombrelin.exe: run scripts/windows --test")));

    // Runs without the test's prefix, which has not been chosen yet. Asking for the version needs
    // none.
    const Run version = run(QStringLiteral("wine"), {QStringLiteral("--version")});
    QVERIFY2(version.status == 0, "cannot run wine");
    wineVersion = QString::fromLocal8Bit(version.out).trimmed();
    // Wine 8 leaves OpenGL drawn into a child window out of the visible
    // top-level (it stays black); wine 10 shows it.
    const QRegularExpressionMatch major =
            QRegularExpression(QStringLiteral("^wine-(\\d+)")).match(wineVersion);
    QVERIFY2(major.hasMatch(), qPrintable(wineVersion));
    // Only the major number counts: "wine-10.0" gives 10 and turns frame checks on, "wine-8.0"
    // gives 8 and turns them off. Text that does not begin with "wine-" and a number has already
    // failed the test above.
    checkFrames = major.captured(1).toInt() >= 10;
    if (!checkFrames)
        qWarning("%s does not show OpenGL drawn in a child window: frames are not checked here; "
                 "run these tests under wine 10 (scripts/on-debian 13 scripts/windows --test)",
                 qPrintable(wineVersion));

    QVERIFY(prefixDir.isValid());
    prefix = prefixDir.path() + QStringLiteral("/prefix");
    // Creates the prefix ahead of the tests, so that the long first-time setup does not eat into
    // the deadline of the first program launched. The wait that follows lets its background
    // processes finish too.
    const Run boot = wine({QStringLiteral("wineboot"), QStringLiteral("--init")});
    QVERIFY2(boot.status == 0, qPrintable(boot.why + QString::fromLocal8Bit(boot.err)));
    VERIFY_EMPTY(waitForWineServer());
}

void TestWindows::cleanupTestCase()
{
    // Qt Test calls this even after initTestCase() has failed, hence the check. The server is
    // stopped here, before the directory it works in is removed with the test object.
    if (!prefix.isEmpty())
        run(QStringLiteral("wineserver"), {QStringLiteral("-k")}, wineEnvironment());
}

QProcessEnvironment TestWindows::wineEnvironment() const
{
    // Shared by the program, the installer and the wine tools, so that all of them see the same
    // registry and drive. With wine's own messages off, stderr holds what the program writes, and
    // firstFrame() can require it to be empty.
    QProcessEnvironment env = helperEnvironment();
    env.insert(QStringLiteral("WINEPREFIX"), prefix);
    env.insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all"));
    // No Mono or Gecko download prompts, and no menu entries on this machine
    // for what the installer puts in the Start menu.
    env.insert(QStringLiteral("WINEDLLOVERRIDES"),
               QStringLiteral("mscoree,mshtml=;winemenubuilder.exe=d"));
    return env;
}

Run TestWindows::wine(const QStringList &arguments) const
{
    return run(QStringLiteral("wine"), arguments, wineEnvironment());
}

// Waits for every process of the prefix to end (an uninstaller runs on
// from a copy of itself after the one started has ended).
QString TestWindows::waitForWineServer() const
{
    // The result is empty unless the wait itself failed or went past the limit of run(); the exit
    // status of wineserver is not looked at.
    const Run waited = run(QStringLiteral("wineserver"), {QStringLiteral("-w")}, wineEnvironment());
    return waited.why;
}

void TestWindows::prepare(ProgramFixture &program, const QString &exe) const
{
    // The variables are laid over those the fixture already has. A test that needs other values,
    // such as its own WINEDEBUG, has to set them after prepare() and before the program starts.
    const QProcessEnvironment env = wineEnvironment();
    for (const QString &name : env.keys())
        program.environment().insert(name, env.value(name));
    program.setWrapper({QStringLiteral("wine")});
    program.setBinary(exe, QStringLiteral("Ombrelin"));
}

QString TestWindows::launch(ProgramFixture &program, const QStringList &arguments) const
{
    // Where frames can be checked, the fixture's own launch does the whole job. Otherwise the
    // program is only started and its window awaited, and a missing window is reported along with
    // the program's stderr.
    if (checkFrames)
        return program.launch(arguments);
    if (!program.start(arguments))
        return QStringLiteral("cannot start %1: %2").arg(program.binary(), program.startError());
    if (!program.waitForWindow())
        return QStringLiteral("no window appeared; stderr: %1")
                .arg(QString::fromLocal8Bit(program.standardError()));
    return QString();
}

QString TestWindows::waitForScene(ProgramFixture &program, const QSize &size) const
{
    QString why;
    // With frames checked, the fixture compares what is drawn. Without them the size of the X
    // window is the only thing compared, so nothing is said about its contents.
    if (checkFrames) {
        program.waitForScene(size, &why);
        return why;
    }
    if (!waitUntil([&] { return program.windowSize() == size || !program.isRunning(); }))
        why = QStringLiteral("the window did not become %1x%2")
                      .arg(size.width())
                      .arg(size.height());
    return why;
}

// A GUI-subsystem image whose entry is the toolkit's WinMain: the runtime
// calls WinMain, qtmain's splits the command line (hence the import).
void TestWindows::guiImageSplittingItsCommandLine()
{
    const QString exe = folder + QStringLiteral("/ombrelin.exe");
    const Run headers = run(QStringLiteral(OMBRELIN_OBJDUMP), {QStringLiteral("-p"), exe});
    QCOMPARE(headers.status, 0);
    const QString text = QString::fromLocal8Bit(headers.out);
    // The subsystem field of the PE header is 2 for a GUI program and 3 for a console one, and
    // Windows opens a console window for the latter.
    QVERIFY2(text.contains(QRegularExpression(
                     QStringLiteral("Subsystem\\s+00000002\\s+\\(Windows GUI\\)"))),
             "not a GUI-subsystem image");
    // objdump lists the imports library by library, so the text is cut from the SHELL32 heading to
    // the next heading. With headings at 1000 and 1400 the piece is 400 characters long. A name
    // imported from another library therefore does not count.
    const int shell = text.indexOf(QStringLiteral("DLL Name: SHELL32.dll"), 0, Qt::CaseInsensitive);
    const QString shellImports = shell < 0
            ? QString()
            : text.mid(shell, text.indexOf(QStringLiteral("DLL Name:"), shell + 1) - shell);
    QVERIFY2(
            shellImports.contains(QRegularExpression(QStringLiteral("\\sCommandLineToArgvW\\n"))),
            "no CommandLineToArgvW import: the command line is not split by the toolkit's WinMain");
}

// The link map says which object file each entry function came from.
void TestWindows::winMainFromQtmain()
{
    QFile map(buildDir + QStringLiteral("/ombrelin.map"));
    QVERIFY2(map.open(QIODevice::ReadOnly), "no link map");
    const QHash<QString, QString> definedBy = codeSymbols(QString::fromLocal8Bit(map.readAll()));
    // A symbol that is not in the map gives an empty string, which fails the check, and the
    // message then says "nowhere". Only the end of the file name is compared, because the folder
    // of the library depends on the machine.
    QVERIFY2(definedBy.value(QStringLiteral("WinMain"))
                     .endsWith(QStringLiteral("libqtmain.a(qtmain_win.o)")),
             qPrintable(QStringLiteral("WinMain comes from %1, not the toolkit's qtmain")
                                .arg(definedBy.value(QStringLiteral("WinMain"),
                                                     QStringLiteral("nowhere")))));
    // The runtime's main is the one that calls WinMain; the program's is qMain.
    QVERIFY2(definedBy.value(QStringLiteral("main")).contains(QStringLiteral("libmingw32.a(")),
             qPrintable(
                     QStringLiteral("main comes from %1, so the runtime calls the program directly")
                             .arg(definedBy.value(QStringLiteral("main")))));
    // The linker writes C++ names demangled, so the key includes the parameter types. The closing
    // parenthesis after the object file shows that it was taken from an archive.
    QVERIFY2(definedBy.value(QStringLiteral("qMain(int, char**)"))
                     .endsWith(QStringLiteral("main.cpp.obj)")),
             "the program's entry function is not qMain");
}

void TestWindows::iconAndVersion()
{
    const QString exe = folder + QStringLiteral("/ombrelin.exe");
    QTemporaryDir out;
    // Type 14 is the icon group, the resource that ties the single pictures of an icon together.
    // wrestool writes one file for each group, so one file means one icon, whose sizes icotool
    // then lists.
    const Run icons = run(
            QStringLiteral("wrestool"),
            {QStringLiteral("-x"), QStringLiteral("-t14"), QStringLiteral("-o"), out.path(), exe});
    QCOMPARE(icons.status, 0);
    const QStringList extracted = QDir(out.path()).entryList(QDir::Files);
    QCOMPARE(extracted.size(), 1);
    const Run sizes =
            run(QStringLiteral("icotool"),
                {QStringLiteral("-l"), out.path() + QLatin1Char('/') + extracted.first()});
    QCOMPARE(sizes.status, 0);
    for (const char *size : {"16", "32", "48", "256"})
        QVERIFY2(sizes.out.contains("--width=" + QByteArray(size) + " --height=" + size),
                 qPrintable(QStringLiteral("no %1-pixel icon: %2")
                                    .arg(QLatin1String(size), QString::fromLocal8Bit(sizes.out))));

    const Run version =
            run(QStringLiteral("wrestool"),
                {QStringLiteral("-x"), QStringLiteral("--raw"), QStringLiteral("-t16"), exe});
    QCOMPARE(version.status, 0);
    // The version resource stores its strings as UTF-16, two bytes to a character, hence half the
    // byte count. It also holds binary fields, which do no harm because the text is only searched.
    const QString strings = QString::fromUtf16(
            reinterpret_cast<const char16_t *>(version.out.constData()), version.out.size() / 2);
    // The key is looked for with the null character that ends it, so a longer name that merely
    // begins with "FileVersion" would not do.
    for (const char *key : {"FileVersion", "ProductVersion"})
        QVERIFY2(strings.contains(QLatin1String(key) + QChar(0))
                         && strings.contains(QStringLiteral(OMBRELIN_VERSION)),
                 qPrintable(QStringLiteral("no %1 %2")
                                    .arg(QLatin1String(key), QStringLiteral(OMBRELIN_VERSION))));
    QVERIFY(strings.contains(QStringLiteral("ProductName")));
    QVERIFY(strings.contains(QStringLiteral("Ombrelin")));
}

void TestWindows::firstFrame_data()
{
    QTest::addColumn<bool>("withWindowManager");

    QTest::newRow("bare X server") << false;
    QTest::newRow("openbox") << true;
}

void TestWindows::firstFrame()
{
    QFETCH(bool, withWindowManager);

    ProgramFixture program;
    prepare(program, folder + QStringLiteral("/ombrelin.exe"));
    // Stays null in the row without a window manager. Declared after program, it is destroyed
    // before it, as WindowManager needs.
    std::unique_ptr<WindowManager> manager;
    if (withWindowManager) {
        // The window manager has to hold the display before the program starts, so that it handles
        // the window from its first appearance.
        manager.reset(new WindowManager(program));
        VERIFY_EMPTY(manager->waitUntilRunning());
    }
    VERIFY_EMPTY(launch(program));
    QCOMPARE(program.title(), QStringLiteral("Ombrelin"));
    QCOMPARE(program.windowSize(), QSize(350, 350));
    VERIFY_EMPTY(program.endWithEscape());
    // Read after the program has ended, so nothing it writes while closing is missed.
    QCOMPARE(program.standardError(), QByteArray());
}

void TestWindows::resized_data()
{
    QTest::addColumn<QSize>("size");

    // The window starts at 350x350. The first two rows stretch one side only, which makes the
    // window twice as wide or twice as high as the other side; the last two grow and shrink both.
    QTest::newRow("wide") << QSize(700, 350);
    QTest::newRow("tall") << QSize(350, 700);
    QTest::newRow("larger") << QSize(600, 600);
    QTest::newRow("smaller") << QSize(200, 150);
}

// Through a window manager, as a user's drag on the frame would: without
// one, wine 10 keeps the GL surface at its first size when the window grows.
void TestWindows::resized()
{
    QFETCH(QSize, size);

    ProgramFixture program;
    prepare(program, folder + QStringLiteral("/ombrelin.exe"));
    WindowManager manager(program);
    VERIFY_EMPTY(manager.waitUntilRunning());
    VERIFY_EMPTY(launch(program));
    program.resize(size);
    // The new size arrives through the X server, the window manager and wine, so the scene is
    // waited for and not checked at once.
    VERIFY_EMPTY(waitForScene(program, size));
    VERIFY_EMPTY(program.endWithEscape());
}

void TestWindows::closedByWindowManager()
{
    ProgramFixture program;
    prepare(program, folder + QStringLiteral("/ombrelin.exe"));
    WindowManager manager(program);
    VERIFY_EMPTY(manager.waitUntilRunning());
    VERIFY_EMPTY(launch(program));
    program.requestClose();
    // Exit status and code are valid only once the process has ended, so this wait must come
    // before the two comparisons.
    QVERIFY2(program.waitForExit(), "still running after the window manager closed the window");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
}

// Unknown arguments cross the Windows command line (quoted by wine, split
// by the toolkit's WinMain) and change nothing.
void TestWindows::unknownArguments_data()
{
    QTest::addColumn<QStringList>("arguments");

    QTest::newRow("long option") << QStringList{QStringLiteral("--frobnicate")};
    QTest::newRow("short options") << QStringList{QStringLiteral("-x"), QStringLiteral("-y")};
    // Spaces force quoting on the command line and inner quotes have to be escaped, so these words
    // survive only when joining and splitting agree.
    QTest::newRow("words with spaces and quotes")
            << QStringList{QStringLiteral("two words"), QStringLiteral("say \"hi\"")};
    QTest::newRow("backslashes") << QStringList{QStringLiteral("C:\\some\\path\\"),
                                                QStringLiteral("\\\\server\\share")};
    // One argument of no characters, unlike an empty list, which would pass none at all. It has to
    // be written as a pair of quotes to survive on the command line.
    QTest::newRow("empty") << QStringList{QString()};
    QTest::newRow("toolkit option without its value") << QStringList{QStringLiteral("-style")};
}

void TestWindows::unknownArguments()
{
    QFETCH(QStringList, arguments);

    ProgramFixture program;
    prepare(program, folder + QStringLiteral("/ombrelin.exe"));
    // The program has to come up as it does without arguments: launch() applies the same check
    // whatever it is given.
    VERIFY_EMPTY(launch(program, arguments));
    VERIFY_EMPTY(program.endWithEscape());
}

// The toolkit's minimal platform offers no OpenGL; its option typed on the
// Windows command line reaches QApplication only through WinMain's argv.
void TestWindows::noOpenGL_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("variable");

    QTest::newRow("command line") << QStringList{QStringLiteral("-platform"),
                                                 QStringLiteral("minimal")}
                                  << QString();
    QTest::newRow("command line, double dash")
            << QStringList{QStringLiteral("--platform"), QStringLiteral("minimal")} << QString();
    // Wine hands QT_* variables to a program only when spelt WINEQT_*.
    QTest::newRow("environment") << QStringList() << QStringLiteral("WINEQT_QPA_PLATFORM");
}

void TestWindows::noOpenGL()
{
    QFETCH(QStringList, arguments);
    // The name of the variable that carries the platform, or empty in the rows that pass it as an
    // argument.
    QFETCH(QString, variable);

    ProgramFixture program;
    prepare(program, testFolder + QStringLiteral("/ombrelin.exe"));
    // Warnings go to the debugger unless sent to stderr.
    program.environment().insert(QStringLiteral("WINEQT_FORCE_STDERR_LOGGING"),
                                 QStringLiteral("1"));
    if (!variable.isEmpty())
        program.environment().insert(variable, QStringLiteral("minimal"));
    // Watching begins before the program starts, so even a window shown for a moment is counted.
    // start() is used instead of launch(), which would wait for a window that must not appear.
    program.watchForMappedWindows();
    QVERIFY(program.start(arguments));
    QVERIFY2(program.waitForExit(), "the program did not end by itself");
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 255);
    const QString err = QString::fromLocal8Bit(program.standardError());
    // The count tells a missing or repeated warning apart from other output; the comparison after
    // it then requires that nothing else was written.
    QCOMPARE(err.count(warning), 1);
    QCOMPARE(err.trimmed(), warning);
    QCOMPARE(program.mappedWindowCount(), 0);
}

// The zip as a user unpacks it: the program runs from it, and every library
// and plugin in it is one the program loads.
void TestWindows::portableFolderHoldsWhatItLoads()
{
    const QStringList zips = QDir(buildDir + QStringLiteral("/dist"))
                                     .entryList({QStringLiteral("*-windows-x64.zip")}, QDir::Files);
    // More than one zip would leave it open which build is being tested, so leftovers in dist fail
    // here.
    QCOMPARE(zips.size(), 1);
    QTemporaryDir unpacked;
    const Run unzip = run(QStringLiteral("unzip"),
                          {QStringLiteral("-q"), buildDir + QStringLiteral("/dist/") + zips.first(),
                           QStringLiteral("-d"), unpacked.path()});
    QVERIFY2(unzip.status == 0, unzip.err.constData());
    const QString root = unpacked.path() + QStringLiteral("/Ombrelin");
    QCOMPARE(listed(filesUnder(root)), listed(filesUnder(folder)));

    ProgramFixture program;
    prepare(program, root + QStringLiteral("/ombrelin.exe"));
    // Replaces the value set by prepare(), so it has to come after it. The channels are read from
    // left to right: everything off, then the library loader's messages on. They go to stderr.
    program.environment().insert(QStringLiteral("WINEDEBUG"), QStringLiteral("-all,+loaddll"));
    VERIFY_EMPTY(launch(program));
    VERIFY_EMPTY(program.endWithEscape());

    QSet<QString> loaded;
    // Wine marks a library "native" when it comes from a file made for Windows and "builtin" when
    // it is wine's own, so the system libraries wine supplies are left out. Only the part after
    // the last backslash is kept, in lower case since Windows ignores case in file names.
    const QRegularExpression native(QStringLiteral("Loaded L\"([^\"]+)\" at \\S+: native"));
    QRegularExpressionMatchIterator it =
            native.globalMatch(QString::fromLocal8Bit(program.standardError()));
    while (it.hasNext())
        loaded << it.next().captured(1).section(QLatin1Char('\\'), -1).toLower();
    QSet<QString> shipped;
    for (const QString &file : filesUnder(root)) {
        if (file.endsWith(QStringLiteral(".dll"), Qt::CaseInsensitive))
            shipped << file.section(QLatin1Char('/'), -1).toLower();
    }
    // With no library shipped, the next comparison would pass without having checked anything.
    QVERIFY2(!shipped.isEmpty(), "the folder holds no libraries");
    QCOMPARE(listed(shipped - loaded), QString()); // shipped, never loaded
    // The other direction: a native library loaded from outside the folder would be missing on a
    // user's machine. The program itself also appears in the loader's messages and is taken out.
    QCOMPARE(listed(loaded - shipped - QSet<QString>{QStringLiteral("ombrelin.exe")}), QString());
}

void TestWindows::installer()
{
    const QStringList setups = QDir(buildDir + QStringLiteral("/dist"))
                                       .entryList({QStringLiteral("*-setup.exe")}, QDir::Files);
    QCOMPARE(setups.size(), 1);
    const QString setup = buildDir + QStringLiteral("/dist/") + setups.first();
    const QString driveC = prefix + QStringLiteral("/drive_c");
    const QString installed = driveC + QStringLiteral("/Program Files/Ombrelin");
    const QString shortcut = driveC
            + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs/Ombrelin.lnk");
    const QStringList uninstallKey = {
            QStringLiteral("reg"), QStringLiteral("query"),
            QStringLiteral(
                    "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ombrelin"),
            QStringLiteral("/reg:64")};
    // Processes left from earlier tests may still write to the drive, so they have to end before
    // the list of files is taken. That list is the baseline for the last check of this test.
    VERIFY_EMPTY(waitForWineServer());
    const QSet<QString> before = filesUnder(driveC);
    QVERIFY(!QFileInfo::exists(installed));

    const Run install = wine({setup, QStringLiteral("/S")});
    QVERIFY2(install.status == 0, qPrintable(install.why + QString::fromLocal8Bit(install.err)));
    VERIFY_EMPTY(waitForWineServer());
    // The installed folder has to equal the portable one plus the uninstaller. A file that is
    // missing and a file too many both fail.
    QCOMPARE(listed(filesUnder(installed)),
             listed(filesUnder(folder) + QSet<QString>{QStringLiteral("uninstall.exe")}));
    QVERIFY2(QFileInfo::exists(shortcut), "no Start-menu entry");
    const Run key = wine(uninstallKey);
    QVERIFY2(key.status == 0, "the uninstaller is not registered");
    const QString values = QString::fromLocal8Bit(key.out);
    // reg separates name, type and value with four spaces, and the expected lines are written the
    // same way. The quotes around the path matter because it contains a space.
    for (const QString &expected :
         {QStringLiteral("DisplayName    REG_SZ    Ombrelin"),
          QStringLiteral("DisplayVersion    REG_SZ    " OMBRELIN_VERSION),
          QStringLiteral(
                  "UninstallString    REG_SZ    \"C:\\Program Files\\Ombrelin\\uninstall.exe\""),
          QStringLiteral("QuietUninstallString    REG_SZ    \"C:\\Program "
                         "Files\\Ombrelin\\uninstall.exe\" /S")})
        QVERIFY2(values.contains(expected),
                 qPrintable(expected + QStringLiteral(" missing from:\n") + values));

    {
        // The block ends the fixture's life before the uninstaller runs, since Windows does not
        // delete the file of a running program.
        ProgramFixture program;
        prepare(program, installed + QStringLiteral("/ombrelin.exe"));
        VERIFY_EMPTY(launch(program));
        VERIFY_EMPTY(program.endWithEscape());
    }

    const Run uninstall = wine(
            {QStringLiteral("C:\\Program Files\\Ombrelin\\uninstall.exe"), QStringLiteral("/S")});
    QVERIFY2(uninstall.status == 0,
             qPrintable(uninstall.why + QString::fromLocal8Bit(uninstall.err)));
    VERIFY_EMPTY(waitForWineServer());
    // The uninstaller runs from a copy of itself in the user's Temp folder,
    // which Windows deletes at the next restart.
    const Run restart = wine({QStringLiteral("wineboot"), QStringLiteral("--restart")});
    QVERIFY2(restart.status == 0, qPrintable(restart.why + QString::fromLocal8Bit(restart.err)));
    VERIFY_EMPTY(waitForWineServer());
    QVERIFY2(!QFileInfo::exists(installed), qPrintable(listed(filesUnder(installed))));
    QVERIFY2(!QFileInfo::exists(shortcut), "the Start-menu entry is still there");
    QVERIFY2(wine(uninstallKey).status != 0, "the uninstall key is still there");
    // Only files that were not there before are reported. Files that changed or vanished, and
    // empty folders, do not show in this difference.
    QCOMPARE(listed(filesUnder(driveC) - before), QString());
}

// Gives the test a QCoreApplication and no GUI application, so the test process needs no platform
// plugin of its own.
QTEST_GUILESS_MAIN(TestWindows)
#include "tst_windows.moc"
