// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// Writes a PNG of the program's drawing as it first comes up on the display:
// screenshot OUTPUT.png
#include "programfixture.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
        return 2;
    }
    ProgramFixture program;
    const QString why = program.launch();
    if (!why.isEmpty()) {
        std::fprintf(stderr, "no screenshot: %s\n", qPrintable(why));
        return 1;
    }
    const QImage frame = program.capture();
    if (!frame.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    const QString ended = program.endWithEscape();
    if (!ended.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(ended));
        return 1;
    }
    return 0;
}
