#include "ViewTestSupport.h"
#include "look/Icons.h"
#include "look/SymbolMasks.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using testing::strokeColour;

TEST(Icons, ASymbolIsMadeOncePerColoursAndDrawnAtTheSizeAsked)
{
    const QColor red(200, 0, 0);
    const QColor white(255, 255, 255);
    const QIcon icon = symbolIcon("checkmark", red, white);
    ASSERT_FALSE(icon.isNull());
    // The same icon again, not one drawn anew; other colours give another.
    EXPECT_EQ(symbolIcon("checkmark", red, white).cacheKey(), icon.cacheKey());
    EXPECT_NE(symbolIcon("checkmark", white, red).cacheKey(), icon.cacheKey());

    for (int side : { 13, 16, 48 }) {
        SCOPED_TRACE(side);
        const QPixmap normal = icon.pixmap(QSize(side, side), 1.0);
        EXPECT_EQ(normal.size(), QSize(side, side));
        const QColor stroke = strokeColour(normal);
        EXPECT_EQ(stroke.rgb(), red.rgb());
        EXPECT_EQ(strokeColour(icon.pixmap(QSize(side, side), 1.0, QIcon::Selected)).rgb(), white.rgb());
        EXPECT_FALSE(icon.pixmap(QSize(side, side), 1.0, QIcon::Disabled).isNull());
    }
    EXPECT_EQ(icon.pixmap(QSize(24, 24), 2.0).size(), QSize(48, 48));
}

TEST(Icons, UnknownSymbolsGiveNoIconAndTheApplicationIconKeepsItsColours)
{
    EXPECT_TRUE(symbolIcon("no.such.symbol", Qt::black).isNull());
    EXPECT_TRUE(symbolIcon("", Qt::black).isNull());
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    EXPECT_TRUE(hasSymbol("checkmark"));
    const QIcon application = applicationIcon();
    ASSERT_FALSE(application.isNull());
    EXPECT_EQ(applicationIcon().cacheKey(), application.cacheKey());
    EXPECT_FALSE(application.pixmap(QSize(32, 32), 1.0).isNull());
}

// A symbol drawn from its drawing at run time and coloured (an invalid colour keeps its own), pixel
// for pixel what an icon showed before any were drawn at build time.
QImage drawnNow(const QString& path, int side, const QColor& color)
{
    QSvgRenderer renderer(path);
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, side, side));
    if (color.isValid()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRectF(0, 0, side, side), color);
    }
    painter.end();
    return pixmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage shownAt(const QIcon& icon, int side, QIcon::Mode mode = QIcon::Normal)
{
    return icon.pixmap(QSize(side, side), 1.0, mode).toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// At the sizes of a window's icon it is drawn at build time, at others from the drawing; the same
// pixels either way.
TEST(Icons, TheApplicationIconShowsItsDrawingAtEverySize)
{
    const QString path = QStringLiteral(":/icons/vantrel.svg");
    for (int side : { 16, 32, 64, 128, 20, 48 }) {
        SCOPED_TRACE(side);
        EXPECT_EQ(symbolInColour("vantrel", side).empty(), side == 20 || side == 48);
        EXPECT_EQ(shownAt(applicationIcon(), side), drawnNow(path, side, QColor()));
    }
}

TEST(Icons, SymbolsDrawnAtBuildTimeMatchTheirDrawingsPixelForPixel)
{
    const QFileInfoList drawings = QDir(QStringLiteral(":/icons")).entryInfoList({ QStringLiteral("*.svg") });
    ASSERT_GT(drawings.size(), 30);
    // Opaque and translucent colours; the selected colour goes through the same drawings.
    const QColor normal(0x1f, 0x6f, 0xeb);
    const QColor selected(255, 255, 255, 200);
    for (const QFileInfo& drawing : drawings) {
        const std::string symbol = drawing.completeBaseName().toStdString();
        SCOPED_TRACE(symbol);
        EXPECT_TRUE(QSvgRenderer(drawing.filePath()).isValid());
        if (symbol == "vantrel")
            continue; // the application's icon keeps its own colours
        const QIcon icon = symbolIcon(symbol, normal, selected);
        for (int side : { 11, 12, 13, 14, 15, 16, 18, 32, 36, 48 }) {
            SCOPED_TRACE(side);
            ASSERT_EQ(symbolMask(symbol, side).size(), std::size_t(side * side));
            const QImage shown = icon.pixmap(QSize(side, side), 1.0).toImage().convertToFormat(
                QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(shown, drawnNow(drawing.filePath(), side, normal));
            const QImage shownSelected = icon.pixmap(QSize(side, side), 1.0, QIcon::Selected)
                                             .toImage()
                                             .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            EXPECT_EQ(shownSelected, drawnNow(drawing.filePath(), side, selected));
        }
    }
    // Sizes not drawn at build time are drawn from the drawing.
    EXPECT_TRUE(symbolMask("checkmark", 17).empty());
    EXPECT_TRUE(symbolMask("no.such.symbol", 18).empty());
    const QImage odd = symbolIcon("checkmark", normal).pixmap(QSize(17, 17), 1.0).toImage().convertToFormat(
        QImage::Format_ARGB32_Premultiplied);
    EXPECT_EQ(odd, drawnNow(QStringLiteral(":/icons/checkmark.svg"), 17, normal));
}

} // namespace
} // namespace vantrel::app
