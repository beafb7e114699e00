#pragma once

#include "protocol/EngineKind.h"
#include "reports/Tone.h"
#include "views/ViewSupport.h"

#include <QEvent>
#include <QString>
#include <QWidget>
#include <optional>
#include <string_view>

namespace vantrel::app {

using Tone = reports::Tone;

// neutral 0 < good 1 < warning 2 < bad 3: a neutral verdict never outweighs a good one.
int rank(Tone tone);
std::string_view symbolName(Tone tone);
QString accessibilityName(Tone tone);
QColor toneColor(Tone tone, const QPalette& palette);

// Combines the worst tone found so far with the next one; none leaves the other unchanged.
std::optional<Tone> worstTone(std::optional<Tone> current, std::optional<Tone> next);

// Verdicts travel upwards: a widget writes its tone (none: nothing), and a card or card row reads the
// worst tone written by itself and everything inside it that is not hidden. Writing, and moving a
// widget that wrote a tone into another parent, sends toneChangedEventType() to every ancestor.
void writeTone(QWidget& widget, std::optional<Tone> tone);
std::optional<Tone> writtenTone(const QWidget& widget);
std::optional<Tone> toneInside(const QWidget& root);
QEvent::Type toneChangedEventType();
void announceTone(QWidget& widget);

// The text with a zero-width space after each colon of a run of colon-separated byte pairs
// (fingerprints, serials, key identifiers: "3A:F1:09:..."), so that a narrow view wraps the run
// after a colon and never inside a pair. Runs of fewer than four pairs, such as a time of day, stay
// as they are. SelectableText leaves the spaces out of what it copies.
QString withBreaksBetweenBytePairs(const QString& text);

// A label and its value: "Copy Value" and "Copy Label and Value" in its context menu. A run of
// colon-separated byte pairs in the value wraps only between pairs.
class ValueRow final : public QWidget
{
    Q_OBJECT

public:
    ValueRow(const QString& label, const QString& value, bool monospaced = false, QWidget* parent = nullptr);

    QString label() const { return m_label; }
    QString value() const { return m_value; }
    bool isMonospaced() const { return m_monospaced; }
    SelectableText* valueText() const { return m_valueText; }

private:
    QString m_label;
    QString m_value;
    bool m_monospaced;
    SelectableText* m_valueText = nullptr;
};

// A verdict sentence after its tone's symbol, optionally after a label; writes its tone unless neutral.
class VerdictRow final : public QWidget
{
    Q_OBJECT

public:
    VerdictRow(const QString& text, Tone tone, std::optional<QString> label = std::nullopt,
               QWidget* parent = nullptr);

    QString text() const { return m_text; }
    Tone tone() const { return m_tone; }
    std::optional<QString> label() const { return m_label; }
    SelectableText* verdictText() const { return m_verdictText; }
    SymbolView* symbolView() const { return m_symbol; }

protected:
    bool event(QEvent* event) override;

private:
    QString m_text;
    Tone m_tone;
    std::optional<QString> m_label;
    SymbolView* m_symbol = nullptr;
    SelectableText* m_verdictText = nullptr;
};

// An engine failure: its message, its diagnosis and the library's error lines; always writes bad.
class FailureView final : public QWidget
{
    Q_OBJECT

public:
    explicit FailureView(const protocol::EngineFailure& failure, QWidget* parent = nullptr);

    SelectableText* messageText() const { return m_message; }
    SelectableText* diagnosisText() const { return m_diagnosis; }
    DisclosureGroup* libraryDetails() const { return m_details; }

protected:
    bool event(QEvent* event) override;

private:
    SelectableText* m_message = nullptr;
    SelectableText* m_diagnosis = nullptr;
    DisclosureGroup* m_details = nullptr;
};

} // namespace vantrel::app
