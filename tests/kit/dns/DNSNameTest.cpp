/*
 * Tests domain names from four sides: typed text, text output, wire bytes and the labels as a
 * container. Parsing trims, lower-cases and IDNA-encodes text, and wire reading folds ASCII
 * capitals and follows compression pointers, so names from both sources compare and hash alike. A
 * name without labels is the root, which is also the state a name is left in after a move. Several
 * helpers and cases sit exactly on a limit or one step past it: 63 bytes for a label, 255 for a
 * name on the wire, 32 pointers in a chain.
 */
#include "dns/DNSName.h"
#include "WireBytes.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

using test::hexBytes;

std::string repeat(char c, std::size_t n)
{
    return std::string(n, c);
}

// Labels of 63 letters joined by dots, then a last label to reach the given character count.
std::string nameOfLength(std::size_t characters)
{
    // For 253 the loop runs three times and gives 192 characters, which leaves 61 for the last
    // label: four labels in all. The loop stops while at least one character is missing, so the
    // text does not end in a dot.
    std::string text;
    while (text.size() + 64 < characters)
        text += repeat('a', 63) + ".";
    text += repeat('b', characters - text.size());
    return text;
}

TEST(DNSName, ParsesTypedText)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string ascii;
        std::size_t labels;
    };
    // The length limit applies to the name without its trailing dot, so 253 characters and a dot
    // still fit. The composed, combining and upper-case spellings of the umlaut all have to reach
    // the same A-label. A backslash is taken as it is on input and doubled only in the text form,
    // so feeding that form back to the parser would give a different name.
    const Case cases[] = {
        {"root", ".", ".", 0},
        {"root between blanks", " . ", ".", 0},
        {"letters fold to lower case and one trailing dot goes", "Alpha.BETA.", "alpha.beta", 2},
        {"blanks and line breaks trimmed", " \t alpha\n", "alpha", 1},
        {"IDNA label", "B\u00FCcher.alpha", "xn--bcher-kva.alpha", 2},
        {"NFC composes before encoding", "bu\u0308cher", "xn--bcher-kva", 1},
        {"full Unicode lower-case mapping", "B\u00DCCHER", "xn--bcher-kva", 1},
        {"backslash is an ordinary byte", "a\\b", "a\\\\b", 1},
        {"253 characters", nameOfLength(253), nameOfLength(253), 4},
        {"253 characters and a trailing dot", nameOfLength(253) + ".", nameOfLength(253), 4},
        {"63-byte label", repeat('x', 63), repeat('x', 63), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto name = DNSName::parse(c.input);
        ASSERT_TRUE(name.ok()) << name.error().message;
        EXPECT_EQ(name->ascii(), c.ascii);
        EXPECT_EQ(name->labelCount(), c.labels);
    }
}

