// SPDX-FileCopyrightText: 2026 The Ombrelin developers
// SPDX-License-Identifier: MIT
#include "verdict.h"

#include "scene.h"

#include <QColor>
#include <QHash>
#include <QImage>

namespace {

// The alpha is named in place of the colour when the pixel isn't opaque, so 0x80000000 gives
// "alpha 128", while opaque red gives "#ff0000".
QString colourName(QRgb pixel)
{
    if (qAlpha(pixel) != 255)
        return QStringLiteral("alpha %1").arg(qAlpha(pixel));
    return QColor(pixel).name();
}

} // namespace

QString verdict(const QImage &content)
{
    // KWin hands over the window with its alpha, before blending.
    const QImage frame = content.convertToFormat(QImage::Format_ARGB32);
    int triangle = 0;
    int triangleWrong = 0;
    int outside = 0;
    // Keyed by the exact ARGB value, so the tally gives both the number of wrong pixels and the
    // value seen most.
    QHash<QRgb, int> notBlack;
    for (int row = 0; row < frame.height(); ++row) {
        for (int column = 0; column < frame.width(); ++column) {
            const scene::Expectation e = scene::expectedAt(frame.size(), column, row);
            if (e.nearEdge)
                continue;
            const QRgb pixel = frame.pixel(column, row);
            if (e.colour == QColor(Qt::black)) {
                ++outside;
                if (!scene::near(pixel, e.colour, 4) || qAlpha(pixel) != 255)
                    ++notBlack[pixel];
            } else {
                ++triangle;
                triangleWrong += scene::near(pixel, e.colour, 4) && qAlpha(pixel) == 255 ? 0 : 1;
            }
        }
    }
    // What went wrong, as the eye would put it: nothing drawn at all, or one
    // frame drawn at a size the widget had before the layout (the default
    // 640x480 of a new widget, or its width with that height), never redrawn.
    int unpainted = 0;
    // Stays invalid until a candidate matches, which is what the choice of wording tests below.
    QSize staleSize;
    for (const QSize &candidate : {QSize(640, 480), QSize(frame.width(), 480)}) {
        int stale = 0;
        int staleWrong = 0;
        for (int row = 0; row < frame.height(); ++row) {
            for (int column = 0; column < frame.width(); ++column) {
                // The candidate sets the scene's scale but the loops cover the real frame, so only
                // the overlap is compared. In a 350x350 frame the 640x480 scene has 16 pixels to
                // the unit; its lower corners fall at row 400, out of sight.
                const scene::Expectation old = scene::expectedAt(candidate, column, row);
                if (!old.nearEdge && old.colour != QColor(Qt::black)) {
                    ++stale;
                    staleWrong += scene::near(frame.pixel(column, row), old.colour, 4) ? 0 : 1;
                }
            }
        }
        // Without the first test, a candidate whose triangle lies wholly outside the frame would
        // match with nothing compared.
        if (stale > 0 && staleWrong == 0)
            staleSize = candidate;
    }
    for (int row = 0; row < frame.height(); ++row) {
        for (int column = 0; column < frame.width(); ++column) {
            const scene::Expectation now = scene::expectedAt(frame.size(), column, row);
            const QRgb pixel = frame.pixel(column, row);
            // The same pixels as counted in triangle, so the two totals are equal only when the
            // whole triangle is black or fully transparent.
            if (!now.nearEdge && now.colour != QColor(Qt::black))
                unpainted += scene::near(pixel, Qt::black, 4) || qAlpha(pixel) == 0 ? 1 : 0;
        }
    }
    // The order matters: with no triangle pixels triangleWrong is 0 as well, and a correct 640x480
    // frame also matches the first stale candidate.
    QString drawing;
    if (frame.isNull() || triangle == 0)
        drawing = QStringLiteral("no window to measure");
    else if (triangleWrong == 0)
        drawing = QStringLiteral("drawn as the scene");
    else if (unpainted == triangle)
        drawing = QStringLiteral("never painted: the window stays empty");
    else if (staleSize.isValid())
        drawing = QStringLiteral("one stale frame (the scene for %1x%2), never redrawn")
                          .arg(staleSize.width())
                          .arg(staleSize.height());
    else
        drawing = QStringLiteral("not as the scene: %1 of %2 pixels of the triangle differ")
                          .arg(triangleWrong)
                          .arg(triangle);
    int wrongOutside = 0;
    QRgb commonest = 0;
    for (auto it = notBlack.cbegin(); it != notBlack.cend(); ++it) {
        wrongOutside += it.value();
        // Starting from key 0 is harmless: value() gives 0 when transparent black was not tallied,
        // and its real count when it was, which another colour must then exceed.
        if (it.value() > notBlack.value(commonest))
            commonest = it.key();
    }
    QString around;
    // Nothing was compared here, so a count of 0 wrong pixels must not read as opaque black.
    if (outside == 0)
        around = QStringLiteral("-");
    else if (wrongOutside == 0)
        around = QStringLiteral("opaque black");
    else
        around = QStringLiteral("see-through: %1 of %2 pixels are not black, mostly %3")
                         .arg(wrongOutside)
                         .arg(outside)
                         .arg(colourName(commonest));
    return drawing + QStringLiteral(" | ") + around;
}
