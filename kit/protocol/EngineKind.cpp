/*
 * Translates engine kinds and failure codes to and from text by constant tables, shortens version
 * texts, and builds and compares failure values. The text conversions of both enums are generated
 * from their tables, so a name is spelled in one place. The display name and the service name come
 * from the same engine row as the raw value.
 */
#include "protocol/EngineKind.h"

#include <utility>

namespace vantrel::protocol {

namespace {

// The lookups return these views directly, so a row must refer to text that lives as long as the
// program, as string literals do.
struct EngineRow
{
    EngineKind value;
    std::string_view raw;
    std::string_view displayName;
    std::string_view serviceBundleIdentifier;
};

// The second engine is built on the same library as the first and applies the other library's
// rules, so its name says so.
constexpr EngineRow engineRows[] = {
    {EngineKind::openssl, "openssl", "OpenSSL", "fr.quillon.Vantrel.Ostrel"},
    {EngineKind::libressl, "libressl", "LibreSSL rules", "fr.quillon.Vantrel.Korvex"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(EngineKind, engineRows)

std::string_view id(EngineKind kind)
{
    return rawValue(kind);
}

std::string_view displayName(EngineKind kind)
{
    return coding::rowOf(engineRows, kind).displayName;
}

std::string_view serviceBundleIdentifier(EngineKind kind)
{
    return coding::rowOf(engineRows, kind).serviceBundleIdentifier;
}

std::string firstTwoWords(std::string_view text)
{
    // For "A  B C" with two spaces after A, the first pass stores "A" and moves to 2; the second
    // finds a space right there, stores nothing and moves to 3; the third stores "B". The result
    // is "A B".
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < text.size() && words.size() < 2) {
        const std::size_t space = text.find(' ', pos);
        const std::size_t end = space == std::string_view::npos ? text.size() : space;
        if (end > pos)
            words.push_back(text.substr(pos, end - pos));
        // After a last word this is one past the size, which ends the loop.
        pos = end + 1;
    }
    if (words.size() < 2)
        return std::string(text);
    std::string out(words[0]);
    out += ' ';
    out += words[1];
    return out;
}

EngineFailure::EngineFailure(Code code, std::string message, std::vector<std::string> libraryErrors,
                             std::optional<ClientAuthReport> clientAuth, std::optional<std::string> diagnosis)
    : code(code)
    , message(std::move(message))
    , libraryErrors(std::move(libraryErrors))
    , clientAuth(std::move(clientAuth))
    , diagnosis(std::move(diagnosis))
{
}

// Written out because std::exception has no equality operator, which would leave a defaulted one
// deleted. A new member must be added here by hand.
bool operator==(const EngineFailure& a, const EngineFailure& b)
{
    return a.code == b.code && a.message == b.message && a.libraryErrors == b.libraryErrors
           && a.clientAuth == b.clientAuth && a.diagnosis == b.diagnosis;
}

namespace {

// The rows do not follow the enum's order: internalError is first here but seventh in the
// declaration, so a row's index is not the code's value.
constexpr coding::CaseName<EngineFailure::Code> codeNames[] = {
    {EngineFailure::Code::internalError, "internalError"},
    {EngineFailure::Code::invalidInput, "invalidInput"},
    {EngineFailure::Code::passphraseRequired, "passphraseRequired"},
    {EngineFailure::Code::wrongPassphrase, "wrongPassphrase"},
    {EngineFailure::Code::unsupported, "unsupported"},
    {EngineFailure::Code::network, "network"},
    {EngineFailure::Code::tls, "tls"},
    {EngineFailure::Code::cancelled, "cancelled"},
};

} // namespace

VANTREL_RAW_VALUES_BY_TABLE(EngineFailure::Code, codeNames)

} // namespace vantrel::protocol
