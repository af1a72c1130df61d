// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "plan.h"

#include "scene.h"

#include <QImage>
#include <QPoint>

#include <algorithm>
#include <cstdio>

namespace probe {

// Turns the command line into a plan and holds what the measurements share: the sessions, the
// sizes, the copy counts and the tests for a correct frame. readPlan() fills the Plan; placeable()
// picks from it the subjects that take a geometry, argumentsAt() writes one such as 350x350+0+0
// over their %G, and enter() adapts the environment to a session. correct() judges a captured
// frame, correctPixel() a single point of one.
QStringList Subject::argumentsAt(const QRect &geometry) const
{
    QStringList placed = arguments;
    placed.replaceInStrings(QStringLiteral("%G"),
                            QStringLiteral("%1x%2+%3+%4")
                                    .arg(geometry.width())
                                    .arg(geometry.height())
                                    .arg(geometry.x())
                                    .arg(geometry.y()));
    return placed;
}

// Order matters: the summary takes index 0 for the bare server and lists the rest as desktops.
const QVector<Session> sessions{
        {QStringLiteral("bare server"), {}, false},
        {QStringLiteral("GNOME-like"), {QStringLiteral("XDG_CURRENT_DESKTOP=GNOME")}, true},
        {QStringLiteral("KDE-like"),
         {QStringLiteral("XDG_CURRENT_DESKTOP=KDE"), QStringLiteral("KDE_FULL_SESSION=true")},
         true},
};

void enter(QProcessEnvironment &env, const Session &session)
{
    // Removal comes first, as the settings inserted below reuse some of these names and would be
    // wiped the other way round.
    for (const char *name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                             "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID"})
        env.remove(QLatin1String(name));
    if (!session.bus)
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    // Only the first = splits name from value, so a value may hold further ones.
    for (const QString &setting : session.settings)
        env.insert(setting.section(QLatin1Char('='), 0, 0), setting.section(QLatin1Char('='), 1));
}

const QSize firstSize(350, 350);
const QVector<QSize> scaledSizes{QSize(350, 350), QSize(1920, 1080), QSize(3840, 2160)};
// The first count must stay 1: the summary takes the first group from the last and divides by the
// last count less one, here 39.
const QVector<int> copyCounts{1, 10, 40};

bool correctPixel(Check check, const QSize &size, int x, int y, QRgb pixel)
{
    switch (check) {
    case Check::Scene: {
        const scene::Expectation e = scene::expectedAt(size, x, y);
        return e.nearEdge || scene::near(pixel, e.colour, 4);
    }
    case Check::Lit:
        return true; // judged over the whole frame
    case Check::White:
        return qGray(pixel) >= 250;
    }
    return false;
}

bool correct(const QImage &frame, const QSize &size, Check check)
{
    // Also keeps the pixel reads below inside the frame, since they run to the expected size.
    if (frame.size() != size)
        return false;
    switch (check) {
    case Check::Scene:
        // Every fifth pixel of every fifth row: still the whole scene, but cheap
        // enough that the probe's own work stays small next to what it measures.
        return scene::compare(frame, 4, 5).ok();
    case Check::Lit:
        // One sample brighter than gray 40, on a grid of every third pixel, settles it.
        for (int y = 0; y < size.height(); y += 3) {
            for (int x = 0; x < size.width(); x += 3) {
                if (qGray(frame.pixel(x, y)) > 40)
                    return true;
            }
        }
        return false;
    case Check::White:
        // The corners and the centre: at 350x350, 0 and 349 on each axis, then (175, 175).
        for (const QPoint p :
             {QPoint(0, 0), QPoint(size.width() - 1, 0), QPoint(0, size.height() - 1),
              QPoint(size.width() - 1, size.height() - 1),
              QPoint(size.width() / 2, size.height() / 2)}) {
            if (!correctPixel(check, size, p.x(), p.y(), frame.pixel(p)))
                return false;
        }
        return true;
    }
    return false;
}

const char usage[] =
        "usage: %s [--parts=main,sizes,copies] [--beside=NAME,...] ROUNDS OUTPUT.md "
        "NAME=PATH[,TITLE,CHECK,ARGS...]...\n"
        "  --parts: what to measure (all unless told): the main table in each session,\n"
        "    the larger sizes, the copies\n"
        "  --beside: the programs the opening table shows beside the first (the second\n"
        "    unless told)\n"
        "  TITLE finds the window of a program that does not set _NET_WM_PID; CHECK is\n"
        "    what a correct frame is: scene (the Ombrelin triangle), lit (any drawing)\n"
        "    or white (a surface cleared to white); an argument %%G stands for a window\n"
        "    geometry (WxH+X+Y), and a program that takes one is also measured at larger\n"
        "    sizes and as many copies at once\n";

// args[0] is the program's own name, so options are taken out at index 1 until the positional
// arguments have moved up to it. On false the plan may already be partly filled.
bool readPlan(QStringList args, Plan *plan)
{
    while (args.value(1).startsWith(QLatin1String("--"))) {
        const QString option = args.takeAt(1);
        const QStringList values = option.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        if (option.startsWith(QLatin1String("--parts=")))
            plan->parts = values;
        else if (option.startsWith(QLatin1String("--beside=")))
            plan->beside = values;
        else
            return false;
    }
    if (args.size() < 4)
        return false;
    // toInt() gives 0 for text that is no number, which the check at the end refuses.
    plan->rounds = args[1].toInt();
    plan->output = args[2];
    for (const QString &described : args.mid(3)) {
        Subject s;
        s.name = described.section(QLatin1Char('='), 0, 0);
        // Commas part the fields, so neither a path nor an argument can hold one.
        // a=/bin/a,,white,%G gives an empty title, Check::White and the one argument %G.
        const QStringList parts = described.section(QLatin1Char('='), 1).split(QLatin1Char(','));
        s.path = parts.value(0);
        s.title = parts.value(1);
        const QString check = parts.value(2, QStringLiteral("scene"));
        // A missing or unknown check falls back to Scene.
        s.check = check == QLatin1String("lit")   ? Check::Lit
                : check == QLatin1String("white") ? Check::White
                                                  : Check::Scene;
        s.arguments = parts.mid(3);
        plan->subjects << s;
    }
    if (plan->beside.isEmpty() && plan->subjects.size() > 1)
        plan->beside << plan->subjects[1].name;
    for (const QString &name : plan->beside) {
        const auto named = [&](const Subject &s) { return s.name == name; };
        if (std::none_of(plan->subjects.begin(), plan->subjects.end(), named)) {
            std::fprintf(stderr, "--beside names %s, which is not one of the programs\n",
                         qPrintable(name));
            return false;
        }
    }
    plan->bus = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS");
    return plan->rounds > 0;
}

// Keeps the plan's order. Medians calls this again to find a program's place in the sized and
// copies results, so the same plan and flag must give the same list.
QVector<Subject> placeable(const Plan &plan, bool sceneOnly)
{
    QVector<Subject> result;
    for (const Subject &s : plan.subjects) {
        if (s.placeable() && (!sceneOnly || s.check == Check::Scene))
            result << s;
    }
    return result;
}

} // namespace probe
