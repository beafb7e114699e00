#include "certificates/Names.h"

#include <array>

namespace vantrel::certificates {

namespace {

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
    std::string out(rawValue(kind));
    out += ": ";
    out += value;
    return out;
}

VANTREL_RAW_VALUES_BY_TABLE(GeneralName::Kind, kindTexts)

void encodeFields(coding::Writer& w, const OIDName& v)
{
    w("oid", v.oid);
    w("name", v.name);
}

OIDName decodeFields(const coding::Reader& r, coding::Tag<OIDName>)
{
    return {r.get<std::string>("oid"), r.get<std::string>("name")};
}

void encodeFields(coding::Writer& w, const DNComponent& v)
{
    w("oid", v.oid);
    w("shortName", v.shortName);
    w("longName", v.longName);
    w("value", v.value);
    w("rdnIndex", v.rdnIndex);
}

DNComponent decodeFields(const coding::Reader& r, coding::Tag<DNComponent>)
{
    return {r.get<std::string>("oid"), r.get<std::string>("shortName"), r.get<std::string>("longName"),
            r.get<std::string>("value"), r.get<std::int64_t>("rdnIndex")};
}

void encodeFields(coding::Writer& w, const DistinguishedName& v)
{
    w("components", v.components);
    w("oneLine", v.oneLine);
}

DistinguishedName decodeFields(const coding::Reader& r, coding::Tag<DistinguishedName>)
{
    return {r.get<std::vector<DNComponent>>("components"), r.get<std::string>("oneLine")};
}

void encodeFields(coding::Writer& w, const GeneralName& v)
{
    w("kind", v.kind);
    w("value", v.value);
}

GeneralName decodeFields(const coding::Reader& r, coding::Tag<GeneralName>)
{
    return {r.get<GeneralName::Kind>("kind"), r.get<std::string>("value")};
}

void encodeFields(coding::Writer& w, const AuthorityKeyIdentifier& v)
{
    w("keyIdentifier", v.keyIdentifier);
    w("issuer", v.issuer);
    w("serialHex", v.serialHex);
}

AuthorityKeyIdentifier decodeFields(const coding::Reader& r, coding::Tag<AuthorityKeyIdentifier>)
{
    return {r.get<std::optional<Bytes>>("keyIdentifier"), r.get<std::vector<GeneralName>>("issuer"),
            r.get<std::optional<std::string>>("serialHex")};
}

} // namespace vantrel::certificates