TEST(DNSName, RefusesUnusableText)
{
    struct Case
    {
        const char* name;
        std::string input;
        std::string message;
    };
    // Only 58 characters, so this label would pass if characters were counted; the encoded form is
    // what goes over 63 bytes.
    const std::string longUnicode = repeat('a', 50) + "\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC\u00FC";
    // Messages about an empty label quote the text as typed, blanks included. Messages about a
    // long label quote it lower-cased but not yet turned into an A-label, so it stays readable.
    // The last row breaks both limits and has to name the label, because that check comes first.
    // The row with 200,000 umlauts has to end in the same ordinary message as a label just over
    // the limit.
    const Case cases[] = {
        {"empty", "", "Enter a name."},
        {"only blanks and line breaks", " \n\t\r\n ", "Enter a name."},
        {"two dots in a row", "alpha..beta", "\u201Calpha..beta\u201D has an empty label (two dots in a row)."},
        {"leading dot", ".alpha", "\u201C.alpha\u201D has an empty label (two dots in a row)."},
        {"two trailing dots", "alpha..", "\u201Calpha..\u201D has an empty label (two dots in a row)."},
        {"blanks stay inside the quotes", " a..b ", "\u201C a..b \u201D has an empty label (two dots in a row)."},
        {"64-letter label names the lower-cased label", repeat('A', 64),
         "The label \u201C" + repeat('a', 64) + "\u201D is longer than 63 bytes."},
        {"long A-label names the Unicode label", longUnicode,
         "The label \u201C" + longUnicode + "\u201D is longer than 63 bytes."},
        {"huge non-ASCII label", repeat('a', 1) + [] {
             std::string s;
             for (int i = 0; i < 200000; ++i)
                 s += "\u00FC";
             return s;
         }(),
         "The label \u201Ca" + [] {
             std::string s;
             for (int i = 0; i < 200000; ++i)
                 s += "\u00FC";
             return s;
         }() + "\u201D is longer than 63 bytes."},
        {"254 characters", nameOfLength(254),
         "\u201C" + nameOfLength(254) + "\u201D is longer than a DNS name may be (253 characters)."},
        {"label test runs before the length test", nameOfLength(250) + "." + repeat('c', 64),
         "The label \u201C" + repeat('c', 64) + "\u201D is longer than 63 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto name = DNSName::parse(c.input);
        ASSERT_FALSE(name.ok());
        EXPECT_EQ(name.error().kind, DNSFailure::Kind::invalidName);
        EXPECT_EQ(name.error().message, c.message);
        EXPECT_FALSE(name.error().detail.has_value());
    }
}

TEST(DNSName, TextForms)
{
    auto name = DNSName::parse("B\u00FCcher.alpha");
    ASSERT_TRUE(name.ok());
    EXPECT_EQ(name->unicode(), "b\u00FCcher.alpha");
    EXPECT_EQ(name->fqdn(), "xn--bcher-kva.alpha.");
    EXPECT_EQ(name->description(), "xn--bcher-kva.alpha.");
    // The root's text is already a dot, so the fully qualified form must not add another.
    EXPECT_EQ(DNSName::root().fqdn(), ".");
    EXPECT_EQ(DNSName::root().unicode(), ".");

    // Built from raw labels, because a dot in typed text would split the label. A space is 32 and
    // 0xC3 is 195, so each becomes a backslash and three decimal digits, while a dot or a
    // backslash only gets a backslash in front.
    DNSName odd{{Bytes{'a', ' ', '.', 'b'}, Bytes{0xC3, '\\'}}};
    EXPECT_EQ(odd.ascii(), "a\\032\\.b.\\195\\\\");
}

TEST(DNSName, UnicodeFormShowsOnlyLabelsThatPassIDNA)
{
    struct Case
    {
        const char* label;
        const char* shown;
    };
    // A label is shown decoded only if the result passes the checks. Otherwise it stays in its
    // A-label form, so invisible or reordering characters don't reach the reader. The row with a
    // full stop inside also shows that the form kept is still escaped, or the dot would look like
    // a label boundary.
    const Case cases[] = {
        {"xn--bcher-kva", "b\u00FCcher"},
        {"xn--e1afmkfd", "\u043F\u0440\u0438\u043C\u0435\u0440"},
        {"xn--9dbne9b", "\u05E9\u05DC\u05D5\u05DD"}, // right to left throughout
        {"xn--", "xn--"},
        {"xn--!", "xn--!"},
        {"xn--abc-", "xn--abc-"},                     // nothing but ASCII
        {"xn--a.-yka", "xn--a\\.-yka"},                // a full stop inside
        {"xn--uber-vwc", "xn--uber-vwc"},             // u and a combining diaeresis, not NFC
        {"xn--ab-g4t", "xn--ab-g4t"},                 // right-to-left override
        {"xn--bcher-kva2147c", "xn--bcher-kva2147c"}, // left-to-right isolate
        {"xn--ab-m1t", "xn--ab-m1t"},                 // zero width joiner between Latin letters
        {"xn--bcher-kva1776c", "xn--bcher-kva1776c"}, // zero width space
        {"xn--bcher-0ha66c", "xn--bcher-0ha66c"},     // soft hyphen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The choice is made label by label, and the plain second label is joined on in both
        // cases.
        EXPECT_EQ(DNSName({test::textBytes(c.label), test::textBytes("alpha")}).unicode(),
                  std::string(c.shown) + ".alpha");
    }
}

TEST(DNSName, Arithmetic)
{
    auto name = *DNSName::parse("www.alpha.example");
    auto alpha = *DNSName::parse("alpha.example");
    EXPECT_EQ(name.parent(), alpha);
    // The root ends a walk upwards: a single label has the root as its parent, and the root has no
    // parent at all.
    EXPECT_FALSE(DNSName::root().parent().has_value());
    EXPECT_EQ(DNSName::parse("one")->parent(), DNSName::root());
    EXPECT_TRUE(name.isSubdomain(alpha));
    // The test is not strict: a name lies within itself.
    EXPECT_TRUE(name.isSubdomain(name));
    EXPECT_TRUE(name.isSubdomain(DNSName::root()));
    EXPECT_FALSE(alpha.isSubdomain(name));
    // The text xalpha ends in alpha, so a comparison of characters would accept it. Labels have to
    // match as a whole.
    EXPECT_FALSE(DNSName::parse("xalpha")->isSubdomain(*DNSName::parse("alpha")));
    // 4 + 6 + 8 bytes for the labels with their length bytes, and 1 for the closing zero.
    EXPECT_EQ(name.wireLength(), 19u);
    EXPECT_EQ(DNSName::root().wireLength(), 1u);
}

TEST(DNSName, PrefixedKeepsTheLengthLimit)
{
    // Wire length 250: three labels of 63, one of 56.
    auto base = *DNSName::parse(repeat('a', 63) + "." + repeat('a', 63) + "." + repeat('a', 63) + "." + repeat('a', 56));
    // 3 * 64 + 57 + 1 = 250, which leaves five bytes. Four letters and their length byte just fit;
    // five letters would make 256.
    ASSERT_EQ(base.wireLength(), 250u);
    auto ok = base.prefixed("abcd");
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(ok->wireLength(), 255u);
    auto tooLong = base.prefixed("abcde");
    ASSERT_FALSE(tooLong.ok());
    EXPECT_EQ(tooLong.error().message, "\u201Cabcde." + base.ascii() + "\u201D is longer than a DNS name may be.");
    // A prefix may hold several labels, which go in front in the order given. It passes the same
    // text checks as a typed name, as the double dot below shows.
    EXPECT_EQ(DNSName::root().prefixed("_tcp.x").value(), DNSName::parse("_tcp.x").value());
    auto bad = base.prefixed("a..b");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().message, "\u201Ca..b\u201D has an empty label (two dots in a row).");
}

