#pragma once

#include "engine/DescribeDER.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vantrel::engine {

// The printed text of the descriptions, as the library's printers write it. None fails: what the
// library cannot provide is "".

// Everything a memory buffer holds, as text (invalid UTF-8 replaced); "" for none.
std::string bioText(BIO* bio);
// The bytes before the first NUL (all of them when there is none), as text.
std::string textUpToNul(const char* buffer, std::size_t size);
// What a PEM writer wrote, as text; "" (the record's default) when the write failed, never a cut-off block.
std::string pemText(const std::function<int(BIO*)>& writer);

// The exponent as the library prints it, for example "65537 (0x10001)".
std::optional<std::string> rsaExponentText(const std::string& printed);

// EVP_PKEY_print_public(bio, key, 0, nullptr) of a provider's RSA key (`rsa`, its numbers) or EC key
// on a named curve with its point uncompressed, made from the key's parameters; none for other keys.
// The library's printer searches its encoders for every key, which costs more than the rest of a
// certificate's description.
std::optional<std::string> publicKeyText(EVP_PKEY* key, const std::optional<RSANumbers>& rsa);

// X509_print_ex(bio, certificate, 0, 0), with the public key block made from the key's own printed
// text (indented as the library does) rather than printing the key a second time: printing a key
// searches the library's encoders, which costs more than the rest of the certificate together.
std::string certificateText(X509* certificate, const std::string& keyText);

} // namespace vantrel::engine
