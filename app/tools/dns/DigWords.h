#pragma once

#include "dns/Resolver.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <string>

namespace vantrel::app {

// The two programs the DNS tools' commands call; they read most words alike.
enum class DigProgram { dig, kdig };

// The words that make dig (and kdig, which reads them alike) ask the server a DNS tool asks: "@host",
// "-p <port>" when it is not the transport's own, and "+tcp", "+tls" or "+https=<path>". Over TLS
// and HTTPS the certificate is checked as the tool checks it: "+tls-ca" (the system's roots, or
// `caFile` when the tool's client trusts that file instead) and "+tls-hostname=" when the
// certificate must name another host than the one asked. Each word is ready for the shell. Empty
// for the system entry: dig then reads /etc/resolv.conf itself.
QStringList digServerWords(const dns::Resolver& resolver, const std::optional<std::string>& caFile);

// "+tls-ca" (the system's roots) or "+tls-ca=<caFile>": without it neither program checks the
// server's certificate.
QString digTrustWord(const std::optional<std::string>& caFile);

// A name (its ASCII form) as one shell word, a leading "-" kept as it is: for after "-q" or "--".
QString nameWord(const QString& asciiName);

// A name (its ASCII form) as the program's query words, ready for the shell: "-q" before a name
// that begins with "-", which would read as an option; and first "+noidnin +noidnout" (dig) or
// "+noidn" (kdig) when IDNA2008 refuses the name's hyphens, as both programs do in a terminal (for
// the name asked and the names printed) while the tool asks the name as it is.
QString digName(const QString& asciiName, DigProgram program = DigProgram::dig);

} // namespace vantrel::app
