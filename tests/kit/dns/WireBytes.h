#pragma once

#include "dns/Presentation.h"
#include "basics/Bytes.h"

#include <cctype>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace vantrel::dns::test {

// "00 29 04d0" -> bytes; blanks and line breaks between digits are ignored.
inline Bytes hexBytes(std::string_view text)
{
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)))
            continue;
        int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (v < 0 || v > 15)
            throw std::invalid_argument("not hex");
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high << 4 | v));
            high = -1;
        }
    }
    return out;
}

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
