#include "tools/random/RandomCommands.h"

#include "tools/random/RandomState.h"

namespace vantrel::app {

TerminalCommand randomCommands(const RandomState& state)
{
    // The length the value was drawn with, not a typed one out of the kind's range.
    const QString n = QString::number(state.usedLength());
    TerminalCommand out;
    switch (state.kind()) {
    case RandomState::Kind::hex:
        out.comment(n + QStringLiteral(" random bytes as hex")).command(QStringLiteral("openssl rand -hex ") + n);
        break;
    case RandomState::Kind::base64:
        out.comment(n + QStringLiteral(" random bytes as base64")).command(QStringLiteral("openssl rand ") + n + QStringLiteral(" | base64 -w 0; echo"));
        break;
    case RandomState::Kind::password:
        out.comment(QStringLiteral("A ") + n + QStringLiteral("-character password from letters and digits"))
            .command(QStringLiteral("LC_ALL=C tr -dc 'A-Za-z0-9' < /dev/urandom | head -c ") + n + QStringLiteral("; echo"));
        break;
    case RandomState::Kind::passwordSymbols:
        out.comment(QStringLiteral("A ") + n + QStringLiteral("-character password with symbols"))
            .command(QStringLiteral("LC_ALL=C tr -dc 'A-Za-z0-9!#$%&*+=?@^_~-' < /dev/urandom | head -c ") + n
                + QStringLiteral("; echo"));
        break;
    }
    return out;
}

} // namespace vantrel::app
