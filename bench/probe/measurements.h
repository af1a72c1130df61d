// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef MEASUREMENTS_H
#define MEASUREMENTS_H

#include "plan.h"

#include <QSet>
#include <QString>
#include <QVector>

namespace probe {

// One round of the main table: start, memory, idle, resizes, exit.
struct Round
{
    bool ok = false;
    QString error;
    double firstFrameMs = 0;
    double peakResidentMiB = 0;
    double privateMiB = 0;
    bool privateExact = false; // from page frames, not from smaps_rollup
    double idleTicks = 0;
    double windowGoneMs = 0;
    double escapeMs = 0; // Escape to the process's end
    double pollMs = 0; // how often the probe looked while timing the exit
    QVector<double> resizeMs;
    int resizesCorrect = 0;
    QSet<QString> libraries;
};

// One round at one of the larger sizes: first frame, resizes, redraws.
struct SizedRound
{
    bool ok = false;
    QString error;
    double firstFrameMs = 0;
    QVector<double> resizeMs;
    QVector<double> frameMs; // uncovered to redrawn
    double pollMs = 0;
};

// Many copies of one program at once.
struct Copies
{
    bool ok = false;
    QString error;
    double totalMiB = 0; // every resident page of the group, counted once
    double privateMiB = 0; // the pages no other process maps, summed
};

// What a run found.
struct Results
{
    // [session][subject][round]
    QVector<QVector<QVector<Round>>> rounds;
    // [size][placeable subject that draws the scene][round]
    QVector<QVector<QVector<SizedRound>>> sized;
    // [placeable subject][count]
    QVector<QVector<Copies>> copies;
};

// Round by round, every program in every session and at every size in turn,
// so that drift on a noisy machine hits them all alike; then the copies.
// What fails is said on the standard error as it happens.
Results measureRounds(const Plan &plan);

} // namespace probe

#endif // MEASUREMENTS_H
