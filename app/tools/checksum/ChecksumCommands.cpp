#include "tools/checksum/ChecksumCommands.h"

#include "tools/checksum/ChecksumState.h"

namespace vantrel::app {

TerminalCommand checksumCommands(const ChecksumState& state)
{
    if (!state.hasInput())
        return TerminalCommand::note(QStringLiteral("Drop a file or paste text to see the equivalent checksum commands."));
    const QString placeholder = QStringLiteral("<file>");
    const QString name = TerminalCommand::fileName(state.fileName(), placeholder);
    TerminalCommand out;
    out.comment(QStringLiteral("SHA-256 (the usual one); sha1sum, sha384sum or sha512sum for the others"))
        .command(QStringLiteral("sha256sum ") + name)
        .command(QStringLiteral("md5sum ") + name);
    out.comment(QStringLiteral("The same with openssl")).command(QStringLiteral("openssl dgst -sha256 ") + name);
    if (!state.expected().isEmpty()) {
        // One quoted word, so nothing in the name is expanded ("!" included).
        const QString listed = name == placeholder ? placeholder : *state.fileName();
        out.comment(QStringLiteral("Compare with an expected hash (prints OK or FAILED)"))
            .command(QStringLiteral("echo ") + TerminalCommand::quoteAlways(QStringLiteral("<expected-hash>  ") + listed)
                + QStringLiteral(" | sha256sum -c"));
    }
    if (!state.file()) {
        out.comment(QStringLiteral("Pasted text is hashed without a trailing newline: printf, not echo"))
            .command(QStringLiteral("printf '%s' '<text>' | sha256sum"));
    }
    return out;
}

} // namespace vantrel::app
