#pragma once

// Values in the coding form (coding/Coding.h) as JSON: the document and its compact text, written
// straight from the values, and read back within fixed limits.
//
// Reading throws coding::DecodingFailure internally; the public entry points (decodeJson, and the
// message decoders built on it) catch it and return a Result.

#include "coding/Base64.h"
#include "coding/Cases.h"
#include "coding/Fields.h"
#include "coding/Tag.h"
#include "basics/Bytes.h"
#include "basics/Result.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel {

namespace coding {

using Json = nlohmann::ordered_json;

struct DecodingError
{
    enum class Kind { keyNotFound, typeMismatch, valueNotFound, dataCorrupted };

    Kind kind = Kind::dataCorrupted;
    std::string codingPath; // dotted keys and [indexes] from the top, empty at the top
    std::string description;

    // "typeMismatch at inspect._0: Invalid number of keys found, expected one."
    std::string text() const;
    friend bool operator==(const DecodingError&, const DecodingError&) = default;
};

class DecodingFailure : public std::exception
{
public:
    explicit DecodingFailure(DecodingError error);
    const char* what() const noexcept override;
    const DecodingError& error() const { return m_error; }

private:
    DecodingError m_error;
    std::string m_text;
};

std::string_view describe(DecodingError::Kind kind);

class Writer;
class Reader;

template <class T>
Json encode(const T& value);
template <class T>
void write(std::string& out, const T& value);
template <class T>
T decode(const Json& json, const std::string& path);

namespace detail {

// The pieces of text as Json::dump(-1, ' ', false, error_handler_t::replace) writes them.
void writeString(std::string& out, std::string_view text);
void writeInteger(std::string& out, std::int64_t value);
void writeDouble(std::string& out, double value);
void writeBase64(std::string& out, const Bytes& bytes);

} // namespace detail

// ---------------------------------------------------------------------------------------------

// Writes a record's fields: into a document (encode), or straight into text (write) with the bytes
// the document's compact dump would have.
class Writer
{
public:
    Writer() : m_json(Json::object()) {}
    // Appends `"key":value` pairs, comma-separated, to `out`; the caller writes the braces.
    explicit Writer(std::string& out) : m_out(&out) {}

    template <class T>
    void operator()(std::string_view key, const T& value)
    {
        if constexpr (IsOptional<T>::value) {
            if (value)
                field(key, *value);
        } else {
            field(key, value);
        }
    }

    Json take() { return std::move(m_json); }

private:
    template <class T>
    void field(std::string_view key, const T& value);

    Json m_json;
    std::string* m_out = nullptr;
    bool m_first = true;
};

class Reader
{
public:
    Reader(const Json& json, std::string path) : m_json(json), m_path(std::move(path)) {}

    // A required field: a missing key fails with keyNotFound. For std::optional<T>, a missing key
    // (or null) reads as absent.
    template <class T>
    T get(std::string_view key) const
    {
        auto it = m_json.find(std::string(key));
        if constexpr (IsOptional<T>::value) {
            if (it == m_json.end() || it->is_null())
                return std::nullopt;
            return decode<typename T::value_type>(*it, childPath(key));
        } else {
            if (it == m_json.end())
                throw DecodingFailure({DecodingError::Kind::keyNotFound, m_path,
                                       "No value associated with key \"" + std::string(key) + "\"."});
            return decode<T>(*it, childPath(key));
        }
    }

