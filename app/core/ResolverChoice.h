#pragma once

#include "coding/Coding.h"

#include <QUuid>

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace vantrel::app {

// A resolver the user defined: stored under dnsCustomResolvers as {id, name, address, port}.
struct CustomResolver
{
    QUuid id;
    std::string name;
    std::string address;
    std::uint16_t port = 53;
    friend bool operator==(const CustomResolver&, const CustomResolver&) = default;
};

void encodeFields(coding::Writer& w, const CustomResolver& v);
CustomResolver decodeFields(const coding::Reader& r, coding::Tag<CustomResolver>);

// The canonical upper-case text of a UUID, without braces.
std::string uuidText(const QUuid& id);

// Whom a DNS tool asks. The storage text is shared by the settings, the session file and favourites:
// "system", "macos", "other", "builtin:<id>", "custom:<UUID>".
struct ResolverChoice
{
    struct System
    {
        friend bool operator==(const System&, const System&) = default;
    };
    struct HostResolver // stored as "macos"
    {
        friend bool operator==(const HostResolver&, const HostResolver&) = default;
    };
    struct Other
    {
        friend bool operator==(const Other&, const Other&) = default;
    };
    struct BuiltIn
    {
        std::string id;
        friend bool operator==(const BuiltIn&, const BuiltIn&) = default;
    };
    struct Custom
    {
        QUuid id;
        friend bool operator==(const Custom&, const Custom&) = default;
    };

    std::variant<System, HostResolver, Other, BuiltIn, Custom> value;

    // Never fails: text that names no choice is the system resolver.
    static ResolverChoice fromStorage(std::string_view text);
    std::string storage() const;

    friend bool operator==(const ResolverChoice&, const ResolverChoice&) = default;
};

} // namespace vantrel::app
