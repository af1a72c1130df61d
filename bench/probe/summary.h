// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef SUMMARY_H
#define SUMMARY_H

#include "measurements.h"
#include "plan.h"

#include <QString>

namespace probe {

// The document's opening answer, in Markdown: each figure a person sees, the
// first program beside the ones the plan names, and for the figures that are
// aims, the aim and whether the run reached it.
QString summaryTable(const Plan &plan, const Results &results);

} // namespace probe

#endif // SUMMARY_H
