#include "tools/random/RandomState.h"

#include "tools/random/RandomCommands.h"

#include "core/QtText.h"

#include <algorithm>
#include <cmath>

namespace vantrel::app {

namespace {

namespace RG = certificates::RandomGenerator;

// The bits of entropy, rounded half away from zero. Wide enough for any stored length: 2^63 bytes
// are 2^66 bits.
__int128 roundedEntropyBits(RandomState::Kind kind, std::int64_t length)
{
    if (length <= 0)
        return 0;
    const std::string_view letters = certificates::alphabet(kind);
    if (letters.empty())
        return static_cast<__int128>(length) * 8;
    const long double bits = static_cast<long double>(length) * std::log2(static_cast<long double>(letters.size()));
    return static_cast<__int128>(std::round(bits));
}

QString decimal(__int128 number)
{
    if (number == 0)
        return QStringLiteral("0");
    QString digits;
    for (; number > 0; number /= 10)
        digits.prepend(QChar(u'0' + static_cast<char16_t>(number % 10)));
    return digits;
}

} // namespace

RandomState::RandomState(RG::Source draw, QObject* parent)
    : ToolState(parent)
    , m_draw(std::move(draw))
{
    generate();
}

void RandomState::setKind(Kind kind)
{
    const bool changed = kind != m_kind;
    m_kind = kind;
    if (changed)
        emit kindChanged();
    setLength(certificates::defaultLength(kind));
    generate();
}

void RandomState::setLength(std::int64_t length)
{
    const bool changed = length != m_length;
    m_length = length;
    if (changed)
        emit lengthChanged();
    generate();
    refreshStatus();
}

void RandomState::setValue(const QString& value)
{
    assign(m_value, value, &RandomState::valueChanged);
}

std::int64_t RandomState::usedLength() const
{
    const certificates::LengthRange range = certificates::lengthRange(m_kind);
    return std::clamp(m_length, range.lowerBound, range.upperBound);
}

void RandomState::generate()
{
    const std::int64_t count = usedLength();
    setValue(qtText(m_draw ? RG::generate(m_kind, count, m_draw) : RG::generate(m_kind, count)));
}

QString RandomState::entropyText() const
{
    return decimal(roundedEntropyBits(m_kind, m_length)) + QStringLiteral(" bits of entropy");
}

QString RandomState::statusLine() const
{
    return qtText(certificates::title(m_kind)) + QStringLiteral(" \u00B7 ") + QString::number(m_length)
        + QLatin1Char(' ') + qtText(certificates::unit(m_kind)) + QStringLiteral(" \u00B7 ") + entropyText();
}

TerminalCommand RandomState::terminalCommand() const
{
    return randomCommands(*this);
}

} // namespace vantrel::app
