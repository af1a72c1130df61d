// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#ifndef SCENE_H
#define SCENE_H

#include <QColor>
#include <QImage>
#include <QPoint>
#include <QPointF>
#include <QSize>
#include <QString>

// What the program should show, computed here from first principles so that
// every pixel test, in-process or on the X server, checks against one model:
// a triangle with corners red (5,5), green (25,5) and blue (5,25) in a scene
// whose shorter side spans 30 units, origin at the lower left, on black.
namespace scene {

struct Expectation
{
    bool nearEdge = false; // too close to an edge for rasterisation to be exact
    QColor colour;
};

// The colour of device pixel (column, row), row 0 at the top of the surface.
Expectation expectedAt(const QSize &surface, int column, int row);

// The device pixel whose centre is nearest to a point in scene units.
QPoint pixelAt(const QSize &surface, const QPointF &scenePoint);

struct Report
{
    int compared = 0;
    int skipped = 0;
    int mismatches = 0;
    QString firstMismatch;

    bool ok() const { return compared > 0 && mismatches == 0; }
    QString summary() const;
};

// Compares a whole frame (device pixels, top row first) with the scene, skipping
// pixels within a couple of pixels of the triangle's edges. A step above 1
// looks only at every step-th pixel of every step-th row, for quick polling.
Report compare(const QImage &frame, int tolerance = 4, int step = 1);

// True when every channel of the pixel is within tolerance of the colour.
bool near(QRgb pixel, const QColor &colour, int tolerance);

} // namespace scene

#endif // SCENE_H
