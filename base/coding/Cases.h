#pragma once

// The templates a coded type is built from: case names fixed at compile time for tagged unions, the
// type traits the coding dispatches on, and the lookup of an enumeration's case by raw value.

#include <algorithm>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace vantrel::coding {

// The case among `cases` whose raw value is `text`: the usual body of a fromRawValue.
template <class Cases>
auto caseWithRawValue(std::string_view text, const Cases& cases)
    -> std::optional<std::decay_t<decltype(*std::begin(cases))>>
{
    for (const auto& c : cases) {
        if (rawValue(c) == text)
            return c;
    }
    return std::nullopt;
}

template <class E>
std::optional<E> caseWithRawValue(std::string_view text, std::initializer_list<E> cases)
{
    return caseWithRawValue<std::initializer_list<E>>(text, cases);
}

// Compile-time case names for tagged unions.
template <std::size_t N>
struct FixedString
{
    char chars[N]{};
    constexpr FixedString(const char (&text)[N]) { std::copy_n(text, N, chars); }
    constexpr std::string_view view() const { return {chars, N - 1}; }
};

struct NoPayload
{
};

template <FixedString Name, class Payload = NoPayload>
struct Case
{
    static constexpr std::string_view caseName = Name.view();
    Payload value;
    friend bool operator==(const Case&, const Case&) = default;
};

template <FixedString Name>
struct Case<Name, NoPayload>
{
    static constexpr std::string_view caseName = Name.view();
    friend bool operator==(const Case&, const Case&) = default;
};

template <class T>
struct IsVariant : std::false_type
{
};
template <class... Ts>
struct IsVariant<std::variant<Ts...>> : std::true_type
{
};

template <class T>
struct IsOptional : std::false_type
{
};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

template <class T>
struct IsVector : std::false_type
{
};
template <class T>
struct IsVector<std::vector<T>> : std::true_type
{
};

template <class T>
struct IsCaseWithPayload : std::false_type
{
};
template <FixedString Name, class Payload>
struct IsCaseWithPayload<Case<Name, Payload>> : std::bool_constant<!std::is_same_v<Payload, NoPayload>>
{
};

} // namespace vantrel::coding
