#pragma once

// Reports of one X.509 object: a certificate, a private key, a certificate request or a bare
// public key. Every function is pure and never fails; each document() has a render() twin that
// returns the plain text of the same document.

#include "certificates/CertificateInfo.h"
#include "certificates/Extensions.h"
#include "certificates/Keys.h"
#include "protocol/Inspect.h"
#include "reports/ReportDocument.h"

#include <string>
#include <vector>

namespace vantrel::reports::TextReport {

// Any inspected object. A private key's library text, which holds the private components, is
// included only when includePrivateKeyText is true; its PEM never is.
ReportDocument document(const protocol::InspectedObject& object, bool includePrivateKeyText);
std::string render(const protocol::InspectedObject& object, bool includePrivateKeyText);

// Validity is judged at `now`, with 30 days as the expiring-soon threshold.
ReportDocument document(const certificates::CertificateInfo& certificate, Date now);
std::string render(const certificates::CertificateInfo& certificate, Date now);

// The key's PEM is never part of the report; its library text only when includeText is true.
ReportDocument document(const certificates::KeyInfo& key, bool includeText);
std::string render(const certificates::KeyInfo& key, bool includeText);

ReportDocument document(const certificates::CSRInfo& request);
std::string render(const certificates::CSRInfo& request);

ReportDocument document(const certificates::PublicKeyInfo& key);
std::string render(const certificates::PublicKeyInfo& key);

// The lines that stand under an extension's name.
std::vector<std::string> describe(const certificates::ExtensionValue& value);

// The tone a validity status gets in a report: valid good, expiring soon warning, else bad.
Tone validityTone(const certificates::ValidityStatus& status);

} // namespace vantrel::reports::TextReport