TEST(DNSName, ReverseNames)
{
    EXPECT_EQ(DNSName::reverse("192.0.2.1\n")->ascii(), "1.2.0.192.in-addr.arpa");
    EXPECT_EQ(DNSName::reverse(" 2001:db8::1 ")->ascii(),
              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa");
    // 32 hex digits with one label each, the zeros behind :: written out, then ip6 and arpa.
    EXPECT_EQ(DNSName::reverse("2001:db8::1")->labelCount(), 34u);
    // Text that is not an address gives no name, so the result has to be tested before use.
    EXPECT_FALSE(DNSName::reverse("alpha.example").has_value());
    EXPECT_TRUE(DNSName::isAddress("::1"));
    EXPECT_TRUE(DNSName::isAddress(" 10.0.0.1\n"));
    EXPECT_FALSE(DNSName::isAddress("alpha"));
}

TEST(DNSName, EqualityAndHashingIgnoreTypedCase)
{
    // The word ALPHA in capitals, behind its length byte of 5.
    Bytes wire = hexBytes("05 416c504841 00");
    WireReader reader(wire);
    auto read = DNSName::read(reader);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(*read, *DNSName::parse("ALPHA"));
    // Equal names have to hash alike, or a hashed container could hold one name twice.
    EXPECT_EQ(std::hash<DNSName>{}(*read), std::hash<DNSName>{}(*DNSName::parse("alpha")));
    // Both hold the letters a and b; the label boundary makes them different names.
    EXPECT_NE(*DNSName::parse("a.b"), *DNSName::parse("ab"));
}

TEST(DNSName, WireFormRoundTrip)
{
    Bytes buffer;
    // Parsing has already folded the case, so the wire form is lower case. Each label follows its
    // length byte and a zero closes the name, which is all that the root has.
    DNSName::parse("Mail.Example")->appendWireForm(buffer);
    EXPECT_EQ(buffer, hexBytes("04 6d61696c 07 6578616d706c65 00"));
    buffer.clear();
    DNSName::root().appendWireForm(buffer);
    EXPECT_EQ(buffer, hexBytes("00"));
}

// Lower-casing runs over whole words of eight bytes and then byte by byte: every byte value, at
// every place in a label, changes only if it is an ASCII capital.
TEST(DNSName, ReadFoldsOnlyASCIICapitalsWhateverTheByte)
{
    // Lengths just below, at and just above one and two words of eight bytes, and the longest
    // label allowed.
    for (std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 63u}) {
        // The first value steps by the length, so the labels of one length together run through
        // all 256 byte values. The modulo wraps the last label: with 63 bytes from 252 it goes on
        // at 0 after 255.
        for (int first = 0; first < 256; first += static_cast<int>(length)) {
            SCOPED_TRACE(std::to_string(length) + " bytes from " + std::to_string(first));
            Bytes label;
            for (std::size_t i = 0; i < length; ++i)
                label.push_back(static_cast<std::uint8_t>((first + static_cast<int>(i)) % 256));
            // A first label of another length shifts this one against the word boundaries.
            Bytes wire = hexBytes("03 4162 43");
            // The bytes under test start at offset 5, after the four bytes of the first label and
            // this length byte, so they are not aligned with the buffer.
            wire.push_back(static_cast<std::uint8_t>(label.size()));
            wire.insert(wire.end(), label.begin(), label.end());
            wire.push_back(0);
            WireReader reader(wire);
            auto name = DNSName::read(reader);
            ASSERT_TRUE(name.ok());
            ASSERT_EQ(name->labelCount(), 2u);
            EXPECT_EQ(Bytes(name->labels[0]), test::textBytes("abc"));
            // Worked out one byte at a time, apart from the way the reader groups them. 'A' is 65
            // and 'a' is 97; neighbours such as 64 and 91 and all values above 127 have to stay as
            // they are.
            Bytes expected = label;
            for (auto& b : expected) {
                if (b >= 'A' && b <= 'Z')
                    b = static_cast<std::uint8_t>(b + 32);
            }
            EXPECT_EQ(Bytes(name->labels[1]), expected);
            EXPECT_EQ(reader.position(), wire.size());
        }
    }
}

