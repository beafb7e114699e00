#include "Icons.h"

#include <QApplication>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#include <memory>

namespace vantrel::app {

namespace {

QString symbolPath(std::string_view symbol)
{
    return QStringLiteral(":/icons/%1.svg").arg(QString::fromUtf8(symbol.data(), qsizetype(symbol.size())));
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

// Draws a symbol in its colours when a size is first asked for, and keeps what it drew: a view
// that shows the icon at one size renders it once, not at every size it might be shown at. No
// icon engine plugin is loaded for it.
class SymbolIconEngine final : public QIconEngine
{
public:
    SymbolIconEngine(std::shared_ptr<QSvgRenderer> renderer, QColor color, QColor selectedColor)
        : m_renderer(std::move(renderer)), m_color(color), m_selectedColor(selectedColor)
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
        if (mode == QIcon::Selected) {
            drawn = tinted(*m_renderer, size, m_selectedColor);
        } else if (mode == QIcon::Disabled) {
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
            drawn = tinted(*m_renderer, size, m_color);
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
    QIconEngine* clone() const override { return new SymbolIconEngine(m_renderer, m_color, m_selectedColor); }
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

    std::shared_ptr<QSvgRenderer> m_renderer;
    QColor m_color;
    QColor m_selectedColor;
    QHash<Key, QPixmap> m_drawn;
};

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

// The icon of the drawing at `path` in the colours, made once.
QIcon cachedIcon(const QString& path, const QColor& color, const QColor& selectedColor)
{
    IconCache& cache = iconCache();
    auto name = [](const QColor& c) { return c.isValid() ? c.name(QColor::HexArgb) : QStringLiteral("own"); };
    const QString key = path + QLatin1Char('|') + name(color) + QLatin1Char('|') + name(selectedColor);
    if (const auto found = cache.icons.constFind(key); found != cache.icons.constEnd())
        return *found;

    auto renderer = cache.renderers.value(path);
    if (!renderer) {
        if (!QFile::exists(path))
            return {};
        renderer = std::make_shared<QSvgRenderer>(path);
        if (!renderer->isValid())
            return {};
        cache.renderers.insert(path, renderer);
    }
    const QIcon icon(new SymbolIconEngine(std::move(renderer), color, selectedColor));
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
    return cachedIcon(symbolPath(symbol), color, selectedColor);
}

QIcon applicationIcon()
{
    // In its own colours.
    return cachedIcon(QStringLiteral(":/icons/vantrel.svg"), QColor(), QColor());
}

} // namespace vantrel::app
