#pragma once

#include "dns/DNSFailure.h"
#include "dns/WireReader.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantrel::dns {

// One label of a name: a view of its bytes inside the name that holds it, valid while that name
// lives unchanged. Compares byte for byte; converts to Bytes where a copy is wanted.
class DNSLabel : public std::span<const std::uint8_t>
{
public:
    using std::span<const std::uint8_t>::span;
    constexpr DNSLabel() noexcept = default;
    constexpr DNSLabel(std::span<const std::uint8_t> bytes) noexcept : std::span<const std::uint8_t>(bytes) {}

    operator Bytes() const { return Bytes(begin(), end()); }
    std::string_view text() const { return {reinterpret_cast<const char*>(data()), size()}; }

    friend bool operator==(DNSLabel a, DNSLabel b) noexcept
    {
        return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
    }
};

// The labels of a name, leftmost first, held together in one block: each label after its length
// byte, as on the wire but without the root's zero byte. Names up to `inlineBytes` long (most owner
// and target names: "mx1.mail.example.com" takes 21) need no allocation; a longer one makes one.
// The object stays at 32 bytes, so that records and their lists stay small. A label holds at most 255 bytes (a name read from the
// wire or parsed from text at most 63) and all labels together at most 65535; beyond that the
// writers throw std::length_error.
class DNSLabels
{
public:
    static constexpr std::size_t inlineBytes = 28;

    // Random access over the labels. Stepping forward is constant time; stepping back walks from the
    // first label (a name has at most 127).
    class const_iterator
    {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = DNSLabel;
        using difference_type = std::ptrdiff_t;
        using reference = DNSLabel;
        using pointer = void;

        const_iterator() = default;

        DNSLabel operator*() const { return {m_base + m_offset + 1, m_base[m_offset]}; }
        DNSLabel operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator++()
        {
            m_offset = static_cast<std::uint16_t>(m_offset + 1 + m_base[m_offset]);
            ++m_index;
            return *this;
        }
        const_iterator operator++(int)
        {
            auto before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() { return *this -= 1; }
        const_iterator operator--(int)
        {
            auto before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type n)
        {
            if (n < 0) {
                const auto target = static_cast<difference_type>(m_index) + n;
                m_offset = 0;
                m_index = 0;
                n = target;
            }
            while (n-- > 0)
                ++*this;
            return *this;
        }
        const_iterator& operator-=(difference_type n) { return *this += -n; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b)
        {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const const_iterator& a, const const_iterator& b) { return a.m_index <=> b.m_index; }

    private:
        friend class DNSLabels;
        const_iterator(const std::uint8_t* base, std::uint16_t offset, std::uint16_t index)
            : m_base(base), m_offset(offset), m_index(index)
        {
        }

        const std::uint8_t* m_base = nullptr;
        std::uint16_t m_offset = 0; // of the label's length byte
        std::uint16_t m_index = 0;
    };
    using iterator = const_iterator;
    using value_type = DNSLabel;
    using reference = DNSLabel;
    using const_reference = DNSLabel;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;

    DNSLabels() noexcept {}
    DNSLabels(const std::vector<Bytes>& labels);
    DNSLabels(const DNSLabels& other)
    {
        if (other.onHeap())
            assign(other.data(), other.m_size, other.m_count);
        else
            copyInline(other);
    }
    DNSLabels(DNSLabels&& other) noexcept { take(other); }
    DNSLabels& operator=(const DNSLabels& other)
    {
        if (this != &other) {
            if (!other.onHeap()) {
                release();
                copyInline(other);
                return *this;
            }
            DNSLabels copy(other);
            release();
            take(copy);
        }
        return *this;
    }
    DNSLabels& operator=(DNSLabels&& other) noexcept
    {
        if (this != &other) {
            release();
            take(other);
        }
        return *this;
    }
    ~DNSLabels() { release(); }

    // Labels given in their joined form (see wire()) and their number; the form is trusted.
    static DNSLabels fromWire(std::span<const std::uint8_t> wire, std::size_t count);

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    const_iterator begin() const { return {data(), 0, 0}; }
    const_iterator end() const { return {data(), m_size, m_count}; }
    DNSLabel operator[](std::size_t i) const { return begin()[static_cast<difference_type>(i)]; }
    DNSLabel front() const { return *begin(); }
    DNSLabel back() const { return *(end() - 1); }

    // Puts a label before `position`; the iterator to it.
    const_iterator insert(const_iterator position, std::span<const std::uint8_t> label);
    void push_back(std::span<const std::uint8_t> label) { insert(end(), label); }
    // The labels from `first` on (none past the end), and their joined form (see wire()).
    DNSLabels from(std::size_t first) const;
    std::span<const std::uint8_t> wireFrom(std::size_t first) const;

