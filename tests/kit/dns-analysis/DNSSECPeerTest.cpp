#include "dns-analysis/DNSSECKeys.h"
#include "dns-analysis/DSMatcher.h"
#include "dns-analysis/SignatureVerification.h"

#include "PeerServers.h"
#include "TestBytes.h"

#include "dns/UnicodeText.h"

#include "protocol/EngineMessages.h"
#include "xpc/EngineSession.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace vantrel::dnsanalysis {
namespace {

using namespace testing;
using dns::DNSRecordType;
using dns::DNSResourceRecord;

// Runs a shell command in `dir` and returns its standard output without the final line break.
std::string run(const std::string& dir, const std::string& command)
{
    std::string full = "cd '" + dir + "' && " + command + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(full.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

std::string zoneText(const std::string& zone, const std::string& extra = "")
{
    return "$ORIGIN " + zone + ".\n"
           "@ 300 IN SOA ns." + zone + ". hostmaster." + zone + ". 1 3600 600 86400 300\n"
           "@ 300 IN NS ns." + zone + ".\n"
           "ns 300 IN A 127.0.0.2\n"
           "www 300 IN A 192.0.2.1\n"
           "www 300 IN A 192.0.2.2\n"
           "*.wild 300 IN TXT \"wildcard data\"\n"
           + extra;
}

struct SignedZone
{
    std::string zone;
    std::string algorithm; // ldns-keygen name
    std::string signOptions;
    std::string keyBase; // the signing key's file base name
};

// Signed zones served by one nsd; every key is made at test time.
class SignedZones : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        for (const char* program : {"nsd", "ldns-keygen", "ldns-signzone", "ldns-key2ds"})
            if (!vantrel::testing::hasProgram(program)) {
                s_missing = program;
                return;
            }
        s_folder = new TemporaryFolder();
        const std::string dir = s_folder->path().string();
        s_zones = new std::vector<SignedZone>{
            {"rsa.example", "RSASHA256", "", ""},
            {"ecdsa.example", "ECDSAP256SHA256", "", ""},
            {"ecdsa384.example", "ECDSAP384SHA384", "", ""},
            {"ed.example", "ED25519", "", ""},
            {"expired.example", "ECDSAP256SHA256", "-i 20200101000000 -e 20200201000000", ""},
            {"stranger.example", "ED25519", "-d", ""},
            {"ed448.example", "ED448", "", ""},
            {"bytes.example", "ED25519", "", ""},
        };
        std::map<std::string, std::string> served;
        for (auto& z : *s_zones) {
            const std::string bits = z.algorithm.starts_with("RSA") ? " -b 1024" : "";
            z.keyBase = run(dir, "ldns-keygen -k -a " + z.algorithm + bits + " " + z.zone);
            std::string extra;
            if (z.zone == "stranger.example") {
                // Publish another key only; the signing key stays out of the zone.
                const std::string other = run(dir, "ldns-keygen -k -a ED25519 " + z.zone);
                extra = run(dir, "cat " + other + ".key") + "\n";
            }
            if (z.zone == "bytes.example") // character strings that are not UTF-8
                extra = "txt 300 IN TXT \"\\128\\255caf\\195\"\n"
                        "caa 300 IN CAA 0 issue \"ca\\255\\254\"\n";
            writeFile(dir + "/" + z.zone + ".zone", zoneText(z.zone, extra));
            run(dir, "ldns-signzone " + z.signOptions + " -o " + z.zone + " -f " + z.zone + ".signed " + z.zone
                         + ".zone " + z.keyBase);
            served[z.zone] = run(dir, "cat " + z.zone + ".signed");
        }
        s_nsd = testsupport::startOnFreePort([&](std::uint16_t port) {
                    s_port = port;
                    auto nsd = std::make_unique<Nsd>(*s_folder, "nsd", "127.0.0.2", port, served);
                    if (nsd->portTaken())
                        nsd.reset();
                    return nsd;
                }).release();
        auto started = xpc::EngineSession::start("ostrel", {VANTREL_BIN_DIR, std::chrono::milliseconds(500)});
        if (started.ok())
            s_engine = std::move(*started).release();
        else
            s_engineError = started.error().message;
    }

    static void TearDownTestSuite()
    {
        delete s_engine;
        delete s_nsd;
        delete s_zones;
        delete s_folder;
        s_engine = nullptr;
        s_nsd = nullptr;
        s_zones = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        if (!s_missing.empty())
            GTEST_SKIP() << s_missing << " is not installed";
        ASSERT_NE(s_nsd, nullptr) << "every port tried was taken";
        ASSERT_TRUE(s_nsd->ready()) << s_nsd->log();
        ASSERT_NE(s_engine, nullptr) << s_engineError;
        for (const auto& z : *s_zones)
            ASSERT_FALSE(z.keyBase.empty()) << "no key made for " << z.zone;
    }

    static const SignedZone& zone(const std::string& name)
    {
        for (const auto& z : *s_zones)
            if (z.zone == name)
                return z;
        throw std::logic_error("no zone " + name);
    }

    // The records of an authoritative answer with DNSSEC records asked for.
    static std::vector<DNSResourceRecord> ask(const std::string& owner, DNSRecordType type)
    {
        dns::DNSQueryOptions options;
        options.timeout = std::chrono::seconds(30); // nsd answers: only bounds a broken run
        options.recursionDesired = false;
        options.edns = dns::EDNSOptions{1232, true, false, std::nullopt};
        auto answer = plainClient().query(dns::DNSQuestion{name(owner), type},
                                          dns::Resolver{dns::Resolver::UDP{"127.0.0.2", s_port}}, options);
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().message);
        return answer.ok() ? answer->message.answers : std::vector<DNSResourceRecord>{};
    }

