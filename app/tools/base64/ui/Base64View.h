#pragma once

#include "tools/base64/Base64State.h"

#include <QPlainTextEdit>
#include <QWidget>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace vantrel::app {

class Card;
class WindowModel;

// The longest output text shown; copies always take the whole text.
inline constexpr qsizetype base64ShownCharacters = 65536;
// The decoded bytes shown as hex when they are not text.
inline constexpr qsizetype base64PreviewBytes = 256;

// The text as the output block shows it: cut after base64ShownCharacters, then a line with "…".
QString shownOutputText(const QString& text);
// The first base64PreviewBytes bytes as lower-case hex pairs, " …" after when there are more.
QString hexPreview(const QByteArray& bytes);

// The Base64 tool's view: the input (editor and drop zone, or the opened file), the direction and
// encoding options, and the result cards. It keeps nothing: every part is laid out from the state
// again when the fields it shows change. Files dropped anywhere on it, and on the editor, go to the
// state as an opened file; text dropped outside the editor replaces the input.
class Base64View final : public QWidget
{
    Q_OBJECT

public:
    Base64View(Base64State& state, WindowModel& model, QWidget* parent = nullptr);

    QToolButton* openButton() const { return m_open; }
    QToolButton* clearButton() const { return m_clear; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuildInput();
    void syncInput();
    void rebuildOptions();
    void syncOptions();
    void rebuildResult();
    Card* outputCard(const QString& title, const QString& copyTitle, const QString& text);
    void openInInspect();
    // Puts `fresh` where `old` was in the column and lets the old one go once its events are done.
    void replace(QWidget*& old, QWidget* fresh);

    Base64State& m_state;
    WindowModel& m_model;
    QToolButton* m_open = nullptr;
    QToolButton* m_clear = nullptr;
    QScrollArea* m_scroll = nullptr;
    QVBoxLayout* m_column = nullptr;

    QWidget* m_inputCard = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    bool m_inputShowsFile = false;

    QWidget* m_optionsCard = nullptr;
    QButtonGroup* m_direction = nullptr;
    QComboBox* m_wrapPicker = nullptr;
    QCheckBox* m_urlSafe = nullptr;
    Base64State::Mode m_optionsMode = Base64State::Mode::encode;

    QWidget* m_result = nullptr;
};

// The input editor: files dropped on it are opened, not pasted in as their addresses.
class Base64Editor final : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit Base64Editor(Base64State& state, QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    Base64State& m_state;
};

} // namespace vantrel::app
