#include "coding/Coding.h"

#include <array>
#include <chrono>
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

DecodingFailure::DecodingFailure(DecodingError error) : m_error(std::move(error)), m_text(m_error.text()) {}

const char* DecodingFailure::what() const noexcept
{
    return m_text.c_str();
}

void failTypeMismatch(const std::string& path, std::string_view expected)
{
    throw DecodingFailure(
        {DecodingError::Kind::typeMismatch, path, "Expected to decode " + std::string(expected) + "."});
}

void failDataCorrupted(const std::string& path, std::string description)
{
    throw DecodingFailure({DecodingError::Kind::dataCorrupted, path, std::move(description)});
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
            return refuse("The given data has an object with more than " + std::to_string(maxObjectKeys) + " keys.");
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
        place(std::move(v));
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
        Json* placed = place(std::move(container));
        m_levels.push_back(Level{placed, {}, {}});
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
};

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int valueOf(char c)
{
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

} // namespace

Result<Json, DecodingError> parseJson(std::string_view text)
{
    BoundedBuilder builder;
    if (!Json::sax_parse(text.begin(), text.end(), &builder)) {
        return Failure{DecodingError{DecodingError::Kind::dataCorrupted, "",
                                     builder.refusal().value_or("The given data was not valid JSON.")}};
    }
    return builder.take();
}

std::string base64Encode(const Bytes& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += alphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t n = bytes[i] << 16;
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += alphabet[(n >> 18) & 63];
        out += alphabet[(n >> 12) & 63];
        out += alphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

// Strict: length a multiple of four, padding only at the end, no other characters, and the
// unused bits of the last group zero.
std::optional<Bytes> base64Decode(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int pad = 0;
        if (last) {
            if (text[i + 3] == '=')
                pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::array<int, 4> v{};
        for (int k = 0; k < 4 - pad; ++k) {
            v[k] = valueOf(text[i + k]);
            if (v[k] < 0)
                return std::nullopt;
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        if (pad == 2 && (n & 0xFFFF) != 0)
            return std::nullopt;
        if (pad == 1 && (n & 0xFF) != 0)
            return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
}

} // namespace coding
} // namespace vantrel
