#pragma once

#include "basics/Bytes.h"
#include "basics/Result.h"
#include "basics/Result.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::certificates {

// Java keystore (JKS) files: reads versions 1 and 2, writes version 2. One password opens the store
// and every key entry. Pure functions: no files, no state.
namespace JKS {

struct KeyEntry
{
    std::string alias;
    Bytes pkcs8; // unencrypted PKCS#8 PrivateKeyInfo, DER
    std::vector<Bytes> chain; // DER certificates in stored order
    friend bool operator==(const KeyEntry&, const KeyEntry&) = default;
};

struct TrustedEntry
{
    std::string alias;
    Bytes certificate; // DER
    friend bool operator==(const TrustedEntry&, const TrustedEntry&) = default;
};

struct Contents
{
    std::vector<KeyEntry> keys;
    std::vector<TrustedEntry> trusted;
    friend bool operator==(const Contents&, const Contents&) = default;
};

// Why a keystore could not be read or written. No text of its own: callers word it for users.
struct Failure
{
    enum class Kind {
        notAKeystore, // under 8 bytes, no magic number, or an entry tag other than 1 or 2
        truncated, // under 28 bytes, or a field runs past the end of the body
        wrongPassword, // the integrity digest does not match (wrong password or altered data)
        unsupportedVersion, // `version` holds the number read
        malformedString, // an alias or certificate type is not modified UTF-8
        malformedKey, // `alias`: the protected key is not a JKS-protected EncryptedPrivateKeyInfo
        keyPasswordDiffers, // `alias`: the key's check digest fails under the store password
        aliasTooLong, // `alias`: writing only, more than 65535 bytes of modified UTF-8
    };

    Kind kind = Kind::notAKeystore;
    std::uint32_t version = 0;
    std::string alias;

    static Failure notAKeystore() { return { Kind::notAKeystore, 0, {} }; }
    static Failure truncated() { return { Kind::truncated, 0, {} }; }
    static Failure wrongPassword() { return { Kind::wrongPassword, 0, {} }; }
    static Failure unsupportedVersion(std::uint32_t version)
    {
        return { Kind::unsupportedVersion, version, {} };
    }
    static Failure malformedString() { return { Kind::malformedString, 0, {} }; }
    static Failure malformedKey(std::string alias) { return { Kind::malformedKey, 0, std::move(alias) }; }
    static Failure keyPasswordDiffers(std::string alias)
    {
        return { Kind::keyPasswordDiffers, 0, std::move(alias) };
    }
    static Failure aliasTooLong(std::string alias) { return { Kind::aliasTooLong, 0, std::move(alias) }; }

    friend bool operator==(const Failure&, const Failure&) = default;
};

// At least 8 bytes beginning FE ED FE ED.
bool looksLikeKeystore(std::span<const std::uint8_t> data);

// Checks the integrity digest first, then parses and opens every key entry with `password`.
[[nodiscard]] Result<Contents, Failure> read(std::span<const std::uint8_t> data, std::string_view password);

// A version 2 keystore: key entries, then trusted entries, in the order given, each stamped with
// `date` and every key protected under `password` with a fresh random salt.
// Fails only with aliasTooLong.
[[nodiscard]] Result<Bytes, Failure> write(const std::vector<KeyEntry>& keys,
    const std::vector<TrustedEntry>& trusted, std::string_view password, Date date);

} // namespace JKS

} // namespace vantrel::certificates

template <> struct std::hash<vantrel::certificates::JKS::KeyEntry>
{
    std::size_t operator()(const vantrel::certificates::JKS::KeyEntry& entry) const noexcept;
};

template <> struct std::hash<vantrel::certificates::JKS::TrustedEntry>
{
    std::size_t operator()(const vantrel::certificates::JKS::TrustedEntry& entry) const noexcept;
};

template <> struct std::hash<vantrel::certificates::JKS::Contents>
{
    std::size_t operator()(const vantrel::certificates::JKS::Contents& contents) const noexcept;
};
