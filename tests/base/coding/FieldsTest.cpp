/*
 * Checks coding by a declared field list: codingFields pairs keys with member pointers, and that
 * one list drives both writing and reading. writeByHand and readByHand code the same record
 * through Writer and Reader directly and act as the yardstick, so text, key order and errors must
 * agree between the two routes. handText and handError turn the manual route into a text or an
 * error that can be compared with what encodeJson and decodeJson give.
 */
#include "coding/Coding.h"

#include <gtest/gtest.h>

namespace vantrel::coding {

// A document written by hand stands as itself.
template <>
Json encode<Json>(const Json& value)
{
    // writeByHand passes finished Json to a Writer, and this specialisation lets it go through
    // unchanged.
    return value;
}

} // namespace vantrel::coding

namespace vantrel::coding::fieldstest {

enum class Shade { light, dark };

std::string_view rawValue(Shade s)
{
    return s == Shade::light ? "light" : "dark";
}

std::optional<Shade> fromRawValue(std::string_view text, Tag<Shade>)
{
    // Matches the text against the rawValue of the listed cases, so a new Shade can be read only
    // once it is added here.
    return caseWithRawValue(text, {Shade::light, Shade::dark});
}

struct Inner
{
    std::string label;
    std::int64_t weight = 0;
    friend bool operator==(const Inner&, const Inner&) = default;
};

// Being constexpr, the list can have its keys checked at compile time. Its order is the order of
// the keys in the text.
constexpr auto codingFields(Tag<Inner>)
{
    return fields(field("label", &Inner::label), field("weight", &Inner::weight));
}

// Covers the kinds of member a list has to handle: text, optional, nested record, list of records
// and enumeration.
struct Record
{
    std::string name;
    std::optional<std::int64_t> count;
    Inner inner;
    std::vector<Inner> items;
    Shade shade = Shade::light;
    friend bool operator==(const Record&, const Record&) = default;
};

constexpr auto codingFields(Tag<Record>)
{
    return fields(field("name", &Record::name), field("count", &Record::count), field("inner", &Record::inner),
                  field("items", &Record::items), field("shade", &Record::shade));
}

static_assert(keysDistinct(codingFields(Tag<Record>{})));
// Two different members under one key count as a clash, since the keys alone decide.
static_assert(!keysDistinct(fields(field("label", &Inner::label), field("label", &Inner::weight))));

// The same record coded by hand, key by key: what the list must equal.
void writeByHand(Writer& w, const Inner& v)
{
    w("label", v.label);
    w("weight", v.weight);
}

void writeByHand(Writer& w, const Record& v)
{
    w("name", v.name);
    w("count", v.count);
    // The nested object is built in a Writer of its own and taken whole, so its keys do not mix
    // with those of the record.
    Writer inner;
    writeByHand(inner, v.inner);
    w("inner", inner.take());
    // Starting from an explicit array makes an empty list come out as [] and not as null, which a
    // default Json would give.
    Json items = Json::array();
    for (const auto& item : v.items) {
        Writer one;
        writeByHand(one, item);
        items.push_back(one.take());
    }
    w("items", items);
    w("shade", v.shade);
}

Record readByHand(const Reader& r)
{
    // Only Record's own keys are read by hand; Inner still goes through its field list. The
    // initialiser evaluates left to right, so the first missing key in this order raises the
    // error.
    return {r.get<std::string>("name"), r.get<std::optional<std::int64_t>>("count"), r.get<Inner>("inner"),
            r.get<std::vector<Inner>>("items"), r.get<Shade>("shade")};
}

// A union case with labelled values.
struct Moved
{
    // With a caseName and a field list the values sit directly under moved, with no _0 key
    // between.
    static constexpr std::string_view caseName = "moved";
    std::string to;
    std::optional<std::int64_t> code;
    friend bool operator==(const Moved&, const Moved&) = default;
};

constexpr auto codingFields(Tag<Moved>)
{
    return fields(field("to", &Moved::to), field("code", &Moved::code));
}

using Outcome = std::variant<Case<"gone">, Moved>;

} // namespace vantrel::coding::fieldstest

