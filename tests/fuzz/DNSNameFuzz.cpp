// Feeds arbitrary text to the parsers of typed DNS names: names, names under another name, the
// punycode decoder and address texts turned into reverse names.
#include "dns/DNSName.h"
#include "dns/Punycode.h"
#include "dns/WireReader.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace vantrel;
using namespace vantrel::dns;

namespace {

// A parsed name shows itself and reads back from its own wire form unchanged.
void check(const DNSName& name)
{
    (void)name.unicode();
    (void)name.fqdn();
    (void)name.parent();
    Bytes wire;
    name.appendWireForm(wire);
    if (wire.size() != name.wireLength())
        __builtin_trap();
    WireReader reader(wire);
    auto back = DNSName::read(reader);
    if (!back.ok() || !(*back == name))
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    (void)Punycode::decode(text);
    if (auto name = DNSName::parse(text); name.ok()) {
        check(*name);
        // The same text under a name of its own: the result ends with that name.
        static const auto base = DNSName::parse("example.org");
        if (auto longer = base->prefixed(text); longer.ok()) {
            check(*longer);
            if (!longer->isSubdomain(*base))
                __builtin_trap();
        }
    }
    if (DNSName::isAddress(text)) {
        if (auto reverse = DNSName::reverse(text))
            check(*reverse);
    }
    return 0;
}
