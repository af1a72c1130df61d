// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
// Measures how the program's first frame comes out as a native client of one
// compositor, writes the picture and prints one row of the compositor table
// (its two verdicts):
//   wayland_first_frame weston|sway|kwin|mutter PICTURE.png
// OMBRELIN_BINARY selects the build to measure, as for the tests.
#include "compositors.h"
#include "verdict.h"

#include <QCoreApplication>
#include <QImage>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || !compositorNames().contains(args.at(1))) {
        std::fprintf(stderr, "usage: %s %s PICTURE.png\n", argv[0],
                     qPrintable(compositorNames().join(QLatin1Char('|'))));
        return 2;
    }
    QString why;
    const QImage frame = firstFrameOn(args.at(1), &why);
    if (frame.isNull()) {
        std::fprintf(stderr, "%s: no measurement: %s\n", qPrintable(args.at(1)), qPrintable(why));
        return 1;
    }
    if (!frame.save(args.at(2), "PNG")) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(args.at(2)));
        return 1;
    }
    std::printf("%s\n", qPrintable(verdict(frame)));
    return 0;
}
