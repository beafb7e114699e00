#pragma once

#include "certificates/RandomGenerator.h"
#include "core/ToolState.h"

#include <QString>
#include <cstdint>

namespace vantrel::app {

// The Random tool: a kind, a length and the value drawn for them. Every change of kind or length,
// even to what it already is, draws a new value at once; nothing is kept in the session file, so a
// restored window shows a fresh value.
class RandomState final : public ToolState
{
    Q_OBJECT

public:
    using Kind = certificates::RandomKind;

    // Draws from the system's secure source; a test may give its own draws.
    explicit RandomState(certificates::RandomGenerator::Source draw = {}, QObject* parent = nullptr);

    Kind kind() const { return m_kind; }
    // Stores the kind, resets the length to the kind's default (which draws) and draws once more.
    void setKind(Kind kind);

    // Bytes for hex and Base64, characters for passwords, as last set: also a number outside the
    // kind's range, which only the drawing brings into it.
    std::int64_t length() const { return m_length; }
    void setLength(std::int64_t length);
    // The length a value is drawn with: the stored one brought into the kind's range.
    std::int64_t usedLength() const;

    QString value() const { return m_value; }
    void setValue(const QString& value);

    // A new value for the kind and the length brought into the kind's range.
    void generate();

    // "256 bits of entropy", from the kind and the length as stored.
    QString entropyText() const;
    // "Hex · 32 bytes · 256 bits of entropy".
    QString statusLine() const;

    QString statusText() const override { return statusLine(); }
    TerminalCommand terminalCommand() const override;

signals:
    void kindChanged();
    void lengthChanged();
    void valueChanged();

private:
    certificates::RandomGenerator::Source m_draw;
    Kind m_kind = Kind::hex;
    std::int64_t m_length = 32;
    QString m_value;
};

} // namespace vantrel::app
