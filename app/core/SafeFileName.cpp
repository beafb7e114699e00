#include "core/SafeFileName.h"

#include <algorithm>

namespace vantrel::app {

namespace {

constexpr qsizetype maximumBytes = 200;
constexpr qsizetype longestKeptExtension = 16;

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control;
}

// Characters that change how the rest of the name is shown without showing themselves: the
// bidirectional embeddings, overrides, isolates and marks, and the zero-width ones. A right-to-left
// override turns "cert\u202Egpj.exe" into what reads as "certexe.jpg".
bool isInvisibleFormatting(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x200E || u == 0x200F
        || u == 0x061C || (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF;
}

bool trimmable(QChar c)
{
    return c.isSpace() || isControl(c);
}

bool isSlashOrControl(QChar c)
{
    return c == u'/' || isControl(c);
}

bool isSeparator(QChar c)
{
    switch (c.unicode()) {
    case u'/':
    case u'\\':
    case u':':
    case u'?':
    case u'*':
    case u'"':
    case u'<':
    case u'>':
    case u'|':
        return true;
    default:
        return isControl(c);
    }
}

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && trimmable(text[begin]))
        ++begin;
    while (end > begin && trimmable(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

// The longest prefix of text whose UTF-8 form fits in the byte budget, never splitting a
// surrogate pair.
QString utf8Prefix(const QString& text, qsizetype budget)
{
    qsizetype used = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const qsizetype step = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const qsizetype bytes = text.mid(i, step).toUtf8().size();
        if (used + bytes > budget)
            break;
        used += bytes;
        i += step;
    }
    return text.left(i);
}

QString shortened(const QString& name)
{
    if (name.toUtf8().size() <= maximumBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    QString extension;
    if (dot > 0 && name.size() - dot <= longestKeptExtension)
        extension = name.mid(dot);
    const QString base = extension.isEmpty() ? name : name.left(dot);
    QString cut = trimmed(utf8Prefix(base, maximumBytes - extension.toUtf8().size()));
    while (cut.endsWith(u'.'))
        cut.chop(1);
    if (cut.isEmpty())
        cut = QStringLiteral("certificate");
    return cut + extension;
}

QString cleaned(const QString& name, bool strict, const QString& fallback)
{
    QString visible = name;
    visible.removeIf(isInvisibleFormatting);
    const QString text = trimmed(visible);
    QString out;
    out.reserve(text.size() + 8);
    for (const QChar c : text) {
        if (strict && c == u'*')
            out += QStringLiteral("wildcard");
        else if (strict ? isSeparator(c) : isSlashOrControl(c))
            out += u'-';
        else if (c == u'.' && (out.isEmpty() || out.endsWith(u'.')))
            continue; // no leading dot and no run of dots
        else
            out += c;
    }
    out = trimmed(out);
    // Trimming may uncover a leading dot (" .x" gives ".x").
    while (out.startsWith(u'.'))
        out = trimmed(out.mid(1));
    // A name made only of characters a file name cannot hold (now dashes) names nothing.
    const bool onlyReplaced
        = std::all_of(out.cbegin(), out.cend(), [](QChar c) { return c == u'-' || c.isSpace(); });
    if (onlyReplaced)
        return fallback;
    return shortened(out);
}

} // namespace

QString safeFileName(const QString& name)
{
    return cleaned(name, true, QStringLiteral("certificate"));
}

QString safeReportBaseName(const QString& name)
{
    return cleaned(name, false, QStringLiteral("report"));
}

QString shownText(const QString& text)
{
    QString shown = text;
    shown.removeIf([](QChar c) { return isInvisibleFormatting(c) || isControl(c); });
    return shown;
}

QString withoutLastExtension(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return name;
    return name.left(dot);
}

} // namespace vantrel::app