    // Every label after its length byte; the uncompressed wire form less the root's zero byte.
    std::span<const std::uint8_t> wire() const { return {data(), m_size}; }

    friend bool operator==(const DNSLabels& a, const DNSLabels& b) noexcept
    {
        return a.m_count == b.m_count && a.m_size == b.m_size
               && (a.m_size == 0 || std::memcmp(a.data(), b.data(), a.m_size) == 0);
    }

private:
    bool onHeap() const { return m_size > inlineBytes; }
    // On the heap, the block's address sits in the first bytes of m_inline.
    std::uint8_t* heap() const
    {
        std::uint8_t* block;
        std::memcpy(&block, m_inline, sizeof block);
        return block;
    }
    void setHeap(std::uint8_t* block) { std::memcpy(m_inline, &block, sizeof block); }
    const std::uint8_t* data() const { return onHeap() ? heap() : m_inline; }
    // Copies `size` bytes holding `count` labels; the object holds nothing before.
    void assign(const std::uint8_t* bytes, std::size_t size, std::size_t count);
    void release() noexcept
    {
        if (onHeap())
            delete[] heap();
        m_size = 0;
        m_count = 0;
    }
    // The whole inline block is copied, whatever it holds: one fixed-size move, not a call.
    void copyInline(const DNSLabels& other) noexcept
    {
        std::memcpy(m_inline, other.m_inline, inlineBytes);
        m_size = other.m_size;
        m_count = other.m_count;
    }
    void take(DNSLabels& other) noexcept
    {
        copyInline(other);
        other.m_size = 0;
        other.m_count = 0;
    }

    std::uint8_t m_inline[inlineBytes];
    std::uint16_t m_size = 0;
    std::uint16_t m_count = 0;
};
static_assert(sizeof(DNSLabels) == 32 && DNSLabels::inlineBytes >= sizeof(std::uint8_t*));

// A domain name held as its wire labels, leftmost first; the root has none. Internationalised
// labels are held as A-labels and ASCII letters in lower case, so equality is byte-exact.
struct DNSName
{
    DNSLabels labels;

    DNSName() = default;
    // Stores the labels unchanged; tests nothing.
    explicit DNSName(const std::vector<Bytes>& labels) : labels(labels) {}
    explicit DNSName(DNSLabels labels) : labels(std::move(labels)) {}

    // A typed name: trims, lower-cases, NFC, IDNA A-labels. Fails with kind invalidName.
    [[nodiscard]] static DNSResult<DNSName> parse(std::string_view text);
    static const DNSName& root();

    bool isRoot() const { return labels.empty(); }
    std::size_t labelCount() const { return labels.size(); }
    std::optional<DNSName> parent() const;
    bool isSubdomain(const DNSName& other) const;
    // The labels parsed from `text` put in front of this name.
    [[nodiscard]] DNSResult<DNSName> prefixed(std::string_view text) const;

    // Escaped presentation text without the trailing dot ("." for the root).
    std::string ascii() const;
    // As ascii, with A-labels shown as Unicode where they decode.
    std::string unicode() const;
    // Absolute form: ascii followed by "." ("." for the root).
    std::string fqdn() const;
    std::string description() const { return fqdn(); }
    std::size_t wireLength() const;

    static DNSName reverse(const std::array<std::uint8_t, 4>& ipv4);
    static DNSName reverse(const std::array<std::uint8_t, 16>& ipv6);
    // The reverse name of an IPv4 or IPv6 address text; none for anything else.
    static std::optional<DNSName> reverse(std::string_view address);
    static bool isAddress(std::string_view text);

    // Uncompressed wire form, exactly as held.
    void appendWireForm(Bytes& buffer) const;
    // Reads a possibly compressed name at the reader's position (RFC 1035 section 4.1.4).
    // On failure (kind malformed) the reader's position is left unchanged.
    [[nodiscard]] static DNSResult<DNSName> read(WireReader& reader);

    friend bool operator==(const DNSName&, const DNSName&) = default;
};

std::size_t hashValue(const DNSName& name);

// The escaped text of one label: "\\" and "." escaped, bytes outside 0x21-0x7E as "\DDD".
std::string escapeLabel(std::span<const std::uint8_t> label);

} // namespace vantrel::dns

template <>
struct std::hash<vantrel::dns::DNSName>
{
    std::size_t operator()(const vantrel::dns::DNSName& v) const { return vantrel::dns::hashValue(v); }
};
