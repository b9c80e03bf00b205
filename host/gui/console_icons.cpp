/*
 * Paints the console's toolbar icons and its splash picture at run time with QPainter, so no image
 * files are loaded. CommandIcon looks a command id up in the tile table and picks either the
 * tile's own colour or one shared grey for a stopped component. DrawTile then renders the same
 * mark at 24, 32 and 48 pixels into a single QIcon, so Qt can choose the nearest size.
 * SplashPicture draws a fixed 480x260 picture from a gradient, faint rings and three lines of
 * text.
 */
#include "host/gui/console_icons.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include "host/core/main_frame_commands.h"

namespace {

// One table row: the command id to match, the short text printed on the tile, and the tile's
// colour while running as 0xRRGGBB.
struct Tile {
    int Id;
    const char* Mark;
    QRgb Colour;
};

// Searched front to back by CommandIcon, so only the first row with a given id is ever used. Marks
// may repeat, as "MC" does, because only ids are compared. A command missing from the table gets
// an empty icon.
constexpr Tile kTiles[] = {
    {Command::kViewAllLog, "All", 0x3b5b8c},
    {Command::kViewMailLog, "M", 0x1f7a7a},
    {Command::kViewWebLog, "W", 0x4b4fa8},
    {Command::kViewNotificationLog, "N", 0xb7791f},
    {Command::kViewMulticastLog, "MC", 0x7a3e9d},
    {Command::kViewSmsLog, "S", 0x2f855a},
    {Command::kViewErrorLog, "E", 0xc53030},
    {Command::kMulticastUsers, "U", 0x6b46c1},
    {Command::kPropertiesDropDown, "P", 0x4a5568},
    {Command::kLoginLogout, "ID", 0x2c5282},
    {Command::kAbout, "?", 0x718096},
    {Command::kStartStopWebServer, "WS", 0x2f855a},
    {Command::kStartStopMailServer, "MS", 0x2f855a},
    {Command::kStartStopMailPollScheduler, "MP", 0x2f855a},
    {Command::kStartStopMulticastServer, "MC", 0x2f855a},
    {Command::kStartStopPollServer, "PS", 0x2f855a},
    {Command::kStartStopSmsSpooler, "SMS", 0x2b6cb0},
    {Command::kStartStopErrorSpooler, "EP", 0x2b6cb0},
    {Command::kStartStopMailSpooler, "ML", 0x2b6cb0},
    {Command::kStartStopServiceRequestSpoolerToolbar, "SR", 0x2b6cb0},
};

QPixmap DrawTile(const QString& mark, QColor colour, int size) {
    QPixmap pixmap(size, size);
    // Transparent first, so the corners outside the rounded outline stay see-through.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Vertical gradient: 125% lighter at the top, fading to the plain colour at the bottom edge.
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, colour.lighter(125));
    fill.setColorAt(1, colour);
    QPainterPath tile;
    // Inset by one pixel so the one-pixel outline stays inside the pixmap. The corner radius is a
    // fifth of the size, for example 4.8 at 24 pixels.
    tile.addRoundedRect(QRectF(1, 1, size - 2, size - 2), size / 5.0, size / 5.0);
    painter.fillPath(tile, fill);
    painter.setPen(QPen(colour.darker(130), 1));
    painter.drawPath(tile);
    QFont font;
    font.setBold(true);
    // The longer the mark, the smaller the text: three or more characters get 30% of the size, two
    // get 40%, one gets 50%. At 32 pixels, "SMS" is 9 px, "WS" 12 px and "M" 16 px, after integer
    // division.
    font.setPixelSize(mark.size() >= 3 ? size * 3 / 10 : (mark.size() == 2 ? size * 4 / 10 : size / 2));
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(QRect(0, 0, size, size), Qt::AlignCenter, mark);
    return pixmap;
}

}  // namespace

QIcon CommandIcon(int command_id, bool running) {
    for (const Tile& tile : kTiles) {
        if (tile.Id == command_id) {
            // Every stopped command gets the same grey, whatever its table colour, so only the
            // mark tells stopped buttons apart.
            const QColor colour = running ? QColor::fromRgb(tile.Colour) : QColor(0xa0, 0xa8, 0xb3);
            QIcon icon;
            // Three pixmaps in one icon; QIcon scales from the nearest one for other sizes.
            for (int size : {24, 32, 48}) {
                icon.addPixmap(DrawTile(QString::fromLatin1(tile.Mark), colour, size));
            }
            return icon;
        }
    }
    // Unknown id: a null QIcon, which shows nothing.
    return {};
}

QPixmap SplashPicture() {
    const int width = 480;
    const int height = 260;
    QPixmap pixmap(width, height);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, width, height);
    background.setColorAt(0, QColor(0x1e, 0x3a, 0x5f));
    background.setColorAt(1, QColor(0x2b, 0x6c, 0xb0));
    // The gradient covers the whole rectangle, so the pixmap needs no fill beforehand.
    painter.fillRect(pixmap.rect(), background);
    painter.setPen(QColor(255, 255, 255, 40));
    // Nine rings with radii 60 to 380 in steps of 40, centred at (440, 280), which lies beyond the
    // bottom edge. Only their arcs cross the picture.
    for (int r = 60; r < 400; r += 40) {
        painter.drawEllipse(QPoint(width - 40, height + 20), r, r);
    }
    QFont title;
    title.setPixelSize(52);
    title.setBold(true);
    painter.setFont(title);
    painter.setPen(Qt::white);
    // The text boxes start at x 36 or 38 and keep the same margin on the right, so long text is
    // clipped before the edge.
    painter.drawText(QRect(36, 60, width - 72, 70), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("Vantrell"));
    QFont subtitle;
    subtitle.setPixelSize(18);
    painter.setFont(subtitle);
    painter.setPen(QColor(0xe2, 0xe8, 0xf0));
    painter.drawText(QRect(38, 130, width - 76, 30), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("The Mobile Application Solution"));
    QFont maker;
    maker.setPixelSize(13);
    painter.setFont(maker);
    painter.setPen(QColor(0xcb, 0xd5, 0xe0));
    painter.drawText(QRect(38, height - 50, width - 76, 24), Qt::AlignLeft | Qt::AlignVCenter,
                     QStringLiteral("By Dunmarrow  \u00b7  starting the gateway\u2026"));
    return pixmap;
}
