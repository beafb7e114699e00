// The verdict lines on an answer's signatures: keys fetched from a loopback server once per signer,
// the check answered by a scripted engine.
#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/LoopbackDNS.h"
#include "tools/lookup/DNSLookupState.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace vantrel::app {
namespace {

using dns::DNSClass;
using dns::DNSRData;
using dns::DNSRecordType;
using dns::DNSResourceRecord;
using reports::Tone;
using testing::LoopbackDNS;

// The fake clock's moment (testing::FakeClock).
constexpr std::uint32_t signatureNow = 1'700'000'000;

dns::DNSName signatureName(std::string_view text)
{
    return *dns::DNSName::parse(text);
}

// One P-256 zone key of example.test; the engine never sees real key material here.
const DNSResourceRecord signatureKey(signatureName("example.test"), DNSRecordType::dnskey, DNSClass::internet, 300,
    DNSRData::DNSKEY { 257, 3, 13, Bytes(64, 0x42) });
const std::uint16_t signatureTag = DNSRData::keyTag(signatureKey.rawRData);

DNSResourceRecord signatureRecord(std::string_view owner, std::uint8_t algorithm, std::uint16_t tag,
    std::uint32_t inception = signatureNow - 3600, std::uint32_t expiration = signatureNow + 3600,
    std::string_view signer = "example.test")
{
    const auto name = signatureName(owner);
    return DNSResourceRecord(name, DNSRecordType::rrsig, DNSClass::internet, 300,
        DNSRData::RRSIG { DNSRecordType::a, algorithm, static_cast<std::uint8_t>(name.labelCount()), 300, expiration,
            inception, tag, signatureName(signer), Bytes(64, 0x33) });
}

DNSResourceRecord signedAddress(std::string_view owner)
{
    return LoopbackDNS::a(owner, "192.0.2.1");
}

class LookupSignatures : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.set("example.test", DNSRecordType::dnskey, { .answers = { signatureKey } });
        server.set("silent.test", DNSRecordType::dnskey, { .silent = true });
        services.engine = engine;
        engine->answer = [this](const testing::FakeEngineService::Asked& asked) -> EngineResult<protocol::EngineResponse> {
            if (std::holds_alternative<protocol::request::VerifySignature>(asked.request))
                return verdict;
            return EngineResult<protocol::EngineResponse>(protocol::response::Version {
                protocol::EngineVersion { protocol::EngineKind::openssl, "FakeSSL 9.8.7 test", "FakeSSL 9.8.7 test" } });
        };
    }

    std::vector<SignatureVerdict> verdicts(std::vector<DNSResourceRecord> answers, bool authenticated = false)
    {
        dns::DNSMessage message;
        message.answers = std::move(answers);
        if (authenticated)
            message.header.flags = dns::DNSHeaderFlags::ad;
        dns::DNSQueryOptions options;
        // Answers must beat it on a loaded machine; the silent server's key waits it out.
        options.timeout = std::chrono::seconds(2);
        return testing::await(DNSLookupState::signatureVerdicts(std::move(message), server.client(),
            { dns::Resolver::UDP { "127.0.0.1", server.port() } }, options, services, {}));
    }

    std::size_t keyQueries() const
    {
        const auto asked = server.questions();
        return static_cast<std::size_t>(std::count_if(asked.begin(), asked.end(),
            [](const dns::DNSQuestion& q) { return q.type == DNSRecordType::dnskey; }));
    }

    LoopbackDNS server;
    AppServices services = testing::fakeServices();
    std::shared_ptr<testing::FakeEngineService> engine = std::make_shared<testing::FakeEngineService>();
    EngineResult<protocol::EngineResponse> verdict { protocol::response::SignatureVerified { true } };
};

TEST_F(LookupSignatures, VerifiedLinesSayWhetherTheKeyIsChained)
{
    const std::string verified = "RRSIG over A at www.example.test: verified with DNSKEY tag "
        + std::to_string(signatureTag) + " (ECDSAP256SHA256) by FakeSSL 9.8.7";
    const auto answer = std::vector { signedAddress("www.example.test"), signatureRecord("www.example.test", 13, signatureTag) };
    EXPECT_EQ(verdicts(answer, true), (std::vector<SignatureVerdict> { { verified, Tone::good } }))
        << "the resolver validated the chain";
    EXPECT_EQ(verdicts(answer, false),
        (std::vector<SignatureVerdict> {
            { verified + " \u2014 the key comes from the same resolver and is not chained to the root",
                Tone::neutral } }));
}

