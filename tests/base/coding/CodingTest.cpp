/*
 * Exercises the JSON coding layer from values to text and back. A type joins it through free
 * functions: encodeFields writes keys into a Writer, decodeFields reads them from a Reader, and
 * enumerations supply rawValue and fromRawValue. encodeJson must give the same text as dumping the
 * document that encode builds. decodeJson parses under size limits, then decodes, and reports
 * failures with a kind, a coding path and a description. Unions are variants stored as an object
 * with one key that names the case.
 */
#include "coding/Coding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vantrel::coding::test {

enum class Colour { red, green };

std::string_view rawValue(Colour c)
{
    return c == Colour::red ? "red" : "green";
}

// The Tag argument carries no data; it picks the overload, since a return type takes no part in
// overload resolution.
std::optional<Colour> fromRawValue(std::string_view text, Tag<Colour>)
{
    if (text == "red")
        return Colour::red;
    if (text == "green")
        return Colour::green;
    return std::nullopt;
}

struct Sample
{
    std::string name;
    std::optional<std::int64_t> count;
    std::vector<Colour> colours;
    Bytes data;
    Date when;
    friend bool operator==(const Sample&, const Sample&) = default;
};

void encodeFields(Writer& w, const Sample& s)
{
    w("name", s.name);
    w("count", s.count);
    w("colours", s.colours);
    w("data", s.data);
    w("when", s.when);
}

// Braced initialisation evaluates left to right, so the first key in this order that is missing or
// malformed decides the error. The list must follow the member order of Sample.
Sample decodeFields(const Reader& r, Tag<Sample>)
{
    return {r.get<std::string>("name"), r.get<std::optional<std::int64_t>>("count"),
            r.get<std::vector<Colour>>("colours"), r.get<Bytes>("data"), r.get<Date>("when")};
}

// The caseName makes the record itself a union case: its fields sit directly under pair, whereas
// the sample case wraps its payload in a further key _0.
struct Pair
{
    static constexpr std::string_view caseName = "pair";
    Bytes first;
    Bytes second;
    friend bool operator==(const Pair&, const Pair&) = default;
};

void encodeFields(Writer& w, const Pair& p)
{
    w("first", p.first);
    w("second", p.second);
}

Pair decodeFields(const Reader& r, Tag<Pair>)
{
    return {r.get<Bytes>("first"), r.get<Bytes>("second")};
}

using Union = std::variant<Case<"empty">, Case<"sample", Sample>, Pair>;

TEST(Coding, RecordWritesFieldsInOrderAndSkipsAbsentOptionals)
{
    Sample s{"a", std::nullopt, {Colour::green}, {0xDE, 0xAD}, Date{-1.5}};
    // The absent count leaves no key at all. DE AD is 11011110 10101101; with two zero bits added
    // it splits into 55, 42 and 52, which gives 3q0 and one = sign.
    EXPECT_EQ(encodeJson(s), R"({"name":"a","colours":["green"],"data":"3q0=","when":-1.5})");
    auto back = decodeJson<Sample>(encodeJson(s));
    ASSERT_TRUE(back.ok()) << back.error().text();
    EXPECT_EQ(*back, s);
}

TEST(Coding, UnionCasesRoundTrip)
{
    std::vector<Union> cases = {Case<"empty">{}, Case<"sample", Sample>{{"x", 3, {}, {}, Date{0}}},
                                Pair{{1}, {2, 3}}};
    for (const auto& u : cases) {
        auto text = encodeJson(u);
        SCOPED_TRACE(text);
        auto back = decodeJson<Union>(text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, u);
    }
    EXPECT_EQ(encodeJson(Union{Case<"empty">{}}), R"({"empty":{}})");
    EXPECT_EQ(encodeJson(Union{Pair{{1}, {}}}), R"({"pair":{"first":"AQ==","second":""}})");
}

