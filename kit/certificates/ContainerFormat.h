#pragma once

#include "coding/Tag.h"
#include "basics/Bytes.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace vantrel::certificates {

// The container forms the system reads; the raw value is the case name.
enum class ContainerFormat { pem, der, pkcs12, jks, pkcs7, unknown };

inline constexpr std::array<ContainerFormat, 6> allContainerFormats { ContainerFormat::pem,
    ContainerFormat::der, ContainerFormat::pkcs12, ContainerFormat::jks, ContainerFormat::pkcs7,
    ContainerFormat::unknown };

std::string_view rawValue(ContainerFormat format);
std::optional<ContainerFormat> fromRawValue(std::string_view text, coding::Tag<ContainerFormat>);

// "PEM", "DER", "PKCS#12", "JKS", "PKCS#7", "Unknown".
std::string_view displayName(ContainerFormat format);

// The guessed form of a container from its first bytes (the DER tests read at most 64 bytes).
ContainerFormat detectContainerFormat(std::span<const std::uint8_t> bytes);

// The start of a PFX (RFC 7292): SEQUENCE { INTEGER 3, SEQUENCE { OID 1.2.840.113549.1.7.x ...
// Reads at most the first 64 bytes.
bool looksLikePKCS12(std::span<const std::uint8_t> bytes);

// A ContentInfo (RFC 5652) of type signedData. Reads at most the first 24 bytes.
bool looksLikePKCS7(std::span<const std::uint8_t> bytes);

} // namespace vantrel::certificates
