#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "basics/Bytes.h"
#include "core/TrustEvaluator.h"
#include "protocol/EngineKind.h"
#include "protocol/HTTPExchange.h"
#include "protocol/TLSSessionReport.h"
#include "reports/ReportDocument.h"
#include "reports/SessionReports.h"
#include "tools/server/RevocationSweep.h"
#include "trust/TrustStore.h"
#include "views/Cards.h"
#include "views/ValueRow.h"

#include <QString>

#include <cstddef>
#include <optional>
#include <vector>

// What the server view writes, worked out from the values it shows. Each function gives texts and
// tones only; the view turns them into rows.
namespace vantrel::app::serverview {

// One verdict line of a card: label, sentence and tone.
struct VerdictLine
{
    QString label;
    QString text;
    Tone tone = Tone::neutral;
    friend bool operator==(const VerdictLine&, const VerdictLine&) = default;
};

// --- Connection section ---

// "Address", "Protocol", "Cipher Suite", "Key Exchange" and, when the server signed, "Server Signature".
std::vector<KeyValue> connectionRows(const protocol::TLSSessionReport& report);
// "connect 12 ms, handshake 1.20 s".
QString timingText(const protocol::TLSSessionReport& report);
QString alpnText(const protocol::TLSSessionReport& report);
// "Stapled — good, next update …" in the user's locale.
QString stapledSummary(const protocol::OCSPStapleInfo& staple);
Tone stapleTone(const std::string& status);

// --- Trust card ---

// The lines that other parts of the check worked out (revocation, DANE, CAA) come as they are.
struct TrustInputs
{
    bool anchored = false;
    std::optional<trust::TrustVerdict> systemTrust;
    std::optional<TonedText> revocation;
    std::optional<TonedText> dane;
    std::optional<TonedText> caa;
};

// The Trust card's lines, in order, without the optional ones that have no text.
std::vector<VerdictLine> trustLines(const protocol::TLSSessionReport& report, const TrustInputs& inputs);

// --- Client authentication ---

QString acceptableIssuersTitle(const protocol::ClientAuthReport& auth);
// The value of the "Acceptable issuers" row when the server listed none.
QString noAcceptableIssuersText(const protocol::ClientAuthReport& auth);
// `hasPath`: the state has a path to request.
VerdictLine requestedLine(const protocol::ClientAuthReport& auth, bool hasPath);
VerdictLine identityLine(const protocol::ClientAuthReport& auth);
// `handshakeSucceeded`: the state holds a report.
std::optional<VerdictLine> outcomeLine(const protocol::ClientAuthReport& auth, bool handshakeSucceeded);

// --- HTTP response ---

using reports::TextReport::httpStatusTone;
// How many headers the left card takes; the right card shows the rest.
std::size_t leftHeaderCount(const protocol::HTTPExchange& exchange);
inline constexpr qsizetype shownBodyCharacters = 65536;
// The body as shown: at most shownBodyCharacters characters, then a line break and "…".
QString shownBody(const QString& body);
// "Response Body (1234 bytes, truncated)".
QString bodyTitle(const protocol::HTTPExchange& exchange);

// --- Certificates ---

// The issuer's common name, else its one-line form.
QString issuerName(const certificates::CertificateInfo& certificate);
// "leaf.example — issued by CA"; "none" without a certificate.
QString withoutSNICertificateText(const protocol::TLSSessionReport& report);
// The subtitle of a chain row: issuer, key, validity at `now`, root relation, revocation mark.
QString chainRowSubtitle(const certificates::CertificateInfo& certificate, Date now,
    const std::optional<RootRelation>& relation, bool revoked);
// "Issued by …" · key · "2 chain certificates".
QString identityIssuedBy(const certificates::CertificateInfo& certificate, const certificates::KeyInfo& key,
    std::size_t certificateCount);

} // namespace vantrel::app::serverview
