// The Random tool's view in a window: its controls edit the state, and Copy confirms for a moment.
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "look/Appearance.h"
#include "tools/base64/ui/Base64View.h"
#include "tools/random/RandomState.h"
#include "tools/random/ui/RandomView.h"
#include "toolset/ToolList.h"
#include "windows/WindowRoot.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>

namespace vantrel::app {
namespace {

using Kind = certificates::RandomKind;

// Drives the Random tool's view inside a real window and checks both directions: a control that is
// worked changes the state, and a state that is set shows up in the controls. The fixture opens
// the window, chooses the tool, lets queued events run and then takes the view and the state, so
// each test starts from 32 hex bytes. Two helpers act for the user by setting a control and
// sending the signal that a real choice or edit would send. The tests cover the shown texts,
// length limits, copying and the layout at the smallest size.
class RandomViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        openWindow(standardToolTable());
        model->setTool(ToolKind::random);
        QCoreApplication::processEvents();
        // The cast gives null if another tool's view is showing; the fatal check below then ends
        // SetUp, and the test body does not run.
        view = qobject_cast<RandomView*>(window->root()->toolView());
        ASSERT_NE(view, nullptr);
        state = model->stateAs<RandomState>(ToolKind::random);
        ASSERT_NE(state, nullptr);
    }

    // Chooses the picker's row as the user does.
    void chooseKind(Kind kind)
    {
        // The kind's place in allRandomKinds is taken as its row, so the picker must list the
        // kinds in that order.
        const int index = int(std::find(certificates::allRandomKinds.begin(), certificates::allRandomKinds.end(), kind)
            - certificates::allRandomKinds.begin());
        view->kindPicker()->setCurrentIndex(index);
        // QComboBox sends activated for a user's choice and not from setCurrentIndex, and a real
        // choice sends it even when the row stays the same.
        emit view->kindPicker()->activated(index);
    }

    void typeLength(const QString& text)
    {
        QLineEdit* field = view->lengthField();
        // Selecting all makes the typed text replace the old; otherwise it would be added to the
        // number already there.
        field->selectAll();
        QTest::keyClicks(field, text);
        // No Return is pressed and the focus does not move, so the end of the edit is announced by
        // hand.
        emit field->editingFinished();
    }

    RandomView* view = nullptr;
    RandomState* state = nullptr;
};

TEST_F(RandomViewWindow, ShowsTheStateAndItsKinds)
{
    QStringList titles;
    for (int i = 0; i < view->kindPicker()->count(); ++i)
        titles << view->kindPicker()->itemText(i);
    EXPECT_EQ(titles,
        (QStringList {"Hex", "Base64", "Password (letters and digits)", "Password (with symbols)"}));
    EXPECT_EQ(view->kindPicker()->currentText(), QStringLiteral("Hex"));
    EXPECT_EQ(view->lengthField()->text(), QStringLiteral("32"));
    EXPECT_EQ(view->unitLabel()->text(), QStringLiteral("bytes"));
    EXPECT_EQ(view->entropyLabel()->text(), QStringLiteral("256 bits of entropy"));
    EXPECT_EQ(view->valueText()->text(), state->value());
    EXPECT_EQ(view->copyButton()->text(), QStringLiteral("Copy"));
    EXPECT_EQ(view->generateAction()->text(), QStringLiteral("Generate"));
    EXPECT_EQ(view->generateAction()->toolTip(), QStringLiteral("A new value"));
    EXPECT_EQ(view->findChild<QWidget*>(QStringLiteral("lengthRow"))->toolTip(),
        QStringLiteral("Hex and base64 are sized in bytes (hex shows two characters per byte); passwords in characters."));
    const auto* footnote = view->findChild<QLabel*>(QStringLiteral("footnote"));
    ASSERT_NE(footnote, nullptr);
    EXPECT_FALSE(footnote->text().contains(QStringLiteral("Keychain")));
    EXPECT_FALSE(footnote->text().contains(QStringLiteral("Mac")));
    EXPECT_TRUE(footnote->text().contains(QStringLiteral("openssl rand")));
}

// The tool's one action stands where the other tools have their row of actions: at the trailing end,
// at the same height.
TEST_F(RandomViewWindow, GenerateStandsWhereTheOtherToolsActionsStand)
{
    auto trailingTop = [this](QWidget* button) { return button->mapTo(window, button->rect().topRight()); };
    // Kept as a point in window coordinates before the tool changes, so that buttons of two
    // different views can be compared. The top right corner leaves their widths out of it.
    const QPoint generate = trailingTop(view->generateButton());
    EXPECT_EQ(view->generateButton()->defaultAction(), view->generateAction());

    model->setTool(ToolKind::base64);
    QCoreApplication::processEvents();
    auto* base64 = qobject_cast<Base64View*>(window->root()->toolView());
    ASSERT_NE(base64, nullptr);
    EXPECT_EQ(generate, trailingTop(base64->clearButton()));
}

