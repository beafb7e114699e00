#include "look/Icons.h"

#include "core/QtText.h"
#include "look/SymbolMasks.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QImageReader>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <algorithm>
#include <span>
#include <string>

namespace vantrel::app {

namespace {

QString symbolPath(std::string_view symbol)
{
    return QStringLiteral(":/icons/%1.svg").arg(qtText(symbol));
}

// The drawing at `path` at `size`, read by Qt's SVG image plug-in (loaded at the first such
// drawing). The symbols are black strokes; the colour replaces the black and keeps the coverage. An
// invalid colour keeps the drawing's own colours. Null when it is not a drawing.
QPixmap drawnNow(const QString& path, const QSize& size, const QColor& color)
{
    QImageReader reader(path, "svg");
    reader.setScaledSize(size);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (color.isValid()) {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return QPixmap::fromImage(std::move(image));
}

// The icons made once per symbol and colours. Emptied when the application object goes, while
// pixmaps may still be freed.
QHash<QString, QIcon>& iconCache()
{
    static auto* cache = [] {
        qAddPostRoutine([] { iconCache().clear(); });
        return new QHash<QString, QIcon>;
    }();
    return *cache;
}

// A drawing in its own colours as drawn at build time; null when it was not drawn at the size.
QPixmap inColour(std::string_view symbol, const QSize& size)
{
    if (size.width() != size.height())
        return {};
    const std::span<const std::uint32_t> pixels = symbolInColour(symbol, size.width());
    if (pixels.empty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size.height(); ++y)
        std::copy_n(pixels.data() + std::size_t(y) * std::size_t(size.width()), size.width(),
                    reinterpret_cast<QRgb*>(image.scanLine(y)));
    return QPixmap::fromImage(std::move(image));
}

// The symbol as drawn at build time, in the colour: the same pixels `drawnNow` gives, as only the
// coverage of the drawing counts once the colour replaces it. Null when it was not drawn at the size.
QPixmap fromMask(std::string_view symbol, const QSize& size, const QColor& color)
{
    if (!color.isValid() || size.width() != size.height())
        return {};
    const std::span<const unsigned char> mask = symbolMask(symbol, size.width());
    if (mask.empty())
        return {};
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    const int side = size.width();
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x)
            row[x] = qRgba(0, 0, 0, mask[std::size_t(y) * std::size_t(side) + std::size_t(x)]);
    }
    {
        QPainter painter(&image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(image.rect(), color);
    }
    return QPixmap::fromImage(std::move(image));
}

// Draws a symbol in its colours when a size is first asked for, and keeps what it drew: a view
// that shows the icon at one size draws it once, not at every size it might be shown at. At the
// sizes drawn at build time the drawing is not even parsed. No icon engine plug-in is loaded.
class SymbolIconEngine final : public QIconEngine
{
public:
    // `symbol` names the build-time drawings to use; empty for none.
    SymbolIconEngine(QString path, std::string symbol, QColor color, QColor selectedColor)
        : m_path(std::move(path)), m_symbol(std::move(symbol)), m_color(color), m_selectedColor(selectedColor)
    {
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        if (size.isEmpty())
            return {};
        const Key key{size, mode};
        if (const auto found = m_drawn.constFind(key); found != m_drawn.constEnd())
            return *found;
        QPixmap drawn;
        if (mode == QIcon::Disabled) {
            // As an icon of pixmaps is shown disabled: the style's rendering of the normal one.
            drawn = pixmap(size, QIcon::Normal, state);
            if (auto* application = qobject_cast<QApplication*>(QCoreApplication::instance())) {
                QStyleOption option;
                option.palette = QApplication::palette();
                const QPixmap generated = application->style()->generatedIconPixmap(QIcon::Disabled, drawn, &option);
                if (!generated.isNull())
                    drawn = generated;
            }
        } else {
            const QColor& color = mode == QIcon::Selected ? m_selectedColor : m_color;
            if (!m_symbol.empty())
                drawn = color.isValid() ? fromMask(m_symbol, size, color) : inColour(m_symbol, size);
            if (drawn.isNull())
                drawn = drawnNow(m_path, size, color);
            if (drawn.isNull())
                return {};
        }
        m_drawn.insert(key, drawn);
        return drawn;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap drawn = pixmap(rect.size() * ratio, mode, state);
        drawn.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, drawn);
    }

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new SymbolIconEngine(m_path, m_symbol, m_color, m_selectedColor); }
    QString key() const override { return QStringLiteral("vantrel-symbol"); }

private:
    struct Key
    {
        QSize size;
        QIcon::Mode mode;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed = 0)
        {
            return qHashMulti(seed, key.size.width(), key.size.height(), int(key.mode));
        }
    };

    QString m_path;
    std::string m_symbol;
    QColor m_color;
    QColor m_selectedColor;
    QHash<Key, QPixmap> m_drawn;
};

// The icon of the drawing at `path` in the colours, made once. With `symbol` named, the drawings
// made at build time serve the sizes they cover.
QIcon cachedIcon(const QString& path, std::string_view symbol, const QColor& color, const QColor& selectedColor)
{
    QHash<QString, QIcon>& cache = iconCache();
    auto name = [](const QColor& c) { return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("own"); };
    const QString key = path + QLatin1Char('|') + name(color) + QLatin1Char('|') + name(selectedColor);
    if (const auto found = cache.constFind(key); found != cache.constEnd())
        return *found;

    if (!QFile::exists(path))
        return {};
    const QIcon icon(new SymbolIconEngine(path, std::string(symbol), color, selectedColor));
    cache.insert(key, icon);
    return icon;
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
    if (symbol.empty())
        return {};
    return cachedIcon(symbolPath(symbol), symbol, color, selectedColor);
}

QIcon applicationIcon()
{
    // In its own colours.
    return cachedIcon(QStringLiteral(":/icons/vantrel.svg"), "vantrel", QColor(), QColor());
}

} // namespace vantrel::app
