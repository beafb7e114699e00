#include "UiEnvironment.h"
#include "core/AppSettings.h"
#include "look/Appearance.h"
#include "settings/ConnectionSettingsPane.h"
#include "settings/GeneralSettingsPane.h"
#include "settings/SettingsForm.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace vantrel::app {
namespace {

// Relative luminance and contrast ratio as WCAG 2 defines them, from sRGB pixels.
double luminance(QRgb pixel)
{
    const auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(qRed(pixel)) + 0.7152 * linear(qGreen(pixel)) + 0.0722 * linear(qBlue(pixel));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

enum Side { left = 1, right = 2, top = 4, bottom = 8, allSides = 15 };

// The weakest side of an outline drawn at `edge` (a rectangle of the image): across the middle
// of each side, the strongest contrast of the pixels at the edge (one pixel either way) against
// the background three pixels outside it.
double weakestEdge(const QImage& image, const QRect& edge, int sides)
{
    struct Scan
    {
        Side side;
        QPoint at; // the edge pixel in the middle of the side
        QPoint inward; // one pixel towards the inside
    };
    const QPoint centre = edge.center();
    const Scan scans[] = {
        { left, { edge.left(), centre.y() }, { 1, 0 } },
        { right, { edge.right(), centre.y() }, { -1, 0 } },
        { top, { centre.x(), edge.top() }, { 0, 1 } },
        { bottom, { centre.x(), edge.bottom() }, { 0, -1 } },
    };
    double weakest = 21;
    for (const Scan& scan : scans) {
        if (!(sides & scan.side))
            continue;
        const QRgb background = image.pixel(scan.at - 3 * scan.inward);
        double strongest = 1;
        for (int step = -1; step <= 1; ++step)
            strongest = std::max(strongest, contrast(image.pixel(scan.at + step * scan.inward), background));
        weakest = std::min(weakest, strongest);
    }
    return weakest;
}

// The rectangle of a check box's or radio button's indicator, in the pane's coordinates.
QRect indicator(const QAbstractButton* button, QStyle::SubElement element, const QWidget* pane)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.rect = button->rect();
    const QRect r = button->style()->subElementRect(element, &option, button);
    return QRect(button->mapTo(pane, r.topLeft()), r.size());
}

QRect within(const QWidget* widget, const QWidget* pane)
{
    return QRect(widget->mapTo(pane, QPoint(0, 0)), widget->size());
}

// Controls drawn in each of our palettes show their edges against what is around them at 3:1 at
// least, the contrast WCAG asks of the parts of a control one needs to see it.
class ControlEdges : public ::testing::TestWithParam<Appearance>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        settings = AppSettings(dir.filePath(QStringLiteral("settings.ini")));
        settings.setValue(AppSettings::appearanceKey,
            QString::fromLatin1(GetParam() == Appearance::dark ? "dark" : "light"));
        applyAppearance(*qApp, settings);
    }
    void TearDown() override
    {
        settings.remove(AppSettings::appearanceKey);
        applyAppearance(*qApp, settings); // back to the desktop's look for the next test
    }

    QImage shown(SettingsPane& pane, const char* screenshot)
    {
        pane.resize(560, 640);
        pane.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&pane));
        const QImage image = pane.grab().toImage();
        const QString folder = QStringLiteral(VANTREL_ARTEFACT_DIR);
        QDir().mkpath(folder);
        image.save(folder + QStringLiteral("/%1-%2.png").arg(QLatin1String(screenshot), name()));
        return image;
    }
    QString name() const { return GetParam() == Appearance::dark ? "dark" : "light"; }

    QTemporaryDir dir;
    AppSettings settings;
};

TEST_P(ControlEdges, StandOutFromTheirBackground)
{
    constexpr double least = 3.0;
    GeneralSettingsPane general(settings, nullptr);
    const QImage generalImage = shown(general, "settings-general");
    // The selected segment of the Appearance control; its neighbours touch its ends.
    auto* selected = general.findChild<QPushButton*>("appearance." + name());
    ASSERT_NE(selected, nullptr);
    ASSERT_TRUE(selected->isChecked());
    EXPECT_GE(weakestEdge(generalImage, within(selected, &general), top | bottom), least) << "selected segment";
    auto* radio = general.findChild<QRadioButton*>("engine.libressl");
    ASSERT_NE(radio, nullptr);
    ASSERT_FALSE(radio->isChecked());
    EXPECT_GE(weakestEdge(generalImage, indicator(radio, QStyle::SE_RadioButtonIndicator, &general), allSides), least)
        << "radio button";

    ConnectionSettingsPane connection(settings);
    const QImage connectionImage = shown(connection, "settings-connection");
    auto* check = connection.findChild<QCheckBox*>(QString::fromLatin1(AppSettings::classicalGroupsOnlyKey));
    ASSERT_NE(check, nullptr);
    ASSERT_FALSE(check->isChecked());
    EXPECT_GE(weakestEdge(connectionImage, indicator(check, QStyle::SE_CheckBoxIndicator, &connection), allSides), least)
        << "check box";
    // A field without the focus, whose outline is the highlight.
    auto* field = connection.findChild<QLineEdit*>(QString::fromLatin1(AppSettings::defaultPortKey));
    ASSERT_NE(field, nullptr);
    ASSERT_FALSE(field->hasFocus());
    EXPECT_GE(weakestEdge(connectionImage, within(field, &connection), allSides), least) << "field border";
}

INSTANTIATE_TEST_SUITE_P(BothPalettes, ControlEdges, ::testing::Values(Appearance::light, Appearance::dark),
    [](const auto& info) { return std::string(info.param == Appearance::dark ? "Dark" : "Light"); });

} // namespace
} // namespace vantrel::app
