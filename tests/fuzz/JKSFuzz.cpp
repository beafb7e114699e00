// Feeds arbitrary bytes to the Java keystore reader, once as they are and once with the integrity
// digest made to match, so the entry parser runs behind the digest check too.
#include "certificates/JKS.h"

#include <openssl/evp.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace vantrel;
using namespace vantrel::certificates;

namespace {

constexpr std::string_view password = "changeit";
constexpr std::size_t digestLength = 20;

// The body followed by SHA-1 over the password's UTF-16BE units, "Mighty Aphrodite" and the body.
Bytes sealed(std::span<const std::uint8_t> body)
{
    Bytes key;
    for (char c : password) {
        key.push_back(0);
        key.push_back(static_cast<std::uint8_t>(c));
    }
    constexpr std::string_view phrase = "Mighty Aphrodite";
    Bytes out(body.begin(), body.end());
    out.resize(body.size() + digestLength);
    unsigned int length = 0;
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    if (!context || EVP_DigestInit_ex(context, EVP_sha1(), nullptr) != 1
        || EVP_DigestUpdate(context, key.data(), key.size()) != 1
        || EVP_DigestUpdate(context, phrase.data(), phrase.size()) != 1
        || EVP_DigestUpdate(context, body.data(), body.size()) != 1
        || EVP_DigestFinal_ex(context, out.data() + body.size(), &length) != 1)
        __builtin_trap();
    EVP_MD_CTX_free(context);
    return out;
}

// What opens is written again and reads back the same.
void check(std::span<const std::uint8_t> data)
{
    (void)JKS::looksLikeKeystore(data);
    const auto contents = JKS::read(data, password);
    if (!contents.ok())
        return;
    const auto written = JKS::write(contents->keys, contents->trusted, password, Date{0});
    if (!written.ok())
        return; // an alias too long to write
    const auto again = JKS::read(*written, password);
    if (!again.ok() || !(*again == *contents))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    check(bytes);
    if (size >= digestLength)
        check(sealed(bytes.first(size - digestLength)));
    return 0;
}