// Names longer than the labels' inline room live in one block of their own: copies, moves,
// equality, hashing and the label views behave the same on either side of that length.
TEST(DNSName, LongAndShortNamesBehaveAlike)
{
    // The third and fourth texts differ by one letter, 28 characters against 29, so two
    // neighbouring lengths go through the same checks.
    for (const char* text : {"a.example", "mx1.mail.example.com", "abcdefghij.abcdefghij.abcdef",
                             "abcdefghij.abcdefghij.abcdefg", "a-rather-long-label-name.in-a-zone.example.org"}) {
        SCOPED_TRACE(text);
        const DNSName parsed = *DNSName::parse(text);
        Bytes wire;
        parsed.appendWireForm(wire);
        EXPECT_EQ(wire.size(), parsed.wireLength());
        WireReader reader(wire);
        DNSName read = *DNSName::read(reader);
        EXPECT_EQ(read, parsed);
        EXPECT_EQ(read.ascii(), text);
        EXPECT_EQ(std::hash<DNSName>{}(read), std::hash<DNSName>{}(parsed));

        DNSName copy = read;
        DNSName moved = std::move(copy);
        EXPECT_EQ(moved, parsed);
        DNSName assigned = DNSName::root();
        assigned = moved;
        EXPECT_EQ(assigned, parsed);
        // Overwriting this copy may drop only its own labels; the name it was assigned from has to
        // stay whole.
        assigned = DNSName::root();
        EXPECT_TRUE(assigned.isRoot());
        EXPECT_EQ(moved, parsed);

        // Copies each label out as bytes of its own and builds the name again from them, so the
        // label iterators have to work with a standard container's range constructor.
        std::vector<Bytes> labels(parsed.labels.begin(), parsed.labels.end());
        EXPECT_EQ(DNSName(labels), parsed);
        EXPECT_EQ(labels.size(), parsed.labelCount());
        EXPECT_EQ(Bytes(parsed.labels.back()), labels.back());
        EXPECT_EQ(Bytes(*(parsed.labels.end() - 1)), labels.back());
        EXPECT_EQ(parsed.labels.end() - parsed.labels.begin(), static_cast<std::ptrdiff_t>(labels.size()));
        // The parent is the name without its first label, whichever kind of storage either of them
        // uses.
        EXPECT_EQ(*parsed.parent(), DNSName(std::vector<Bytes>(labels.begin() + 1, labels.end())));
        EXPECT_TRUE(parsed.isSubdomain(*parsed.parent()));
        EXPECT_FALSE(parsed.parent()->isSubdomain(parsed));
    }
}