TEST(Coding, ReadingFailures)
{
    struct Row
    {
        const char* name;
        const char* json;
        DecodingError::Kind kind;
        const char* path;
        const char* description; // empty: not checked
    };
    // Only keys that name a case are counted, so an unknown key alone fails with the same message
    // as two known ones. A missing key is reported at the object that lacks it: without _0 the
    // path is sample, not sample._0.
    const Row rows[] = {
        {"two case keys", R"({"empty":{},"pair":{"first":"","second":""}})", DecodingError::Kind::typeMismatch, "",
         "Invalid number of keys found, expected one."},
        {"no case key", R"({"other":{}})", DecodingError::Kind::typeMismatch, "",
         "Invalid number of keys found, expected one."},
        {"case holds a plain value", R"({"empty":1})", DecodingError::Kind::typeMismatch, "empty", ""},
        {"missing payload key", R"({"sample":{}})", DecodingError::Kind::keyNotFound, "sample", ""},
        {"missing record key", R"({"sample":{"_0":{"name":"a","colours":[],"data":""}}})",
         DecodingError::Kind::keyNotFound, "sample._0", "No value associated with key \"when\"."},
        {"unknown raw value", R"({"sample":{"_0":{"name":"a","colours":["blue"],"data":"","when":0}}})",
         DecodingError::Kind::dataCorrupted, "sample._0.colours[0]", ""},
        {"bad base64", R"({"pair":{"first":"AQ=","second":""}})", DecodingError::Kind::dataCorrupted, "pair.first",
         ""},
        {"wrong type", R"({"sample":{"_0":{"name":5,"colours":[],"data":"","when":0}}})",
         DecodingError::Kind::typeMismatch, "sample._0.name", ""},
        {"not json", "{", DecodingError::Kind::dataCorrupted, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = decodeJson<Union>(row.json);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind);
        EXPECT_EQ(result.error().codingPath, row.path);
        // Looks at the first character, so an empty description skips the comparison.
        if (*row.description) {
            EXPECT_EQ(result.error().description, row.description);
        }
    }
}

namespace {

// A Sample with `extra` unknown keys in front of its fields, and the given nesting inside one of them.
std::string sampleAmong(std::size_t extra, const std::string& nested = "0")
{
    // Each unknown key can end in a comma because name always follows. Only k0 takes the nested
    // value, so with extra at 0 it does not appear.
    std::string text = "{";
    for (std::size_t i = 0; i < extra; ++i)
        text += "\"k" + std::to_string(i) + "\":" + (i == 0 ? nested : "0") + ",";
    return text + R"("name":"n","colours":[],"data":"","when":0})";
}

} // namespace

TEST(Coding, ArraysAndWholeDocumentsAreBounded)
{
    // A number array costs two bytes a value: a frame of that kind must stop at the bound, not
    // after building every value.
    const auto array = [](std::size_t length, const char* element) {
        // The element may be any JSON text, so an array built here can serve as the element of
        // another.
        std::string text = "[";
        for (std::size_t i = 0; i < length; ++i)
            text += i == 0 ? element : std::string(",") + element;
        return text + "]";
    };
    EXPECT_TRUE(parseJson(array(maxArrayElements, "0")).ok());
    const auto longer = parseJson(array(maxArrayElements + 1, "0"));
    ASSERT_FALSE(longer.ok());
    EXPECT_EQ(longer.error().description, "The given data has an array with more than 250000 elements.");

    // Many arrays each within the bound still count towards the document's.
    const std::size_t perRow = maxArrayElements / 10;
    const std::string row = array(perRow, "0");
    // By the bounds in the messages, a row holds 25000 values and the outer array 4000000 / 25000
    // + 1 = 161 rows, so 4025000 numbers pass the document's bound while no array comes near its
    // own.
    const auto wide = parseJson(array(maxDocumentValues / perRow + 1, row.c_str()));
    ASSERT_FALSE(wide.ok());
    EXPECT_EQ(wide.error().description, "The given data has more than 4000000 values.");
}

