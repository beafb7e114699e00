#pragma once

#include "basics/Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Parsers of the mail-related TXT records (each text one record's character-strings joined) and of
// the MTA-STS policy file. Each `parse` yields none when the text is not a record of its kind.
namespace vantrel::zonechecks {

using TagList = std::map<std::string, std::string>;

// "key=value" parts separated by ';': keys trimmed and lower-cased, values trimmed; the first
// occurrence of a key wins.
TagList parseTagList(std::string_view text);

// A value that is an optional sign and ASCII digits only, within 64 bits.
std::optional<std::int64_t> signedDecimal(std::string_view text);

struct SPFRecord
{
    struct Term
    {
        char qualifier = '+';
        std::string mechanism; // lower-cased
        std::optional<std::string> argument;

        bool isModifier() const { return mechanism == "redirect" || mechanism == "exp"; }
        bool costsLookup() const;

        friend bool operator==(const Term&, const Term&) = default;
    };

    std::string raw;
    std::vector<Term> terms;

    // The version word is exactly "v=spf1" (any case), ended by a space or the text's end.
    static std::optional<SPFRecord> parse(std::string_view text);

    std::vector<std::string> includes() const;
    std::optional<std::string> redirect() const;
    std::optional<char> allQualifier() const;
    int directLookups() const;

    friend bool operator==(const SPFRecord&, const SPFRecord&) = default;
};

struct DMARCRecord
{
    std::string raw;
    TagList tags;

    // "v", "=", "DMARC1" (any case, white space allowed around "="), then the end, white space or ';'.
    static std::optional<DMARCRecord> parse(std::string_view text);

    std::optional<std::string> policy() const;
    std::optional<std::string> subdomainPolicy() const;
    std::optional<std::int64_t> percent() const;
    std::vector<std::string> aggregateReports() const;
    std::vector<std::string> forensicReports() const;

    friend bool operator==(const DMARCRecord&, const DMARCRecord&) = default;
};

struct MTASTSRecord
{
    std::string id;

    // Begins with v=STSv1 and has a valid id (RFC 8461 section 3.1).
    static std::optional<MTASTSRecord> parse(std::string_view text);
    // Whether the text is a candidate at all: it begins with "v=STSv1" (exactly so), valid or not.
    static bool isAnnouncement(std::string_view text);
    // 1 to 32 ASCII letters or digits.
    static bool isValidID(std::string_view id);
    // The id tag as written, valid or not.
    static std::optional<std::string> idOf(std::string_view text);
    // The policy announcement among all TXT strings at _mta-sts: none unless exactly one string
    // announces MTA-STS and it is valid (RFC 8461 section 3.1).
    static std::optional<MTASTSRecord> announced(const std::vector<std::string>& records);

    friend bool operator==(const MTASTSRecord&, const MTASTSRecord&) = default;
};

struct MTASTSPolicy
{
    std::optional<std::string> version;
    std::optional<std::string> mode; // lower-cased
    std::vector<std::string> mxPatterns; // lower-cased, file order
    std::optional<std::int64_t> maxAge;

    // Lenient: last line wins, keys in any case; a text with no version, mode or mx line is none.
    static std::optional<MTASTSPolicy> parse(std::string_view text);
    // What makes the text an invalid policy, each naming its line or the missing field: the fields
    // version (STSv1), mode (enforce, testing or none) and max_age (0 to 31557600) are required, mx
    // unless the mode is none; field names in lower case. Empty for a valid policy.
    static std::vector<std::string> problems(std::string_view text);
    // A "*." pattern stands for exactly one label; other patterns match the identical name.
    bool covers(std::string_view host) const;

    friend bool operator==(const MTASTSPolicy&, const MTASTSPolicy&) = default;
};

struct TLSRPTRecord
{
    std::vector<std::string> reportAddresses;

    static std::optional<TLSRPTRecord> parse(std::string_view text);

    friend bool operator==(const TLSRPTRecord&, const TLSRPTRecord&) = default;
};

struct DKIMRecord
{
    std::string keyType = "rsa"; // lower-cased
    Bytes publicKey;
    bool isRevoked = false;
    TagList tags;

    static std::optional<DKIMRecord> parse(std::string_view text);

    // rsa and ed25519 are the key types receivers can use.
    bool hasKnownKeyType() const { return keyType == "rsa" || keyType == "ed25519"; }
    // 256 for an ed25519 key, else the modulus length of an RSA SubjectPublicKeyInfo.
    std::optional<int> keyBits() const;

    friend bool operator==(const DKIMRecord&, const DKIMRecord&) = default;
};

} // namespace vantrel::zonechecks