TEST_F(RandomViewWindow, ChoosingAKindShowsItsUnitAndDefaultLength)
{
    struct Case
    {
        Kind kind;
        QString unit;
        QString length;
        QString entropy;
    };
    const Case cases[] = {
        {Kind::password, "characters", "24", "143 bits of entropy"},
        {Kind::base64, "bytes", "32", "256 bits of entropy"},
        {Kind::passwordSymbols, "characters", "24", "150 bits of entropy"},
        {Kind::hex, "bytes", "32", "256 bits of entropy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unit.toStdString() + " " + std::string(certificates::rawValue(c.kind)));
        // A length that is no kind's default comes first, or a change between two kinds with the
        // same default would not show the reset. The step after the loop relies on hex being the
        // last case.
        typeLength(QStringLiteral("100"));
        ASSERT_EQ(state->length(), 100);
        chooseKind(c.kind);
        EXPECT_EQ(state->kind(), c.kind);
        EXPECT_EQ(view->unitLabel()->text(), c.unit);
        EXPECT_EQ(view->lengthField()->text(), c.length);
        EXPECT_EQ(view->entropyLabel()->text(), c.entropy);
        EXPECT_EQ(view->valueText()->text(), state->value());
    }
    // The kind already shown, chosen again, still resets the length and draws.
    typeLength(QStringLiteral("50"));
    const QString before = state->value();
    chooseKind(Kind::hex);
    EXPECT_EQ(view->lengthField()->text(), QStringLiteral("32"));
    EXPECT_NE(state->value(), before);
}

TEST_F(RandomViewWindow, StepperStopsAtTheKindsBounds)
{
    struct Case
    {
        Kind kind;
        std::int64_t lower;
        std::int64_t upper;
    };
    const Case cases[] = {
        {Kind::hex, 4, 256},
        {Kind::base64, 4, 256},
        {Kind::password, 4, 128},
        {Kind::passwordSymbols, 4, 128},
    };
    LengthStepper* stepper = view->stepper();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(certificates::rawValue(c.kind)));
        chooseKind(c.kind);
        // Starts one step inside the bound, after chooseKind has reset the length: hex goes from 5
        // to 4, where the down button switches off.
        state->setLength(c.lower + 1);
        stepper->downButton()->click();
        EXPECT_EQ(state->length(), c.lower);
        EXPECT_FALSE(stepper->downButton()->isEnabled());
        EXPECT_TRUE(stepper->upButton()->isEnabled());

        state->setLength(c.upper - 1);
        stepper->upButton()->click();
        EXPECT_EQ(state->length(), c.upper);
        EXPECT_EQ(view->lengthField()->text(), QString::number(c.upper));
        EXPECT_FALSE(stepper->upButton()->isEnabled());
        // A disabled button ignores click, so the length must stay at the bound.
        stepper->upButton()->click();
        EXPECT_EQ(state->length(), c.upper);
    }
    // From beyond the range, a step lands on the nearer bound.
    chooseKind(Kind::hex);
    // One step down from 500 gives 256 and not 499; one step up from 1 gives 4 and not 2. The
    // button that leads back must therefore stay enabled outside the range.
    state->setLength(500);
    stepper->downButton()->click();
    EXPECT_EQ(state->length(), 256);
    state->setLength(1);
    stepper->upButton()->click();
    EXPECT_EQ(state->length(), 4);
}

TEST_F(RandomViewWindow, TypedLengthOutsideTheRangeStaysInTheField)
{
    QSignalSpy drawn(state, &RandomState::valueChanged);
    typeLength(QStringLiteral("500"));
    EXPECT_EQ(state->length(), 500);
    EXPECT_EQ(view->lengthField()->text(), QStringLiteral("500"));
    // The value is drawn at the limit of 256 bytes, two digits each, while the field, the entropy
    // and the status keep the 500 that was typed: 500 x 8 = 4000.
    EXPECT_EQ(view->valueText()->text().size(), 512);
    EXPECT_EQ(view->entropyLabel()->text(), QStringLiteral("4000 bits of entropy"));
    EXPECT_EQ(model->statusText(), QStringLiteral("Hex \u00B7 500 bytes \u00B7 4000 bits of entropy"));
    // Return, then leaving the field: one edit, one draw.
    emit view->lengthField()->editingFinished();
    // The second editingFinished finds no edit since the first, so it must not draw. What counts
    // is that text was typed, not whether the number changed, as the next case shows.
    EXPECT_EQ(drawn.count(), 1);

    // The same number typed again draws again.
    typeLength(QStringLiteral("500"));
    EXPECT_EQ(drawn.count(), 2);

    // What is not a whole number gives the field back its length.
    typeLength(QStringLiteral("many"));
    EXPECT_EQ(state->length(), 500);
    EXPECT_EQ(view->lengthField()->text(), QStringLiteral("500"));
    EXPECT_EQ(drawn.count(), 2);
}