TEST(Coding, LargeAndDeepDocuments)
{
    // Unknown keys are passed over; the limits count every key of an object.
    auto many = decodeJson<Sample>(sampleAmong(maxObjectKeys - 4));
    ASSERT_TRUE(many.ok()) << many.error().text();
    EXPECT_EQ(many->name, "n");

    const DecodingError tooMany{DecodingError::Kind::dataCorrupted, "",
                                "The given data has an object with more than 10000 keys."};
    auto huge = decodeJson<Sample>(sampleAmong(200000));
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), tooMany);
    // Four keys of the record come on top of the unknown ones: maxObjectKeys - 4 above makes
    // exactly 10000 and is accepted, - 3 makes 10001.
    EXPECT_EQ(decodeJson<Sample>(sampleAmong(maxObjectKeys - 3)).error(), tooMany);

    // The object around the arrays is a level too, so 255 brackets reach 256 and are accepted. One
    // more pair fails although the key holding it is unknown to Sample.
    const std::string deepest = std::string(maxNestingDepth - 1, '[') + std::string(maxNestingDepth - 1, ']');
    EXPECT_TRUE(decodeJson<Sample>(sampleAmong(1, deepest)).ok());
    const std::string deeper = "[" + deepest + "]";
    auto deep = decodeJson<Sample>(sampleAmong(1, deeper));
    ASSERT_FALSE(deep.ok());
    EXPECT_EQ(deep.error(),
              (DecodingError{DecodingError::Kind::dataCorrupted, "", "The given data nests deeper than 256 levels."}));
}

TEST(Coding, RepeatedKeyTakesTheLastValue)
{
    auto sample = decodeJson<Sample>(R"({"name":"a","colours":[],"data":"","when":0,"name":"b"})");
    ASSERT_TRUE(sample.ok()) << sample.error().text();
    EXPECT_EQ(sample->name, "b");
    // The later value replaces the earlier one in place: b keeps its position before a and is
    // written once.
    EXPECT_EQ(parseJson(R"({"b":1,"a":2,"b":3})")->dump(), R"({"b":3,"a":2})");
}

} // namespace vantrel::coding::test