    static std::vector<DNSResourceRecord> only(const std::vector<DNSResourceRecord>& records, DNSRecordType type)
    {
        std::vector<DNSResourceRecord> out;
        for (const auto& r : records)
            if (r.type == type)
                out.push_back(r);
        return out;
    }

    // The engine's verdict on a prepared check; none when it answered with a failure.
    static std::optional<bool> verify(const protocol::VerifySignatureRequest& request)
    {
        const auto reply = s_engine->request(protocol::encodeRequest(protocol::request::VerifySignature{request}),
                                             std::chrono::seconds(30));
        EXPECT_TRUE(reply.ok());
        if (!reply.ok())
            return std::nullopt;
        auto response = protocol::decodeResponse(*reply);
        EXPECT_TRUE(response.ok()) << *reply;
        if (!response.ok())
            return std::nullopt;
        if (auto* verified = std::get_if<protocol::response::SignatureVerified>(&*response))
            return verified->value;
        return std::nullopt;
    }

    static inline std::string s_missing;
    static inline std::string s_engineError;
    static inline TemporaryFolder* s_folder = nullptr;
    static inline std::vector<SignedZone>* s_zones = nullptr;
    static inline Nsd* s_nsd = nullptr;
    static inline xpc::EngineSession* s_engine = nullptr;
    static inline std::uint16_t s_port = 0;
};

TEST_F(SignedZones, ValidSignaturesVerifyInTheEngine)
{
    const Date now = Date::now();
    for (const char* name : {"rsa.example", "ecdsa.example", "ecdsa384.example", "ed.example"}) {
        SCOPED_TRACE(name);
        const auto keys = ask(name, DNSRecordType::dnskey);
        // The address set, the key set (signed by the key itself) and a wildcard expansion.
        for (auto [owner, type] : {std::pair{"www." + std::string(name), DNSRecordType::a},
                                   std::pair{std::string(name), DNSRecordType::dnskey},
                                   std::pair{"any.thing.wild." + std::string(name), DNSRecordType::txt}}) {
            SCOPED_TRACE(owner);
            const auto records = ask(owner, type);
            const auto sigs = only(records, DNSRecordType::rrsig);
            ASSERT_EQ(sigs.size(), 1u);
            const auto found = SignatureVerification::candidates(sigs[0], records, keys);
            ASSERT_EQ(found.size(), 1u);
            EXPECT_TRUE(found[0].isCurrent(now));
            EXPECT_EQ(verify(found[0].request), std::optional<bool>(true));

            // The same signature over altered data does not verify.
            auto altered = only(records, type);
            const auto tampered = SignatureVerification::candidates(sigs[0], {altered.front()}, keys);
            if (altered.size() > 1) {
                ASSERT_EQ(tampered.size(), 1u);
                EXPECT_EQ(verify(tampered[0].request), std::optional<bool>(false));
            }
        }
    }
}

TEST_F(SignedZones, DataThatIsNotUTF8VerifiesAsReceived)
{
    const auto keys = ask("bytes.example", DNSRecordType::dnskey);
    for (auto [owner, type] : {std::pair{"txt.bytes.example", DNSRecordType::txt},
                               std::pair{"caa.bytes.example", DNSRecordType::caa}}) {
        SCOPED_TRACE(owner);
        const auto records = ask(owner, type);
        ASSERT_EQ(only(records, type).size(), 1u);
        const auto sigs = only(records, DNSRecordType::rrsig);
        ASSERT_EQ(sigs.size(), 1u);
        const auto found = SignatureVerification::candidates(sigs[0], records, keys);
        ASSERT_EQ(found.size(), 1u);
        EXPECT_EQ(verify(found[0].request), std::optional<bool>(true));
    }
}

