// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// Measures programs that show the same kind of window, from outside, on the
// current X display, and writes the figures into a Markdown document (usage
// in plan.cpp). The parts:
//   plan          what to measure: the programs, the sessions, the sizes
//   measurements  each round: first frame, memory, idle, resizes, redraws,
//                 exit, copies (server: the probe's own X connection;
//                 procfs: what /proc says of a process)
//   summary       the opening answer: what a person sees, against the aims
//   tables        every figure, session by session, size by size
//   document      both written between their markers in the document
#include "document.h"
#include "measurements.h"
#include "plan.h"
#include "summary.h"
#include "tables.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    probe::Plan plan;
    if (!probe::readPlan(app.arguments(), &plan)) {
        std::fprintf(stderr, probe::usage, argv[0]);
        return 2;
    }
    const probe::Results results = probe::measureRounds(plan);
    const QString summary = probe::summaryTable(plan, results);
    const QString tables = probe::resultTables(plan, results);
    std::printf("%s\n\n%s\n", qPrintable(summary), qPrintable(tables));
    if (!probe::writeDocument(plan.output, summary, tables)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(plan.output));
        return 1;
    }
    return 0;
}
