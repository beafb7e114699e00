#include "look/Icons.h"

#include "core/QtText.h"
#include "look/SymbolMasks.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <memory>
#include <span>
#include <string>

namespace vantrel::app {

namespace {

QString symbolPath(std::string_view symbol)
{
    return QStringLiteral(":/icons/%1.svg").arg(qtText(symbol));
}

// The symbols are black strokes; the colour replaces the black and keeps the coverage. An invalid
// colour keeps the drawing's own colours.
QPixmap tinted(QSvgRenderer& renderer, const QSize& size, const QColor& color)
{
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    const QRectF area(QPointF(0, 0), size);
    renderer.render(&painter, area);
    if (color.isValid()) {
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(area, color);
    }
    return pixmap;
}

// The drawings parsed once per symbol, and the icons made once per symbol and colours. Emptied
// when the application object goes, while pixmaps may still be freed.
struct IconCache
{
    QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
    QHash<QString, QIcon> icons;
};

IconCache& iconCache()
{
    static IconCache* cache = [] {
        qAddPostRoutine([] {
            iconCache().icons.clear();
            iconCache().renderers.clear();
        });
        return new IconCache;
    }();
    return *cache;
}

// The drawing at `path`, parsed on first use; null when it is not a drawing.
std::shared_ptr<QSvgRenderer> rendererFor(const QString& path)
{
    IconCache& cache = iconCache();
    if (auto found = cache.renderers.value(path))
        return found;
    auto renderer = std::make_shared<QSvgRenderer>(path);
    if (!renderer->isValid())
        return {};
    cache.renderers.insert(path, renderer);
    return renderer;
}

// The symbol as drawn at build time, in the colour: the same pixels `tinted` gives, as only the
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
// sizes drawn at build time the drawing is not even parsed. No icon engine plugin is loaded.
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
                drawn = fromMask(m_symbol, size, color);
            if (drawn.isNull()) {
                if (!m_renderer)
                    m_renderer = rendererFor(m_path);
                if (!m_renderer)
                    return {};
                drawn = tinted(*m_renderer, size, color);
            }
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
    std::shared_ptr<QSvgRenderer> m_renderer;
    QColor m_color;
    QColor m_selectedColor;
    QHash<Key, QPixmap> m_drawn;
};

// The icon of the drawing at `path` in the colours, made once. With `symbol` named, the drawings
// made at build time serve the sizes they cover.
QIcon cachedIcon(const QString& path, std::string_view symbol, const QColor& color, const QColor& selectedColor)
{
    IconCache& cache = iconCache();
    auto name = [](const QColor& c) { return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("own"); };
    const QString key = path + QLatin1Char('|') + name(color) + QLatin1Char('|') + name(selectedColor);
    if (const auto found = cache.icons.constFind(key); found != cache.icons.constEnd())
        return *found;

    if (!QFile::exists(path))
        return {};
    const QIcon icon(new SymbolIconEngine(path, std::string(symbol), color, selectedColor));
    cache.icons.insert(key, icon);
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
    return cachedIcon(QStringLiteral(":/icons/vantrel.svg"), {}, QColor(), QColor());
}

} // namespace vantrel::app