TEST(DNSName, LabelsCanBeInsertedAndCompared)
{
    DNSName name = *DNSName::parse("example.com");
    // The label list is part of the name, so an insert changes the name in place, with no new
    // parse.
    name.labels.insert(name.labels.begin(), test::textBytes("www"));
    EXPECT_EQ(name, *DNSName::parse("www.example.com"));
    // This label has 44 bytes, so the name leaves its inline room in the middle of an edit. The
    // labels on both sides of the new one have to survive the change of storage.
    name.labels.insert(name.labels.begin() + 1, test::textBytes("a-label-long-enough-to-leave-the-inline-room"));
    EXPECT_EQ(name.ascii(), "www.a-label-long-enough-to-leave-the-inline-room.example.com");
    name.labels.push_back(test::textBytes("x"));
    EXPECT_EQ(name.labelCount(), 5u);
    // The order is now www, the long label, example, com, x. A label and plain bytes compare with
    // either of them on the left, as this line and the next show.
    EXPECT_EQ(name.labels[4], test::textBytes("x"));
    EXPECT_EQ(test::textBytes("com"), name.labels[3]);
    EXPECT_NE(name.labels[0], name.labels[3]);
    // Labels of other lengths that hold the same bytes joined are other names.
    EXPECT_NE(DNSName(std::vector<Bytes>{test::textBytes("ab"), test::textBytes("c")}),
              DNSName(std::vector<Bytes>{test::textBytes("a"), test::textBytes("bc")}));
}

