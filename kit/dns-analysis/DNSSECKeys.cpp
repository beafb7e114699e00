/*
 * Turns DNSSEC wire data into the inputs of a general signature check: a DER key, a library-style
 * signature, a digest name and the exact bytes the signature covers. The DER helpers each return a
 * complete tag, length and content, so structures are built from the inside out by passing results
 * to sequence or bitString. A caller gives the same algorithm number to the key, signature and
 * digest functions so that their results fit together. Signed data is built separately: matching
 * records are put in canonical form, sorted, stripped of duplicates and written after the RRSIG's
 * own fields. Input of the wrong shape gives an empty optional.
 */
#include "dns-analysis/DNSSECKeys.h"

#include "dns/ByteBuffer.h"
#include "dns/WireReader.h"

#include <algorithm>

namespace vantrel::dnsanalysis {

namespace {

// Lengths below 128 take one byte. Longer ones take a byte holding 0x80 plus the number of length
// bytes, then the length with its high byte first: 300 is 0x012C and becomes 82 01 2C.
void appendLength(Bytes& out, std::size_t length)
{
    if (length < 128) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    Bytes bytes;
    // Inserting at the front puts the high byte first, and stopping at zero leaves no leading zero
    // bytes, which DER does not allow.
    for (std::size_t v = length; v > 0; v >>= 8)
        bytes.insert(bytes.begin(), static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(0x80 | bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
}

Bytes element(std::uint8_t tag, std::span<const std::uint8_t> content)
{
    Bytes out{tag};
    appendLength(out, content.size());
    out.insert(out.end(), content.begin(), content.end());
    return out;
}

// DER integers are signed and as short as possible, while the input is an unsigned magnitude of
// fixed width. Leading zeros are dropped, then one is put back if the top bit is set, or the value
// would read as negative: 00 00 9F becomes 02 02 00 9F. Empty or all-zero input becomes 02 01 00.
Bytes integer(std::span<const std::uint8_t> magnitude)
{
    auto first = std::find_if(magnitude.begin(), magnitude.end(), [](std::uint8_t b) { return b != 0; });
    Bytes content(first, magnitude.end());
    if (content.empty())
        content.push_back(0);
    else if (content.front() >= 0x80)
        content.insert(content.begin(), 0);
    return element(0x02, content);
}

Bytes sequence(std::initializer_list<Bytes> elements)
{
    Bytes content;
    for (const auto& e : elements)
        content.insert(content.end(), e.begin(), e.end());
    return element(0x30, content);
}

Bytes bitString(std::span<const std::uint8_t> payload)
{
    // The first content byte of a BIT STRING counts the unused bits of its last byte; the payload
    // is whole bytes, so it is zero.
    Bytes content{0x00};
    content.insert(content.end(), payload.begin(), payload.end());
    return element(0x03, content);
}

// These are already encoded and are joined in unchanged. The RSA constant starts with its own 0x30
// and stands as a whole algorithm identifier; the others have to be wrapped in a sequence by the
// code that uses them.
const Bytes rsaAlgorithm{0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
const Bytes ecPublicKey{0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const Bytes prime256v1{0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07};
const Bytes secp384r1{0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22};
const Bytes ed25519{0x06, 0x03, 0x2B, 0x65, 0x70};

// Shared by the verifiability, key and signature functions, so they accept the same RSA numbers.
// digestName lists its numbers itself and has to be kept in step with this set.
bool isRSA(std::uint8_t algorithm)
{
    return algorithm == 5 || algorithm == 7 || algorithm == 8 || algorithm == 10;
}

// Bytes of r and of s in an ECDSA signature.
std::size_t ecdsaHalf(std::uint8_t algorithm)
{
    return algorithm == 13 ? 32 : algorithm == 14 ? 48 : 0;
}

// The wire has the exponent before the modulus, while the DER key has the modulus first. A key
// starting 03 01 00 01 has exponentLength 3, start 1 and end 4, so the exponent is bytes 1 to 3
// and the modulus everything from byte 4.
std::optional<Bytes> rsaKey(std::span<const std::uint8_t> key)
{
    // RFC 3110 section 2: one length byte, or 0 and two length bytes, then exponent and modulus.
    if (key.empty())
        return std::nullopt;
    std::size_t exponentLength = key[0];
    std::size_t start = 1;
    if (key[0] == 0) {
        if (key.size() < 3)
            return std::nullopt;
        exponentLength = (static_cast<std::size_t>(key[1]) << 8) | key[2];
        start = 3;
    }
    const std::size_t end = start + exponentLength;
    // Equality is refused too, since it would leave no modulus. The test has to come before the
    // subspan calls, whose behaviour is undefined past the end.
    if (end >= key.size())
        return std::nullopt;
    const auto exponent = key.subspan(start, exponentLength);
    const auto modulus = key.subspan(end);
    return sequence({rsaAlgorithm, bitString(sequence({integer(modulus), integer(exponent)}))});
}

std::optional<Bytes> ecKey(std::span<const std::uint8_t> key, const Bytes& curve, std::size_t length)
{
    if (key.size() != length)
        return std::nullopt;
    // DNSKEY data hold only the two coordinates; the leading 0x04 marks an uncompressed point, the
    // form the DER key needs.
    Bytes point{0x04};
    point.insert(point.end(), key.begin(), key.end());
    return sequence({sequence({ecPublicKey, curve}), bitString(point)});
}

// RDATA fields, enough to find the names in the data of the types below.
enum class Field { name, uint16, characterString };

// RFC 4034 section 6.2 item 3, without NSEC (RFC 6840 section 5.1): the types whose RDATA names are
// lower-cased in canonical form, with the fields up to their last name. HINFO holds no name; A6 is
// left as received.
std::optional<std::vector<Field>> foldedLayout(std::uint16_t type)
{
    using enum Field;
    switch (type) {
    case 2:  // NS
    case 3:  // MD
    case 4:  // MF
    case 5:  // CNAME
    case 7:  // MB
    case 8:  // MG
    case 9:  // MR
    case 12: // PTR
    case 39: // DNAME
        return std::vector{name};
    case 6:  // SOA
    case 14: // MINFO
    case 17: // RP
        return std::vector{name, name};
    case 15: // MX
    case 18: // AFSDB
    case 21: // RT
    case 36: // KX
        return std::vector{uint16, name};
    case 26: // PX
        return std::vector{uint16, name, name};
    case 33: // SRV
        return std::vector{uint16, uint16, uint16, name};
    case 35: // NAPTR
        return std::vector{uint16, uint16, characterString, characterString, characterString, name};
    case 24: // SIG
    case 46: // RRSIG
        return std::vector{uint16, uint16, uint16, uint16, uint16, uint16, uint16, uint16, uint16, name};
    case 30: // NXT
        return std::vector{name};
    default:
        return std::nullopt;
    }
}

// The RDATA as signed: the bytes as received, with the names of the types above lower-cased and
// written out in full. Data decoded from a message may compress those names, so such data is
// written from its decoded value, whose names the reader has already lower-cased.
Bytes canonicalRData(const dns::DNSResourceRecord& record)
{
    const auto layout = foldedLayout(record.type.rawValue);
    if (!layout)
        return record.rawRData;
    // Only opaque data are walked field by field below; decoded data go through their own encoder.
    if (!record.rdata.is<dns::DNSRData::Opaque>()) {
        Bytes data;
        record.rdata.encodeWire(data);
        return data;
    }
    dns::WireReader reader(record.rawRData);
    Bytes data;
    // Copies up to the reader's current position, so it has to be called after the field has been
    // read.
    auto copyFrom = [&](std::size_t start) {
        data.insert(data.end(), record.rawRData.begin() + static_cast<std::ptrdiff_t>(start),
                    record.rawRData.begin() + static_cast<std::ptrdiff_t>(reader.position()));
    };
    for (Field field : *layout) {
        const std::size_t start = reader.position();
        bool read = true;
        switch (field) {
        case Field::name:
            // A name is parsed and written again rather than copied, so that it comes out in the
            // same form as names from decoded data.
            if (auto name = dns::DNSName::read(reader); name.ok())
                name->appendWireForm(data);
            else
                read = false;
            break;
        case Field::uint16:
            read = reader.readUInt16().ok();
            copyFrom(start);
            break;
        case Field::characterString:
            if (auto length = reader.readUInt8(); length.ok())
                read = reader.readBytes(*length).ok();
            else
                read = false;
            copyFrom(start);
            break;
        }
        if (!read)
            return record.rawRData; // cut short, or a name compressed against its message
    }
    // What follows the last name, such as the numbers of an SOA or the signature of an RRSIG, is
    // signed as received. Reading the remainder first moves the position to the end for copyFrom.
    const std::size_t afterLayout = reader.position();
    reader.readRemaining();
    copyFrom(afterLayout);
    return data;
}

// Compares byte by byte from the left; when one value is a prefix of the other, the shorter sorts
// first.
bool lessAsOctets(const Bytes& a, const Bytes& b)
{
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

} // namespace

namespace DNSSECKeys {

bool isVerifiable(std::uint8_t algorithm)
{
    return isRSA(algorithm) || algorithm == 13 || algorithm == 14 || algorithm == 15;
}

std::optional<Bytes> subjectPublicKeyInfo(std::uint8_t algorithm, std::span<const std::uint8_t> key)
{
    if (isRSA(algorithm))
        return rsaKey(key);
    // The length covers both coordinates: 2 * 32 bytes here and 2 * 48 for algorithm 14.
    if (algorithm == 13)
        return ecKey(key, prime256v1, 64);
    if (algorithm == 14)
        return ecKey(key, secp384r1, 96);
    if (algorithm == 15) {
        if (key.size() != 32)
            return std::nullopt;
        return sequence({sequence({ed25519}), bitString(key)});
    }
    return std::nullopt;
}

// For algorithm 13 a 64-byte signature is split into r, bytes 0 to 31, and s, bytes 32 to 63. The
// DER result varies in length, because integer drops leading zeros and may add one.
std::optional<Bytes> librarySignature(std::uint8_t algorithm, std::span<const std::uint8_t> signature)
{
    if (isRSA(algorithm) || algorithm == 15)
        return Bytes(signature.begin(), signature.end());
    const std::size_t half = ecdsaHalf(algorithm);
    if (half == 0 || signature.size() != 2 * half)
        return std::nullopt;
    return sequence({integer(signature.first(half)), integer(signature.subspan(half))});
}

// An empty result for 15 means that no separate digest is named, not that the algorithm is
// unsupported; isVerifiable tells the two apart.
std::optional<std::string> digestName(std::uint8_t algorithm)
{
    switch (algorithm) {
    case 5:
    case 7:
        return "sha1";
    case 8:
    case 13:
        return "sha256";
    case 10:
        return "sha512";
    case 14:
        return "sha384";
    default:
        return std::nullopt;
    }
}

} // namespace DNSSECKeys

namespace DNSSECCanonical {

std::optional<Bytes> signedData(const dns::DNSResourceRecord& rrsig, const std::vector<dns::DNSResourceRecord>& rrset)
{
    const auto* sig = rrsig.rdata.as<dns::DNSRData::RRSIG>();
    if (!sig)
        return std::nullopt;

    std::vector<Bytes> datas;
    for (const auto& record : rrset) {
        // The vector may hold other records, such as a whole message section; those the RRSIG does
        // not cover are passed over.
        if (record.type != sig->typeCovered || record.name != rrsig.name || record.dnsClass != rrsig.dnsClass)
            continue;
        Bytes data = canonicalRData(record);
        if (data.size() > 0xFFFF)
            return std::nullopt; // cannot be written in the 16-bit length field
        datas.push_back(std::move(data));
    }
    if (datas.empty())
        return std::nullopt;
    // Signer and checker must agree on record order. Comparing data alone is enough, as the kept
    // records share owner, type and class. Sorting also brings equal data together, which
    // std::unique needs in order to remove every duplicate.
    std::sort(datas.begin(), datas.end(), lessAsOctets);
    datas.erase(std::unique(datas.begin(), datas.end()), datas.end());

    Bytes out;
    // The RRSIG's fields go first, in their wire order and without the signature itself.
    dns::ByteBuffer::appendUInt16(out, sig->typeCovered.rawValue);
    out.push_back(sig->algorithm);
    out.push_back(sig->labels);
    dns::ByteBuffer::appendUInt32(out, sig->originalTTL);
    dns::ByteBuffer::appendUInt32(out, sig->expiration);
    dns::ByteBuffer::appendUInt32(out, sig->inception);
    dns::ByteBuffer::appendUInt16(out, sig->keyTag);
    sig->signer.appendWireForm(out);

    // RFC 4035 section 5.3.2: a wildcard expansion is signed under its "*" owner.
    dns::DNSName owner = rrsig.name;
    // With labels at 2, an owner of a.b.example.com keeps its last two labels and becomes
    // *.example.com.
    if (sig->labels < owner.labelCount()) {
        std::vector<Bytes> labels{Bytes{'*'}};
        labels.insert(labels.end(), owner.labels.end() - sig->labels, owner.labels.end());
        owner = dns::DNSName(std::move(labels));
    }
    Bytes ownerWire;
    owner.appendWireForm(ownerWire);

    for (const auto& data : datas) {
        out.insert(out.end(), ownerWire.begin(), ownerWire.end());
        dns::ByteBuffer::appendUInt16(out, sig->typeCovered.rawValue);
        dns::ByteBuffer::appendUInt16(out, rrsig.dnsClass.rawValue);
        // The original TTL is used because caches count down the TTL of the records themselves,
        // which would change the signed bytes.
        dns::ByteBuffer::appendUInt32(out, sig->originalTTL);
        // The earlier 0xFFFF check ensures that the length fits these 16 bits.
        dns::ByteBuffer::appendUInt16(out, static_cast<std::uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

} // namespace DNSSECCanonical

} // namespace vantrel::dnsanalysis