    bool has(std::string_view key) const { return m_json.contains(std::string(key)); }
    const Json& json() const { return m_json; }
    const std::string& path() const { return m_path; }
    std::string childPath(std::string_view key) const
    {
        return m_path.empty() ? std::string(key) : m_path + "." + std::string(key);
    }

private:
    const Json& m_json;
    std::string m_path;
};

// The coding of a record that lists its fields: each field in list order, written and read as
// Writer and Reader do for one key.
template <FieldListed T>
void encodeFields(Writer& w, const T& value)
{
    static_assert(fieldKeysDistinct<T>, "Two fields share a key.");
    std::apply([&](const auto&... f) { (w(f.key, value.*f.member), ...); }, codingFields(Tag<T>{}));
}

template <FieldListed T>
T decodeFields(const Reader& r, Tag<T>)
{
    static_assert(fieldKeysDistinct<T>, "Two fields share a key.");
    T out{};
    std::apply(
        [&](const auto&... f) {
            ((out.*f.member = r.get<std::remove_cvref_t<decltype(out.*f.member)>>(f.key)), ...);
        },
        codingFields(Tag<T>{}));
    return out;
}

[[noreturn]] void failTypeMismatch(const std::string& path, std::string_view expected);
[[noreturn]] void failDataCorrupted(const std::string& path, std::string description);

namespace detail {

template <class Variant, std::size_t I = 0>
bool decodeCase(const Reader& outer, std::string_view name, std::optional<Variant>& out)
{
    if constexpr (I == std::variant_size_v<Variant>) {
        return false;
    } else {
        using C = std::variant_alternative_t<I, Variant>;
        if (C::caseName == name) {
            const Json& inner = outer.json().at(std::string(name));
            std::string path = outer.childPath(name);
            if (!inner.is_object())
                failTypeMismatch(path, "a keyed container");
            Reader reader(inner, path);
            if constexpr (IsCaseWithPayload<C>::value) {
                out.emplace(C{reader.template get<decltype(C::value)>("_0")});
            } else if constexpr (std::is_empty_v<C>) {
                out.emplace(C{});
            } else {
                out.emplace(decodeFields(reader, Tag<C>{}));
            }
            return true;
        }
        return decodeCase<Variant, I + 1>(outer, name, out);
    }
}

template <class Variant, std::size_t I = 0>
bool namesCase(std::string_view name)
{
    if constexpr (I == std::variant_size_v<Variant>) {
        return false;
    } else {
        return std::variant_alternative_t<I, Variant>::caseName == name || namesCase<Variant, I + 1>(name);
    }
}

} // namespace detail

template <class T>
Json encode(const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        return Json(value);
    } else if constexpr (std::is_integral_v<T>) {
        return Json(static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        return Json(static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        return Json(value);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        return Json(base64Encode(value));
    } else if constexpr (std::is_same_v<T, Date>) {
        return Json(value.secondsSince1970);
    } else if constexpr (IsVector<T>::value) {
        Json array = Json::array();
        for (const auto& element : value)
            array.push_back(encode(element));
        return array;
    } else if constexpr (std::is_enum_v<T>) {
        return Json(std::string(rawValue(value)));
    } else if constexpr (IsVariant<T>::value) {
        return std::visit(
            [](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                Writer writer;
                if constexpr (IsCaseWithPayload<C>::value)
                    writer("_0", c.value);
                else if constexpr (!std::is_empty_v<C>)
                    encodeFields(writer, c);
                Json outer = Json::object();
                outer[std::string(C::caseName)] = writer.take();
                return outer;
            },
            value);
    } else {
        Writer writer;
        encodeFields(writer, value);
        return writer.take();
    }
}

// The text of encode(value).dump(-1, ' ', false, error_handler_t::replace), appended to `out`
// without building the document.
template <class T>
void write(std::string& out, const T& value)
{
    if constexpr (std::is_same_v<T, bool>) {
        out += value ? "true" : "false";
    } else if constexpr (std::is_integral_v<T>) {
        detail::writeInteger(out, static_cast<std::int64_t>(value));
    } else if constexpr (std::is_floating_point_v<T>) {
        detail::writeDouble(out, static_cast<double>(value));
    } else if constexpr (std::is_same_v<T, std::string>) {
        detail::writeString(out, value);
    } else if constexpr (std::is_same_v<T, Bytes>) {
        detail::writeBase64(out, value);
    } else if constexpr (std::is_same_v<T, Date>) {
        detail::writeDouble(out, value.secondsSince1970);
    } else if constexpr (IsVector<T>::value) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first)
                out += ',';
            first = false;
            write(out, element);
        }
        out += ']';
    } else if constexpr (std::is_enum_v<T>) {
        detail::writeString(out, rawValue(value));
    } else if constexpr (IsVariant<T>::value) {
        std::visit(
            [&out](const auto& c) {
                using C = std::decay_t<decltype(c)>;
                out += '{';
                detail::writeString(out, C::caseName);
                out += ":{";
                Writer writer(out);
                if constexpr (IsCaseWithPayload<C>::value)
                    writer("_0", c.value);
                else if constexpr (!std::is_empty_v<C>)
                    encodeFields(writer, c);
                out += "}}";
            },
            value);
    } else if constexpr (requires(Writer& writer) { encodeFields(writer, value); }) {
        out += '{';
        Writer writer(out);
        encodeFields(writer, value);
        out += '}';
    } else {
        // A type that brings its own encode (an explicit specialization): its document, dumped.
        out += encode(value).dump(-1, ' ', false, Json::error_handler_t::replace);
    }
}

