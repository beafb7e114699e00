#include "Icons.h"

#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace vantrel::app {

namespace {

QString symbolPath(std::string_view symbol)
{
    return QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
}

// The drawings are black strokes; the colour replaces the black and keeps the coverage.
QPixmap tinted(QSvgRenderer& renderer, int side, qreal ratio, const QColor& color)
{
    QPixmap pixmap(QSize(side, side) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter, QRectF(0, 0, side, side));
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRectF(0, 0, side, side), color);
    return pixmap;
}

} // namespace

bool hasSymbol(std::string_view symbol)
{
    return !symbol.empty() && QFile::exists(symbolPath(symbol));
}

QIcon symbolIcon(std::string_view symbol, const QColor& color)
{
    return symbolIcon(symbol, color, color);
}

QIcon symbolIcon(std::string_view symbol, const QColor& color, const QColor& selectedColor)
{
    if (!hasSymbol(symbol))
        return {};
    QSvgRenderer renderer(symbolPath(symbol));
    if (!renderer.isValid())
        return {};
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QIcon icon;
    for (int side : { 16, 20, 24, 32, 48, 64 }) {
        icon.addPixmap(tinted(renderer, side, ratio, color));
        icon.addPixmap(tinted(renderer, side, ratio, selectedColor), QIcon::Selected);
    }
    return icon;
}

QIcon applicationIcon()
{
    return QIcon(QStringLiteral(":/icons/vantrel.svg"));
}

} // namespace vantrel::app