namespace vantrel::coding::fieldstest {

namespace {

std::string handText(const Record& v)
{
    Writer w;
    writeByHand(w, v);
    return w.take().dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<DecodingError> handError(std::string_view text)
{
    // A parse error comes back in the result and a decoding error as an exception; both leave here
    // as a DecodingError. The decoded record itself is dropped, and nullopt means that reading
    // worked.
    auto json = parseJson(text);
    if (!json.ok())
        return json.error();
    try {
        readByHand(Reader(*json, ""));
    } catch (const DecodingFailure& failure) {
        return failure.error();
    }
    return std::nullopt;
}

} // namespace

TEST(CodingFields, ListedRecordIsWrittenAsByHandAndReadBack)
{
    // The second row has a count of 0, which is written: absence is told by the optional and not
    // by the value.
    const struct
    {
        const char* name;
        Record value;
        const char* text;
    } rows[] = {
        {"optional absent, empty list", {"a", std::nullopt, {"in", 2}, {}, Shade::dark},
         R"({"name":"a","inner":{"label":"in","weight":2},"items":[],"shade":"dark"})"},
        {"optional present, items", {"b", 0, {"", -1}, {{"x", 1}, {"y", 2}}, Shade::light},
         R"({"name":"b","count":0,"inner":{"label":"","weight":-1},"items":[{"label":"x","weight":1},)"
         R"({"label":"y","weight":2}],"shade":"light"})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // encodeJson, the manual coding and the document built by encode all have to give one
        // text.
        EXPECT_EQ(encodeJson(row.value), row.text);
        EXPECT_EQ(encodeJson(row.value), handText(row.value));
        EXPECT_EQ(encode(row.value).dump(), row.text);
        auto back = decodeJson<Record>(row.text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, row.value);
    }
}

TEST(CodingFields, ReadingFailsAsByHand)
{
    // With name and shade both missing, the error is about name, the first in list order. The
    // optional count may be absent, but a value of the wrong type in it is an error and is not
    // read as absent.
    const struct
    {
        const char* name;
        const char* text;
        DecodingError expected;
    } rows[] = {
        {"first required key missing", R"({"inner":{"label":"","weight":0},"items":[],"shade":"dark"})",
         {DecodingError::Kind::keyNotFound, "", "No value associated with key \"name\"."}},
        {"two keys missing: the first in order", R"({"inner":{"label":"","weight":0},"items":[]})",
         {DecodingError::Kind::keyNotFound, "", "No value associated with key \"name\"."}},
        {"last required key missing", R"({"name":"a","inner":{"label":"","weight":0},"items":[]})",
         {DecodingError::Kind::keyNotFound, "", "No value associated with key \"shade\"."}},
        {"nested key missing", R"({"name":"a","inner":{"label":""},"items":[],"shade":"dark"})",
         {DecodingError::Kind::keyNotFound, "inner", "No value associated with key \"weight\"."}},
        {"key missing in a list element",
         R"({"name":"a","inner":{"label":"","weight":0},"items":[{"weight":1}],"shade":"dark"})",
         {DecodingError::Kind::keyNotFound, "items[0]", "No value associated with key \"label\"."}},
        {"optional of the wrong type",
         R"({"name":"a","count":"1","inner":{"label":"","weight":0},"items":[],"shade":"dark"})",
         {DecodingError::Kind::typeMismatch, "count", "Expected to decode an integer."}},
        {"unknown raw value", R"({"name":"a","inner":{"label":"","weight":0},"items":[],"shade":"grey"})",
         {DecodingError::Kind::dataCorrupted, "shade", "Cannot initialize from invalid raw value \"grey\"."}},
        {"not an object", R"([])",
         {DecodingError::Kind::typeMismatch, "", "Expected to decode a keyed container."}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = decodeJson<Record>(row.text);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), row.expected) << result.error().text();
        // The row that is not an object is checked against its expected error alone.
        if (row.text[0] == '{') {
            EXPECT_EQ(handError(row.text), result.error());
        }
    }
    // A null optional reads as absent, as it does by hand.
    auto nullCount = decodeJson<Record>(R"({"name":"a","count":null,"inner":{"label":"","weight":0},"items":[],)"
                                        R"("shade":"dark"})");
    ASSERT_TRUE(nullCount.ok()) << nullCount.error().text();
    EXPECT_EQ(nullCount->count, std::nullopt);
}

TEST(CodingFields, UnionCaseWithListedValues)
{
    // An absent code leaves to as the only key; gone has no values and writes an empty object
    // under its name.
    const struct
    {
        Outcome value;
        const char* text;
    } rows[] = {
        {Moved{"b", std::nullopt}, R"({"moved":{"to":"b"}})"},
        {Moved{"c", 301}, R"({"moved":{"to":"c","code":301}})"},
        {Case<"gone">{}, R"({"gone":{}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(encodeJson(row.value), row.text);
        EXPECT_EQ(encode(row.value).dump(), row.text);
        auto back = decodeJson<Outcome>(row.text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(*back, row.value);
    }
    auto missing = decodeJson<Outcome>(R"({"moved":{"code":1}})");
    ASSERT_FALSE(missing.ok());
    // The path stops at moved because the missing key belongs directly in that object.
    EXPECT_EQ(missing.error(),
              (DecodingError{DecodingError::Kind::keyNotFound, "moved", "No value associated with key \"to\"."}));
}

} // namespace vantrel::coding::fieldstest
