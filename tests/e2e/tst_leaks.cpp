#include "programfixture.h"

#include <QtTest>

namespace {

struct Frame
{
    QString function;
    QString object;
};

struct Loss
{
    qint64 bytes = 0;
    QList<Frame> stack;

    QString describe() const
    {
        QStringList lines{QStringLiteral("%1 bytes definitely lost").arg(bytes)};
        for (const Frame &frame : stack)
            lines << QStringLiteral("    %1 (%2)")
                             .arg(frame.function, QFileInfo(frame.object).fileName());
        return lines.join(QLatin1Char('\n'));
    }

    // Where the block came from, past the allocator: the first frame with a name.
    QString origin() const
    {
        for (const Frame &frame : stack) {
            if (!frame.object.contains(QLatin1String("vgpreload")) && !frame.function.isEmpty())
                return QStringLiteral("%1 in %2")
                        .arg(frame.function, QFileInfo(frame.object).fileName());
        }
        return QStringLiteral("an unnamed frame");
    }
};

QList<Loss> definitelyLost(QIODevice *xml)
{
    QList<Loss> losses;
    QXmlStreamReader reader(xml);
    Loss current;
    bool definite = false;
    Frame frame;
    QString text;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            if (reader.name() == QLatin1String("error")) {
                current = Loss();
                definite = false;
            } else if (reader.name() == QLatin1String("frame")) {
                frame = Frame();
            }
            text.clear();
        } else if (reader.isCharacters()) {
            text += reader.text();
        } else if (reader.isEndElement()) {
            const auto name = reader.name();
            if (name == QLatin1String("kind"))
                definite = text == QLatin1String("Leak_DefinitelyLost");
            else if (name == QLatin1String("leakedbytes"))
                current.bytes = text.toLongLong();
            else if (name == QLatin1String("fn"))
                frame.function = text;
            else if (name == QLatin1String("obj"))
                frame.object = text;
            else if (name == QLatin1String("frame"))
                current.stack << frame;
            else if (name == QLatin1String("error") && definite)
                losses << current;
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
    program.setWrapper(
            {valgrind, QStringLiteral("--tool=memcheck"), QStringLiteral("--leak-check=full"),
             QStringLiteral("--child-silent-after-fork=yes"), QStringLiteral("--num-callers=50"),
             QStringLiteral("--xml=yes"), QStringLiteral("--xml-file=") + report});
    const QString started = program.launch();
    QVERIFY2(started.isEmpty(), qPrintable(started));
    const QString ended = program.endWithEscape();
    QVERIFY2(ended.isEmpty(), qPrintable(ended));

    QFile xml(report);
    QVERIFY2(xml.open(QIODevice::ReadOnly), qPrintable(report));
    const QList<Loss> losses = definitelyLost(&xml);

    // main() is at the root of every stack, so it alone does not make a loss ours.
    const QString binary = QFileInfo(program.binary()).canonicalFilePath();
    qint64 ours = 0;
    qint64 theirs = 0;
    QStringList ourStacks;
    for (const Loss &loss : losses) {
        const bool throughOurCode =
                std::any_of(loss.stack.cbegin(), loss.stack.cend(), [&](const Frame &f) {
                    return QFileInfo(f.object).canonicalFilePath() == binary
                            && f.function != QLatin1String("main");
                });
        if (throughOurCode) {
            ours += loss.bytes;
            ourStacks << loss.describe();
        } else {
            theirs += loss.bytes;
            qInfo("third-party loss: %lld bytes from %s", loss.bytes, qPrintable(loss.origin()));
        }
    }
    qInfo("definitely lost: %lld bytes in stacks through our code, %lld bytes in third-party code",
          ours, theirs);
    QVERIFY2(ours == 0, qPrintable(ourStacks.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TestLeaks)
#include "tst_leaks.moc"
