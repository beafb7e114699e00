/*
 * Checks the JSON messages exchanged with an engine: unions of request and response cases, each
 * written as an object keyed by its case name. Two builders supply a value for each alternative;
 * the round-trip tests write them, read them back and collect the variant indexes to prove that no
 * case was left out. Further tables fix the exact text of small messages and, for texts that
 * cannot be read, the kind of error and the path to the place where it arose.
 */
#include "protocol/EngineMessages.h"

#include "Samples.h"

#include <gtest/gtest.h>

#include <set>

namespace vantrel::protocol::test {

namespace {

// One request per alternative of EngineRequest. The coverage check in the round-trip test compares
// distinct indexes with the size of the variant, so a new alternative needs an entry here.
std::vector<EngineRequest> everyRequest()
{
    ConversionRequest convert{{Bytes{1}, Bytes{2, 3}}, "secret",
                              coding::Case<"pkcs12", ConversionPKCS12Options>{{"", "leaf", true, true}}};
    return {
        request::Version{},
        request::Inspect{{Bytes{'-', '-'}, "pass"}},
        request::Convert{convert},
        request::Match{{Bytes{1}, Bytes{2}, "key pass", Bytes{3}}},
        request::Probe{sampleProbe()},
        request::CheckIssued{Bytes{0x30, 0x01}, Bytes{0x30, 0x02}},
        request::CrashForTesting{},
        request::Fetch{"http://127.0.0.1:8080/ca.crt", 2.5},
        request::CheckRevocation{{Bytes{1}, Bytes{2}, true, true, "http://127.0.0.1/ocsp", "http://127.0.0.1/crl", 4}},
        request::VerifySignature{{Bytes{0x30}, "sha256", Bytes{'d'}, Bytes{'s'}}},
    };
}

// One response per alternative of EngineResponse, under the same coverage rule. The inspected
// response holds four kinds of item, so the union nested inside it is exercised too.
std::vector<EngineResponse> everyResponse()
{
    return {
        response::Version{{EngineKind::openssl, "OpenSSL 3.0.19 1 Jul 2025", "OpenSSL 3.0.19 1 Jul 2025"}},
        response::Inspected{{coding::Case<"certificate", certificates::CertificateInfo>{sampleCertificate()},
                             coding::Case<"privateKey", certificates::KeyInfo>{sampleKey()},
                             coding::Case<"certificateRequest", certificates::CSRInfo>{sampleRequest()},
                             coding::Case<"publicKey", certificates::PublicKeyInfo>{samplePublicKey()}}},
        response::Converted{{{{"leaf.pem", Bytes{'-'}, "public.x509-certificate"}}, {"The key was dropped."}, 1, 2,
                             true}},
        response::Matched{{MatchVerdict{true, "The key matches."}, MatchVerdict{false, "No."}, std::nullopt,
                           sampleCertificate(), sampleKey(), sampleRequest()}},
        response::Probed{sampleReport()},
        response::Issued{{true, "The candidate issued the certificate.", sampleCertificate("Test CA")}},
        response::Fetched{{"http://127.0.0.1:8080/ca.crt", 200, "application/pkix-cert", Bytes{0x30}, false}},
        response::Revocation{{sampleCertificate(), sampleCertificate("Test CA"), true, sampleOCSP(), sampleCRL()}},
        response::SignatureVerified{false},
        response::Failure{{EngineFailure::Code::tls, "The handshake failed.", {"error:0A000410:SSL routines"},
                           sampleClientAuth(), "The server accepts only TLS 1.0."}},
    };
}

} // namespace

TEST(EngineMessages, EveryRequestCaseSurvivesWriteAndRead)
{
    // A set counts each alternative once, so a duplicate entry cannot hide a missing one.
    std::set<std::size_t> covered;
    for (const auto& message : everyRequest()) {
        const std::string text = encodeRequest(message);
        SCOPED_TRACE(text);
        auto back = decodeRequest(text);
        // Stops before back is dereferenced when reading failed.
        ASSERT_TRUE(back.ok()) << back.error().text();
        EXPECT_EQ(back->index(), message.index());
        // The request union has no equality: what it writes again must be what it read.
        EXPECT_EQ(encodeRequest(*back), text);
        covered.insert(message.index());
    }
    // Equal only if each alternative appeared at least once.
    EXPECT_EQ(covered.size(), std::variant_size_v<EngineRequest>);
}

TEST(EngineMessages, EveryResponseCaseSurvivesWriteAndRead)
{
    std::set<std::size_t> covered;
    for (const auto& message : everyResponse()) {
        const std::string text = encodeResponse(message);
        // The case name opens the text, so the first 80 characters are enough to identify the
        // message.
        SCOPED_TRACE(text.substr(0, 80));
        auto back = decodeResponse(text);
        ASSERT_TRUE(back.ok()) << back.error().text();
        // Responses do have equality, so the values are compared directly.
        EXPECT_EQ(*back, message);
        covered.insert(message.index());
    }
    EXPECT_EQ(covered.size(), std::variant_size_v<EngineResponse>);
}

TEST(EngineMessages, ExactLayoutOfSmallCases)
{
    struct Row
    {
        const char* name;
        // Encoded while the table is built, so one row type can hold requests and responses alike.
        std::string written;
        const char* expected;
    };
    // Two payload styles occur. Cases with named fields put them directly in the case object, as
    // in fetch with url and timeoutSeconds, while a single unnamed payload goes under "_0", as in
    // inspect. Bytes become base64: the single byte 'x' is "eA==".
    const Row rows[] = {
        {"version", encodeRequest(request::Version{}), R"({"version":{}})"},
        {"crashForTesting", encodeRequest(request::CrashForTesting{}), R"({"crashForTesting":{}})"},
        {"checkIssued", encodeRequest(request::CheckIssued{Bytes{1, 2}, Bytes{3}}),
         R"({"checkIssued":{"certificate":"AQI=","issuer":"Aw=="}})"},
        {"fetch", encodeRequest(request::Fetch{"http://127.0.0.1/a", 2.5}),
         R"({"fetch":{"url":"http://127.0.0.1/a","timeoutSeconds":2.5}})"},
        {"inspect", encodeRequest(request::Inspect{{Bytes{'x'}, std::nullopt}}), R"({"inspect":{"_0":{"data":"eA=="}}})"},
        {"signatureVerified", encodeResponse(response::SignatureVerified{true}),
         R"({"signatureVerified":{"_0":true}})"},
        {"failure", encodeResponse(response::Failure{{EngineFailure::Code::network, "No route.", {}}}),
         R"({"failure":{"_0":{"code":"network","message":"No route.","libraryErrors":[]}}})"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.written, row.expected);
    }
}

TEST(EngineMessages, EmptyCasesReadBack)
{
    // A case without payload still needs an object as its value, even though it carries no fields.
    auto version = decodeRequest(R"({"version":{}})");
    ASSERT_TRUE(version.ok());
    EXPECT_TRUE(std::holds_alternative<request::Version>(*version));
    auto crash = decodeRequest(R"({"crashForTesting":{}})");
    ASSERT_TRUE(crash.ok());
    EXPECT_TRUE(std::holds_alternative<request::CrashForTesting>(*crash));
    // Keys that name no case are not looked at.
    auto extra = decodeRequest(R"({"note":"ignored","version":{"also":1}})");
    // Here note is skipped because version is also present, and the unexpected key inside the case
    // object does no harm.
    ASSERT_TRUE(extra.ok()) << extra.error().text();
    EXPECT_TRUE(std::holds_alternative<request::Version>(*extra));
}

TEST(EngineMessages, RequestsThatCannotBeRead)
{
    using Kind = coding::DecodingError::Kind;
    struct Row
    {
        const char* name;
        const char* json;
        Kind kind;
        // Keys joined by dots, list positions in brackets; empty means the top level of the
        // message.
        const char* path;
        const char* description; // empty: not checked
    };
    // The same text serves when no case key or more than one is found.
    const char* const invalidKeys = "Invalid number of keys found, expected one.";
    // Only known case names are counted. Two of them, or none in an empty object or among several
    // unknown keys, is a type mismatch. A single unknown key is instead reported as an unknown
    // request kind, quoting the name when it is short, as with "Version", and leaving it out when
    // it is very long. The nested output format makes no such exception: "p12" gives the plain
    // key-count error.
    const Row rows[] = {
        {"two case keys", R"({"version":{},"inspect":{"_0":{"data":""}}})", Kind::typeMismatch, "", invalidKeys},
        {"no key at all", R"({})", Kind::typeMismatch, "", invalidKeys},
        {"one key that names no case", R"({"Version":{}})", Kind::dataCorrupted, "",
         "Unknown request kind \"Version\"."},
        {"one long key that names no case", R"({"versionversionversionversionversionversionversionversionversionversion":1})",
         Kind::dataCorrupted, "", "Unknown request kind."},
        {"two keys that name no case", R"({"Version":{},"note":1})", Kind::typeMismatch, "", invalidKeys},
        {"case key holds a number", R"({"version":1})", Kind::typeMismatch, "version", ""},
        {"case key holds null", R"({"crashForTesting":null})", Kind::typeMismatch, "crashForTesting", ""},
        {"case key holds a list", R"({"version":[]})", Kind::typeMismatch, "version", ""},
        {"missing _0", R"({"inspect":{}})", Kind::keyNotFound, "inspect", ""},
        {"labelled payload under _0", R"({"checkIssued":{"_0":{"certificate":"","issuer":""}}})", Kind::keyNotFound,
         "checkIssued", "No value associated with key \"certificate\"."},
        {"missing issuer", R"({"checkIssued":{"certificate":"AQ=="}})", Kind::keyNotFound, "checkIssued",
         "No value associated with key \"issuer\"."},
        {"missing timeout", R"({"fetch":{"url":"http://127.0.0.1/"}})", Kind::keyNotFound, "fetch", ""},
        {"timeout as text", R"({"fetch":{"url":"http://127.0.0.1/","timeoutSeconds":"2"}})", Kind::typeMismatch,
         "fetch.timeoutSeconds", ""},
        {"unknown protocol raw value",
         R"({"probe":{"_0":{"host":"a","port":1,"starttls":"SMTP","timeoutSeconds":1,"anchorsDER":[],"alpn":[],)"
         R"("classicalGroupsOnly":false,"sendServerName":true,"checkClientAuth":false,"httpMethod":"GET",)"
         R"("httpBodyLimit":1}}})",
         Kind::dataCorrupted, "probe._0.starttls", ""},
        {"unknown output format", R"({"convert":{"_0":{"inputs":[],"output":{"p12":{}}}}})", Kind::typeMismatch,
         "convert._0.output", invalidKeys},
        {"bad base64", R"({"inspect":{"_0":{"data":"***"}}})", Kind::dataCorrupted, "inspect._0.data", ""},
        {"not an object", R"(["version"])", Kind::typeMismatch, "", ""},
        {"not JSON", R"({"version":)", Kind::dataCorrupted, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = decodeRequest(row.json);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind) << result.error().text();
        // A missing key is reported at the object that lacks it, such as fetch, but a bad value at
        // the field itself, such as fetch.timeoutSeconds.
        EXPECT_EQ(result.error().codingPath, row.path);
        if (*row.description) {
            EXPECT_EQ(result.error().description, row.description);
        }
    }
}

TEST(EngineMessages, ResponsesThatCannotBeRead)
{
    using Kind = coding::DecodingError::Kind;
    struct Row
    {
        const char* name;
        const char* json;
        Kind kind;
        const char* path;
    };
    // The rows reach into the payload, so the path shows depth: "inspected._0[0]" is the first
    // list element. Neither a number nor a text is taken for a Boolean, and a raw value in the
    // wrong case is refused.
    const Row rows[] = {
        {"two case keys", R"({"signatureVerified":{"_0":true},"failure":{"_0":{}}})", Kind::typeMismatch, ""},
        {"unknown failure code", R"({"failure":{"_0":{"code":"Network","message":"m","libraryErrors":[]}}})",
         Kind::dataCorrupted, "failure._0.code"},
        {"failure without libraryErrors", R"({"failure":{"_0":{"code":"network","message":"m"}}})",
         Kind::keyNotFound, "failure._0"},
        {"unknown engine kind",
         R"({"version":{"_0":{"kind":"LibreSSL","versionText":"v","runtimeText":"v"}}})", Kind::dataCorrupted,
         "version._0.kind"},
        {"Boolean as number", R"({"signatureVerified":{"_0":1}})", Kind::typeMismatch, "signatureVerified._0"},
        {"inspected object with two case keys",
         R"({"inspected":{"_0":[{"certificate":{"_0":{}},"publicKey":{"_0":{}}}]}})", Kind::typeMismatch,
         "inspected._0[0]"},
        {"flag as text",
         R"({"fetched":{"_0":{"url":"u","status":200,"data":"","truncated":"no"}}})", Kind::typeMismatch,
         "fetched._0.truncated"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = decodeResponse(row.json);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().kind, row.kind) << result.error().text();
        EXPECT_EQ(result.error().codingPath, row.path);
    }
}

TEST(EngineMessages, LibraryTextWithInvalidUTF8StillMakesAMessage)
{
    // The byte 0xC3 opens a two-byte UTF-8 sequence, but a space follows, so the sequence is
    // broken and the text is not valid UTF-8.
    const EngineResponse reply =
        response::Failure{{EngineFailure::Code::invalidInput, "The input cannot be read.", {"bad \xC3 line"}}};
    std::string text;
    // An exception here would lose the whole failure report over one bad line.
    ASSERT_NO_THROW(text = encodeResponse(reply));
    auto back = decodeResponse(text);
    ASSERT_TRUE(back.ok()) << back.error().text();
    ASSERT_TRUE(std::holds_alternative<response::Failure>(*back));
    // The broken byte comes back as EF BF BD, which is U+FFFD, the replacement character, and the
    // text around it is kept. The trip is therefore not exact for such text, so equality with the
    // reply cannot be used.
    EXPECT_EQ(std::get<response::Failure>(*back).value.libraryErrors,
              (std::vector<std::string>{"bad \xEF\xBF\xBD line"}));
}

} // namespace vantrel::protocol::test