TEST(DNSName, CopiesAndMovesBetweenShortAndLongNames)
{
    // Short names live inside the object, long ones in a block of their own.
    const DNSName names[] = {
        DNSName(),
        *DNSName::parse("mx1.mail.example.com"),
        *DNSName::parse("a.name-of-exactly-28-byte.x"),
        *DNSName::parse("a-label-long-enough-to-leave-the-inline-room.example.com"),
    };
    // All sixteen pairs are tried, so each name is assigned over a shorter, a longer and an equal
    // one where the list has them, and storage has to change in both directions.
    for (const auto& from : names) {
        for (const auto& onto : names) {
            SCOPED_TRACE(from.ascii() + " onto " + onto.ascii());
            DNSName copied = onto;
            copied = from;
            EXPECT_EQ(copied, from);
            EXPECT_EQ(copied.ascii(), from.ascii());
            DNSName source = from;
            DNSName moved = onto;
            moved = std::move(source);
            EXPECT_EQ(moved, from);
            // Reading the source after the move is intended: a moved-from name has a defined
            // state, the root, which callers can rely on.
            EXPECT_TRUE(source.isRoot()) << "a moved-from name is left empty";
            DNSName constructed(moved);
            // If the copy shared its block with the original, this assignment would change or free
            // it under the copy.
            moved = *DNSName::parse("other.example");
            EXPECT_EQ(constructed, from) << "the copy holds its own labels";
            EXPECT_EQ(constructed.labelCount(), from.labelCount());
            // In a self-assignment, freeing the old labels before copying them would lose the
            // name.
            copied = copied;
            EXPECT_EQ(copied, from);
        }
    }
}

// A message prefix of 12 bytes stands in for a header, so offsets look like real ones.
struct ReadCase
{
    const char* name;
    std::string hex;
    std::size_t start;
    std::string expected; // ascii, or the failure's check
    // Where the reader has to stand afterwards, after a failure as well as after a success.
    std::size_t positionAfter;
};

TEST(DNSName, ReadsFromTheWire)
{
    // Twelve zero bytes, so that c0 0c points at the first byte behind them.
    const std::string prefix = "000000000000000000000000";
    const std::string failed = "The answer is not a valid DNS message: ";
    // After a success the reader stands behind the first pointer it met, not where that pointer
    // led: 01 62 c0 0c read from 15 ends at 19. After a failure it is back at its start. In the
    // loop row the pointer at 14 always leads back to 12, so the backwards rule would not end it;
    // the limit on pointers does. The pointer c0 0d lands on the letter 0x61, whose top bits 01
    // are not a supported label type.
    const ReadCase cases[] = {
        {"uncompressed", prefix + "01 61 00", 12, "a", 15},
        {"pointer to an earlier name", prefix + "01 61 00 01 62 c0 0c", 15, "b.a", 19},
        {"upper case folds", prefix + "02 4142 00", 12, "ab", 16},
        {"upper case folds through a pointer", prefix + "03 414243 00 01 5a c0 0c", 17, "z.abc", 21},
        {"a pointer into a label's middle", prefix + "03 616263 00 c0 0d", 17, failed + "an unsupported label type.", 17},
        {"pointer to a pointer", prefix + "01 61 00 c0 0c c0 0f", 17, "a", 19},
        {"a loop through a backward pointer", prefix + "01 61 c0 0c", 14, failed + "a compression pointer chain is too long.", 14},
        {"runs past the end", prefix + "01 61", 12, failed + "a name runs past the end of the message.", 12},
        {"label past the end", prefix + "05 61", 12, failed + "a label runs past the end of the message.", 12},
        {"label type 0x40", prefix + "40", 12, failed + "an unsupported label type.", 12},
        {"label type 0x80", prefix + "80", 12, failed + "an unsupported label type.", 12},
        {"pointer at the last byte", prefix + "c0", 12, failed + "a compression pointer is cut short.", 12},
        {"pointer to itself", prefix + "c0 0c", 12, failed + "a compression pointer does not point backwards.", 12},
        {"pointer forwards", prefix + "c0 0e 00", 12, failed + "a compression pointer does not point backwards.", 12},
        {"pointer target's pointer forwards", prefix + "c0 0f c0 0c", 14,
         failed + "a compression pointer does not point backwards.", 14},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = hexBytes(c.hex);
        // The start only says where reading begins. Pointers may reach bytes before it, such as
        // offset 12 in a read from 15.
        WireReader reader(bytes, c.start, bytes.size());
        auto name = DNSName::read(reader);
        if (name.ok()) {
            EXPECT_EQ(name->ascii(), c.expected);
        } else {
            EXPECT_EQ(name.error().message, c.expected);
            EXPECT_EQ(name.error().kind, DNSFailure::Kind::malformed);
        }
        EXPECT_EQ(reader.position(), c.positionAfter);
    }
}

