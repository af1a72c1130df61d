// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef PLAN_H
#define PLAN_H

#include <QProcessEnvironment>
#include <QRect>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVector>

class QImage;

namespace probe {

// What a correct frame of a program is: the Ombrelin scene, any drawing at
// all (lit), or a surface cleared to white.
enum class Check { Scene, Lit, White };

// One program to measure, as the command line names it.
struct Subject
{
    QString name;
    QString path;
    QString title; // finds the window of a program that does not set _NET_WM_PID
    Check check = Check::Scene;
    QStringList arguments; // %G stands for a window geometry

    // Whether it takes a geometry, and so can be measured at larger sizes
    // and as many copies side by side.
    bool placeable() const { return arguments.contains(QStringLiteral("%G")); }
    QStringList argumentsAt(const QRect &geometry) const;
};

// How the program is started: on the bare server, or with what a stock
// desktop session puts in its environment.
struct Session
{
    QString name;
    QStringList settings; // NAME=VALUE
    bool bus = false; // the probe's session bus, when it has one
};

extern const QVector<Session> sessions; // the bare server first

// Puts the session's settings into a program's environment, and takes out
// whatever of another desktop the probe's own environment holds.
void enter(QProcessEnvironment &env, const Session &session);

// The main table: the window's first size and the resizes after it.
extern const QSize firstSize;
constexpr int resizeCount = 50;
// How the cost grows with the window: the sizes, and at each the resizes
// around it and the redraws of one frame.
extern const QVector<QSize> scaledSizes;
constexpr int scaledResizes = 20;
constexpr int scaledFrames = 10;
// How many copies run at once.
extern const QVector<int> copyCounts;
constexpr double frameAt60HzMs = 1000.0 / 60;

// Whether one pixel at (x, y) of a frame of this size is right; a Lit frame
// is judged as a whole, so any pixel is.
bool correctPixel(Check check, const QSize &size, int x, int y, QRgb pixel);
// Whether a whole captured frame is a correct frame of this size.
bool correct(const QImage &frame, const QSize &size, Check check);

// What one run measures, from the command line (see usage).
struct Plan
{
    int rounds = 0;
    QString output;
    QVector<Subject> subjects; // the first is the one compared with the others
    bool bus = false; // whether the probe has a session bus to hand on
    QStringList parts{QStringLiteral("main"), QStringLiteral("sizes"), QStringLiteral("copies")};
    // The programs the opening table shows beside the first, by name; the
    // second program unless told.
    QStringList beside;

    bool measures(const char *part) const { return parts.contains(QLatin1String(part)); }
};

extern const char usage[]; // its %s is the probe's own name
// false when the arguments do not make a plan
bool readPlan(QStringList args, Plan *plan);

// The programs that take a geometry; at larger sizes only those that draw the
// scene, since a stale frame of a plain surface would pass for a new one.
QVector<Subject> placeable(const Plan &plan, bool sceneOnly = false);

} // namespace probe

#endif // PLAN_H
