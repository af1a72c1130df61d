// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "tables.h"

#include "figures.h"
#include "procfs.h"

#include <QFile>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace probe {

namespace {

// Renders a run's results as Markdown. The table builders return a QStringList with one element
// per output line, and resultTables chains the parts the plan measured and joins them. Results are
// read purely by position: rounds by session, program and round, sized results by size and
// program, copies by program and count. The lists walked here must therefore have the same order
// and filtering as when the results were recorded. Ratios set the program at index 0 against those
// after it, so those tables need at least one program.
QString machine()
{
    QString cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly)) {
        // Files under /proc report a size of zero, so the text is read whole; a loop on atEnd()
        // would stop at once.
        for (const QByteArray &line : info.readAll().split('\n')) {
            if (line.startsWith("model name")) {
                cpu = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                // The line recurs for each logical processor, so the first is enough; with no such
                // line the name stays empty.
                break;
            }
        }
    }
    // /proc/meminfo counts in kB, so two divisions by 1024 give GiB: 16777216 becomes 16.
    const double memoryGiB = procFile(QStringLiteral("/proc/meminfo"), "MemTotal") / 1024 / 1024;
    return QStringLiteral("%1, %2 cores, %3 GiB, %4; Xvfb with Mesa's software renderer")
            .arg(cpu)
            .arg(QThread::idealThreadCount())
            .arg(memoryGiB, 0, 'f', 0)
            .arg(QSysInfo::prettyProductName());
}

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("unknown");
    // Keeps the 1, 5 and 15 minute averages: "0.52 0.58 0.59 1/467 12345" yields "0.52 0.58 0.59".
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Column headings in the order of the subjects, which the cells of the rows must follow.
QStringList names(const QVector<Subject> &subjects, const QString &prefix = QString())
{
    QStringList n;
    for (const Subject &s : subjects)
        n << prefix + s.name;
    return n;
}

// The figures of one session, for every program, and the first program's
// medians against each other's.
QStringList sessionTables(const Plan &plan, const QVector<QVector<Round>> &rounds)
{
    QStringList md = tableHeader(QStringLiteral("figure"), names(plan.subjects));
    // Filled in the same pass as the main table but printed after it, so the rows are held back.
    QVector<QStringList> ratioRows;
    for (const Figure &f : figures) {
        QStringList cells;
        QStringList ratios;
        const double ours = median(values(rounds[0], f.value));
        for (const QVector<Round> &subject : rounds) {
            cells << spread(values(subject, f.value));
            ratios << ratio(ours, median(values(subject, f.value)));
        }
        md << QStringLiteral("| %1 (%2) | %3 |")
                        .arg(f.name, f.unit, cells.join(QStringLiteral(" | ")));
        // The first ratio is the program against itself. With medians 80, 100 and 160 the ratios
        // are 80/80, 80/100 and 80/160, and mid(1) drops the first to match the peer columns.
        ratioRows << (QStringList{f.name} + ratios.mid(1));
    }
    QStringList correctCells;
    double pollMs = 0;
    for (const QVector<Round> &subject : rounds) {
        int good = 0;
        for (const Round &r : subject)
            good += r.resizesCorrect;
        // The denominator takes in failed rounds too: 5 rounds with a resizeCount of 4 and 18
        // correct endings read 18/20.
        correctCells << QStringLiteral("%1/%2").arg(good).arg(subject.size() * resizeCount);
        // The largest of the programs' medians, so the resolution stated below is the coarsest
        // one.
        pollMs = std::max(pollMs, median(values(subject, [](const Round &r) { return r.pollMs; })));
    }
    // The empty strings become blank lines, which Markdown needs to end a table before the text
    // after it.
    md << QStringLiteral("| resizes ending on a correct frame | %1 |")
                    .arg(correctCells.join(QStringLiteral(" | ")))
       << QString()
       << QStringLiteral("One frame at 60 Hz is %1 ms; while timing the exit the probe looked "
                         "every %2 ms (the median look, the slowest program's), which bounds "
                         "the resolution of the exit figures.")
                    .arg(frameAt60HzMs, 0, 'f', 1)
                    .arg(pollMs, 0, 'f', 2)
       << QString()
       << QStringLiteral("Ratios of %1's median to each peer's (below 1.00: %1 does better):")
                    .arg(plan.subjects[0].name)
       << QString()
       << tableHeader(QStringLiteral("figure"), names(plan.subjects.mid(1), QStringLiteral("/ ")));
    for (const QStringList &row : ratioRows)
        md << tableRow(row);
    return md;
}

