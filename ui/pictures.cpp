/*
 * Paints the program's icons with QPainter at run time, so no image files are read. A key selects
 * a drawing function, render runs it once for each size on a transparent pixmap whose painter is
 * already scaled, and picture gathers the pixmaps into one QIcon. The drawing functions share
 * nothing but the painter, whose pen and brush stay as the last shape left them, so a function
 * that builds on another has to set its own afterwards. Nothing is cached: each call paints again,
 * and as with any QPixmap the application object must exist first.
 */
#include "ui/pictures.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace qb::ui {

namespace {

// Every picture is drawn on a 32 by 32 grid and scaled to the size asked for.
using Drawing = std::function<void(QPainter&)>;

const QColor folderFill(250, 210, 90);
const QColor folderEdge(150, 110, 20);

void closedFolder(QPainter& p) {
    p.setPen(QPen(folderEdge, 1.5));
    // darker(110) divides the colour's brightness by 1.1, here from 250 to about 227, so the tab
    // stands back from the body painted over its lower edge.
    p.setBrush(folderFill.darker(110));
    QPainterPath tab;
    tab.moveTo(3, 9);
    tab.lineTo(3, 6);
    tab.lineTo(12, 6);
    tab.lineTo(15, 9);
    tab.closeSubpath();
    p.drawPath(tab);
    p.setBrush(folderFill);
    p.drawRoundedRect(QRectF(3, 9, 26, 18), 1.5, 1.5);
}

void openFolder(QPainter& p) {
    p.setPen(QPen(folderEdge, 1.5));
    p.setBrush(folderFill.darker(115));
    QPainterPath back;
    back.moveTo(3, 27);
    back.lineTo(3, 6);
    back.lineTo(12, 6);
    back.lineTo(15, 9);
    back.lineTo(26, 9);
    back.lineTo(26, 14);
    // The path is left open on purpose of its outline: the fill still closes it from (26, 14) to
    // (3, 27), but no line is drawn there, and the front flap covers that diagonal.
    p.drawPath(back);
    p.setBrush(folderFill);
    QPainterPath front;
    front.moveTo(3, 27);
    front.lineTo(9, 14);
    front.lineTo(31, 14);
    front.lineTo(25, 27);
    front.closeSubpath();
    p.drawPath(front);
}

// Draws a screen in the case r, with a foot that hangs 3 units below it, so the caller must leave
// that room: for r = (1, 15, 14, 11) the foot spans x 5 to 11 and y 26 to 29.
void monitor(QPainter& p, QRectF r) {
    p.setPen(QPen(QColor(60, 60, 60), 1.2));
    p.setBrush(QColor(210, 210, 210));
    p.drawRect(r);
    p.setBrush(QColor(40, 90, 200));
    p.drawRect(r.adjusted(2, 2, -2, -2));
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(r.center().x() - 3, r.bottom(), 6, 3));
}

void connectPicture(QPainter& p) {
    p.setPen(QPen(QColor(0, 120, 0), 2.5));
    // The cable comes first because both its ends lie inside the monitors, which then cover them.
    p.drawLine(QPointF(9, 24), QPointF(23, 12));
    monitor(p, QRectF(1, 15, 14, 11));
    monitor(p, QRectF(17, 3, 14, 11));
}

// The program's own icon, as data/quinbarrow.svg draws it for the desktop.
void programPicture(QPainter& p) {
    p.setPen(QPen(QColor(110, 108, 140), 1));
    p.setBrush(QColor(185, 183, 204));
    // The inset of 0.75 leaves room for half the pen's width, so the outline is not cut off at the
    // grid's edge.
    p.drawRoundedRect(QRectF(0.75, 0.75, 30.5, 30.5), 6, 6);
    // Moving before scaling keeps the offset in full grid units: the inner picture spans 3.2 to
    // 3.2 + 0.8 * 32 = 28.8, an equal margin on both sides. The transform is not restored, so
    // anything drawn later would shrink too.
    p.translate(3.2, 3.2);
    p.scale(0.8, 0.8);
    connectPicture(p);
}

void searchPicture(QPainter& p) {
    p.setPen(QPen(QColor(110, 70, 30), 5, Qt::SolidLine, Qt::RoundCap));
    // The handle starts just inside the lens's rim, so it must be drawn before the lens that hides
    // its round end.
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
    p.setPen(QPen(QColor(60, 60, 60), 2.5));
    p.setBrush(QColor(180, 220, 255));
    p.drawEllipse(QPointF(13, 13), 9, 9);
    p.setPen(QPen(Qt::white, 2));
    // Qt counts arc angles in sixteenths of a degree, anticlockwise from three o'clock: this one
    // starts at the top and runs 70 degrees to the left, a glint on the upper left.
    p.drawArc(QRectF(8, 8, 10, 10), 90 * 16, 70 * 16);
}

