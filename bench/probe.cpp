// Measures programs that show the same kind of window, from outside, on the
// current X display: bench_probe ROUNDS OUTPUT.md NAME=PATH[,TITLE,CHECK,ARGS...]...
// TITLE finds the window of a program that does not set _NET_WM_PID; CHECK
// says what a correct frame is: scene (the Ombrelin triangle), lit (any
// drawing at all) or white (a surface cleared to white).
#include "programfixture.h"
#include "scene.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

enum class Check { Scene, Lit, White };

struct Subject
{
    QString name;
    QString path;
    QString title;
    Check check = Check::Scene;
    QStringList arguments;
};

struct Round
{
    bool ok = false;
    QString error;
    double firstFrameMs = 0;
    double peakResidentMiB = 0;
    double privateMiB = 0;
    bool privateExact = false;
    double idleTicks = 0;
    double escapeMs = 0;
    QVector<double> resizeMs;
    int resizesCorrect = 0;
};

const QSize firstSize(350, 350);
constexpr int resizeCount = 50;

bool correct(const QImage &frame, const QSize &size, Check check)
{
    if (frame.size() != size)
        return false;
    switch (check) {
    case Check::Scene:
        // Every fifth pixel of every fifth row: still the whole scene, but cheap
        // enough that the probe's own work stays small next to what it measures.
        return scene::compare(frame, 4, 5).ok();
    case Check::Lit:
        for (int y = 0; y < size.height(); y += 3) {
            for (int x = 0; x < size.width(); x += 3) {
                if (qGray(frame.pixel(x, y)) > 40)
                    return true;
            }
        }
        return false;
    case Check::White:
        for (const QPoint p :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1),
              QPoint(size.width() / 2, size.height() / 2)}) {
            if (qGray(frame.pixel(p)) < 250)
                return false;
        }
        return true;
    }
    return false;
}

// Polls without sleeping longer than a fraction of a millisecond, so that the
// probe's own delay stays small next to what it measures.
template<typename Condition>
double msUntil(Condition condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return -1;
        ::usleep(200);
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

double procField(qint64 pid, const char *file, const QByteArray &key)
{
    QFile f(QStringLiteral("/proc/%1/%2").arg(pid).arg(QLatin1String(file)));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    double sum = 0;
    for (const QByteArray &line : f.readAll().split('\n')) {
        for (const QByteArray &k : key.split('+')) {
            if (line.startsWith(k + ':'))
                sum += line.mid(k.size() + 1).trimmed().split(' ').value(0).toDouble();
        }
    }
    return sum;
}

// The physical pages behind the resident part of a process's mappings.
// Needs the right to read page frame numbers (root); empty without it.
std::vector<std::uint64_t> residentFrames(qint64 pid)
{
    std::vector<std::uint64_t> frames;
    QFile maps(QStringLiteral("/proc/%1/maps").arg(pid));
    const int pagemap = ::open(qPrintable(QStringLiteral("/proc/%1/pagemap").arg(pid)), O_RDONLY);
    if (pagemap < 0 || !maps.open(QIODevice::ReadOnly)) {
        if (pagemap >= 0)
            ::close(pagemap);
        return frames;
    }
    const long pageSize = ::sysconf(_SC_PAGESIZE);
    std::vector<std::uint64_t> entries;
    for (const QByteArray &line : maps.readAll().split('\n')) {
        if (line.isEmpty() || line.endsWith("[vsyscall]"))
            continue;
        const QByteArray range = line.left(line.indexOf(' '));
        const std::uint64_t from = range.left(range.indexOf('-')).toULongLong(nullptr, 16);
        const std::uint64_t to = range.mid(range.indexOf('-') + 1).toULongLong(nullptr, 16);
        entries.resize((to - from) / std::uint64_t(pageSize));
        const auto bytes = ssize_t(entries.size() * sizeof(std::uint64_t));
        if (::pread(pagemap, entries.data(), size_t(bytes),
                    off_t(from / std::uint64_t(pageSize) * 8))
            != bytes)
            continue;
        for (const std::uint64_t entry : entries) {
            const std::uint64_t frame = entry & ((std::uint64_t(1) << 55) - 1);
            if ((entry >> 63 & 1) != 0 && frame != 0) // present, and the frame is readable
                frames.push_back(frame);
        }
    }
    ::close(pagemap);
    return frames;
}

// The subject's unshared memory, as Private_Clean + Private_Dirty would put it
// if the probe were not running: a page counts when no other process maps it,
// or when the only other one is the probe. Otherwise the libraries the probe
// itself links (QtCore, QtGui) would look shared for the toolkit programs
// alone. Returns -1 where page frames cannot be read.
double unsharedMiB(qint64 pid)
{
    const std::vector<std::uint64_t> frames = residentFrames(pid);
    const int counts = ::open("/proc/kpagecount", O_RDONLY);
    if (frames.empty() || counts < 0) {
        if (counts >= 0)
            ::close(counts);
        return -1;
    }
    const std::vector<std::uint64_t> ownFrames = residentFrames(getpid());
    const std::unordered_set<std::uint64_t> probes(ownFrames.begin(), ownFrames.end());
    std::uint64_t pages = 0;
    for (const std::uint64_t frame : frames) {
        std::uint64_t mappings = 0;
        if (::pread(counts, &mappings, sizeof mappings, off_t(frame * 8)) != sizeof mappings)
            continue;
        if (mappings == 1 || (mappings == 2 && probes.count(frame) != 0))
            ++pages;
    }
    ::close(counts);
    return double(pages) * double(::sysconf(_SC_PAGESIZE)) / 1024 / 1024;
}

double cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray stat = f.readAll();
    // Fields after the command name, which may itself hold spaces.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toDouble() + fields.value(12).toDouble(); // utime + stime
}

