#pragma once

#include "dns/Resolver.h"

#include <QStringList>

namespace vantrel::app {

// The words that make dig (and kdig, which reads them alike) ask the server a DNS tool asks: "@host",
// "-p <port>" when it is not the transport's own, and "+tcp", "+tls" (with "+tls-hostname=" when
// the certificate names another host) or "+https=<path>". Each word is ready for the shell. Empty
// for the system entry: dig then reads /etc/resolv.conf itself.
QStringList digServerWords(const dns::Resolver& resolver);

} // namespace vantrel::app