namespace vantrel::coding::test {

TEST(Coding, InvalidUtf8TextIsReplacedNotThrown)
{
    // The literal is split before b, which would otherwise be read as part of the hex escape.
    Sample s{"a\xff" "b", std::nullopt, {}, {}, Date{0}};
    std::string text;
    // The JSON library's dump throws on invalid UTF-8 by default; encodeJson has to put U+FFFD in
    // place of the byte instead.
    ASSERT_NO_THROW(text = encodeJson(s));
    auto back = decodeJson<Sample>(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(back->name, "a\xEF\xBF\xBD" "b");
}

} // namespace vantrel::coding::test

namespace vantrel::coding::test {

namespace {

// What the document form writes: the text encodeJson must match byte for byte.
template <class T>
std::string documentText(const T& value)
{
    // -1 asks for compact output and false leaves non-ASCII characters unescaped; the replace
    // handler keeps ill-formed bytes from throwing.
    return encode(value).dump(-1, ' ', false, Json::error_handler_t::replace);
}

} // namespace

TEST(Coding, WrittenTextIsTheDocumentsDump)
{
    // The text of control characters begins with NUL, so its length is given: ten control bytes
    // and the four of " end" make 14. Without the length the string would be empty.
    const std::string texts[] = {
        "",
        "plain",
        "quote \" backslash \\ slash / del \x7f",
        std::string("\0\x01\x08\t\n\x0b\x0c\r\x1b\x1f end", 14),
        "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x92 \xef\xbf\xbf \xf4\x8f\xbf\xbf",
        "lone continuation \x80 here",
        "truncated at the end \xe2\x82",
        "truncated inside \xe2\x82x",
        "overlong \xc0\x80 and \xe0\x80\xaf",
        "surrogate \xed\xa0\x80",
        "above U+10FFFF \xf4\x90\x80\x80 and \xf5\x80\x80\x80",
        "\xff\xfe",
        "Latin 1 M\xfcller",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(documentText(text));
        EXPECT_EQ(encodeJson(text), documentText(text));
        // The same bytes go in twice: as text, where ill-formed ones are replaced, and as data,
        // where base64 keeps them all.
        const Sample sample{text, -7, {Colour::red, Colour::green}, Bytes(text.begin(), text.end()), Date{0}};
        EXPECT_EQ(encodeJson(sample), documentText(sample));
    }

    // JSON has no NaN or infinity, and dump writes null for them. Texts are compared and not
    // numbers, so NaN and the sign of -0.0 can be checked too.
    const double numbers[] = {0.0, -0.0, 1.5, -1.5, 0.1, 1e-7, 1e300, -1e-300, 1700000000.0, 1700000000.25,
                              -62135769600.0, 64092211200.0, 123456789012345678.0, std::nan(""),
                              std::numeric_limits<double>::infinity()};
    for (double number : numbers) {
        SCOPED_TRACE(number);
        EXPECT_EQ(encodeJson(number), documentText(number));
        EXPECT_EQ(encodeJson(Date{number}), documentText(Date{number}));
    }
    // The largest value would be rounded if it passed through a double.
    for (std::int64_t number : {std::int64_t{0}, std::int64_t{-1}, std::numeric_limits<std::int64_t>::min(),
                                std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(encodeJson(number), documentText(number));
    }

    const std::vector<Union> unions = {Case<"empty">{}, Case<"sample", Sample>{{"x", std::nullopt, {}, {}, Date{2}}},
                                       Pair{{}, {1, 2, 3, 4}}};
    EXPECT_EQ(encodeJson(unions), documentText(unions));
    EXPECT_EQ(encodeJson(std::vector<Sample>{}), documentText(std::vector<Sample>{}));
    EXPECT_EQ(encodeJson(true), documentText(true));

    // Random texts over the bytes that matter to escaping and to UTF-8.
    const std::uint8_t alphabet[] = {'a', '"', '\\', 0x00, 0x1f, '\n', 0x7f, 0x80, 0xbf, 0xc2, 0xc0,
                                     0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff, 0xa0, 0x90, 0x8f};
    // A fixed seed makes each run draw the same texts, so a failure repeats. The unsigned product
    // wraps modulo 2^32, and the shift drops the low bits, whose periods are short in such a
    // generator.
    std::uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 11, so the end of the text can cut a multi-byte sequence short.
        std::string text(next() % 12, ' ');
        for (char& c : text)
            c = static_cast<char>(alphabet[next() % sizeof alphabet]);
        ASSERT_EQ(encodeJson(text), documentText(text)) << ::testing::PrintToString(text);
    }
}

} // namespace vantrel::coding::test

namespace vantrel::coding::test {

// A type that brings its own encode, as a URL does (written as one text).
struct Opaque
{
    std::string text;
};

// Holds the type as a plain field, as a list element and as an optional, so each of these routes
// has to find its own encode.
struct Holder
{
    Opaque inner;
    std::vector<Opaque> more;
    std::optional<Opaque> maybe;
};

} // namespace vantrel::coding::test

namespace vantrel::coding {

// The specialisation has to be declared before anything instantiates encode for Opaque, so it
// stands ahead of Holder's encodeFields. The angle brackets it adds show in the output that this
// function ran.
template <>
Json encode<test::Opaque>(const test::Opaque& value)
{
    return Json("<" + value.text + ">");
}

} // namespace vantrel::coding

namespace vantrel::coding::test {

void encodeFields(Writer& w, const Holder& h)
{
    w("inner", h.inner);
    w("more", h.more);
    w("maybe", h.maybe);
}

TEST(Coding, TypesWithTheirOwnEncodeAreWrittenAsTheirDocument)
{
    const Holder holder{{"a"}, {{"b\n"}, {"\xff"}}, Opaque{"c"}};
    // The \n in the raw literal is two characters, the JSON escape. Text from a type's own encode
    // still goes through escaping and replacement.
    EXPECT_EQ(encodeJson(holder), R"({"inner":"<a>","more":["<b\n>","<�>"],"maybe":"<c>"})");
    EXPECT_EQ(encodeJson(holder), documentText(holder));
}

} // namespace vantrel::coding::test
