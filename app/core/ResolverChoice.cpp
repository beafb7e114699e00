/*
 * Turns custom resolvers and resolver choices into their stored form and back. The two differ in
 * how they take bad input: a custom resolver with a malformed UUID fails to decode, while an
 * unknown choice quietly becomes the system resolver.
 */
#include "core/ResolverChoice.h"

namespace vantrel::app {

std::string uuidText(const QUuid& id)
{
    // QUuid writes lower-case letters; one fixed case gives each UUID a single stored text.
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

void encodeFields(coding::Writer& w, const CustomResolver& v)
{
    w("id", uuidText(v.id));
    w("name", v.name);
    w("address", v.address);
    w("port", v.port);
}

CustomResolver decodeFields(const coding::Reader& r, coding::Tag<CustomResolver>)
{
    const auto idText = r.get<std::string>("id");
    const QUuid id = QUuid::fromString(QString::fromStdString(idText));
    // fromString gives a null UUID for text it can't read, but accepts the 38-character form in
    // braces, which the length test turns away.
    if (id.isNull() || idText.size() != 36)
        coding::failDataCorrupted(r.childPath("id"), "Attempted to decode UUID from invalid UUID string.");
    return CustomResolver{id, r.get<std::string>("name"), r.get<std::string>("address"),
                          r.get<std::uint16_t>("port")};
}

ResolverChoice ResolverChoice::fromStorage(std::string_view text)
{
    constexpr std::string_view builtInPrefix = "builtin:";
    constexpr std::string_view customPrefix = "custom:";
    if (text == "macos")
        return {HostResolver{}};
    if (text == "other")
        return {Other{}};
    // The id is taken unchecked: "builtin:quad9" gives "quad9", and whether such an entry exists
    // shows only when the catalogue is asked.
    if (text.starts_with(builtInPrefix))
        return {BuiltIn{std::string(text.substr(builtInPrefix.size()))}};
    if (text.starts_with(customPrefix)) {
        const auto rest = text.substr(customPrefix.size());
        // Only the plain 36-character form, in either letter case.
        const QUuid id = QUuid::fromString(QString::fromUtf8(rest.data(), static_cast<qsizetype>(rest.size())));
        if (rest.size() == 36 && !id.isNull())
            return {Custom{id}};
        return {System{}};
    }
    // "system" has no test of its own and arrives here along with unknown text.
    return {System{}};
}

std::string ResolverChoice::storage() const
{
    struct Visitor
    {
        std::string operator()(const System&) const { return "system"; }
        std::string operator()(const HostResolver&) const { return "macos"; }
        std::string operator()(const Other&) const { return "other"; }
        std::string operator()(const BuiltIn& b) const { return "builtin:" + b.id; }
        std::string operator()(const Custom& c) const { return "custom:" + uuidText(c.id); }
    };
    // std::visit needs an overload for every alternative, so a new kind of choice won't compile
    // until it has a storage text.
    return std::visit(Visitor{}, value);
}

} // namespace vantrel::app