TEST_F(SignedZones, EveryKeyWithTheTagIsTried)
{
    const auto records = ask("www.rsa.example", DNSRecordType::a);
    const auto sigs = only(records, DNSRecordType::rrsig);
    ASSERT_EQ(sigs.size(), 1u);
    const auto keys = only(ask("rsa.example", DNSRecordType::dnskey), DNSRecordType::dnskey);
    ASSERT_EQ(keys.size(), 1u);

    // Another RSA key with the same tag: two bytes in the middle of the modulus, two places apart,
    // trade places, which leaves the key tag's sum unchanged.
    auto twinData = *keys[0].rdata.as<dns::DNSRData::DNSKEY>();
    Bytes twinKey = twinData.key;
    std::size_t at = twinKey.size() / 2;
    while (at >= 2 && twinKey[at] == twinKey[at - 2])
        --at;
    std::swap(twinKey[at], twinKey[at - 2]);
    twinData.key = twinKey;
    const DNSResourceRecord twin(keys[0].name, DNSRecordType::dnskey, keys[0].dnsClass, keys[0].ttl, twinData);
    ASSERT_NE(twin.rawRData, keys[0].rawRData);
    ASSERT_EQ(dns::DNSRData::keyTag(twin.rawRData), dns::DNSRData::keyTag(keys[0].rawRData));

    const auto found = SignatureVerification::candidates(sigs[0], records, {twin, keys[0]});
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(verify(found[0].request), std::optional<bool>(false));
    EXPECT_EQ(verify(found[1].request), std::optional<bool>(true));
}

TEST_F(SignedZones, ExpiredSignatureVerifiesButIsNotCurrent)
{
    const auto records = ask("www.expired.example", DNSRecordType::a);
    const auto found = SignatureVerification::candidates(only(records, DNSRecordType::rrsig).at(0), records,
                                                         ask("expired.example", DNSRecordType::dnskey));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(verify(found[0].request), std::optional<bool>(true));
    EXPECT_FALSE(found[0].isCurrent(Date::now()));
    EXPECT_TRUE(found[0].isCurrent(Date{1579000000})); // mid-January 2020
}

TEST_F(SignedZones, SignaturesWithoutAUsableKey)
{
    // Signed by a key that is not in the published set.
    auto records = ask("www.stranger.example", DNSRecordType::a);
    auto keys = ask("stranger.example", DNSRecordType::dnskey);
    ASSERT_FALSE(only(keys, DNSRecordType::dnskey).empty());
    ASSERT_FALSE(only(records, DNSRecordType::rrsig).empty());
    EXPECT_TRUE(SignatureVerification::candidates(only(records, DNSRecordType::rrsig)[0], records, keys).empty());

    // An algorithm that is not verified here.
    records = ask("www.ed448.example", DNSRecordType::a);
    const auto sig = only(records, DNSRecordType::rrsig).at(0);
    EXPECT_FALSE(DNSSECKeys::isVerifiable(sig.rdata.as<dns::DNSRData::RRSIG>()->algorithm));
    EXPECT_TRUE(SignatureVerification::candidates(sig, records, ask("ed448.example", DNSRecordType::dnskey)).empty());
}

TEST_F(SignedZones, DSDigestsAgreeWithLdns)
{
    const std::string dir = s_folder->path().string();
    for (const char* name : {"rsa.example", "ecdsa.example", "ed.example"}) {
        const auto keys = only(ask(name, DNSRecordType::dnskey), DNSRecordType::dnskey);
        ASSERT_EQ(keys.size(), 1u);
        for (const char* digestOption : {"-1", "-2", "-4"}) {
            SCOPED_TRACE(std::string(name) + " " + digestOption);
            // "<owner> <ttl> IN DS <tag> <algorithm> <digest type> <hex>"
            std::istringstream line(
                run(dir, std::string("ldns-key2ds -n -f ") + digestOption + " " + zone(name).keyBase + ".key"));
            std::string owner, ttl, klass, type, hex;
            unsigned tag = 0, algorithm = 0, digestType = 0;
            line >> owner >> ttl >> klass >> type >> tag >> algorithm >> digestType >> hex;
            ASSERT_EQ(type, "DS");
            const auto ours = DSMatcher::digest(testing::name(name), keys[0].rawRData, static_cast<std::uint8_t>(digestType));
            ASSERT_TRUE(ours);
            EXPECT_EQ(testing::hexText(*ours), dns::unicode::uppercased(hex));
            const dns::DNSRData ds = dns::DNSRData::DS{static_cast<std::uint16_t>(tag), static_cast<std::uint8_t>(algorithm),
                                                       static_cast<std::uint8_t>(digestType), testing::hexBytes(hex)};
            EXPECT_TRUE(DSMatcher::matches(ds, keys[0], testing::name(name)));
            EXPECT_FALSE(DSMatcher::matches(ds, keys[0], testing::name("other.example")));
        }
    }
}

} // namespace
} // namespace vantrel::dnsanalysis
