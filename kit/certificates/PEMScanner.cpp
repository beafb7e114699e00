#include "certificates/PEMScanner.h"

#include "coding/Coding.h"
#include "basics/Utf8.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace vantrel::certificates::PEMScanner {

namespace {

constexpr std::string_view beginPrefix = "-----BEGIN ";
constexpr std::string_view endPrefix = "-----END ";
constexpr std::string_view markerSuffix = "-----";

std::string latin1ToUTF8(std::span<const std::uint8_t> bytes)
{
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 4);
    for (std::uint8_t b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// Length of the blank (tab or a Unicode space separator, category Zs) that starts at `at`, or 0.
std::size_t blankAt(std::string_view s, std::size_t at)
{
    const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(s[at + k]); };
    const std::size_t left = s.size() - at;
    if (left == 0)
        return 0;
    if (byte(0) == 0x20 || byte(0) == 0x09)
        return 1;
    if (left >= 2 && byte(0) == 0xC2 && byte(1) == 0xA0) // U+00A0
        return 2;
    if (left >= 3) {
        const std::uint8_t a = byte(0), b = byte(1), c = byte(2);
        if (a == 0xE1 && b == 0x9A && c == 0x80) // U+1680
            return 3;
        if (a == 0xE2 && b == 0x80 && ((c >= 0x80 && c <= 0x8A) || c == 0xAF)) // U+2000..200A, U+202F
            return 3;
        if (a == 0xE2 && b == 0x81 && c == 0x9F) // U+205F
            return 3;
        if (a == 0xE3 && b == 0x80 && c == 0x80) // U+3000
            return 3;
    }
    return 0;
}

// Length of the blank that ends just before `end`, or 0.
std::size_t blankBefore(std::string_view s, std::size_t end)
{
    for (std::size_t width : { std::size_t { 1 }, std::size_t { 2 }, std::size_t { 3 } }) {
        if (end >= width && blankAt(s.substr(0, end), end - width) == width)
            return width;
    }
    return 0;
}

std::string_view trimBlanks(std::string_view s)
{
    std::size_t begin = 0;
    while (std::size_t w = blankAt(s, begin))
        begin += w;
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t w = blankBefore(s, end);
        if (w == 0)
            break;
        end -= w;
    }
    return s.substr(begin, end - begin);
}

// Reads the text line by line (split at LF, CR LF and lone CR, empty lines kept, the last line
// after the last break included), each trimmed of blanks.
class LineCursor
{
public:
    explicit LineCursor(std::string_view text)
        : m_text(text)
    {
    }

    bool more() const { return m_more; }
    // Where the text after the last line read starts.
    std::size_t position() const { return m_at; }
    // Whether the last line read is its own normalised form: nothing trimmed, and (unless it is the
    // text's last line) ended by a lone line feed.
    bool lastWasClean() const { return m_clean; }

    std::string_view next()
    {
        const char* start = m_text.data() + m_at;
        const std::size_t left = m_text.size() - m_at;
        const void* lf = std::memchr(start, '\n', left);
        const std::size_t toLF = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - start) : left;
        const void* cr = std::memchr(start, '\r', toLF);
        const std::size_t length = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - start) : toLF;
        const std::string_view line(start, length);
        m_clean = !cr;
        if (length == left) {
            m_more = false;
            m_at = m_text.size();
        } else {
            m_at += length + 1;
            if (cr && m_at < m_text.size() && m_text[m_at] == '\n')
                ++m_at;
        }
        const std::string_view result = trimmed(line);
        m_clean = m_clean && result.size() == line.size();
        return result;
    }

private:
    // Most lines have no blank at either end: a first byte that cannot start one and a last byte
    // that is ASCII and no blank settle it.
    static std::string_view trimmed(std::string_view line)
    {
        if (line.empty())
            return line;
        const auto first = static_cast<std::uint8_t>(line.front());
        const auto last = static_cast<std::uint8_t>(line.back());
        const bool blankStart
            = first == 0x20 || first == 0x09 || first == 0xC2 || (first >= 0xE1 && first <= 0xE3);
        const bool blankEnd = last >= 0x80 || last == 0x20 || last == 0x09;
        return blankStart || blankEnd ? trimBlanks(line) : line;
    }

    std::string_view m_text;
    std::size_t m_at = 0;
    bool m_more = true;
    bool m_clean = true;
};

constexpr auto base64Characters = [] {
    std::array<bool, 256> table {};
    for (char c : std::string_view("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="))
        table[static_cast<std::uint8_t>(c)] = true;
    return table;
}();

