#include "look/Appearance.h"

#include <QApplication>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <algorithm>
#include <cmath>
#include <optional>

namespace vantrel::app {

namespace {

void setBoth(QPalette& p, QPalette::ColorRole role, const QColor& active, const QColor& disabled)
{
    p.setColor(QPalette::Active, role, active);
    p.setColor(QPalette::Inactive, role, active);
    p.setColor(QPalette::Disabled, role, disabled);
}

// A standard icon the style is asked for when it is first drawn or measured. Every toolbar makes
// an extension button with its icon at once, though the button shows only when the toolbar is too
// narrow; the icon's files bring in every image format plugin.
class DeferredStandardIconEngine final : public QIconEngine
{
public:
    DeferredStandardIconEngine(const QStyle* style, QStyle::StandardPixmap which,
        std::optional<QStyleOption> option, const QWidget* widget)
        : m_style(const_cast<QStyle*>(style))
        , m_which(which)
        , m_option(std::move(option))
        , m_widget(const_cast<QWidget*>(widget))
    {
        // The option is read when the icon is made, perhaps after the object it names is gone.
        if (m_option)
            m_option->styleObject = nullptr;
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, 1.0, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        return scale > 0 ? icon().pixmap(size / scale, scale, mode, state) : pixmap(size, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QString iconName() override { return icon().name(); }
    // The style's extension icons are never empty; asking would load them.
    bool isNull() override { return m_resolved && m_icon.isNull(); }
    QIconEngine* clone() const override
    {
        auto* copy = new DeferredStandardIconEngine(m_style, m_which, m_option, m_widget);
        copy->m_icon = m_icon;
        copy->m_resolved = m_resolved;
        return copy;
    }
    QString key() const override { return QStringLiteral("vantrel-deferred-standard"); }

private:
    const QIcon& icon()
    {
        if (!m_resolved) {
            m_resolved = true;
            // After a change of appearance the style the icon was made for is gone; the
            // application's present one draws it.
            const QStyle* style = m_style ? m_style.data() : QApplication::style();
            if (style)
                m_icon = style->standardIcon(m_which, m_option ? &*m_option : nullptr, m_widget);
        }
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    std::optional<QStyleOption> m_option;
    QPointer<QWidget> m_widget;
    QIcon m_icon;
    bool m_resolved = false;
};

// WCAG 2's contrast ratio of two colours (1 to 21), from their relative luminance.
double contrastRatio(const QColor& a, const QColor& b)
{
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor mixed(const QColor& from, const QColor& to, double share)
{
    const auto channel = [share](int a, int b) { return int(std::lround(a + (b - a) * share)); };
    return QColor(channel(from.red(), to.red()), channel(from.green(), to.green()), channel(from.blue(), to.blue()));
}

bool hasKeyboardFocus(const QStyleOption* option)
{
    return (option->state & QStyle::State_HasFocus) && (option->state & QStyle::State_KeyboardFocusChange);
}

bool isPushButton(const QWidget* widget)
{
    return widget && widget->inherits("QPushButton");
}

// A checked push button, as a segmented control's chosen segment is, not being pressed.
bool isSelectedPushButton(const QStyleOption* option, const QWidget* widget)
{
    return isPushButton(widget) && (option->state & QStyle::State_On) && (option->state & QStyle::State_Enabled)
        && !(option->state & QStyle::State_Sunken);
}

// Fusion, with outlines that show in both palettes (its own are the window colour a little darker,
// which a dark window hides), checked push buttons (the segments of a segmented control) in the
// selection colour, and the toolbar extension icons made when first shown.
class ApplicationStyle final : public QProxyStyle
{
public:
    explicit ApplicationStyle(QStyle* fusion)
        : QProxyStyle(fusion)
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const bool enabled = option->state & State_Enabled;
        switch (element) {
        case PE_IndicatorRadioButton:
            drawRadioButton(option, painter);
            return;
        case PE_IndicatorCheckBox:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if (!hasKeyboardFocus(option)) {
                // Over Fusion's own outline, which is a one-pixel square inside the indicator.
                outline(painter, controlEdgeColor(option->palette, enabled), [&](QPainter& p) {
                    p.translate(0.5, 0.5);
                    p.drawRect(option->rect.adjusted(0, 0, -1, -1));
                });
            }
            return;
        case PE_FrameLineEdit:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if (!(option->state & State_HasFocus)) {
                outline(painter, controlEdgeColor(option->palette, enabled), [&](QPainter& p) {
                    p.translate(0.5, 0.5);
                    p.drawRoundedRect(option->rect.adjusted(0, 0, -1, -1), 2, 2);
                });
            }
            return;
        case PE_PanelButtonCommand:
            if (isSelectedPushButton(option, widget)) {
                drawSelectedButton(option, painter);
                return;
            }
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            if (isPushButton(widget) || (widget && widget->inherits("QComboBox"))) {
                const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
                const bool isDefault = button && (button->features & QStyleOptionButton::DefaultButton);
                if (!(option->state & State_HasFocus) && !isDefault) {
                    outline(painter, controlEdgeColor(option->palette, enabled), [&](QPainter& p) {
                        p.translate(0.5, -0.5);
                        p.drawRoundedRect(buttonRect(option->rect), 2.0, 2.0);
                    });
                }
            }
            return;
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
        }
    }

    QIcon standardIcon(StandardPixmap which, const QStyleOption* option, const QWidget* widget) const override
    {
        // A plain option (the layout direction) is kept whole; a larger one is not deferred.
        const bool plainOption = !option || option->type == QStyleOption::SO_Default;
        if (plainOption && (which == SP_ToolBarHorizontalExtensionButton || which == SP_ToolBarVerticalExtensionButton)) {
            return QIcon(new DeferredStandardIconEngine(
                baseStyle(), which, option ? std::optional<QStyleOption>(*option) : std::nullopt, widget));
        }
        return QProxyStyle::standardIcon(which, option, widget);
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        // A selected push button's label is in the selection's text colour.
        const auto* button = element == CE_PushButtonLabel ? qstyleoption_cast<const QStyleOptionButton*>(option) : nullptr;
        if (button && isSelectedPushButton(option, widget)) {
            QStyleOptionButton selected(*button);
            selected.palette.setColor(QPalette::ButtonText, button->palette.color(QPalette::HighlightedText));
            QProxyStyle::drawControl(element, &selected, painter, widget);
            return;
        }
        const auto* bar = element == CE_ToolBar ? qstyleoption_cast<const QStyleOptionToolBar*>(option) : nullptr;
        if (bar && drawStretchedToolBar(*bar, painter, widget))
            return;
        QProxyStyle::drawControl(element, option, painter, widget);
    }

private:
    // Draws a one-colour outline with `shape`.
    template <class Shape> static void outline(QPainter* painter, const QColor& color, Shape&& shape)
    {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(color);
        painter->setBrush(Qt::NoBrush);
        shape(*painter);
        painter->restore();
    }

    // Where Fusion draws a button's panel within its rectangle.
    static QRect buttonRect(const QRect& rect) { return rect.adjusted(0, 1, -1, 0); }

    static void drawSelectedButton(const QStyleOption* option, QPainter* painter)
    {
        const QColor fill = option->palette.color(QPalette::Active, QPalette::Highlight);
        const QColor edge = hasKeyboardFocus(option) ? option->palette.color(QPalette::Active, QPalette::HighlightedText)
                                                     : fill.darker(115);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->translate(0.5, -0.5);
        painter->setPen(edge);
        painter->setBrush(fill);
        painter->drawRoundedRect(buttonRect(option->rect), 2.0, 2.0);
        painter->restore();
    }

    // A circle in the field's colour with the control outline, and a dot when it is on.
    static void drawRadioButton(const QStyleOption* option, QPainter* painter)
    {
        const bool enabled = option->state & State_Enabled;
        const QPalette& palette = option->palette;
        const QPalette::ColorGroup group = enabled ? QPalette::Active : QPalette::Disabled;
        const qreal side = std::min(option->rect.width(), option->rect.height()) - 1;
        const QRectF circle(QPointF(option->rect.x() + (option->rect.width() - side) / 2.0,
                                option->rect.y() + (option->rect.height() - side) / 2.0),
            QSizeF(side, side));
        QColor fill = palette.color(group, QPalette::Base);
        if (option->state & State_Sunken)
            fill = mixed(fill, palette.color(group, QPalette::WindowText), 0.15);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(hasKeyboardFocus(option) ? palette.color(QPalette::Active, QPalette::Highlight)
                                                 : controlEdgeColor(palette, enabled));
        painter->setBrush(fill);
        painter->drawEllipse(circle);
        if (option->state & State_On) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(palette.color(group, QPalette::Text));
            const qreal dot = side * 0.22;
            painter->drawEllipse(circle.center(), dot, dot);
        }
        painter->restore();
    }

    // A horizontal toolbar's background is the same in every column but its ends. Fusion draws
    // its lines pixel by pixel, and a line as long as a window wakes the painting threads; the
    // background is drawn on a short strip instead and its inner column stretched between the ends.
    // False, drawing nothing, for a bar it does not apply to.
    bool drawStretchedToolBar(const QStyleOptionToolBar& bar, QPainter* painter, const QWidget* widget) const
    {
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatio() : 1.0;
        if (!(bar.state & State_Horizontal) || bar.rect.width() <= 2 * toolBarEnd + 1 || bar.rect.height() <= 0
            || ratio != std::floor(ratio))
            return false;
        const QRect r = bar.rect;
        QImage strip(QSize(2 * toolBarEnd + 1, r.height()) * ratio, QImage::Format_ARGB32_Premultiplied);
        strip.setDevicePixelRatio(ratio);
        strip.fill(Qt::transparent);
        {
            QStyleOptionToolBar shortBar(bar);
            shortBar.rect = QRect(0, 0, 2 * toolBarEnd + 1, r.height());
            QPainter stripPainter(&strip);
            QProxyStyle::drawControl(CE_ToolBar, &shortBar, &stripPainter, widget);
        }
        const int end = toolBarEnd * int(ratio);
        const int height = r.height() * int(ratio);
        painter->drawImage(QRect(r.left(), r.top(), toolBarEnd, r.height()), strip, QRect(0, 0, end, height));
        painter->drawImage(QRect(r.left() + toolBarEnd, r.top(), r.width() - 2 * toolBarEnd, r.height()), strip,
            QRect(end, 0, int(ratio), height));
        painter->drawImage(QRect(r.right() + 1 - toolBarEnd, r.top(), toolBarEnd, r.height()), strip,
            QRect(end + int(ratio), 0, end, height));
        return true;
    }

    // The columns at each end of a toolbar drawn as they are.
    static constexpr int toolBarEnd = 16;
};

// The colours of a role as it is drawn enabled (active and inactive) and disabled.
struct Shades
{
    QRgb enabled;
    QRgb disabled;
};

struct RoleColours
{
    QPalette::ColorRole role;
    Shades light;
    Shades dark;
};

constexpr QRgb lightText = 0x1d1d1f;
constexpr QRgb lightDimmed = 0x9a9a9e;
constexpr QRgb darkText = 0xe8e8ea;
constexpr QRgb darkDimmed = 0x7a7a80;

constexpr RoleColours roleColours[] = {
    { QPalette::Window, { 0xf2f2f4, 0xf2f2f4 }, { 0x26272a, 0x26272a } },
    { QPalette::WindowText, { lightText, lightDimmed }, { darkText, darkDimmed } },
    { QPalette::Base, { 0xffffff, 0xf6f6f7 }, { 0x1c1d20, 0x222326 } },
    { QPalette::AlternateBase, { 0xf5f5f7, 0xf5f5f7 }, { 0x2a2b2f, 0x2a2b2f } },
    { QPalette::ToolTipBase, { 0xfffff2, 0xfffff2 }, { 0x333438, 0x333438 } },
    { QPalette::ToolTipText, { lightText, lightText }, { darkText, darkText } },
    { QPalette::PlaceholderText, { 0x8e8e93, lightDimmed }, { 0x8a8a90, darkDimmed } },
    { QPalette::Text, { lightText, lightDimmed }, { darkText, darkDimmed } },
    { QPalette::Button, { 0xfbfbfc, 0xf0f0f2 }, { 0x36373b, 0x2e2f33 } },
    { QPalette::ButtonText, { lightText, lightDimmed }, { darkText, darkDimmed } },
    { QPalette::BrightText, { 0xffffff, 0xffffff }, { 0xff6b6b, 0xff6b6b } },
    { QPalette::Light, { 0xffffff, 0xffffff }, { 0x4a4b50, 0x4a4b50 } },
    { QPalette::Midlight, { 0xe8e8eb, 0xe8e8eb }, { 0x3c3d42, 0x3c3d42 } },
    { QPalette::Mid, { 0xc7c7cc, 0xc7c7cc }, { 0x2e2f33, 0x2e2f33 } },
    { QPalette::Dark, { 0xa1a1a6, 0xa1a1a6 }, { 0x18191b, 0x18191b } },
    { QPalette::Shadow, { 0x707075, 0x707075 }, { 0x0c0c0d, 0x0c0c0d } },
    { QPalette::Highlight, { 0x1f6fd6, 0xd0d0d4 }, { 0x2f7de1, 0x3a3b40 } },
    { QPalette::HighlightedText, { 0xffffff, lightDimmed }, { 0xffffff, darkDimmed } },
    { QPalette::Link, { 0x1f6fd6, lightDimmed }, { 0x5aa2ff, darkDimmed } },
    { QPalette::LinkVisited, { 0x6a3fb5, lightDimmed }, { 0xb38cf5, darkDimmed } },
};

QPalette paletteOf(Shades RoleColours::*scheme)
{
    QPalette p;
    for (const RoleColours& row : roleColours)
        setBoth(p, row.role, QColor((row.*scheme).enabled), QColor((row.*scheme).disabled));
    return p;
}

} // namespace

QPalette lightPalette()
{
    QPalette p = paletteOf(&RoleColours::light);
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0xc8d7ec));
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(lightText));
    return p;
}

