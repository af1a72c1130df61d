// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "summary.h"

#include "figures.h"

#include <QSysInfo>

#include <algorithm>

namespace probe {

namespace {

// Builds the opening Markdown table that sets the plan's first program beside its chosen peers.
// summaryTable() makes one Medians, which picks the programs to show and turns raw rounds into
// medians; each row function asks it for one cell per program, and some also judge the first
// program against an aim. A figure that does not exist travels as -1. Rows are made only for the
// parts the plan measures, because the lookups index into the results without checking that a part
// was run.
int indexOf(const QVector<Subject> &subjects, const QString &name)
{
    for (int i = 0; i < subjects.size(); ++i) {
        if (subjects[i].name == name)
            return i;
    }
    return -1;
}

// Rows without an aim are built from seen and cells alone, and their last two columns keep the "-"
// defaults.
struct Row
{
    QString seen;
    QStringList cells; // one for each program shown
    QString aim = QStringLiteral("-");
    QString status = QStringLiteral("-");
};

// The medians the rows are made of, for the programs shown: the first, and
// those the plan puts beside it.
class Medians
{
public:
    // Needs at least one subject, which a successful readPlan() ensures. The plan and the results
    // are held by reference and have to outlive this object. A name repeated in beside, or that of
    // the first program, is shown once.
    Medians(const Plan &plan, const Results &results)
        : planned(plan),
          found(results),
          scaled(placeable(plan, true)),
          copied(placeable(plan))
    {
        shown << plan.subjects[0].name;
        for (const QString &name : plan.beside) {
            if (indexOf(plan.subjects, name) >= 0 && !shown.contains(name))
                shown << name;
        }
    }

    QStringList shown;

    QString ours() const { return shown[0]; }
    // An empty string, not an error, when the plan has nothing beside the first program.
    QString peer() const { return planned.beside.value(0); }

    // A figure of the main table in one session.
    double session(int session, const QString &name, FigureRow figure) const
    {
        const int i = indexOf(planned.subjects, name);
        return i < 0 ? -1 : median(values(found.rounds[session][i], figures[figure].value));
    }
    // A figure at one of the larger sizes.
    double sized(int size, const QString &name, SizedFigureRow figure) const
    {
        // These results are stored by place in the filtered list, not in the plan's, so a program
        // that takes no geometry or does not draw the scene gives -1.
        const int i = indexOf(scaled, name);
        return i < 0 ? -1 : median(values(found.sized[size][i], sizedFigures[figure].pick));
    }
    // What each window beyond the first adds, in the largest group of copies.
    double eachCopy(const QString &name) const
    {
        const int i = indexOf(copied, name);
        const int last = int(copyCounts.size()) - 1;
        // Runs before the totals are read: a lone count leaves no difference to take, and both
        // groups must have succeeded.
        if (i < 0 || last < 1 || found.copies[i].size() <= last || !found.copies[i][0].ok
            || !found.copies[i][last].ok)
            return -1;
        // Taking off the single copy leaves what the others add. With 20 MiB for one and 215 for
        // forty, (215 - 20) / 39 = 5 MiB each.
        return (found.copies[i][last].totalMiB - found.copies[i][0].totalMiB)
                / (copyCounts[last] - 1);
    }
    // Of the main table's resizes in every session, how many ended on a
    // correct frame, and how many there were.
    QPair<int, int> correctResizes(const QString &name) const
    {
        const int i = indexOf(planned.subjects, name);
        QPair<int, int> counts{0, 0};
        for (int s = 0; s < sessions.size() && i >= 0; ++s) {
            for (const Round &r : found.rounds[s][i]) {
                counts.first += r.resizesCorrect;
                // Counts the full 50 even for a round that failed, so resizes that did not run are
                // reported as missed.
                counts.second += resizeCount;
            }
        }
        return counts;
    }