void sharePicture(QPainter& p) {
    closedFolder(p);
    p.setPen(QPen(QColor(0, 100, 0), 1.5));
    p.setBrush(QColor(40, 170, 40));
    p.drawEllipse(QPointF(22, 21), 8, 8);
    p.setPen(QPen(Qt::white, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(QPolygonF({QPointF(18, 21), QPointF(21, 24), QPointF(26, 17)}));
}

void noSharePicture(QPainter& p) {
    closedFolder(p);
    p.setPen(QPen(QColor(200, 0, 0), 3));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(22, 21), 7, 7);
    // The bar passes through the ring's centre, and its half length of about 7.07 matches the
    // radius of 7, so its ends meet the ring.
    p.drawLine(QPointF(17, 26), QPointF(27, 16));
}

void welcomePicture(QPainter& p) {
    p.setPen(QPen(QColor(150, 110, 0), 1.5));
    p.setBrush(QColor(255, 220, 40));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setBrush(Qt::black);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(11, 12), 2, 2.5);
    p.drawEllipse(QPointF(21, 12), 2, 2.5);
    p.setPen(QPen(Qt::black, 2, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // From 200 to 340 degrees the arc passes through 270, the lowest point, which makes it a
    // smile.
    p.drawArc(QRectF(8, 9, 16, 14), 200 * 16, 140 * 16);
}

void prevPicture(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(7, 8, 4, 16));
    p.drawPolygon(QPolygonF({QPointF(26, 8), QPointF(26, 24), QPointF(12, 16)}));
}

void playPicture(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 110, 0));
    p.drawPolygon(QPolygonF({QPointF(9, 6), QPointF(9, 26), QPointF(26, 16)}));
}

void stopPicture(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRect(QRectF(8, 8, 16, 16));
}

void recordPicture(QPainter& p) {
    p.setPen(QPen(QColor(120, 0, 0), 1));
    p.setBrush(QColor(220, 0, 0));
    p.drawEllipse(QPointF(16, 16), 9, 9);
}

// Two arrows, down and up: files coming and going.
void transfersPicture(QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 150, 40));
    p.drawPolygon(QPolygonF({QPointF(7, 4), QPointF(13, 4), QPointF(13, 18), QPointF(18, 18),
                             QPointF(10, 28), QPointF(2, 18), QPointF(7, 18)}));
    p.setBrush(QColor(40, 90, 200));
    // This is the first arrow turned half round about (16, 16). Their columns overlap between x 14
    // and 18, but the heads lie at opposite ends, so the shapes stay apart.
    p.drawPolygon(QPolygonF({QPointF(19, 28), QPointF(25, 28), QPointF(25, 14), QPointF(30, 14),
                             QPointF(22, 4), QPointF(14, 14), QPointF(19, 14)}));
}

// Keys are compared exactly, case included. An empty function stands for an unknown key, and the
// caller must test for it, since calling it would throw.
Drawing drawingFor(const QString& key) {
    if (key == QLatin1String("quinbarrow")) return programPicture;
    if (key == QLatin1String("connect")) return connectPicture;
    if (key == QLatin1String("search")) return searchPicture;
    if (key == QLatin1String("share")) return sharePicture;
    if (key == QLatin1String("noShare")) return noSharePicture;
    if (key == QLatin1String("welcome")) return welcomePicture;
    if (key == QLatin1String("transfers")) return transfersPicture;
    if (key == QLatin1String("fileClosed")) return closedFolder;
    if (key == QLatin1String("fileOpen")) return openFolder;
    if (key == QLatin1String("mmPrev")) return prevPicture;
    if (key == QLatin1String("mmPlay")) return playPicture;
    if (key == QLatin1String("mmStop")) return stopPicture;
    if (key == QLatin1String("mmRecord")) return recordPicture;
    return {};
}

QPixmap render(const Drawing& draw, int size) {
    QPixmap pm(size, size);
    // A new pixmap's contents are undefined until filled; without this the ground around the
    // shapes could show garbage.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The division must be in floating point: size 48 gives 1.5 and size 16 gives 0.5, where whole
    // numbers would give 1 and 0.
    p.scale(size / 32.0, size / 32.0);
    draw(p);
    return pm;
}

}  // namespace

QIcon picture(const QString& key) {
    const Drawing draw = drawingFor(key);
    if (!draw) return {};
    QIcon icon;
    // Each size is painted from the shapes themselves, which keeps edges sharper than scaling one
    // pixmap would.
    for (int size : {16, 24, 32, 48, 64}) icon.addPixmap(render(draw, size));
    // The desktop shows the program's own picture large too (a task switcher, a dock).
    if (key == QLatin1String("quinbarrow"))
        for (int size : {128, 256}) icon.addPixmap(render(draw, size));
    return icon;
}

}  // namespace qb::ui