template <class T>
void Writer::field(std::string_view key, const T& value)
{
    if (!m_out) {
        m_json[std::string(key)] = encode(value);
        return;
    }
    if (!m_first)
        *m_out += ',';
    m_first = false;
    detail::writeString(*m_out, key);
    *m_out += ':';
    write(*m_out, value);
}

template <class T>
T decode(const Json& json, const std::string& path)
{
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.is_boolean())
            failTypeMismatch(path, "a Boolean");
        return json.get<bool>();
    } else if constexpr (std::is_integral_v<T>) {
        if (!json.is_number_integer())
            failTypeMismatch(path, "an integer");
        if (json.is_number_unsigned()) {
            auto v = json.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
                failDataCorrupted(path, "Number does not fit.");
            return static_cast<T>(v);
        }
        auto v = json.get<std::int64_t>();
        if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())
            || (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
            failDataCorrupted(path, "Number does not fit.");
        return static_cast<T>(v);
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.is_number())
            failTypeMismatch(path, "a number");
        return static_cast<T>(json.get<double>());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.is_string())
            failTypeMismatch(path, "a string");
        return json.get<std::string>();
    } else if constexpr (std::is_same_v<T, Bytes>) {
        if (!json.is_string())
            failTypeMismatch(path, "Base64 text");
        auto bytes = base64Decode(json.get_ref<const std::string&>());
        if (!bytes)
            failDataCorrupted(path, "Encountered Data is not valid Base64.");
        return std::move(*bytes);
    } else if constexpr (std::is_same_v<T, Date>) {
        if (!json.is_number())
            failTypeMismatch(path, "a date");
        return Date{json.get<double>()};
    } else if constexpr (IsVector<T>::value) {
        if (!json.is_array())
            failTypeMismatch(path, "an unkeyed container");
        T out;
        out.reserve(json.size());
        std::size_t index = 0;
        for (const auto& element : json) {
            out.push_back(decode<typename T::value_type>(element, path + "[" + std::to_string(index) + "]"));
            ++index;
        }
        return out;
    } else if constexpr (std::is_enum_v<T>) {
        if (!json.is_string())
            failTypeMismatch(path, "a string");
        const auto& text = json.get_ref<const std::string&>();
        auto parsed = fromRawValue(text, Tag<T>{});
        if (!parsed)
            failDataCorrupted(path, "Cannot initialize from invalid raw value \"" + text + "\".");
        return *parsed;
    } else if constexpr (IsVariant<T>::value) {
        if (!json.is_object())
            failTypeMismatch(path, "a keyed container");
        std::vector<std::string> names;
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (detail::namesCase<T>(it.key()))
                names.push_back(it.key());
        }
        if (names.size() != 1)
            throw DecodingFailure(
                {DecodingError::Kind::typeMismatch, path, "Invalid number of keys found, expected one."});
        Reader outer(json, path);
        std::optional<T> out;
        detail::decodeCase<T>(outer, names.front(), out);
        return std::move(*out);
    } else {
        if (!json.is_object())
            failTypeMismatch(path, "a keyed container");
        return decodeFields(Reader(json, path), Tag<T>{});
    }
}

// Entry points: text in and out.
// Invalid UTF-8 in a text becomes U+FFFD rather than failing the whole message. The text is written
// as it goes (no document is built); it is the compact dump of encode(value).
template <class T>
std::string encodeJson(const T& value)
{
    std::string out;
    write(out, value);
    return out;
}

// Limits of what decoding takes in: no value of the coding form comes near them.
inline constexpr std::size_t maxNestingDepth = 256;
inline constexpr std::size_t maxObjectKeys = 10000;
inline constexpr std::size_t maxArrayElements = 250000;
// Values of every kind in one document, containers included.
inline constexpr std::size_t maxDocumentValues = 4000000;

// Parses JSON text within the limits above, in time linear in its size (a repeated key keeps its
// first place and takes the last value). Fails with dataCorrupted at the top.
Result<Json, DecodingError> parseJson(std::string_view text);

// Decodes a parsed document as T, from the top.
template <class T>
Result<T, DecodingError> decodeDocument(const Json& json)
{
    try {
        return decode<T>(json, "");
    } catch (const DecodingFailure& failure) {
        return Failure{failure.error()};
    } catch (const nlohmann::json::exception& e) {
        return Failure{DecodingError{DecodingError::Kind::dataCorrupted, "", e.what()}};
    }
}

template <class T>
Result<T, DecodingError> decodeJson(std::string_view text)
{
    auto parsed = parseJson(text);
    if (!parsed.ok())
        return Failure{parsed.error()};
    return decodeDocument<T>(*parsed);
}

} // namespace coding
} // namespace vantrel
