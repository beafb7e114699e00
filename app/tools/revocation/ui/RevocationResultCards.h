#pragma once

#include "basics/Bytes.h"
#include "protocol/Revocation.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

class QWidget;

namespace vantrel::app {

class Card;

// The cards of one revocation answer, in order and each only when it applies: the warning that the
// given issuer did not issue the certificate, the OCSP card and the CRL card. They only show the
// engine's verdicts.
std::vector<Card*> revocationResultCards(const protocol::RevocationResult& result, QWidget* parent = nullptr);

// The row texts the cards show, also for tests.
QString revocationValidityText(const std::optional<Date>& first, const char* firstWord,
    const std::optional<Date>& nextUpdate, bool isCurrent);
QString revocationEntriesText(std::int64_t entryCount, std::int64_t byteCount);

} // namespace vantrel::app
