/*
 * Checks the value type that describes a failed DNS lookup: its raw kind names, its conversion to
 * an engine failure, equality, hashing and JSON. The tests build failures from a kind, a message
 * and an optional detail. An absent detail and an empty one are two different states, and
 * comparison, hashing and conversion have to keep them apart.
 */
#include "dns/DNSFailure.h"

#include <gtest/gtest.h>

namespace vantrel::dns {
namespace {

using Kind = DNSFailure::Kind;
using Code = protocol::EngineFailure::Code;

TEST(DNSFailure, KindRawValuesMatchExactly)
{
    EXPECT_EQ(fromRawValue("noResolver", coding::Tag<Kind>{}), Kind::noResolver);
    // Case and blanks count, so a near miss or an empty string gives no value and never a default
    // kind.
    for (const char* text : {"noresolver", "NoResolver", " noResolver", "noResolver ", ""}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(fromRawValue(text, coding::Tag<Kind>{}).has_value());
    }
    // Every kind listed has to survive the trip to text and back. The list is written by hand, so
    // a new kind is covered only once it is added here.
    for (Kind k : {Kind::timeout, Kind::network, Kind::malformed, Kind::idMismatch, Kind::questionMismatch,
                   Kind::cancelled, Kind::noResolver, Kind::unsupportedTransport, Kind::invalidName,
                   Kind::unexpectedAnswer}) {
        EXPECT_EQ(fromRawValue(rawValue(k), coding::Tag<Kind>{}), k);
    }
}

TEST(DNSFailure, BecomesAnEngineFailure)
{
    struct Case
    {
        const char* name;
        DNSFailure failure;
        Code code;
        std::vector<std::string> libraryErrors;
    };
    // Cancellation keeps a code of its own, while the other kinds tried here all become network,
    // so the kind can't be recovered from the code. A detail becomes the single library error,
    // even when it is empty.
    const Case cases[] = {
        {"timeout without detail", {Kind::timeout, "No answer.", std::nullopt}, Code::network, {}},
        {"network with detail", {Kind::network, "Down.", "Connection refused"}, Code::network, {"Connection refused"}},
        {"cancelled", {Kind::cancelled, "Cancelled.", std::nullopt}, Code::cancelled, {}},
        {"empty detail is kept", {Kind::invalidName, "Bad.", ""}, Code::network, {""}},
        {"malformed", {Kind::malformed, "M.", std::nullopt}, Code::network, {}},
        {"unexpectedAnswer", {Kind::unexpectedAnswer, "U.", std::nullopt}, Code::network, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto engine = c.failure.engineFailure();
        EXPECT_EQ(engine.code, c.code);
        EXPECT_EQ(engine.message, c.failure.message);
        EXPECT_EQ(engine.libraryErrors, c.libraryErrors);
        EXPECT_FALSE(engine.clientAuth.has_value());
        EXPECT_FALSE(engine.diagnosis.has_value());
        EXPECT_EQ(c.failure.errorDescription(), c.failure.message);
    }
}

TEST(DNSFailure, AbsentAndEmptyDetailDiffer)
{
    DNSFailure absent{Kind::network, "x", std::nullopt};
    DNSFailure empty{Kind::network, "x", ""};
    EXPECT_NE(absent, empty);
    // Hashes of unequal values may collide in general; here the presence of the detail has to feed
    // the hash, not just its characters.
    EXPECT_NE(std::hash<DNSFailure>{}(absent), std::hash<DNSFailure>{}(empty));
    EXPECT_EQ(absent, (DNSFailure{Kind::network, "x", std::nullopt}));
}

TEST(DNSFailure, CodingLeavesOutAnAbsentDetail)
{
    DNSFailure failure{Kind::questionMismatch, "Q.", std::nullopt};
    // The whole text is compared, so the key order is fixed and an absent detail leaves no key,
    // not even a null.
    EXPECT_EQ(coding::encodeJson(failure), R"({"kind":"questionMismatch","message":"Q."})");
    auto back = coding::decodeJson<DNSFailure>(R"({"kind":"timeout","message":"T.","detail":"d"})");
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, (DNSFailure{Kind::timeout, "T.", "d"}));
}

} // namespace
} // namespace vantrel::dns
