#pragma once

#include "dns/Presentation.h"
#include "basics/Bytes.h"
#include "support/Bytes.h"

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::dns::test {

using ::vantrel::test::hexBytes;

inline std::string hexText(const Bytes& bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (auto b : bytes) {
        if (!out.empty())
            out.push_back(' ');
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

inline Bytes textBytes(std::string_view text)
{
    return Bytes(text.begin(), text.end());
}

// A name from its text, for names the test knows to be valid.
inline DNSName name(std::string_view text)
{
    return DNSName::parse(text).value();
}

} // namespace vantrel::dns::test

namespace vantrel::dns {

// Readable failure output for the wire types.
inline void PrintTo(const DNSRData& data, std::ostream* os)
{
    *os << "DNSRData#" << data.value.index() << "{" << data.presentation() << "}";
}
inline void PrintTo(const DNSName& name, std::ostream* os)
{
    *os << name.fqdn();
}
inline void PrintTo(const DNSResourceRecord& record, std::ostream* os)
{
    *os << DNSPresentation::line(record);
}

} // namespace vantrel::dns
