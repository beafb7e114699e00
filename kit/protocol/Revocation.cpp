/*
 * Keeps the one table that pairs revocation statuses with their texts, from which the macro
 * supplies the conversions declared in the header.
 */
#include "protocol/Revocation.h"

namespace vantrel::protocol {

using certificates::CertificateInfo;

namespace {

constexpr coding::CaseName<RevocationStatus> statusNames[] = {
    {RevocationStatus::unknown, "unknown"},
    {RevocationStatus::good, "good"},
    {RevocationStatus::revoked, "revoked"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(RevocationStatus, statusNames)

} // namespace vantrel::protocol
