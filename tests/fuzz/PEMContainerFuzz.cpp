// Feeds arbitrary bytes to what reads a certificate file before any TLS library sees it: the PEM
// scanner, container detection and the Base64 decoder of pasted text.
#include "certificates/Base64Codec.h"
#include "certificates/ContainerFormat.h"
#include "certificates/PEMScanner.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

using namespace vantrel;
using namespace vantrel::certificates;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    (void)detectContainerFormat(bytes);
    (void)looksLikePKCS12(bytes);
    (void)looksLikePKCS7(bytes);
    (void)PEMScanner::looksLikePEM(bytes);
    for (const PEMBlock& block : PEMScanner::blocks(bytes)) {
        (void)block.isCertificate();
        (void)block.isEncryptedPrivateKey();
        if (!block.der)
            continue;
        // A decoded body written out again scans back to the same bytes.
        const auto again = PEMScanner::blocks(PEMScanner::encode(*block.der, "CERTIFICATE"));
        if (again.size() != 1 || again.front().der != block.der)
            __builtin_trap();
    }

    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Base64Codec::looksLikeBase64(text);
    if (const auto decoded = Base64Codec::decode(text)) {
        for (bool urlSafe : {false, true}) {
            if (Base64Codec::decode(Base64Codec::encode(*decoded, Base64Codec::Wrap::mime, urlSafe)) != decoded)
                __builtin_trap();
        }
    }
    return 0;
}
