#include "protocol/Conversion.h"

namespace vantrel::protocol {

using certificates::CertificateInfo;
using certificates::CSRInfo;
using certificates::KeyInfo;

} // namespace vantrel::protocol