TEST_F(RandomViewWindow, BothGenerateButtonsReplaceTheValueOnly)
{
    chooseKind(Kind::password);
    // Comes after the kind, which would reset it to 24. As 40 is not the default, a Generate that
    // reset the length would be caught below.
    state->setLength(40);
    for (const char* which : {"toolbar", "card"}) {
        SCOPED_TRACE(which);
        const QString before = view->valueText()->text();
        if (std::string(which) == "toolbar")
            view->generateAction()->trigger();
        else
            view->generateAgainButton()->click();
        EXPECT_NE(view->valueText()->text(), before);
        EXPECT_EQ(view->valueText()->text(), state->value());
        EXPECT_EQ(state->kind(), Kind::password);
        EXPECT_EQ(state->length(), 40);
    }
}

TEST_F(RandomViewWindow, CopyConfirmsFromTheFirstPressWhileTheContextMenuDoesNot)
{
    // The context menu's Copy: the value, and the button keeps its label.
    QAction* copyValue = testing::actionTitled(*view->valueRow(), QStringLiteral("Copy"));
    EXPECT_EQ(testing::actionTitles(*view->valueRow()), QStringList {QStringLiteral("Copy")});
    EXPECT_EQ(testing::copiedBy(copyValue), state->value());
    EXPECT_FALSE(view->justCopied());
    EXPECT_EQ(view->copyButton()->text(), QStringLiteral("Copy"));

    // Other text goes on the clipboard first, so that the match below can come only from the
    // press.
    QApplication::clipboard()->setText(QStringLiteral("stale clipboard text"));
    view->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), state->value());
    EXPECT_EQ(QApplication::clipboard()->mimeData()->formats(), QStringList {QStringLiteral("text/plain")});
    EXPECT_EQ(view->copyButton()->text(), QStringLiteral("Copied"));

    // A second press starts its own timer and stops none: the first press's one ends the mark.
    view->copyButton()->click();
    // findChildren returns children in the order they were added, so the first timer belongs to
    // the first press and has no more time left than the second.
    const auto timers = view->findChildren<QTimer*>(QStringLiteral("copiedFeedbackTimer"));
    ASSERT_EQ(timers.size(), 2);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_TRUE(timers[1]->isActive());
    EXPECT_LE(timers[0]->remainingTime(), timers[1]->remainingTime());
    EXPECT_EQ(timers[0]->interval(), copiedMilliseconds);

    EXPECT_TRUE(QTest::qWaitFor([&] { return !view->justCopied(); }, 10000));
    EXPECT_EQ(view->copyButton()->text(), QStringLiteral("Copy"));
}

TEST_F(RandomViewWindow, ScreenshotsAtTheSmallestWindow)
{
    // The longest value: 512 hex digits wrap within the card.
    state->setLength(256);
    window->resize(window->minimumSize());
    // Nested layouts that depend on their width settle over several rounds of posted events; a
    // busy program has more of them queued.
    const auto valueFits = [this] {
        // The height a wrapping label needs depends on its width, so the value fits once its
        // height reaches heightForWidth at the width it really has.
        return view->valueText()->height() >= view->valueText()->heightForWidth(view->valueText()->width());
    };
    EXPECT_TRUE(QTest::qWaitFor(valueFits, 5000));
    for (const auto& [name, palette] : {std::pair {"light", lightPalette()}, std::pair {"dark", darkPalette()}}) {
        SCOPED_TRACE(name);
        testing::ScopedPalette scoped(palette);
        // The press puts the longer word Copied on the button, so the narrow window is tried with
        // the wider label.
        view->copyButton()->click();
        QCoreApplication::processEvents();
        EXPECT_TRUE(QTest::qWaitFor(valueFits, 5000));
        // The Value card's buttons fit the narrowest view.
        const QRect copy(view->copyButton()->mapTo(view, QPoint(0, 0)), view->copyButton()->size());
        EXPECT_TRUE(view->rect().contains(copy)) << copy.right() << " > " << view->width();
        // mapTo turns the label's own origin into the view's coordinates; without it the rectangle
        // would start at 0 and hide an overflow to the right.
        const QRect value(view->valueText()->mapTo(view, QPoint(0, 0)), view->valueText()->size());
        EXPECT_LE(value.right(), view->width());
        // Every line of the value shows: the card gives it the height its width needs.
        EXPECT_GE(view->valueText()->height(), view->valueText()->heightForWidth(view->valueText()->width()));
        // Read after the palette changed, so a label that kept the colour of the palette before it
        // fails in the dark pass.
        EXPECT_EQ(view->entropyLabel()->palette().color(QPalette::WindowText), secondaryColor(palette));
        testing::saveArtefact(window->grab().toImage(), QStringLiteral("random-%1.png").arg(name));
    }
}

} // namespace
} // namespace vantrel::app
