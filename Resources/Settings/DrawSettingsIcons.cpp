// Draws the settings sidebar's page pictures into the resource bundle, for desktops whose icon
// theme lacks a page's icon: Settings/<symbol>.png, 36 × 36 pixels (18 points at 2x), black on
// transparent; the sidebar tints them. Usage: DrawSettingsIcons OUTPUT-FOLDER
#include "OculantModel/Settings/SettingsPage.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>

#include <cstdio>
#include <filesystem>
#include <string>

using namespace oculant;

namespace {

// Icons are drawn directly in pixels on a 36 × 36 canvas, with no scaling.
constexpr int side = 36;

// Each case starts with the black 2.6 px round pen and no brush. A case that sets a black brush
// fills only the shapes drawn after that point. `fillRect` ignores both pen and brush.
void draw(SettingsPage page, QPainter& p) {
    const QPen pen(Qt::black, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    switch (page) {
    case SettingsPage::overview: // an eye
        // The eye outline spans x 4–32 and y 10–26. The pupil drawn after the brush change is
        // filled and still outlined by the pen.
        p.drawEllipse(QRectF(4, 10, 28, 16));
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(18, 18), 4.5, 4.5);
        break;
    case SettingsPage::general: // a gear
        // There are eight teeth at 45° steps, each running from radius 10 to 14. They start just
        // outside the 9.5 ring, and the 3.5 circle forms the hub.
        for (int tooth = 0; tooth < 8; ++tooth) {
            const double angle = tooth * M_PI / 4;
            p.drawLine(QPointF(18 + 10 * std::cos(angle), 18 + 10 * std::sin(angle)),
                       QPointF(18 + 14 * std::cos(angle), 18 + 14 * std::sin(angle)));
        }
        p.drawEllipse(QPointF(18, 18), 9.5, 9.5);
        p.drawEllipse(QPointF(18, 18), 3.5, 3.5);
        break;
    case SettingsPage::menuBar: // a screen with its menu bar
        p.drawRoundedRect(QRectF(4, 7, 28, 22), 3, 3);
        // The filled strip covers the frame's top 6 pixels to show the menu bar. Its square
        // corners are drawn over the rounded corners.
        p.fillRect(QRectF(4, 7, 28, 6), Qt::black);
        break;
    case SettingsPage::keepAwake: // a sun
        // The rays run from radius 11 to 15, leaving a gap outside the 6.5 disc.
        for (int ray = 0; ray < 8; ++ray) {
            const double angle = ray * M_PI / 4;
            p.drawLine(QPointF(18 + 11 * std::cos(angle), 18 + 11 * std::sin(angle)),
                       QPointF(18 + 15 * std::cos(angle), 18 + 15 * std::sin(angle)));
        }
        p.drawEllipse(QPointF(18, 18), 6.5, 6.5);
        break;
    case SettingsPage::safety: // a battery, half full
        // The body spans x 3–29, the terminal 30–33 and the charge 6–16, so about half the inside
        // is filled.
        p.drawRoundedRect(QRectF(3, 11, 26, 14), 3, 3);
        p.fillRect(QRectF(30, 15, 3, 6), Qt::black);
        p.fillRect(QRectF(6, 14, 10, 8), Qt::black);
        break;
    case SettingsPage::closedLid: // a laptop
        p.drawRoundedRect(QRectF(7, 8, 22, 15), 2, 2);
        p.drawLine(QPointF(3, 28), QPointF(33, 28));
        break;
    case SettingsPage::hotKeys: // the command key's loops
        p.drawRect(QRectF(13, 13, 10, 10));
        // A loop sits at each corner of the central square.
        for (const QPointF centre : {QPointF(10, 10), QPointF(26, 10), QPointF(10, 26), QPointF(26, 26)})
            p.drawEllipse(centre, 3.5, 3.5);
        break;
    case SettingsPage::triggers: // two switches
        p.drawRoundedRect(QRectF(4, 6, 28, 10), 5, 5);
        p.drawRoundedRect(QRectF(4, 20, 28, 10), 5, 5);
        p.setBrush(Qt::black);
        // The knobs sit at opposite ends: the top switch on the right, the bottom one on the left.
        p.drawEllipse(QPointF(27, 11), 3, 3);
        p.drawEllipse(QPointF(9, 25), 3, 3);
        break;
    case SettingsPage::driveAlive: // an external drive
        p.drawRoundedRect(QRectF(4, 10, 28, 16), 3, 3);
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(26, 18), 2, 2);
        break;
    case SettingsPage::notifications: { // a bell
        QPainterPath bell;
        bell.moveTo(8, 26);
        bell.cubicTo(11, 22, 10, 8, 18, 7);
        bell.cubicTo(26, 8, 25, 22, 28, 26);
        // Closing the path joins (28, 26) back to (8, 26), which draws the bell's rim. The line at
        // y 30 is the clapper.
        bell.closeSubpath();
        p.drawPath(bell);
        p.drawLine(QPointF(15, 30), QPointF(21, 30));
        break;
    }
    case SettingsPage::inspector: // a list in a frame
        p.drawRoundedRect(QRectF(4, 6, 28, 24), 3, 3);
        for (const double y : {12.5, 18.0, 23.5}) {
            // With the round-cap 2.6 px pen, a single point draws as a dot that acts as the
            // bullet.
            p.drawPoint(QPointF(10, y));
            p.drawLine(QPointF(14, y), QPointF(26, y));
        }
        break;
    case SettingsPage::statistics: // bars
        // All three bars end at y 30, so only their heights differ.
        p.fillRect(QRectF(6, 18, 6, 12), Qt::black);
        p.fillRect(QRectF(15, 8, 6, 22), Qt::black);
        p.fillRect(QRectF(24, 13, 6, 17), Qt::black);
        break;
    case SettingsPage::automation: // a terminal prompt
        p.drawRoundedRect(QRectF(3, 6, 30, 24), 3, 3);
        p.drawPolyline(QPolygonF{QPointF(9, 13), QPointF(14, 18), QPointF(9, 23)});
        p.drawLine(QPointF(17, 23), QPointF(26, 23));
        break;
    case SettingsPage::advanced: // crossed tools
        p.drawLine(QPointF(8, 28), QPointF(28, 8));
        p.drawLine(QPointF(8, 8), QPointF(28, 28));
        // The circle sits at the top-right end of one diagonal, which makes that line read as a
        // wrench.
        p.drawEllipse(QPointF(27, 9), 4, 4);
        break;
    case SettingsPage::about: // an "i" in a circle
        p.drawEllipse(QPointF(18, 18), 14, 14);
        p.drawLine(QPointF(18, 16), QPointF(18, 26));
        p.setBrush(Qt::black);
        p.drawEllipse(QPointF(18, 11), 1.6, 1.6);
        break;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: DrawSettingsIcons OUTPUT-FOLDER\n");
        return 2;
    }
    // QGuiApplication is constructed before any QImage or QPainter is used.
    QGuiApplication application(argc, argv);
    const std::filesystem::path folder = argv[1];
    // Without an error_code this overload throws when the folder can't be made, ending the run.
    std::filesystem::create_directories(folder);
    for (const SettingsPage page : allSettingsPages()) {
        QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(page, painter);
        // The painter is ended before saving so all drawing is committed to the image.
        painter.end();
        const auto path = folder / (std::string(symbol(page)) + ".png");
        // Any failed save ends the run with status 1, naming the path.
        if (!image.save(QString::fromStdString(path.string()), "PNG")) {
            std::fprintf(stderr, "DrawSettingsIcons: couldn't write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
