/*
 * Looks up attributes of a distinguished name and builds display texts for object identifiers and
 * general names. Both lookups share one linear search, and the general name's label comes from the
 * same table that is handed to the macro at the end.
 */
#include "certificates/Names.h"

#include <array>

namespace vantrel::certificates {

namespace {

// Case matters, and later duplicates are ignored: CN=a followed by CN=b gives "a". The result is a
// copy, so it may outlive the components.
std::optional<std::string> firstValue(const std::vector<DNComponent>& components, std::string_view shortName)
{
    for (const auto& component : components) {
        if (component.shortName == shortName)
            return component.value;
    }
    return std::nullopt;
}

constexpr std::array<coding::CaseName<GeneralName::Kind>, 8> kindTexts{{
    {GeneralName::Kind::other, "other"},
    {GeneralName::Kind::dns, "DNS"},
    {GeneralName::Kind::ip, "IP Address"},
    {GeneralName::Kind::email, "email"},
    {GeneralName::Kind::uri, "URI"},
    {GeneralName::Kind::directoryName, "DirName"},
    {GeneralName::Kind::registeredID, "Registered ID"},
    {GeneralName::Kind::otherName, "othername"},
}};

} // namespace

std::string OIDName::displayName() const
{
    return name.empty() ? oid : name;
}

std::optional<std::string> DistinguishedName::commonName() const
{
    return firstValue(components, "CN");
}

std::optional<std::string> DistinguishedName::organization() const
{
    return firstValue(components, "O");
}

std::string GeneralName::displayText() const
{
    // Changing a text in kindTexts therefore changes this label too.
    std::string out(rawValue(kind));
    out += ": ";
    out += value;
    return out;
}

VANTREL_RAW_VALUES_BY_TABLE(GeneralName::Kind, kindTexts)

} // namespace vantrel::certificates