TEST_F(LookupSignatures, LinesForEachWayACheckEnds)
{
    const std::string prefix = "RRSIG over A at www.example.test: ";
    const std::string noKey = " and ECDSAP256SHA256 at example.test \u2014 the signature cannot be checked";
    const EngineResult<protocol::EngineResponse> broken { Failure { EngineCallError {
        EngineCallError::Kind::failure,
        protocol::EngineFailure { protocol::EngineFailure::Code::internalError, "The engine stopped.", {} } } } };
    struct Case
    {
        const char* name;
        std::vector<DNSResourceRecord> answers;
        EngineResult<protocol::EngineResponse> engine;
        SignatureVerdict expected;
    };
    const EngineResult<protocol::EngineResponse> yes { protocol::response::SignatureVerified { true } };
    const EngineResult<protocol::EngineResponse> no { protocol::response::SignatureVerified { false } };
    const Case cases[] = {
        { "an algorithm not verified here", { signedAddress("www.example.test"), signatureRecord("www.example.test", 1, 7) }, yes,
            { prefix + "RSAMD5 is not an algorithm the app verifies", Tone::warning } },
        { "no key with the tag", { signedAddress("www.example.test"), signatureRecord("www.example.test", 13, signatureTag + 1) },
            yes, { prefix + "no DNSKEY with tag " + std::to_string(signatureTag + 1) + noKey, Tone::warning } },
        { "the covered records absent", { signatureRecord("www.example.test", 13, signatureTag) }, yes,
            { prefix + "no DNSKEY with tag " + std::to_string(signatureTag) + noKey, Tone::warning } },
        { "expired but right",
            { signedAddress("www.example.test"),
                signatureRecord("www.example.test", 13, signatureTag, signatureNow - 7200, signatureNow - 3600) },
            yes, { prefix + "the signature is right but outside its validity window", Tone::bad } },
        { "altered data", { signedAddress("www.example.test"), signatureRecord("www.example.test", 13, signatureTag) }, no,
            { prefix + "does NOT verify with DNSKEY tag " + std::to_string(signatureTag)
                    + " \u2014 the data or the signature is wrong",
                Tone::bad } },
        { "the engine fails", { signedAddress("www.example.test"), signatureRecord("www.example.test", 13, signatureTag) }, broken,
            { prefix + "The engine stopped.", Tone::warning } },
        { "the key query times out",
            { signedAddress("www.example.test"),
                signatureRecord("www.example.test", 13, signatureTag, signatureNow - 3600, signatureNow + 3600, "silent.test") },
            yes,
            { prefix + "no DNSKEY with tag " + std::to_string(signatureTag)
                    + " and ECDSAP256SHA256 at silent.test \u2014 the signature cannot be checked",
                Tone::warning } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        verdict = c.engine;
        EXPECT_EQ(verdicts(c.answers), std::vector<SignatureVerdict> { c.expected });
    }
}

TEST_F(LookupSignatures, KeysAreFetchedOncePerSignerAndNamesShownInUnicode)
{
    EXPECT_TRUE(verdicts({ signedAddress("www.example.test") }).empty());
    EXPECT_EQ(keyQueries(), 0u) << "no signature, no query";
    EXPECT_EQ(verdicts({ signedAddress("www.example.test"), signatureRecord("www.example.test", 1, 7) }).size(), 1u);
    EXPECT_EQ(keyQueries(), 0u) << "no query for an algorithm that is not checked";

    const std::string owner = "xn--bcher-kva.example.test";
    const auto lines = verdicts({ signedAddress(owner), signatureRecord(owner, 13, signatureTag), signatureRecord(owner, 13, signatureTag + 1),
                                    // Records of other sections never reach here; other types are skipped.
                                    signatureKey },
        true);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(keyQueries(), 1u);
    EXPECT_TRUE(lines[0].text.starts_with("RRSIG over A at b\u00fccher.example.test: verified")) << lines[0].text;
    EXPECT_EQ(lines[1].tone, Tone::warning);
}

} // namespace
} // namespace vantrel::app
