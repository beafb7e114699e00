#include "tools/convert/ConvertOutputRows.h"

namespace vantrel::app {

using Row = ConvertOutputRow;
using Format = ConvertState::Format;

std::optional<Format> ownFormat(const ConvertState& state)
{
    const auto input = state.inputFormat();
    if (input == certificates::ContainerFormat::pem && state.pemBlockCount() < 2 && !state.pemHoldsPrivateKey())
        return Format::pem;
    if (input == certificates::ContainerFormat::der)
        return Format::der;
    return std::nullopt;
}

std::vector<ConvertOutputRow> convertOutputRows(const ConvertState& state)
{
    std::vector<Row> rows { Row::format };
    if (ownFormat(state))
        rows.push_back(Row::ownFormatNote);
    // Without inputs an empty passphrase is not reported yet.
    const bool showsOutputProblem = state.outputProblem() && !state.inputs().isEmpty();
    switch (state.format()) {
    case Format::der:
        rows.push_back(Row::derCaption);
        break;
    case Format::pkcs12:
        rows.insert(rows.end(), { Row::passphrase, Row::passphraseConfirm, Row::friendlyName, Row::includeChain,
                                    Row::legacy });
        if (showsOutputProblem)
            rows.push_back(Row::outputProblem);
        break;
    case Format::jks:
        rows.insert(rows.end(), { Row::passphrase, Row::passphraseConfirm, Row::alias, Row::jksCaption });
        if (showsOutputProblem)
            rows.push_back(Row::outputProblem);
        break;
    case Format::pem:
        if (state.hasSeveralCertificates()) {
            rows.push_back(Row::combineChain);
            if (state.combineChain() && state.detectedPrivateKey())
                rows.push_back(Row::appendKey);
        }
        if (state.detectedPrivateKey() || state.detected().empty()) {
            rows.push_back(Row::encryptKey);
            if (state.encryptKey()) {
                rows.insert(rows.end(), { Row::keyPassphrase, Row::keyPassphraseConfirm });
                if (state.keyPassphraseProblem())
                    rows.push_back(Row::keyProblem);
            }
        }
        rows.push_back(Row::pemCaption);
        break;
    }
    return rows;
}

QString ownFormatNote(Format format)
{
    const QString name = title(format);
    return QStringLiteral("The input is already ") + name + QStringLiteral("; ") + name
        + QStringLiteral(" would change nothing.");
}

QString pemCaption(const ConvertState& state)
{
    if (!state.combineChain())
        return QStringLiteral("One PEM file per object kind: certificate, chain, private key (PKCS#8, AES-256 when "
                              "encrypted).");
    QString text = QStringLiteral("One file: the certificate, then each issuer in order (fullchain), as web servers "
                                  "expect");
    if (state.appendKey())
        text += QStringLiteral(", with the private key last (HAProxy style)");
    return text + u'.';
}

} // namespace vantrel::app