// Appends the line's Base64 characters (and "=") to `body`, dropping any other character.
void appendBase64(std::string& body, std::string_view line)
{
    bool clean = true;
    for (char c : line)
        clean &= base64Characters[static_cast<std::uint8_t>(c)];
    if (clean) {
        body.append(line);
        return;
    }
    for (char c : line) {
        if (base64Characters[static_cast<std::uint8_t>(c)])
            body += c;
    }
}

} // namespace

std::vector<PEMBlock> blocks(std::span<const std::uint8_t> bytes)
{
    if (utf8::isWellFormed(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()))) {
        // A byte-order mark is an encoding signature, not text: skip it so a first BEGIN line counts.
        if (bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF)
            bytes = bytes.subspan(3);
        return blocks(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
    return blocks(std::string_view(latin1ToUTF8(bytes)));
}

std::vector<PEMBlock> blocks(std::string_view text)
{
    std::vector<PEMBlock> found;
    LineCursor lines(text);
    // Reused for every block: the Base64 characters of the body, and the normalised text of a block
    // whose lines are not already in normalised form (most are: their text is copied from the input
    // at once).
    std::string body;
    std::string blockText;
    std::string endLine;
    while (lines.more()) {
        const std::string_view line = lines.next();
        if (line.size() < beginPrefix.size() + markerSuffix.size() || !line.starts_with(beginPrefix)
            || !line.ends_with(markerSuffix))
            continue;
        const std::string_view label = trimBlanks(
            line.substr(beginPrefix.size(), line.size() - beginPrefix.size() - markerSuffix.size()));
        endLine.assign(endPrefix).append(label).append(markerSuffix);

        // While `clean`, the block's text is the input from `blockStart` up to the current line.
        const char* const blockStart = line.data();
        bool clean = lines.lastWasClean();
        if (!clean)
            blockText.assign(line) += '\n';
        body.clear();
        bool hasHeader = false;
        bool ended = false;
        std::string_view bodyLine;
        while (lines.more()) {
            const std::size_t lineStart = lines.position();
            bodyLine = lines.next();
            const bool isEnd = bodyLine == endLine;
            if (clean && !(lines.lastWasClean() || (isEnd && bodyLine.data() == text.data() + lineStart))) {
                clean = false;
                blockText.assign(blockStart, text.data() + lineStart);
            }
            if (!clean)
                blockText.append(bodyLine) += '\n';
            if (isEnd) {
                ended = true;
                break;
            }
            if (hasHeader)
                continue;
            if (bodyLine.find(':') != std::string_view::npos)
                hasHeader = true;
            else
                appendBase64(body, bodyLine);
        }
        if (!ended)
            break; // no END line: the open block is dropped and the scan ends

        // One guess at the number of blocks, from the first: a bundle's blocks are much alike.
        if (found.empty()) {
            constexpr std::size_t most = 1 << 16;
            found.reserve(std::min(most, text.size() / std::max<std::size_t>(lines.position(), 1) + 1));
        }
        PEMBlock& block = found.emplace_back();
        block.label = std::string(label);
        if (clean) {
            const std::size_t length = static_cast<std::size_t>(bodyLine.data() + bodyLine.size() - blockStart);
            block.text.reserve(length + 1);
            block.text.append(blockStart, length) += '\n';
        } else {
            block.text = blockText;
        }
        if (!hasHeader)
            block.der = coding::base64Decode(body);
    }
    return found;
}

std::string encode(std::span<const std::uint8_t> bytes, std::string_view label)
{
    const std::string body = coding::base64Encode(Bytes(bytes.begin(), bytes.end()));
    std::string out;
    out.reserve(body.size() + body.size() / 64 + 2 * (label.size() + 16) + 2);
    out.append(beginPrefix).append(label).append(markerSuffix) += '\n';
    for (std::size_t at = 0; at < body.size(); at += 64) {
        if (at > 0)
            out += '\n';
        out.append(body, at, 64);
    }
    out += '\n';
    out.append(endPrefix).append(label).append(markerSuffix) += '\n';
    return out;
}

bool looksLikePEM(std::span<const std::uint8_t> bytes)
{
    // "-----BEGIN " is ASCII, which stands for itself in UTF-8 and in ISO Latin 1 alike.
    const auto* first = reinterpret_cast<const std::uint8_t*>(beginPrefix.data());
    return std::search(bytes.begin(), bytes.end(), first, first + beginPrefix.size()) != bytes.end();
}

} // namespace vantrel::certificates::PEMScanner
