#pragma once

// Small helpers of the result-view tests: actions by title, the clipboard, palettes.

#include "look/Appearance.h"
#include "views/Cards.h"
#include "views/ValueRow.h"
#include "views/ViewSupport.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <vector>

namespace vantrel::app::testing {

// The rows of a card as texts: "label=value" for value and verdict rows, "(text)" for an empty card.
inline QStringList cardRowTexts(const Card& card)
{
    QStringList rows;
    for (CardRow* row : card.rows()) {
        if (auto* value = qobject_cast<ValueRow*>(row->content()))
            rows << value->label() + "=" + value->value();
        else if (auto* verdict = qobject_cast<VerdictRow*>(row->content()))
            rows << verdict->label().value_or("") + "=" + verdict->text();
        else if (auto* empty = row->findChild<SelectableText*>("emptyText"))
            rows << "(" + empty->text() + ")";
    }
    return rows;
}

// The action titled `title` among the widget's own (its context menu), or null.
inline QAction* actionTitled(const QWidget& widget, const QString& title)
{
    for (QAction* action : widget.actions()) {
        if (action->text() == title)
            return action;
    }
    return nullptr;
}

inline QStringList actionTitles(const QWidget& widget)
{
    QStringList titles;
    for (QAction* action : widget.actions())
        titles << action->text();
    return titles;
}

// Triggers the action and returns what it left on the clipboard, after checking that it left one
// plain-text string and nothing else. The clipboard holds a stale text before, so an action that
// writes nothing shows.
inline QString copiedBy(QAction* action)
{
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->setText(QStringLiteral("stale clipboard text"));
    if (!action) {
        ADD_FAILURE() << "no such action";
        return QString();
    }
    action->trigger();
    const QMimeData* data = clipboard->mimeData();
    EXPECT_NE(data, nullptr);
    if (data) {
        EXPECT_EQ(data->formats(), QStringList { QStringLiteral("text/plain") });
    }
    return clipboard->text();
}

// Applies a palette to the application for the life of the object.
class ScopedPalette final
{
public:
    explicit ScopedPalette(const QPalette& palette)
        : m_before(QApplication::palette())
    {
        QApplication::setPalette(palette);
    }
    ~ScopedPalette() { QApplication::setPalette(m_before); }

private:
    QPalette m_before;
};

// Lays the widget out at a width, as a result column would, and returns its picture.
inline QImage layOutAndGrab(QWidget& widget, int width)
{
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(
        width, widget.hasHeightForWidth() ? widget.heightForWidth(width) : widget.sizeHint().height());
    widget.show();
    QApplication::processEvents();
    if (widget.hasHeightForWidth())
        widget.resize(width, widget.heightForWidth(width));
    QApplication::processEvents();
    return widget.grab().toImage();
}

// The colour of the most opaque pixel: where a symbol's stroke is.
inline QColor strokeColour(const QPixmap& pixmap)
{
    const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    QColor best(Qt::transparent);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y).alpha() > best.alpha())
                best = image.pixelColor(x, y);
    return best;
}

inline void saveArtefact(const QImage& image, const QString& name)
{
    const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
    QDir().mkpath(folder);
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name)) << name.toStdString();
}

// Pictures of a column on the window's background, laid out at `width` in the light palette and
// then the dark, saved as "<name>-light.png" and "<name>-dark.png". `fill` adds the widgets to the
// column, whose margins are `margin`.
inline std::vector<QImage> columnPictures(
    const QString& name, int width, int margin, const std::function<void(QVBoxLayout&)>& fill)
{
    std::vector<QImage> pictures;
    for (const QPalette& palette : { lightPalette(), darkPalette() }) {
        ScopedPalette applied(palette);
        QWidget window;
        window.setAutoFillBackground(true);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(margin, margin, margin, margin);
        fill(*column);
        pictures.push_back(layOutAndGrab(window, width));
        saveArtefact(pictures.back(), name + (isDarkPalette(palette) ? "-dark.png" : "-light.png"));
    }
    return pictures;
}

// Saves the window's pictures "<name>-light.png" at the top of `scroll`, "<name>-cards.png" at its
// end and "<name>-dark.png" at the top in the dark palette; the palette is as before after.
inline void saveScrolledPictures(QWidget& window, QScrollArea& scroll, const QString& name)
{
    QScrollBar* bar = scroll.verticalScrollBar();
    saveArtefact(window.grab().toImage(), name + QStringLiteral("-light.png"));
    bar->setValue(bar->maximum());
    QApplication::processEvents();
    saveArtefact(window.grab().toImage(), name + QStringLiteral("-cards.png"));
    bar->setValue(0);
    ScopedPalette dark(darkPalette());
    QApplication::processEvents();
    saveArtefact(window.grab().toImage(), name + QStringLiteral("-dark.png"));
}

// Activates the window and types the key into `field`, as the user would.
inline void typeKeyInto(QWidget& window, QWidget& field, Qt::Key key)
{
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    field.setFocus();
    QTest::keyClick(&field, key);
}

// The texts under `root` that are cut: shorter than their lines need, or reaching past an
// enclosing widget.
inline QStringList clippedTexts(QWidget& root)
{
    QStringList clipped;
    for (SelectableText* text : root.findChildren<SelectableText*>()) {
        if (!text->isVisibleTo(&root))
            continue;
        bool cut = text->height() < text->heightForWidth(text->width());
        for (QWidget* inner = text; inner != &root && !cut; inner = inner->parentWidget())
            cut = !QRect(QPoint(0, 0), inner->parentWidget()->size()).contains(inner->geometry());
        if (cut)
            clipped << text->text();
    }
    return clipped;
}

} // namespace vantrel::app::testing
