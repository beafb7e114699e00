/*
 * Builds the report of a certificate chain: a table with one row per certificate, then rows on how
 * complete the chain is, what the system says of it, its roots and its private key, and last the
 * PEM text. The chain's stage, trust labels and verdicts arrive ready in the input; only the
 * validity of each step is worked out here, from the given time. The text form is rendered from
 * the same document.
 */
#include "reports/ChainReports.h"

#include "reports/ReportBuilder.h"

namespace vantrel::reports {

std::string chainIssuerName(const certificates::CertificateInfo& certificate)
{
    if (const auto cn = certificate.issuer.commonName())
        return *cn;
    return certificate.issuer.oneLine;
}

namespace TextReport {

ReportDocument document(const ChainReportInput& chain, Date now)
{
    using Kind = ChainStageKind;
    ReportBuilder builder("Certificate chain");
    std::vector<ReportTableRow> rows;
    for (std::size_t i = 0; i < chain.steps.size(); ++i) {
        const certificates::CertificateInfo& step = chain.steps[i].certificate;
        const auto validity = step.validity(now, certificates::expiringSoonDays);
        ReportTableRow row;
        // The cells must keep the order of the five column titles passed to the table below.
        // Numbering starts at 1, so the server certificate is row 1.
        row.cells = { std::to_string(i + 1), step.displayName(), chainIssuerName(step), validity.text(),
            chain.steps[i].trustStore };
        // Only a certificate outside its validity period colours its row; one that expires soon is
        // told by the validity text alone.
        if (validity.kind == certificates::ValidityStatus::Kind::expired
            || validity.kind == certificates::ValidityStatus::Kind::notYetValid)
            row.tone = Tone::bad;
        rows.push_back(std::move(row));
    }
    builder.table({ "#", "Certificate", "Issued by", "Validity", "Trust store" }, rows);

    // What the name stands for depends on the stage: a missing issuer, a system root or a dropped
    // root.
    const std::string& name = chain.stageName;
    const char* included = chain.includeRoot ? " (included below)" : "";
    // An empty chain gets no "Chain" row, though its table with no rows has been added by then.
    switch (chain.stage) {
    case Kind::needLeaf:
        break;
    case Kind::needIssuer:
        builder.row("Chain", "Incomplete: the certificate of \u201C" + name + "\u201D is missing.", Tone::bad);
        break;
    case Kind::completeViaSystem:
        builder.row("Chain", "Completed by the system root \u201C" + name + "\u201D" + included + ".", Tone::good);
        break;
    case Kind::completeWithDroppedRoot:
        // Combines two independent flags. With both false the text ends "it is NOT in the system
        // trust store (not included)." and the tone is a warning; inclusion does not affect the
        // tone.
        builder.row("Chain",
            "Root \u201C" + name + "\u201D was given; it is " + (chain.rootInSystemStore ? "" : "NOT ")
                + "in the system trust store" + (chain.includeRoot ? " (included below)" : " (not included)") + ".",
            chain.rootInSystemStore ? Tone::good : Tone::warning);
        break;
    case Kind::completeWithRoot:
        builder.row("Chain", "The certificate is self-signed: the chain is just that.", Tone::good);
        break;
    }
    // Written whenever a verdict is present, whatever the stage. An untrusted one is a warning,
    // whereas a key that does not match, below, is bad.
    if (chain.system)
        builder.row("System", chain.system->message, chain.system->isTrusted ? Tone::good : Tone::warning);
    for (const std::string& line : chain.rootLines)
        builder.row("Root", line, Tone::good);
    if (chain.key) {
        builder.row("Private key",
            chain.key->summary + " \u2014 "
                + (chain.key->matchesLeaf ? "matches the server certificate" : "does NOT match the server certificate"),
            chain.key->matchesLeaf ? Tone::good : Tone::bad);
    }
    builder.verbatim(chain.pem);
    return builder.document();
}

std::string render(const ChainReportInput& chain, Date now)
{
    return document(chain, now).renderText();
}

} // namespace TextReport

} // namespace vantrel::reports
