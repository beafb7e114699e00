#pragma once

// The templates a coded type is built from: case names fixed at compile time for tagged unions, the
// type traits the coding dispatches on, and the lookups in an enumeration's table of cases and raw values.

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <iterator>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::coding {

// A row of an enumeration's table of facts: its case as `value` and its raw value as `raw`, then
// whatever else the table keeps about the case.
template <class Row>
concept CaseRow = requires(const Row& row) {
    row.value;
    { row.raw } -> std::convertible_to<std::string_view>;
};

// The plain rows: a case and its raw value, and with the title shown for it.
template <class E>
struct CaseName
{
    E value;
    std::string_view raw;
};

template <class E>
struct CaseTitle
{
    E value;
    std::string_view raw;
    std::string_view title;
};

template <class Rows>
using RowOf = std::remove_cvref_t<decltype(*std::begin(std::declval<const Rows&>()))>;

// The row of `value` in `rows`; a value no row names (one cast from a number) reads as the first row.
template <class Rows>
    requires CaseRow<RowOf<Rows>>
constexpr const RowOf<Rows>& rowOf(const Rows& rows, decltype(RowOf<Rows>::value) value)
{
    for (const auto& row : rows) {
        if (row.value == value)
            return row;
    }
    return *std::begin(rows);
}

// The case among `cases` whose raw value is `text`: the usual body of a fromRawValue. `cases` is either
// a list of cases (each read through rawValue) or a table of case rows.
template <class Cases>
auto caseWithRawValue(std::string_view text, const Cases& cases)
{
    if constexpr (CaseRow<RowOf<Cases>>) {
        using Case = std::remove_cvref_t<decltype(RowOf<Cases>::value)>;
        for (const auto& row : cases) {
            if (row.raw == text)
                return std::optional<Case>(row.value);
        }
        return std::optional<Case>();
    } else {
        for (const auto& c : cases) {
            if (rawValue(c) == text)
                return std::optional<RowOf<Cases>>(c);
        }
        return std::optional<RowOf<Cases>>();
    }
}

template <class E>
std::optional<E> caseWithRawValue(std::string_view text, std::initializer_list<E> cases)
{
    return caseWithRawValue<std::initializer_list<E>>(text, cases);
}

// Defines the rawValue and fromRawValue of the enumeration `Enum` by its table of case rows `rows`.
#define VANTREL_RAW_VALUES_BY_TABLE(Enum, rows)                                                                 \
    std::string_view rawValue(Enum value)                                                                      \
    {                                                                                                          \
        return ::vantrel::coding::rowOf(rows, value).raw;                                                      \
    }                                                                                                          \
    std::optional<Enum> fromRawValue(std::string_view text, ::vantrel::coding::Tag<Enum>)                      \
    {                                                                                                          \
        return ::vantrel::coding::caseWithRawValue(text, rows);                                                \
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
