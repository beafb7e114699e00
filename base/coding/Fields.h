#pragma once

// A record's fields named once, in declaration order: the key each is coded under and the member
// that holds it. Both coding directions are derived from the list (coding/Json.h).

#include "coding/Tag.h"

#include <array>
#include <cstddef>
#include <string_view>
#include <tuple>

namespace vantrel::coding {

template <class Record, class Member>
struct Field
{
    std::string_view key;
    Member Record::*member;
};

template <class Record, class Member>
constexpr Field<Record, Member> field(std::string_view key, Member Record::*member)
{
    return {key, member};
}

template <class... Fields>
constexpr std::tuple<Fields...> fields(Fields... list)
{
    return {list...};
}

// Whether no two fields of a list share a key.
template <class... Fields>
constexpr bool keysDistinct(const std::tuple<Fields...>& list)
{
    return std::apply(
        [](const auto&... f) {
            const std::array<std::string_view, sizeof...(Fields)> keys{f.key...};
            for (std::size_t i = 0; i < keys.size(); ++i) {
                for (std::size_t j = i + 1; j < keys.size(); ++j) {
                    if (keys[i] == keys[j])
                        return false;
                }
            }
            return true;
        },
        list);
}

// A record that lists its fields: codingFields(Tag<T>) is found beside it.
template <class T>
concept FieldListed = requires { codingFields(Tag<T>{}); };

// Checked once per record, for both coding directions.
template <FieldListed T>
inline constexpr bool fieldKeysDistinct = keysDistinct(codingFields(Tag<T>{}));

} // namespace vantrel::coding
