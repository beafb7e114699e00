#include "tools/base64/Base64Commands.h"

#include "tools/base64/Base64State.h"

#include <algorithm>

namespace vantrel::app {

namespace {

// Whether base64 -d and openssl read the text as it stands: the standard alphabet, padded to whole
// groups of four, in lines that end with a line feed alone.
bool decodesAsItStands(const QByteArray& text)
{
    QByteArray body = text;
    body.replace('\n', QByteArray());
    qsizetype end = body.size();
    while (end > 0 && body.size() - end < 2 && body[end - 1] == '=')
        --end;
    if (body.isEmpty() || body.size() % 4 != 0)
        return false;
    return std::all_of(body.begin(), body.begin() + end, [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+'
            || c == '/';
    });
}

} // namespace

TerminalCommand base64Commands(const Base64State& state)
{
    if (!state.hasInput())
        return TerminalCommand::note(QStringLiteral("Drop a file or paste text to see the equivalent base64 command."));
    // Placeholders are quoted: a line run before they are filled in names a file and never reads
    // "<" or ">" as a redirection.
    const QString somewhere = TerminalCommand::quoteAlways(u"<input>");
    const QString decoded = TerminalCommand::quoteAlways(u"<decoded.bin>");
    const QString name = state.file() ? TerminalCommand::fileName(state.file()->name, somewhere) : somewhere;
    TerminalCommand out;
    if (state.mode() == Base64State::Mode::decode) {
        const QByteArray input = state.inputData().value_or(QByteArray());
        if (!decodesAsItStands(input)) {
            // What the tool forgives: white space anywhere, the URL-safe alphabet, missing or extra
            // padding. The text goes back to the standard alphabet on one line, padded to whole
            // groups of four (bash cuts "text===" to a multiple of four).
            const QString normalised = QStringLiteral("s=$(tr -d '[:space:]=' < ") + name
                + QStringLiteral(" | tr '_-' '/+')===; printf '%s' \"${s:0:${#s}/4*4}\" | ");
            out.comment(
                   QStringLiteral(
                       "Decode (-d), once the text is back to the standard alphabet, on one line and padded"))
                .command(normalised + QStringLiteral("base64 -d > ") + decoded)
                .command(normalised + QStringLiteral("openssl base64 -d -A -out ") + decoded);
            return out;
        }
        // openssl reads text on one line only with -A, and wrapped text only without it.
        const bool oneLine = !input.trimmed().contains('\n');
        out.comment(
               QStringLiteral("Decode (-d); openssl takes text on one line with -A, wrapped text without it"))
            .command(QStringLiteral("base64 -d ") + name + QStringLiteral(" > ") + decoded)
            .command(QStringLiteral("openssl base64 -d") + (oneLine ? QStringLiteral(" -A") : QString())
                + QStringLiteral(" -in ") + name + QStringLiteral(" -out ") + decoded);
        return out;
    }
    const int width = state.wrap() == Base64State::Wrap::pem ? 64 : state.wrap() == Base64State::Wrap::mime ? 76 : 0;
    // openssl wraps at 64 columns or not at all; fold makes any other line length.
    const QString fold = QStringLiteral(" | fold -w %1").arg(width);
    out.comment(QStringLiteral("GNU base64 (-w: line length; -w 0 for one line)"))
        .command(QStringLiteral("base64 -w %1 ").arg(width) + name);
    if (width == 0 || width == 64) {
        out.comment(QStringLiteral("The same with openssl (-A: no wrapping)"))
            .command(QStringLiteral("openssl base64") + (width == 0 ? QStringLiteral(" -A") : QString())
                + QStringLiteral(" -in ") + name);
    } else {
        out.comment(QStringLiteral("The same with openssl (-A: no wrapping; fold -w: line length)"))
            .command(QStringLiteral("openssl base64 -A -in ") + name + fold);
    }
    if (state.urlSafe()) {
        out.comment(QStringLiteral("URL-safe: swap the alphabet and drop the padding"))
            .command(QStringLiteral("base64 -w 0 ") + name + QStringLiteral(" | tr '+/' '-_' | tr -d '='")
                + (width == 0 ? QString() : fold));
    }
    return out;
}

} // namespace vantrel::app
