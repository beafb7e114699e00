#include "coding/Json.h"

#include "basics/Utf8.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <unordered_map>

namespace vantrel {

namespace coding {

std::string_view describe(DecodingError::Kind kind)
{
    switch (kind) {
    case DecodingError::Kind::keyNotFound:
        return "keyNotFound";
    case DecodingError::Kind::typeMismatch:
        return "typeMismatch";
    case DecodingError::Kind::valueNotFound:
        return "valueNotFound";
    case DecodingError::Kind::dataCorrupted:
        return "dataCorrupted";
    }
    return "dataCorrupted";
}

std::string DecodingError::text() const
{
    std::string out(describe(kind));
    if (!codingPath.empty())
        out += " at " + codingPath;
    out += ": " + description;
    return out;
}

DecodingFailure::DecodingFailure(DecodingError error)
    : m_error(std::move(error))
    , m_text(m_error.text())
{
}

const char* DecodingFailure::what() const noexcept
{
    return m_text.c_str();
}

void failTypeMismatch(const std::string& path, std::string_view expected)
{
    throw DecodingFailure(
        { DecodingError::Kind::typeMismatch, path, "Expected to decode " + std::string(expected) + "." });
}

void failDataCorrupted(const std::string& path, std::string description)
{
    throw DecodingFailure({ DecodingError::Kind::dataCorrupted, path, std::move(description) });
}

namespace {

// Builds the document from parser events. nlohmann's own builder finds each key of an ordered object
// by a scan of the keys before it, which makes a large object quadratic; here each open object keeps
// an index of its keys instead.
class BoundedBuilder
{
public:
    using number_integer_t = Json::number_integer_t;
    using number_unsigned_t = Json::number_unsigned_t;
    using number_float_t = Json::number_float_t;
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    bool null() { return value(Json(nullptr)); }
    bool boolean(bool b) { return value(Json(b)); }
    bool number_integer(number_integer_t n) { return value(Json(n)); }
    bool number_unsigned(number_unsigned_t n) { return value(Json(n)); }
    bool number_float(number_float_t n, const string_t&) { return value(Json(n)); }
    bool string(string_t& text) { return value(Json(std::move(text))); }
    bool binary(binary_t&) { return false; } // not in JSON text

    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(string_t& key)
    {
        Level& level = m_levels.back();
        if (level.keys.size() >= maxObjectKeys && !level.keys.contains(key))
            return refuse(
                "The given data has an object with more than " + std::to_string(maxObjectKeys) + " keys.");
        level.pendingKey = std::move(key);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    Json take() { return std::move(m_root); }
    const std::optional<std::string>& refusal() const { return m_refusal; }

private:
    struct Level
    {
        Json* container;
        std::unordered_map<std::string, std::size_t> keys; // objects: key to position
        std::string pendingKey;
    };

    bool value(Json v)
    {
        if (!count())
            return false;
        place(std::move(v));
        return true;
    }

    // Charges one more value to the document and to the array it joins.
    bool count()
    {
        if (++m_values > maxDocumentValues)
            return refuse("The given data has more than " + std::to_string(maxDocumentValues) + " values.");
        if (!m_levels.empty()) {
            const Json* container = m_levels.back().container;
            if (container->is_array() && container->size() >= maxArrayElements)
                return refuse("The given data has an array with more than " + std::to_string(maxArrayElements) +
                              " elements.");
        }
        return true;
    }

    Json* place(Json value)
    {
        if (m_levels.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Level& level = m_levels.back();
        if (level.container->is_array()) {
            level.container->push_back(std::move(value));
            return &level.container->back();
        }
        // The ordered object is a vector of pairs underneath; appending to it skips the key scan.
        auto& pairs = static_cast<std::vector<std::pair<const std::string, Json>>&>(
            level.container->get_ref<Json::object_t&>());
        auto [known, added] = level.keys.try_emplace(level.pendingKey, pairs.size());
        if (!added) {
            pairs[known->second].second = std::move(value);
            return &pairs[known->second].second;
        }
        pairs.emplace_back(std::move(level.pendingKey), std::move(value));
        return &pairs.back().second;
    }

    bool open(Json container)
    {
        if (m_levels.size() >= maxNestingDepth)
            return refuse("The given data nests deeper than " + std::to_string(maxNestingDepth) + " levels.");
        if (!count())
            return false;
        Json* placed = place(std::move(container));
        m_levels.push_back(Level { placed, {}, {} });
        return true;
    }

    bool close()
    {
        m_levels.pop_back();
        return true;
    }

    bool refuse(std::string text)
    {
        m_refusal = std::move(text);
        return false;
    }

    Json m_root;
    std::vector<Level> m_levels;
    std::optional<std::string> m_refusal;
    std::size_t m_values = 0;
};

} // namespace

namespace detail {

namespace {

constexpr auto needsEscape = [] {
    std::array<bool, 256> table {};
    for (int c = 0; c < 0x20; ++c)
        table[c] = true;
    table['"'] = true;
    table['\\'] = true;
    for (int c = 0x80; c < 0x100; ++c)
        table[c] = true;
    return table;
}();

} // namespace

void writeString(std::string& out, std::string_view text)
{
    const std::size_t start = out.size();
    out += '"';
    std::size_t plain = 0; // start of the run not yet copied
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<std::uint8_t>(text[i]);
        if (!needsEscape[c]) {
            ++i;
            continue;
        }
        if (c >= 0x80) {
            const std::size_t length = utf8::wellFormedLength(text, i);
            if (length == 0) {
                // Invalid UTF-8: the document's own replacement rules, for this one text.
                out.resize(start);
                out += Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
                return;
            }
            i += length;
            continue;
        }
        out.append(text, plain, i - plain);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default: {
            static constexpr char digits[] = "0123456789abcdef";
            const char escaped[] = { '\\', 'u', '0', '0', digits[c >> 4], digits[c & 15] };
            out.append(escaped, sizeof escaped);
        }
        }
        plain = ++i;
    }
    out.append(text, plain, text.size() - plain);
    out += '"';
}

void writeInteger(std::string& out, std::int64_t value)
{
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

void writeDouble(std::string& out, double value)
{
    if (!std::isfinite(value)) {
        out += "null";
        return;
    }
    char buffer[64];
    const char* end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
}

void writeBase64(std::string& out, const Bytes& bytes)
{
    out += '"';
    out += base64Encode(bytes);
    out += '"';
}

} // namespace detail

Result<Json, DecodingError> parseJson(std::string_view text)
{
    BoundedBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        return Failure { DecodingError { DecodingError::Kind::dataCorrupted, "",
            builder.refusal().value_or("The given data was not valid JSON.") } };
    }
    return builder.take();
}

} // namespace coding
} // namespace vantrel
