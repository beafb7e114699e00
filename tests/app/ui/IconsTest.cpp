#include "Icons.h"

#include <QImage>
#include <QPixmap>
#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// The colour of the most opaque pixel: where the stroke is.
QColor strokeColour(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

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

} // namespace
} // namespace vantrel::app
