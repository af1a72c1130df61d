// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "programfixture.h"

#include <QtTest>

namespace {

struct Frame
{
    QString function;
    QString object;
};

// A block memcheck found allocated at exit, as one of its loss records says.
struct Loss
{
    bool definite = false;
    qint64 bytes = 0; // for a definitely lost block, with the blocks lost under it
    QString what; // memcheck's own line: how much, directly and indirectly, and how lost
    QList<Frame> stack;

    QString describe() const
    {
        QStringList lines{what};
        for (const Frame &frame : stack)
            lines << QStringLiteral("    %1 (%2)")
                             .arg(frame.function, QFileInfo(frame.object).fileName());
        return lines.join(QLatin1Char('\n'));
    }

    // The frame that asked for the block: the first past the allocator.
    Frame caller() const
    {
        for (const Frame &frame : stack) {
            if (!isAllocator(frame))
                return frame;
        }
        return Frame();
    }

    // Where the block came from: the frame that asked for it, and when that
    // has no name (a library without symbols, such as Mesa's), the first
    // named frame under it too.
    QString origin() const
    {
        const Frame asked = caller();
        const QString object = asked.object.isEmpty()
                ? QStringLiteral("no library (generated code)")
                : QFileInfo(asked.object).fileName();
        if (!asked.function.isEmpty())
            return QStringLiteral("%1 in %2").arg(asked.function, object);
        for (const Frame &frame : stack) {
            if (!isAllocator(frame) && !frame.function.isEmpty())
                return QStringLiteral("an unnamed function in %1, under %2 in %3")
                        .arg(object, frame.function, QFileInfo(frame.object).fileName());
        }
        return QStringLiteral("an unnamed function in %1").arg(object);
    }

    // Ours: a block that our own code asked for, still allocated at exit
    // however it is lost or reachable (a top-level widget main() leaks stays
    // on the toolkit's lists). Who allocated it is the frame just past the
    // allocator; what called that frame says nothing, since our main() and
    // constructors are under most of what a library allocates (Mesa's GLX
    // driver keeps blocks it allocates while GLWidget's context is made).
    bool ours(const QString &binary) const
    {
        return QFileInfo(caller().object).canonicalFilePath() == binary;
    }

private:
    // memcheck's own malloc and operator new (in its preloaded library), and
    // the C and toolkit functions that only hand a request on to them.
    static bool isAllocator(const Frame &frame)
    {
        static const QStringList wrappers =
                QStringLiteral("strdup strndup qstrdup qMallocAligned qReallocAligned")
                        .split(QLatin1Char(' '));
        return frame.object.contains(QLatin1String("vgpreload"))
                || wrappers.contains(frame.function);
    }
};

// Every loss record of the report, however lost.
QList<Loss> lossRecords(QIODevice *xml)
{
    QList<Loss> losses;
    QXmlStreamReader reader(xml);
    Loss current;
    bool leak = false;
    Frame frame;
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("error")) {
                current = Loss();
                leak = false;
            } else if (reader.name() == QLatin1String("frame")) {
                frame = Frame();
            }
            text.clear();
        } else if (reader.isCharacters()) {
            text += reader.text();
        } else if (reader.isEndElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("kind")) {
                leak = text.startsWith(QLatin1String("Leak_"));
                current.definite = text == QLatin1String("Leak_DefinitelyLost");
            } else if (name == QLatin1String("leakedbytes")) { // direct and indirect
                current.bytes = text.toLongLong();
            } else if (name == QLatin1String("text")) {
                current.what = text;
            } else if (name == QLatin1String("fn")) {
                frame.function = text;
            } else if (name == QLatin1String("obj")) {
                frame.object = text;
            } else if (name == QLatin1String("frame")) {
                current.stack << frame;
            } else if (name == QLatin1String("error") && leak) {
                losses << current;
            }
        }
    }
    if (reader.hasError())
        qWarning("valgrind's report: %s", qPrintable(reader.errorString()));
    return losses;
}

} // namespace

class TestLeaks : public QObject
{
    Q_OBJECT

private slots:
    void nothingLostByOurCode();
};

void TestLeaks::nothingLostByOurCode()
{
    const QString valgrind = QStandardPaths::findExecutable(QStringLiteral("valgrind"));
    QVERIFY2(!valgrind.isEmpty(), "valgrind is not installed (Debian: valgrind)");
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("memcheck.xml"));

    ProgramFixture program;
    program.setDeadline(600000); // the program runs many times slower under memcheck
    // Every kind of loss, since a block main() allocated may be one the
    // toolkit can still reach.
    program.setWrapper(
            {valgrind, QStringLiteral("--tool=memcheck"), QStringLiteral("--leak-check=full"),
             QStringLiteral("--show-leak-kinds=all"),
             QStringLiteral("--child-silent-after-fork=yes"), QStringLiteral("--num-callers=50"),
             QStringLiteral("--xml=yes"), QStringLiteral("--xml-file=") + report});
    const QString started = program.launch();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString ended = program.endWithEscape();
    QVERIFY2(ended.isEmpty(), qPrintable(ended));

    QFile xml(report);
    QVERIFY2(xml.open(QIODevice::ReadOnly), qPrintable(report));
    const QList<Loss> losses = lossRecords(&xml);

    const QString binary = QFileInfo(program.binary()).canonicalFilePath();
    qint64 ours = 0;
    qint64 theirs = 0;
    QStringList ourStacks;
    for (const Loss &loss : losses) {
        if (loss.ours(binary)) {
            ours += loss.bytes;
            ourStacks << loss.describe();
        } else if (loss.definite) {
            theirs += loss.bytes;
            qInfo("third-party loss: %s from %s", qPrintable(loss.what), qPrintable(loss.origin()));
        }
    }
    qInfo("left at exit by our code: %lld bytes; definitely lost in third-party code: %lld bytes",
          ours, theirs);
    QVERIFY2(ours == 0, qPrintable(ourStacks.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLeaks)
#include "tst_leaks.moc"
