// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef VERDICT_H
#define VERDICT_H

#include <QString>

class QImage;

// The two verdicts of a row of the compositor table, as "drawing | around":
// what became of the drawing, and of the black around it, as the eye would
// put them ("drawn as the scene | opaque black").
QString verdict(const QImage &content);

#endif // VERDICT_H
