#pragma once

#include "tools/convert/ConvertState.h"

#include <QString>
#include <optional>
#include <vector>

namespace vantrel::app {

// The rows the "Output" card can show, in the one order they ever appear. Each format shows a
// subsequence of them; the last row shown is the card's last row.
enum class ConvertOutputRow {
    format,
    ownFormatNote,
    derCaption,
    passphrase,
    passphraseConfirm,
    friendlyName,
    alias,
    includeChain,
    legacy,
    jksCaption,
    outputProblem,
    combineChain,
    appendKey,
    encryptKey,
    keyPassphrase,
    keyPassphraseConfirm,
    keyProblem,
    pemCaption,
};

// The format the inputs are already in, when they hold a single object: PEM (at most one block,
// not a private key, which PEM output writes anew) or DER; none for no inputs, mixed inputs and
// every other container.
std::optional<ConvertState::Format> ownFormat(const ConvertState& state);

// The rows of the "Output" card for the state as it is now.
std::vector<ConvertOutputRow> convertOutputRows(const ConvertState& state);

// "The input is already PEM; PEM would change nothing."
QString ownFormatNote(ConvertState::Format format);
// The PEM caption, which reads combineChain and appendKey even while their rows are hidden.
QString pemCaption(const ConvertState& state);

} // namespace vantrel::app