QSize resizeTarget(int i)
{
    return QSize(200 + (i * 97) % 800, 200 + (i * 61) % 600);
}

Round measure(const Subject &subject)
{
    Round r;
    ProgramFixture program;
    program.setBinary(subject.path, subject.title);

    QElapsedTimer clock;
    clock.start();
    if (!program.start(subject.arguments)) {
        r.error = QStringLiteral("cannot start: ") + program.startError();
        return r;
    }
    const double first = msUntil(
            [&] {
                return (program.window() || program.findWindow())
                        && correct(program.capture(), firstSize, subject.check);
            },
            60000);
    if (first < 0) {
        r.error = QStringLiteral("no first frame");
        return r;
    }
    r.firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
    r.peakResidentMiB = procField(program.pid(), "status", "VmHWM") / 1024;
    r.privateMiB = unsharedMiB(program.pid());
    r.privateExact = r.privateMiB >= 0;
    if (!r.privateExact)
        r.privateMiB =
                procField(program.pid(), "smaps_rollup", "Private_Clean+Private_Dirty") / 1024;

    QThread::msleep(500);
    const double before = cpuTicks(program.pid());
    QThread::msleep(2000);
    r.idleTicks = cpuTicks(program.pid()) - before;

    for (int i = 0; i < resizeCount; ++i) {
        const QSize size = resizeTarget(i);
        program.resize(size);
        const double ms = msUntil(
                [&] {
                    return program.windowSize() == size
                            && correct(program.capture(), size, subject.check);
                },
                5000);
        if (ms >= 0) {
            r.resizeMs << ms;
            ++r.resizesCorrect;
        }
    }

    program.sendKey(QStringLiteral("Escape"));
    r.escapeMs = msUntil([&] { return !program.isRunning(); }, 10000);
    if (r.escapeMs < 0) {
        r.error = QStringLiteral("still running 10 s after Escape");
        return r;
    }
    r.ok = true;
    return r;
}

struct Figure
{
    QString name;
    QString unit;
    double (*value)(const Round &);
    bool lowerIsBetter = true;
};

