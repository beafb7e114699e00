#pragma once

#include <QWidget>
#include <cstdint>

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace vantrel::app {

class Card;
class RandomState;
class SelectableText;
class WindowModel;

// Two small arrow buttons that step a number by one within a range, like a spin box without its
// field. A number outside the range steps to the nearer bound.
class LengthStepper final : public QWidget
{
    Q_OBJECT

public:
    explicit LengthStepper(QWidget* parent = nullptr);

    void setRange(std::int64_t lower, std::int64_t upper);
    void setValue(std::int64_t value);
    std::int64_t value() const { return m_value; }
    QToolButton* upButton() const { return m_up; }
    QToolButton* downButton() const { return m_down; }

signals:
    // A step the user asked for, with the number stepped to.
    void stepped(std::int64_t value);

private:
    void step(int by);
    void updateButtons();

    QToolButton* m_up = nullptr;
    QToolButton* m_down = nullptr;
    std::int64_t m_lower = 0;
    std::int64_t m_upper = 0;
    std::int64_t m_value = 0;
};

// The Random tool: the kind and length of a value, the value with its entropy, Generate Again and
// Copy with a short "Copied" confirmation. It keeps nothing but that confirmation; the rest is read
// from the state.
class RandomView final : public QWidget
{
    Q_OBJECT

public:
    RandomView(RandomState& state, WindowModel& model, QWidget* parent = nullptr);

    QComboBox* kindPicker() const { return m_kind; }
    QLineEdit* lengthField() const { return m_lengthField; }
    LengthStepper* stepper() const { return m_stepper; }
    QLabel* unitLabel() const { return m_unit; }
    QLabel* entropyLabel() const { return m_entropy; }
    QPushButton* generateAgainButton() const { return m_generateAgain; }
    QToolButton* copyButton() const { return m_copy; }
    SelectableText* valueText() const { return m_value; }
    // The value's row; its context menu holds "Copy".
    QWidget* valueRow() const { return m_valueRow; }
    QAction* generateAction() const { return m_generate; }
    QToolButton* generateButton() const { return m_generateButton; }
    bool justCopied() const { return m_justCopied; }

    // The copy button: the value to the clipboard and "Copied" for a moment after.
    void copyWithFeedback();

protected:
    void changeEvent(QEvent* event) override;

private:
    void showKind();
    void showLength();
    void commitLengthField();
    void setJustCopied(bool copied);
    void applyColours();

    RandomState& m_state;
    QToolButton* m_generateButton = nullptr;
    QAction* m_generate = nullptr;
    QComboBox* m_kind = nullptr;
    QLineEdit* m_lengthField = nullptr;
    LengthStepper* m_stepper = nullptr;
    QLabel* m_unit = nullptr;
    QLabel* m_entropy = nullptr;
    QPushButton* m_generateAgain = nullptr;
    QToolButton* m_copy = nullptr;
    QWidget* m_valueRow = nullptr;
    SelectableText* m_value = nullptr;
    QLabel* m_footnote = nullptr;
    bool m_justCopied = false;
};

} // namespace vantrel::app