// The desktop sessions against the bare server: the few figures a session
// moves, and what the toolkit loads there.
QStringList sessionCosts(const Plan &plan, const Results &results)
{
    QStringList columns;
    // These values index figures, so the enumerators must keep the order of that list.
    const QVector<int> shown{FirstFrame, OwnMemory, WindowGone};
    for (const int f : shown) {
        for (const Session &s : sessions)
            columns << QStringLiteral("%1, %2").arg(figures[f].name, s.name);
    }
    QStringList md = tableHeader(QStringLiteral("program (medians)"), columns);
    for (int i = 0; i < plan.subjects.size(); ++i) {
        QStringList cells;
        // Figure outside, session inside, the same nesting that built the headings; changing one
        // loop alone would put numbers under the wrong column.
        for (const int f : shown) {
            for (int s = 0; s < sessions.size(); ++s)
                cells << number(median(values(results.rounds[s][i], figures[f].value)));
        }
        md << QStringLiteral("| %1 | %2 |")
                        .arg(plan.subjects[i].name, cells.join(QStringLiteral(" | ")));
    }
    md << QString();
    if (!plan.bus)
        md << QStringLiteral("The probe had no session bus: the desktop sessions ran without one.")
           << QString();
    for (int i = 0; i < plan.subjects.size(); ++i) {
        // Session 0 has to be the bare server, as the loop below starts at 1. value(0) gives a
        // default Round, with no libraries, where there are no rounds, instead of indexing out of
        // range.
        const QSet<QString> bare = results.rounds[0][i].value(0).libraries;
        for (int s = 1; s < sessions.size(); ++s) {
            QStringList extra = (results.rounds[s][i].value(0).libraries - bare).values();
            if (extra.isEmpty()) {
                md << QStringLiteral("- %1, %2 session: the same libraries as on the bare server.")
                                .arg(plan.subjects[i].name, sessions[s].name);
                continue;
            }
            // A QSet has no fixed order; sorting keeps the text comparable between runs.
            extra.sort();
            md << QStringLiteral("- %1, %2 session: %3 more libraries mapped than on the bare "
                                 "server: %4.")
                            .arg(plan.subjects[i].name, sessions[s].name)
                            .arg(extra.size())
                            .arg(extra.join(QStringLiteral(", ")));
        }
    }
    return md;
}

QStringList sizeTables(const Plan &plan, const Results &results)
{
    // results.sized is indexed by position in this filtered list, not in plan.subjects.
    const QVector<Subject> scaled = placeable(plan, true);
    QStringList md = tableHeader(QStringLiteral("figure (ms)"), names(scaled));
    QStringList ratioRows;
    double pollMs = 0;
    for (int z = 0; z < scaledSizes.size(); ++z) {
        const QString size =
                QStringLiteral("%1x%2").arg(scaledSizes[z].width()).arg(scaledSizes[z].height());
        for (const SizedFigure &f : sizedFigures) {
            QStringList cells;
            QStringList ratios;
            double ours = -1;
            for (int i = 0; i < scaled.size(); ++i) {
                const QVector<double> v = values(results.sized[z][i], f.pick);
                // The largest value over the rounds that succeeded; a failed one counts as 0.0 and
                // cannot raise it.
                for (const SizedRound &r : results.sized[z][i])
                    pollMs = std::max(pollMs, r.ok ? r.pollMs : 0.0);
                cells << spread(v);
                // The first program only sets the numerator here, so ratios holds peers alone and
                // needs no mid(1). The -1 is replaced before any ratio is taken.
                if (i == 0)
                    ours = median(v);
                else
                    ratios << ratio(ours, median(v));
            }
            md << QStringLiteral("| %1 at %2 | %3 |")
                            .arg(f.name, size, cells.join(QStringLiteral(" | ")));
            ratioRows << QStringLiteral("| %1 at %2 | %3 |")
                                 .arg(f.name, size, ratios.join(QStringLiteral(" | ")));
        }
    }
    md << QString()
       << QStringLiteral("Resizes go back and forth around each size (%1 a round); a frame is "
                         "timed from the moment a window that covered the program's is "
                         "destroyed to the redrawn frame (%2 a round). The probe reads 25 rows "
                         "of the window, every fifth pixel, at most every %3 ms.")
                    .arg(scaledResizes)
                    .arg(scaledFrames)
                    .arg(pollMs, 0, 'f', 2)
       << QString() << QStringLiteral("Ratios of %1's median to each peer's:").arg(scaled[0].name)
       << QString()
       << tableHeader(QStringLiteral("figure"), names(scaled.mid(1), QStringLiteral("/ ")))
       << ratioRows;
    return md;
}