// A chain: a zero byte at 0, then n pointers each pointing to the one before; read from the last.
Bytes pointerChain(std::size_t pointers)
{
    // Three pointers give 00 at offset 0, c000 at 1, c001 at 3 and c003 at 5.
    Bytes bytes{0};
    for (std::size_t i = 0; i < pointers; ++i) {
        std::size_t target = i == 0 ? 0 : 1 + (i - 1) * 2;
        // The top two bits mark a pointer and the other fourteen hold the offset, high byte first.
        bytes.push_back(static_cast<std::uint8_t>(0xC0 | (target >> 8)));
        bytes.push_back(static_cast<std::uint8_t>(target & 0xFF));
    }
    return bytes;
}

TEST(DNSName, FollowsAtMost32Pointers)
{
    Bytes ok = pointerChain(32);
    // The last pointer starts at 63 of 65 bytes, and 32 hops lead to the zero at offset 0. The
    // reader still ends right behind the pointer it began with.
    WireReader reader(ok, ok.size() - 2, ok.size());
    auto name = DNSName::read(reader);
    ASSERT_TRUE(name.ok());
    EXPECT_TRUE(name->isRoot());
    EXPECT_EQ(reader.position(), ok.size());

    // One pointer more, and each still points backwards, so only the count can refuse it.
    Bytes tooMany = pointerChain(33);
    WireReader reader33(tooMany, tooMany.size() - 2, tooMany.size());
    auto failed = DNSName::read(reader33);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "The answer is not a valid DNS message: a compression pointer chain is too long.");
}

TEST(DNSName, ReadRefusesNamesOver255Bytes)
{
    // Four labels of 63 bytes: wire length 1 + 4 * 64 = 257.
    Bytes bytes;
    // Each label keeps to its own limit of 63, so the total length alone is what fails.
    for (int i = 0; i < 4; ++i) {
        bytes.push_back(63);
        bytes.insert(bytes.end(), 63, 'a');
    }
    bytes.push_back(0);
    WireReader reader(bytes);
    auto name = DNSName::read(reader);
    ASSERT_FALSE(name.ok());
    EXPECT_EQ(name.error().message, "The answer is not a valid DNS message: a name longer than 255 bytes.");

    // 255 exactly is fine: three labels of 63 and one of 61.
    Bytes fits;
    // With length bytes and the closing zero this is 3 * 64 + 62 + 1 = 255.
    for (int length : {63, 63, 63, 61}) {
        fits.push_back(static_cast<std::uint8_t>(length));
        fits.insert(fits.end(), static_cast<std::size_t>(length), 'b');
    }
    fits.push_back(0);
    WireReader fitsReader(fits);
    auto read = DNSName::read(fitsReader);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->wireLength(), 255u);
}

TEST(DNSName, ReadStopsAtTheRecordEndEvenThroughAPointer)
{
    // A label at offset 12 that ends after byte 15; the reader's end is 15.
    Bytes bytes = hexBytes("000000000000000000000000 03 616263 00 c0 0c");
    WireReader reader(bytes, 17, bytes.size());
    ASSERT_TRUE(DNSName::read(reader).ok());
    WireReader bounded(bytes, 17, 19);
    ASSERT_TRUE(DNSName::read(bounded).ok());
    // The end is exclusive, so the third letter, at byte 15, is in the buffer but out of reach.
    // The reader's limit decides here, not the size of the buffer.
    WireReader cut(bytes, 12, 15);
    auto failed = DNSName::read(cut);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message, "The answer is not a valid DNS message: a label runs past the end of the message.");
}

} // namespace
} // namespace vantrel::dns
