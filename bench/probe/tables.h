// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef TABLES_H
#define TABLES_H

#include "measurements.h"
#include "plan.h"

#include <QString>

namespace probe {

// Every figure of the run, in Markdown: the machine and the load, the main
// table of each session with its ratios, what the sessions cost, how the cost
// grows with the window, and the copies; only the parts the plan measured.
QString resultTables(const Plan &plan, const Results &results);

} // namespace probe

#endif // TABLES_H
