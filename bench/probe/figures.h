// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef FIGURES_H
#define FIGURES_H

#include "measurements.h"

#include <QString>
#include <QStringList>
#include <QVector>

// The figures of a run: what each round's measurements come to, and how a
// figure is written in the document's tables.
namespace probe {

double median(QVector<double> v); // -1 when empty
double worst(const QVector<double> &v); // -1 when empty

QString number(double v); // "-" when negative
// ours / theirs, or "-" when either is missing
QString ratio(double ours, double theirs);
// "median (lowest–highest)" over the rounds.
QString spread(const QVector<double> &values);

// A figure of the main table, from one round.
struct Figure
{
    QString name;
    QString unit;
    double (*value)(const Round &);
};

// The main table's rows, in order; the enum names them.
extern const QVector<Figure> figures;
enum FigureRow {
    FirstFrame,
    PeakResident,
    OwnMemory,
    IdleCpu,
    WindowGone,
    WindowGoneFrames,
    ProcessEnd,
    ResizeMedian,
    ResizeWorst,
};

// The figure of every good round.
QVector<double> values(const QVector<Round> &rounds, double (*value)(const Round &));

// A figure of a round at one of the larger sizes.
using SizedPick = QVector<double> (*)(const SizedRound &);
struct SizedFigure
{
    QString name;
    SizedPick pick;
};
extern const QVector<SizedFigure> sizedFigures;
enum SizedFigureRow { SizedFirstFrame, SizedResizeMedian, SizedResizeWorst, SizedFrame };

// The figure of every good round at one size.
QVector<double> values(const QVector<SizedRound> &rounds, SizedPick pick);

// A Markdown table's head: its first column, then the others.
QStringList tableHeader(const QString &first, const QStringList &columns);
QString tableRow(const QStringList &cells);

} // namespace probe

#endif // FIGURES_H