    template<typename Value>
    QStringList cells(Value value) const
    {
        QStringList c;
        for (const QString &name : shown)
            c << value(name);
        return c;
    }

private:
    const Plan &planned;
    const Results &found;
    QVector<Subject> scaled;
    QVector<Subject> copied;
};

QString sizeName(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

Row firstFrame(const Medians &m)
{
    return {QStringLiteral("the window up, from the start to its first correct frame (ms)"),
            m.cells([&](const QString &name) { return number(m.session(0, name, FirstFrame)); })};
}

Row firstFrameOnDesktops(const Medians &m)
{
    QStringList desktops;
    // Starts past the bare server at index 0. The cells below walk the sessions in the same order,
    // so the values match the names in the label.
    for (int s = 1; s < sessions.size(); ++s)
        desktops << sessions[s].name;
    return {QStringLiteral("the same in a %1 session (ms)")
                    .arg(desktops.join(QStringLiteral(" / "))),
            m.cells([&](const QString &name) {
                QStringList each;
                for (int s = 1; s < sessions.size(); ++s)
                    each << number(m.session(s, name, FirstFrame));
                return each.join(QStringLiteral(" / "));
            })};
}

Row peakResident(const Medians &m)
{
    return {QStringLiteral("memory, peak resident (MiB)"),
            m.cells([&](const QString &name) { return number(m.session(0, name, PeakResident)); })};
}

Row eachCopy(const Medians &m)
{
    return {QStringLiteral("memory of each window beyond the first, %1 running (MiB)")
                    .arg(copyCounts.last()),
            m.cells([&](const QString &name) { return number(m.eachCopy(name)); })};
}

Row idle(const Medians &m)
{
    return {QStringLiteral("CPU while idle (ticks over 2 s)"),
            m.cells([&](const QString &name) { return number(m.session(0, name, IdleCpu)); })};
}

// Aim: the window gone within one frame in every session.
Row windowGone(const Medians &m)
{
    Row row{QStringLiteral("Escape to the window gone (ms)"),
            m.cells([&](const QString &name) { return number(m.session(0, name, WindowGone)); })};
    row.aim = QStringLiteral("gone within one frame at 60 Hz (%1 ms), in every session")
                      .arg(frameAt60HzMs, 0, 'f', 1);
    // Below any real figure, so the first session takes the lead; on a tie the earlier one keeps
    // it.
    double slowest = -1;
    QString where;
    for (int s = 0; s < sessions.size(); ++s) {
        const double frames = m.session(s, m.ours(), WindowGoneFrames);
        // The aim covers every session, so one without a figure leaves it unjudged: the row goes
        // out with its cells and aim but no verdict.
        if (frames < 0)
            return row;
        if (frames > slowest) {
            slowest = frames;
            where = sessions[s].name;
        }
    }
    // The slowest session decides: 0.4, 0.7 and 1.2 frames miss the aim, and the third session is
    // named.
    row.status =
            QStringLiteral("%1: %2 of a frame on the bare server, at most %3 (%4)")
                    .arg(slowest <= 1 ? QStringLiteral("reached") : QStringLiteral("not reached"),
                         number(m.session(0, m.ours(), WindowGoneFrames)), number(slowest), where);
    return row;
}

// Aim: a resize no slower than the nearest peer's, median and worst.
Row resize(const Medians &m, int size)
{
    Row row{QStringLiteral("resize to a correct frame around %1, median / worst (ms)")
                    .arg(sizeName(scaledSizes[size])),
            m.cells([&](const QString &name) {
                const double middle = m.sized(size, name, SizedResizeMedian);
                // Goes through median() over the rounds like the figure before it, so this is the
                // middle one of the SizedResizeWorst figures, not the largest.
                const double slowest = m.sized(size, name, SizedResizeWorst);
                return middle < 0 ? QStringLiteral("-")
                                  : QStringLiteral("%1 / %2").arg(number(middle), number(slowest));
            })};
    row.aim = QStringLiteral("at most 1.00× %1's, median and worst").arg(m.peer());
    const double ourMedian = m.sized(size, m.ours(), SizedResizeMedian);
    const double ourWorst = m.sized(size, m.ours(), SizedResizeWorst);
    const double peerMedian = m.sized(size, m.peer(), SizedResizeMedian);
    const double peerWorst = m.sized(size, m.peer(), SizedResizeWorst);
    // There is no ratio to a peer figure that is zero or missing, so the status stays "-".
    if (ourMedian < 0 || peerMedian <= 0 || peerWorst <= 0)
        return row;
    // Both have to hold, on the unrounded values. Ours at 10 / 30 against 12 / 25 wins the median
    // but loses the worst, so the aim is not reached.
    const bool reached = ourMedian <= peerMedian && ourWorst <= peerWorst;
    row.status = QStringLiteral("%1: %2× / %3×")
                         .arg(reached ? QStringLiteral("reached") : QStringLiteral("not reached"),
                              ratio(ourMedian, peerMedian), ratio(ourWorst, peerWorst));
    return row;
}

// Aim: every resize ends on a correct frame.
Row correctResizes(const Medians &m)
{
    Row row{QStringLiteral("resizes ending on a correct frame, every session"),
            m.cells([&](const QString &name) {
                const QPair<int, int> counts = m.correctResizes(name);
                return QStringLiteral("%1/%2").arg(counts.first).arg(counts.second);
            })};
    row.aim = QStringLiteral("every one");
    const QPair<int, int> ours = m.correctResizes(m.ours());
    // With 748 correct of 750 the status says 2 missed.
    row.status = ours.first == ours.second
            ? QStringLiteral("reached")
            : QStringLiteral("not reached: %1 missed").arg(ours.second - ours.first);
    return row;
}

Row redraw(const Medians &m, int size)
{
    return {QStringLiteral("one frame redrawn at %1 (ms)").arg(sizeName(scaledSizes[size])),
            m.cells([&](const QString &name) { return number(m.sized(size, name, SizedFrame)); })};
}

} // namespace

QString summaryTable(const Plan &plan, const Results &results)
{
    const Medians m(plan, results);
    const bool mainTable = plan.measures("main");
    const bool sizes = plan.measures("sizes") && !placeable(plan, true).isEmpty();
    const bool copies = plan.measures("copies") && !placeable(plan).isEmpty();
    // The resize aim is set at the first two sizes.
    const int aimSizes = std::min(2, int(scaledSizes.size()));

    QVector<Row> rows;
    if (mainTable)
        rows << firstFrame(m) << firstFrameOnDesktops(m) << peakResident(m);
    if (copies)
        rows << eachCopy(m);
    if (mainTable)
        rows << idle(m) << windowGone(m);
    for (int z = 0; z < aimSizes && sizes; ++z)
        rows << resize(m, z);
    if (mainTable)
        rows << correctResizes(m);
    // Shown at the last size that has an aim: index 1, 1920x1080.
    if (sizes)
        rows << redraw(m, aimSizes - 1);

    // The empty string at the end makes the blank line that parts the paragraph from the table.
    QStringList md{QStringLiteral("Medians of the %1 rounds under \"Latest figures\", measured on "
                                  "%2, on the bare server unless the row says otherwise; where a "
                                  "figure is an aim, the last two columns say which, and whether "
                                  "the run reached it.")
                           .arg(plan.rounds)
                           .arg(QSysInfo::prettyProductName()),
                   QString()};
    // The rows below put their columns in this same order, so the two have to change together.
    md << tableHeader(QStringLiteral("what a person sees"),
                      m.shown + QStringList{QStringLiteral("aim"), QStringLiteral("status")});
    for (const Row &row : rows)
        md << tableRow(QStringList{row.seen} + row.cells + QStringList{row.aim, row.status});
    return md.join(QLatin1Char('\n'));
}

} // namespace probe