QStringList copyTables(const Plan &plan, const Results &results)
{
    const QVector<Subject> copied = placeable(plan);
    QStringList md = tableHeader(QStringLiteral("copies running at once"),
                                 {QStringLiteral("program"), QStringLiteral("total (MiB)"),
                                  QStringLiteral("per copy (MiB)"),
                                  QStringLiteral("private, per copy (MiB)"),
                                  QStringLiteral("shared, in total (MiB)"),
                                  QStringLiteral("each copy beyond the first (MiB)")});
    for (int i = 0; i < copied.size(); ++i) {
        for (int k = 0; k < copyCounts.size(); ++k) {
            const Copies &c = results.copies[i][k];
            const int n = copyCounts[k];
            // A failed measurement keeps its row, with dashes, so the table still shows that it
            // was tried.
            if (!c.ok) {
                md << QStringLiteral("| %1 | %2 | - | - | - | - | - |").arg(n).arg(copied[i].name);
                continue;
            }
            const Copies &one = results.copies[i][0];
            // With a total of 40 MiB for one copy, and 100 for five of which 50 are private, the
            // row for five reads 100, 20 per copy, 10 private per copy, 50 shared and (100 - 40) /
            // 4 = 15 for each further copy. That last figure relies on copyCounts starting with 1.
            md << QStringLiteral("| %1 | %2 | %3 | %4 | %5 | %6 | %7 |")
                            .arg(n)
                            .arg(copied[i].name, number(c.totalMiB), number(c.totalMiB / n),
                                 number(c.privateMiB / n), number(c.totalMiB - c.privateMiB),
                                 n > 1 && one.ok ? number((c.totalMiB - one.totalMiB) / (n - 1))
                                                 : QStringLiteral("-"));
        }
    }
    md << QString()
       << QStringLiteral("Total: every resident page of the copies, each counted once (from page "
                         "frames); private: the pages no other process maps; shared: the rest, "
                         "the libraries above all. Once in the run, on the bare server.");
    return md;
}

// One note covers the whole run: a single successful round without exact page counts switches it
// to the smaps_rollup wording, while failed rounds have no say.
QString memoryNote(const Results &results)
{
    for (const auto &session : results.rounds) {
        for (const auto &subject : session) {
            for (const Round &r : subject) {
                if (r.ok && !r.privateExact)
                    return QStringLiteral(
                            "Own memory: Private_Clean + Private_Dirty from smaps_rollup (page "
                            "frames need root); the libraries the probe links, QtCore and QtGui "
                            "among them, count as shared there, which flatters the toolkit "
                            "programs.");
            }
        }
    }
    return QStringLiteral("Own memory: the resident pages that no other process maps, the "
                          "probe's own mappings not counted (from page frames).");
}

QString sessionTitle(const Plan &plan, const Session &session)
{
    // A copy, so the bus can be added without touching the session. It is named only if the
    // session wants one and the probe had one; settings "a" and "b" give "name (a, b)".
    QStringList said = session.settings;
    if (session.bus && plan.bus)
        said << QStringLiteral("a session bus");
    return said.isEmpty()
            ? session.name
            : QStringLiteral("%1 (%2)").arg(session.name, said.join(QStringLiteral(", ")));
}

} // namespace

QString resultTables(const Plan &plan, const Results &results)
{
    QStringList md;
    // The load is read while this line is built, after the measuring, hence "at the end".
    md << QStringLiteral("Measured on %1, %2 rounds, the programs alternating round by round; "
                         "load average at the end %3.")
                    .arg(machine())
                    .arg(plan.rounds)
                    .arg(loadAverage());
    if (plan.measures("main")) {
        for (int s = 0; s < sessions.size(); ++s) {
            md << QString() << QStringLiteral("### ") + sessionTitle(plan, sessions[s]) << QString()
               << sessionTables(plan, results.rounds[s]);
        }
        md << QString() << memoryNote(results) << QString()
           << QStringLiteral("### The sessions against the bare server") << QString()
           << sessionCosts(plan, results);
    }
    // The emptiness check is a precondition of sizeTables, which reads scaled[0] for its ratio
    // heading.
    if (plan.measures("sizes") && !placeable(plan, true).isEmpty()) {
        md << QString() << QStringLiteral("### How the cost grows with the window") << QString()
           << sizeTables(plan, results);
    }
    if (plan.measures("copies") && !placeable(plan).isEmpty()) {
        md << QString() << QStringLiteral("### Copies running at once") << QString()
           << copyTables(plan, results);
    }
    return md.join(QLatin1Char('\n'));
}

} // namespace probe
