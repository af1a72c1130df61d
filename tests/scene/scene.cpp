// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "scene.h"

#include <algorithm>
#include <cmath>

namespace scene {
namespace {

constexpr double span = 30.0;
constexpr double edgeMargin = 2.0; // pixels

struct Vec
{
    double x;
    double y;
};

// Corners in scene units with y pointing up. The right angle is at red, and both legs are 20 units
// long.
const Vec red{5.0, 5.0};
const Vec green{25.0, 5.0};
const Vec blue{5.0, 25.0};

// Pixels per scene unit, set by the shorter side: 350 / 30, about 11.67, for both 350 x 350 and
// 700 x 350. It is zero for an empty surface, so callers that divide by it need a non-empty one.
double unitInPixels(const QSize &surface)
{
    return std::min(surface.width(), surface.height()) / span;
}

double segmentDistance(Vec p, Vec a, Vec b)
{
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // Position of the nearest point along the line, 0 at a and 1 at b. Clamping keeps it on the
    // segment, so beyond an end the distance is to that corner. The two ends must differ.
    double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy);
    t = std::clamp(t, 0.0, 1.0);
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

int channel(double weight)
{
    return static_cast<int>(std::lround(std::clamp(weight, 0.0, 1.0) * 255.0));
}

} // namespace

Expectation expectedAt(const QSize &surface, int column, int row)
{
    const double unit = unitInPixels(surface);
    // Samples the pixel's centre and flips the row, since image rows count down from the top while
    // scene y counts up.
    const Vec p{(column + 0.5) / unit, (surface.height() - row - 0.5) / unit};

    Expectation e;
    const double edge = std::min({segmentDistance(p, red, green), segmentDistance(p, green, blue),
                                  segmentDistance(p, blue, red)});
    // The distance is in scene units and is turned back into pixels, so the skipped band is
    // equally wide at every surface size.
    e.nearEdge = edge * unit < edgeMargin;

    // Barycentric weights of the right triangle: green grows along x, blue along y.
    const double g = (p.x - red.x) / (green.x - red.x);
    const double b = (p.y - red.y) / (blue.y - red.y);
    const double r = 1.0 - g - b;
    if (g >= 0.0 && b >= 0.0 && r >= 0.0)
        e.colour = QColor(channel(r), channel(g), channel(b));
    else
        e.colour = QColor(0, 0, 0);
    return e;
}

QPoint pixelAt(const QSize &surface, const QPointF &scenePoint)
{
    const double unit = unitInPixels(surface);
    const int column = static_cast<int>(std::floor(scenePoint.x() * unit));
    // For (5.25, 5.25) on 350 x 350 both products are 61.25, giving column 61 and row 350 - 1 - 61
    // = 288. Nothing is clamped: x = 30 would give column 350, one past the last.
    const int row = surface.height() - 1 - static_cast<int>(std::floor(scenePoint.y() * unit));
    return QPoint(column, row);
}

bool near(QRgb pixel, const QColor &colour, int tolerance)
{
    return std::abs(qRed(pixel) - colour.red()) <= tolerance
            && std::abs(qGreen(pixel) - colour.green()) <= tolerance
            && std::abs(qBlue(pixel) - colour.blue()) <= tolerance;
}

Report compare(const QImage &frame, int tolerance, int step)
{
    Report report;
    // Gives every pixel the 32-bit QRgb layout that the scan line cast below depends on.
    const QImage image = frame.convertToFormat(QImage::Format_RGB32);
    const QSize surface = image.size();
    for (int row = 0; row < surface.height(); row += step) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(row));
        for (int column = 0; column < surface.width(); column += step) {
            const Expectation e = expectedAt(surface, column, row);
            if (e.nearEdge) {
                ++report.skipped;
                continue;
            }
            ++report.compared;
            if (near(line[column], e.colour, tolerance))
                continue;
            // Counts every mismatch but describes only the first, in row order.
            if (report.mismatches++ == 0) {
                report.firstMismatch = QStringLiteral("at (%1, %2) of %3x%4: got %5, expected %6")
                                               .arg(column)
                                               .arg(row)
                                               .arg(surface.width())
                                               .arg(surface.height())
                                               .arg(QColor(line[column]).name(), e.colour.name());
            }
        }
    }
    return report;
}

QString Report::summary() const
{
    return QStringLiteral("%1 of %2 pixels differ (%3 near edges skipped)%4")
            .arg(mismatches)
            .arg(compared)
            .arg(skipped)
            .arg(firstMismatch.isEmpty() ? QString() : QStringLiteral("; first ") + firstMismatch);
}

} // namespace scene