double median(QVector<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

QString number(double v)
{
    if (v < 0)
        return QStringLiteral("-");
    return QString::number(v, 'f', v < 10 ? 2 : 1);
}

QString machine()
{
    QString cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
        }
    }
    const double memoryGiB = procField(getpid(), "../meminfo", "MemTotal") / 1024 / 1024;
    return QStringLiteral("%1, %2 cores, %3 GiB, %4; Xvfb with Mesa's software renderer")
            .arg(cpu)
            .arg(QThread::idealThreadCount())
            .arg(memoryGiB, 0, 'f', 0)
            .arg(QSysInfo::prettyProductName());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: %s ROUNDS OUTPUT.md NAME=PATH[,TITLE,CHECK,ARGS...]...\n",
                     argv[0]);
        return 2;
    }
    const int rounds = args[1].toInt();
    const QString output = args[2];
    QVector<Subject> subjects;
    for (const QString &described : args.mid(3)) {
        Subject s;
        s.name = described.section(QLatin1Char('='), 0, 0);
        const QStringList parts = described.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        s.path = parts.value(0);
        s.title = parts.value(1);
        const QString check = parts.value(2, QStringLiteral("scene"));
        s.check = check == QLatin1String("lit")   ? Check::Lit
                : check == QLatin1String("white") ? Check::White
                                                  : Check::Scene;
        s.arguments = parts.mid(3);
        subjects << s;
    }

    QVector<QVector<Round>> results(subjects.size());
    for (int round = 1; round <= rounds; ++round) {
        for (int i = 0; i < subjects.size(); ++i) {
            const Round r = measure(subjects[i]);
            if (!r.ok)
                std::fprintf(stderr, "round %d, %s: %s\n", round, qPrintable(subjects[i].name),
                             qPrintable(r.error));
            results[i] << r;
        }
        std::fprintf(stderr, "round %d of %d done\n", round, rounds);
    }

    const QVector<Figure> figures{
            {QStringLiteral("first frame"), QStringLiteral("ms"),
             [](const Round &r) { return r.firstFrameMs; }},
            {QStringLiteral("peak resident (VmHWM)"), QStringLiteral("MiB"),
             [](const Round &r) { return r.peakResidentMiB; }},
            {QStringLiteral("own memory (private clean + dirty)"), QStringLiteral("MiB"),
             [](const Round &r) { return r.privateMiB; }},
            {QStringLiteral("idle CPU over 2 s"), QStringLiteral("ticks"),
             [](const Round &r) { return r.idleTicks; }},
            {QStringLiteral("Escape to exit"), QStringLiteral("ms"),
             [](const Round &r) { return r.escapeMs; }},
            {QStringLiteral("resize to correct frame, median"), QStringLiteral("ms"),
             [](const Round &r) { return median(r.resizeMs); }},
            {QStringLiteral("resize to correct frame, worst"), QStringLiteral("ms"),
             [](const Round &r) {
                 return r.resizeMs.isEmpty()
                         ? -1
                         : *std::max_element(r.resizeMs.begin(), r.resizeMs.end());
             }},
    };

    QStringList md;
    md << QStringLiteral("Measured on %1, %2 rounds, the programs alternating round by round.")
                    .arg(machine())
                    .arg(rounds)
       << QString();
    QString header = QStringLiteral("| figure |");
    QString rule = QStringLiteral("|---|");
    for (const Subject &s : subjects) {
        header += QStringLiteral(" %1 |").arg(s.name);
        rule += QStringLiteral("---|");
    }
    md << header << rule;
    QVector<QVector<double>> medians(figures.size(), QVector<double>(subjects.size()));
    for (int f = 0; f < figures.size(); ++f) {
        QString row = QStringLiteral("| %1 (%2) |").arg(figures[f].name, figures[f].unit);
        for (int i = 0; i < subjects.size(); ++i) {
            QVector<double> values;
            for (const Round &r : results[i]) {
                if (r.ok)
                    values << figures[f].value(r);
            }
            medians[f][i] = median(values);
            const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
            row += values.isEmpty() ? QStringLiteral(" - |")
                                    : QStringLiteral(" %1 (%2–%3) |")
                                              .arg(number(medians[f][i]), number(*lo), number(*hi));
        }
        md << row;
    }
    QString correctRow = QStringLiteral("| resizes ending on a correct frame |");
    for (int i = 0; i < subjects.size(); ++i) {
        int good = 0;
        int total = 0;
        for (const Round &r : results[i]) {
            good += r.resizesCorrect;
            total += resizeCount;
        }
        correctRow += QStringLiteral(" %1/%2 |").arg(good).arg(total);
    }
    md << correctRow << QString();
    bool exact = true;
    for (const QVector<Round> &measured : results) {
        for (const Round &r : measured)
            exact = exact && (!r.ok || r.privateExact);
    }
    md << (exact ? QStringLiteral("Own memory: the resident pages that no other process maps, the "
                                  "probe's own mappings not counted (from page frames).")
                 : QStringLiteral("Own memory: Private_Clean + Private_Dirty from smaps_rollup "
                                  "(page frames need root); the libraries the probe links, QtCore "
                                  "and QtGui among them, count as shared there, which flatters "
                                  "the toolkit programs."))
       << QString();

    md << QStringLiteral("Ratios of %1's median to each peer's (below 1.00: %1 does better):")
                    .arg(subjects[0].name)
       << QString();
    header = QStringLiteral("| figure |");
    rule = QStringLiteral("|---|");
    for (int i = 1; i < subjects.size(); ++i) {
        header += QStringLiteral(" / %1 |").arg(subjects[i].name);
        rule += QStringLiteral("---|");
    }
    md << header << rule;
    for (int f = 0; f < figures.size(); ++f) {
        QString row = QStringLiteral("| %1 |").arg(figures[f].name);
        for (int i = 1; i < subjects.size(); ++i) {
            const double ours = medians[f][0];
            const double theirs = medians[f][i];
            row += theirs > 0 && ours >= 0 ? QStringLiteral(" %1 |").arg(ours / theirs, 0, 'f', 2)
                                           : QStringLiteral(" - |");
        }
        md << row;
    }

    const QString table = md.join(QLatin1Char('\n'));
    std::printf("%s\n", qPrintable(table));

    // The results go between markers, so the notes around them stay.
    const QString begin = QStringLiteral("<!-- results -->");
    const QString end = QStringLiteral("<!-- /results -->");
    QString document;
    QFile file(output);
    if (file.open(QIODevice::ReadOnly))
        document = QString::fromUtf8(file.readAll());
    file.close();
    const int from = document.indexOf(begin);
    const int to = document.indexOf(end);
    const QString block = begin + QLatin1Char('\n') + table + QLatin1Char('\n') + end;
    if (from >= 0 && to > from)
        document.replace(from, to + end.size() - from, block);
    else
        document += QStringLiteral("# Benchmark\n\n") + block + QLatin1Char('\n');
    if (!file.open(QIODevice::WriteOnly) || file.write(document.toUtf8()) < 0) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(output));
        return 1;
    }
    return 0;
}
