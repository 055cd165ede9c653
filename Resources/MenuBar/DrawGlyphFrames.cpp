// Draws the built-in menu-bar glyphs' frames: for each glyph and frame,
// OUT/<raw>/<raw>-<frame>.png (16 × 15 px) and ...@2x.png (32 × 30 px), black on transparent.
// Run by the build: DrawGlyphFrames OUT
#include "OculantServices/Glyphs/Glyph.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <numbers>
#include <cstdio>
#include <string>

using namespace oculant;

namespace {

// Every frame is drawn on a 32 × 30 grid and scaled down for 1x.
constexpr double gridWidth = 32;
// A 32 × 30 grid maps onto 16 × 15 pixels at scale 1 (factor 0.5) and onto 32 × 30 at scale 2
// (factor 1), so every coordinate below is in grid units, not pixels.
constexpr double gridHeight = 30;

// Widths are in grid units, so the same pen is 1.1 px at 1x for a width of 2.2. Round caps give
// open lines and arc ends rounded tips.
QPen stroke(double width) {
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    return pen;
}

// A closed eye: a downward arc, as in sleep.
void closedEye(QPainter& p, QPointF centre, double radius) {
    QPainterPath path;
    path.moveTo(centre.x() - radius, centre.y());
    // In the image's y-down space, a control point 0.9 radius below the centre makes the curve
    // sag. The curve's midpoint sits at half that depth: for a radius of 5.5 that is 0.45 × 5.5 ≈
    // 2.5 below the ends.
    path.quadTo(centre.x(), centre.y() + radius * 0.9, centre.x() + radius, centre.y());
    p.setPen(stroke(2.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

// An open eye: a ring with a pupil moved by (dx, dy); `openness` below 1 squints it.
void openEye(QPainter& p, QPointF centre, double radius, double dx, double dy, double openness = 1) {
    p.setPen(stroke(2.2));
    p.setBrush(Qt::NoBrush);
    // Only the vertical radius shrinks with `openness`. For example, radius 2.8 at openness 0.25
    // gives a ring 0.7 tall.
    p.drawEllipse(centre, radius, radius * openness);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    // The pupil shrinks more slowly than the ring. At openness 1 it is 0.5 radius; at 0.25 it is
    // 0.5 × 0.45 = 0.225 radius.
    const double pupil = radius * 0.5 * std::min(1.0, openness + 0.2);
    // The vertical offset scales with `openness` so the pupil stays inside a squinted ring. Its
    // height factor is min(1, openness × 1.4), so it is 0.7 at openness 0.5.
    p.drawEllipse(QPointF(centre.x() + dx, centre.y() + dy * openness), pupil, pupil * std::min(1.0, openness * 1.4));
}

// A spiral eye turned by `quarterTurns` × 90°.
void spiralEye(QPainter& p, QPointF centre, double radius, int quarterTurns) {
    p.setPen(stroke(2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(centre, radius, radius);
    QPainterPath spiral;
    // Because y points down, a growing angle turns clockwise on screen, and each quarter turn
    // rotates the whole spiral by 90°.
    const double start = quarterTurns * std::numbers::pi / 2;
    // The spiral uses 49 points over 1.5 turns (3π). The radius grows linearly from 0 to 0.8 ×
    // radius, so the spiral stays inside the ring.
    for (int i = 0; i <= 48; ++i) {
        const double t = i / 48.0;
        const double angle = start + t * 3 * std::numbers::pi;
        const double r = radius * 0.8 * t;
        const QPointF point(centre.x() + r * std::cos(angle), centre.y() + r * std::sin(angle));
        if (i == 0)
            spiral.moveTo(point);
        else
            spiral.lineTo(point);
    }
    p.setPen(stroke(1.6));
    p.drawPath(spiral);
}

// A can seen from the front: body, rim and pull tab.
void can(QPainter& p, QRectF body) {
    p.setPen(stroke(2.2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body, 3, 3);
    // The rim lines sit 4 units in from the top and bottom and 1 unit in from each side, so they
    // stay inside the rounded corners.
    p.drawLine(QPointF(body.left() + 1, body.top() + 4), QPointF(body.right() - 1, body.top() + 4));
    p.drawLine(QPointF(body.left() + 1, body.bottom() - 4), QPointF(body.right() - 1, body.bottom() - 4));
}

// The antennae are drawn in every frame. "off" closes both eyes, and any other frame name gets
// open eyes with both pupils shifted by the same offset. Names not matched below keep the pupils
// centred.
void drawBugEyes(QPainter& p, const std::string& frame) {
    // Antennae.
    p.setPen(stroke(1.8));
    p.drawLine(QPointF(12, 7), QPointF(8, 2));
    p.drawLine(QPointF(20, 7), QPointF(24, 2));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawEllipse(QPointF(8, 2), 1.6, 1.6);
    p.drawEllipse(QPointF(24, 2), 1.6, 1.6);
    const QPointF left(9.5, 17), right(22.5, 17);
    const double radius = 6.5;
    if (frame == "off") {
        closedEye(p, left, radius - 1);
        closedEye(p, right, radius - 1);
        return;
    }
    double dx = 0, dy = 0, openness = 1;
    if (frame == "on1")
        dy = -2.2; // looking up
    else if (frame == "look-left")
        dx = -2.6;
    else if (frame == "look-right")
        dx = 2.6;
    openEye(p, left, radius, dx, dy, openness);
    openEye(p, right, radius, dx, dy, openness);
}

void drawCan(QPainter& p, const std::string& frame) {
    // The body spans y 2 to 28; the tab line at y 1.2 sits just above its top edge.
    can(p, QRectF(7, 2, 18, 26));
    // Pull tab.
    p.setPen(stroke(1.6));
    p.drawLine(QPointF(14, 1.2), QPointF(19, 1.2));
    const QPointF left(12.5, 15), right(19.5, 15);
    // "blink" and "off" look the same. The "wake" frames only squint, and every other name gets
    // fully open eyes.
    if (frame == "off" || frame == "blink") {
        closedEye(p, left, 2.6);
        closedEye(p, right, 2.6);
        return;
    }
    double openness = 1;
    if (frame == "wake0")
        openness = 0.25;
    else if (frame == "wake1")
        openness = 0.5;
    else if (frame == "wake2")
        openness = 0.8;
    openEye(p, left, 2.8, 0, 0, openness);
    openEye(p, right, 2.8, 0, 0, openness);
}

void drawSpiralEyes(QPainter& p, const std::string& frame) {
    const QPointF left(9, 15), right(23, 15);
    if (frame == "off") {
        closedEye(p, left, 6);
        closedEye(p, right, 6);
        return;
    }
    // The frame name must be non-empty and end in a digit, which sets the quarter turns. A name
    // ending in '1' turns the left eye 90° and the right eye 270°, so the two spirals always
    // differ by half a turn.
    const int turns = frame.back() - '0';
    spiralEye(p, left, 7, turns);
    spiralEye(p, right, 7, turns + 2);
}

void drawCatCans(QPainter& p, const std::string& frame) {
    // Two small cans side by side, each with cat ears.
    for (const double x : {3.0, 18.0}) {
        can(p, QRectF(x, 9, 11, 19));
        QPainterPath ears;
        // The ears are two open peaks rising from the can's top (y 9) to y 3. They are not closed,
        // so no base line is drawn over the can.
        ears.moveTo(x + 0.5, 9);
        ears.lineTo(x + 2, 3);
        ears.lineTo(x + 5, 9);
        ears.moveTo(x + 6, 9);
        ears.lineTo(x + 9, 3);
        ears.lineTo(x + 10.5, 9);
        p.setPen(stroke(1.8));
        p.drawPath(ears);
        const QPointF left(x + 3.5, 17), right(x + 7.5, 17);
        if (frame == "off") {
            closedEye(p, left, 1.5);
            closedEye(p, right, 1.5);
        } else {
            // When the eyes are open they are filled ovals, taller than wide, with no outline.
            p.setPen(Qt::NoPen);
            p.setBrush(Qt::black);
            p.drawEllipse(left, 1.4, 1.8);
            p.drawEllipse(right, 1.4, 1.8);
        }
    }
}

QImage draw(Glyph glyph, const std::string& frame, int scale) {
    // The pixel size is 16 × 15 times `scale`, matching the 1x and @2x file sizes.
    QImage image(16 * scale, 15 * scale, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // Scaling from the image size keeps each glyph's drawing code free of the scale.
    p.scale(image.width() / gridWidth, image.height() / gridHeight);
    // There is no default case. A glyph outside these four yields a fully transparent image.
    switch (glyph) {
    case Glyph::bugEyes:
        drawBugEyes(p, frame);
        break;
    case Glyph::can:
        drawCan(p, frame);
        break;
    case Glyph::spiralEyes:
        drawSpiralEyes(p, frame);
        break;
    case Glyph::catCans:
        drawCatCans(p, frame);
        break;
    }
    return image;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DrawGlyphFrames OUT\n");
        return 2;
    }
    // This must be set before QGuiApplication is built so the tool runs without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    const QDir out(QString::fromLocal8Bit(argv[1]));
    for (const Glyph glyph : allGlyphs) {
        const QString raw = QString::fromUtf8(rawValue(glyph).data(), static_cast<qsizetype>(rawValue(glyph).size()));
        // `mkpath` also succeeds when the folder already exists, so reruns overwrite the PNGs in
        // place.
        if (!out.mkpath(raw))
            return 1;
        for (const std::string_view name : frames(glyph)) {
            const std::string frame(name);
            const QString base = out.filePath(raw + "/" + raw + "-" + QString::fromStdString(frame));
            // Because of short-circuiting, the @2x file is not drawn when the 1x save fails.
            // Either failure ends the run with status 1.
            if (!draw(glyph, frame, 1).save(base + ".png", "PNG") || !draw(glyph, frame, 2).save(base + "@2x.png", "PNG")) {
                std::fprintf(stderr, "DrawGlyphFrames: couldn't write %s\n", qPrintable(base));
                return 1;
            }
        }
    }
    return 0;
}
