// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "figures.h"

#include "plan.h"

#include <algorithm>

namespace probe {

// Turns the measurements of the rounds into figures and table cells. A missing measurement travels
// as a negative number: median and worst give -1 for an empty list, and number, ratio and spread
// write a dash for missing input. The two figure lists pair a row's name with a function that
// picks its value from a round, and the values functions apply such a function to the rounds that
// succeeded.
double median(QVector<double> v)
{
    if (v.isEmpty())
        return -1;
    std::sort(v.begin(), v.end());
    const int n = int(v.size());
    // Four values give the mean of v[1] and v[2], five give v[2].
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double worst(const QVector<double> &v)
{
    return v.isEmpty() ? -1 : *std::max_element(v.begin(), v.end());
}

QString number(double v)
{
    if (v < 0)
        return QStringLiteral("-");
    // 3.14159 becomes 3.14, and 42.36 becomes 42.4.
    return QString::number(v, 'f', v < 10 ? 2 : 1);
}

QString ratio(double ours, double theirs)
{
    // A zero divisor gives the dash as well, while zero for ours is a valid 0.00.
    return theirs > 0 && ours >= 0 ? QString::number(ours / theirs, 'f', 2) : QStringLiteral("-");
}

QString spread(const QVector<double> &values)
{
    if (values.isEmpty())
        return QStringLiteral("-");
    const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
    return QStringLiteral("%1 (%2–%3)").arg(number(median(values)), number(*lo), number(*hi));
}

// FigureRow indexes this list, so both must keep the same order: WindowGoneFrames is 5, the sixth
// entry here.
const QVector<Figure> figures{
        {QStringLiteral("first frame"), QStringLiteral("ms"),
         [](const Round &r) { return r.firstFrameMs; }},
        {QStringLiteral("peak resident (VmHWM)"), QStringLiteral("MiB"),
         [](const Round &r) { return r.peakResidentMiB; }},
        {QStringLiteral("own memory (private clean + dirty)"), QStringLiteral("MiB"),
         [](const Round &r) { return r.privateMiB; }},
        {QStringLiteral("idle CPU over 2 s"), QStringLiteral("ticks"),
         [](const Round &r) { return r.idleTicks; }},
        {QStringLiteral("Escape to window gone"), QStringLiteral("ms"),
         [](const Round &r) { return r.windowGoneMs; }},
        {QStringLiteral("Escape to window gone, in frames at 60 Hz"), QStringLiteral("frames"),
         [](const Round &r) { return r.windowGoneMs / frameAt60HzMs; }},
        {QStringLiteral("Escape to process end"), QStringLiteral("ms"),
         [](const Round &r) { return r.escapeMs; }},
        {QStringLiteral("resize to correct frame, median"), QStringLiteral("ms"),
         [](const Round &r) { return median(r.resizeMs); }},
        {QStringLiteral("resize to correct frame, worst"), QStringLiteral("ms"),
         [](const Round &r) { return worst(r.resizeMs); }},
};

QVector<double> values(const QVector<Round> &rounds, double (*value)(const Round &))
{
    QVector<double> v;
    for (const Round &r : rounds) {
        // Failed rounds are left out, so the result may be shorter than rounds, or empty, and its
        // positions don't match theirs.
        if (r.ok)
            v << value(r);
    }
    return v;
}

// SizedFigureRow indexes this list in the same way. A pick returns a list, so one round can add
// several values.
const QVector<SizedFigure> sizedFigures{
        {QStringLiteral("first frame"),
         [](const SizedRound &r) { return QVector<double>{r.firstFrameMs}; }},
        {QStringLiteral("resize to correct frame, median"),
         [](const SizedRound &r) { return QVector<double>{median(r.resizeMs)}; }},
        {QStringLiteral("resize to correct frame, worst"),
         [](const SizedRound &r) { return QVector<double>{worst(r.resizeMs)}; }},
        {QStringLiteral("one frame (uncovered to redrawn), median"),
         [](const SizedRound &r) { return QVector<double>{median(r.frameMs)}; }},
};

QVector<double> values(const QVector<SizedRound> &rounds, SizedPick pick)
{
    QVector<double> v;
    for (const SizedRound &r : rounds) {
        if (r.ok)
            v += pick(r);
    }
    return v;
}

QStringList tableHeader(const QString &first, const QStringList &columns)
{
    // Two columns give |---|---|---|, one group for the first column and one for each other.
    return {QStringLiteral("| %1 | %2 |").arg(first, columns.join(QStringLiteral(" | "))),
            QStringLiteral("|---|") + QStringLiteral("---|").repeated(columns.size())};
}

QString tableRow(const QStringList &cells)
{
    return QStringLiteral("| %1 |").arg(cells.join(QStringLiteral(" | ")));
}

} // namespace probe