QPalette darkPalette()
{
    QPalette p = paletteOf(&RoleColours::dark);
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x3a4555));
    return p;
}

bool isDarkPalette(const QPalette& palette)
{
    return palette.color(QPalette::Active, QPalette::Window).lightness() < 128;
}

QColor controlEdgeColor(const QPalette& palette, bool enabled)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    const QColor field = palette.color(QPalette::Active, QPalette::Base);
    // WCAG asks 3:1 of the parts that show a control; a little more survives antialiasing.
    const double wanted = enabled ? 3.5 : 1.8;
    for (int percent = 20; percent < 100; percent += 2) {
        const QColor edge = mixed(window, text, percent / 100.0);
        if (contrastRatio(edge, window) >= wanted && contrastRatio(edge, field) >= wanted)
            return edge;
    }
    return text;
}

QPalette paletteFor(Appearance setting, const QPalette& desktopPalette)
{
    switch (setting) {
    case Appearance::light:
        return lightPalette();
    case Appearance::dark:
        return darkPalette();
    case Appearance::system:
        break;
    }
    return isDarkPalette(desktopPalette) ? darkPalette() : lightPalette();
}

void applyAppearance(QApplication& application, const AppSettings& settings)
{
    static const QPalette desktop = QApplication::palette();
    const Appearance setting = settings.appearance();
    if (auto* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        application.setStyle(new ApplicationStyle(fusion));
    application.setPalette(paletteFor(setting, desktop));
}

} // namespace vantrel::app
