/*
 * Checks zone findings and the record codec against independent DNS tools. The suite setup signs
 * one zone with the ldns programs, writes a second whose TLSA and HTTPS data comes from the
 * project's own encoder, and has nsd serve both on 127.0.0.3. Keys, port, folder and one clock
 * reading stay in static members that the tests read. The tests query nsd through the project's
 * client, pass the decoded records to the finding functions, and compare the result with expected
 * lines or with what kdig prints for the same data.
 */
#include "../dns-analysis/PeerServers.h"
#include "../dns-analysis/TestBytes.h"
#include "Records.h"
#include "dns/DNSClient.h"
#include "reports/LocalDates.h"
#include "zone-checks/DNSSECFindings.h"
#include "zone-checks/WebFindings.h"

#include <cstdlib>
#include <map>
#include <memory>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>

namespace vantrel::zonechecks {
namespace {

using namespace testing;
using dnsanalysis::testing::Nsd;
using dnsanalysis::testing::plainClient;
using dnsanalysis::testing::writeFile;
using vantrel::testing::TemporaryFolder;

// The standard output of a shell command run in `dir`, without the final line break; the output
// goes through a file in that folder.
std::string outputOf(const std::string& dir, const std::string& command)
{
    // Each call in the same folder overwrites this file, so calls must not overlap.
    const std::string file = dir + "/command.out";
    // Only a shell that could not be started ends here. A command that runs and fails still has
    // its output read, so a failed tool usually shows up as an empty string.
    if (std::system(("cd '" + dir + "' && (" + command + ") >'" + file + "' 2>/dev/null").c_str()) == -1)
        return {};
    std::ifstream in(file);
    std::string out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// A record in RFC 3597 generic form, its RDATA from the project's encoder.
std::string genericLine(const std::string& owner, DNSRecordType type, const DNSRData& data)
{
    // The generic form is a byte count and hex, so the server publishes the encoder's bytes
    // without parsing the type's own syntax. For tlsaData the count is 35: three one-byte fields
    // and a 32-byte digest.
    Bytes wire;
    data.encodeWire(wire);
    return owner + " 300 IN TYPE" + std::to_string(type.rawValue) + " \\# " + std::to_string(wire.size())
        + " " + dnsanalysis::testing::hexText(wire) + "\n";
}

// The signer reads its times as YYYYMMDDHHMMSS in UTC, hence gmtime_r and not local time. The time
// 0 becomes 19700101000000.
std::string signingTime(std::time_t t)
{
    std::tm tm {};
    gmtime_r(&t, &tm);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &tm);
    return text;
}

// The DS line of ldns-key2ds ("owner ttl IN DS tag algorithm type digest") as a record.
std::optional<DNSResourceRecord> dsRecord(const std::string& line)
{
    // The numbers are read as unsigned and narrowed later, because extracting into an 8-bit
    // integer would take a single character, not a number.
    std::istringstream in(line);
    std::string owner, ttl, cls, type, digest;
    unsigned tag = 0, algorithm = 0, digestType = 0;
    // Empty or cut-off tool output fails the extraction and gives no record, which the tests catch
    // with an assertion.
    if (!(in >> owner >> ttl >> cls >> type >> tag >> algorithm >> digestType >> digest) || type != "DS")
        return std::nullopt;
    return testing::record("signed.test", DNSRecordType::ds,
        DNSRData::DS { static_cast<std::uint16_t>(tag), static_cast<std::uint8_t>(algorithm),
            static_cast<std::uint8_t>(digestType), dnsanalysis::testing::hexBytes(digest) });
}

// Serves both as the encoder's input for web.test and as the value expected back from the decoder.
const DNSRData tlsaData = DNSRData::TLSA { 3, 1, 1,
    dnsanalysis::testing::hexBytes("8cb0fc6c527506a053f4f14c8464bebbd6dede2738d11468dd953d7d6a3021f1") };
// Keys 1, 3 and 5 are ALPN, port and ECH. Each ALPN name has its length in front, 0x20FB is 8443,
// and the ECH bytes 0, 4, 1, 2, 3, 4 read as AAQBAgME in base64.
const DNSRData httpsData = DNSRData::SVCB { 1, dns::DNSName(),
    { { 1, Bytes { 2, 'h', '2', 2, 'h', '3' } }, { 3, Bytes { 0x20, 0xFB } },
        { 5, Bytes { 0, 4, 1, 2, 3, 4 } } } };

// One server and one set of keys last for the whole suite, so a test must leave them unchanged.
class ZoneChecksPeers : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // A program that is not installed is only noted here, and the pointers stay null. SetUp
        // turns the name into a skip for each test.
        for (const char* program : { "nsd", "kdig", "ldns-keygen", "ldns-signzone", "ldns-key2ds" })
            if (!vantrel::testing::hasProgram(program)) {
                s_missing = program;
                return;
            }
        s_folder = new TemporaryFolder();
        const std::string dir = s_folder->path().string();
        // Read once and used both for the signing times and for the judging date, so the remaining
        // validity does not depend on how long the setup takes.
        s_now = std::time(nullptr);

        // signed.test: a KSK and a ZSK, signatures that expire in three and a half days.
        s_ksk = outputOf(dir, "ldns-keygen -k -a ECDSAP256SHA256 signed.test");
        // ldns-keygen prints the base name of the files it writes, in the form
        // Ksigned.test.+013+01234. The signer takes that name as it is, and ldns-key2ds gets it
        // with .key added.
        s_zsk = outputOf(dir, "ldns-keygen -a ECDSAP256SHA256 signed.test");
        // This key is never handed to the signer, so a DS made from it matches nothing in the
        // zone.
        s_unused = outputOf(dir, "ldns-keygen -k -a ECDSAP256SHA256 signed.test");
        writeFile(dir + "/signed.zone",
            "$ORIGIN signed.test.\n"
            "@ 300 IN SOA ns.signed.test. hostmaster.signed.test. 1 7200 3600 1209600 300\n"
            "@ 300 IN NS ns.signed.test.\n"
            "ns 300 IN A 127.0.0.3\n");
        // The signatures begin an hour before s_now, so they are already valid, and end 302400
        // seconds after it, which is three and a half days.
        outputOf(dir,
            "ldns-signzone -i " + signingTime(s_now - 3600) + " -e " + signingTime(s_now + 3 * 86400 + 43200)
                + " -o signed.test -f signed.signed signed.zone " + s_ksk + " " + s_zsk);

        // web.test: TLSA and HTTPS data written by the project's encoder.
        const std::string web = "$ORIGIN web.test.\n"
                                "@ 300 IN SOA ns.web.test. hostmaster.web.test. 1 7200 3600 1209600 300\n"
                                "@ 300 IN NS ns.web.test.\n"
                                "ns 300 IN A 127.0.0.3\n"
            + genericLine("_443._tcp", DNSRecordType::tlsa, tlsaData)
            + genericLine("@", DNSRecordType::https, httpsData);

        // The map holds zone text by zone name, so the signer's output file is read back with cat.
        const std::map<std::string, std::string> served = {
            { "signed.test", outputOf(dir, "cat signed.signed") }, { "web.test", web } };
        // The port is stored before the server starts, so s_port belongs to the last attempt, the
        // one whose server is kept. A null result reports a port that was taken. The raw pointer
        // owns the server until TearDownTestSuite.
        s_nsd = testsupport::startOnFreePort([&](std::uint16_t port) {
                    s_port = port;
                    auto nsd = std::make_unique<Nsd>(*s_folder, "nsd", "127.0.0.3", port, served);
                    if (nsd->portTaken())
                        nsd.reset();
                    return nsd;
                }).release();
    }

    static void TearDownTestSuite()
    {
        // The server goes first because it was built on the folder. After a skipped setup both
        // pointers are null and delete does nothing.
        delete s_nsd;
        delete s_folder;
        s_nsd = nullptr;
        s_folder = nullptr;
    }

    void SetUp() override
    {
        // This check must come before any use of s_nsd, which is null when a program was not
        // found.
        if (!s_missing.empty())
            GTEST_SKIP() << s_missing << " is not installed";
        ASSERT_TRUE(s_nsd->ready()) << s_nsd->log();
        ASSERT_FALSE(s_ksk.empty());
        ASSERT_FALSE(s_zsk.empty());
    }

    // Returns the answer section of a UDP query sent straight to nsd. A failed query is recorded
    // as a test failure and gives an empty list.
    static std::vector<DNSResourceRecord> ask(const std::string& owner, DNSRecordType type)
    {
        dns::DNSQueryOptions options;
        options.timeout = std::chrono::seconds(30); // nsd answers: only bounds a broken run
        options.recursionDesired = false;
        // judge needs the signatures beside the records, and a server adds them only when the
        // query's EDNS options ask for DNSSEC data.
        options.edns = dns::EDNSOptions { 1232, true, false, std::nullopt };
        auto answer = plainClient().query(dns::DNSQuestion { name(owner), type },
            dns::Resolver { dns::Resolver::UDP { "127.0.0.3", s_port } }, options);
        EXPECT_TRUE(answer.ok()) << (answer.ok() ? "" : answer.error().message);
        return answer.ok() ? answer->message.answers : std::vector<DNSResourceRecord> {};
    }

    static std::string kdig(const std::string& owner, const std::string& type)
    {
        return outputOf(s_folder->path().string(),
            "kdig @127.0.0.3 -p " + std::to_string(s_port) + " +short +norecurse " + owner + " " + type);
    }

    // The base name ends in the key tag padded to five digits. The trip through an integer drops
    // the zeros, so a name ending in +00421 gives 421, as the findings write it.
    static std::string keyTag(const std::string& keyBase)
    {
        return std::to_string(std::stoi(keyBase.substr(keyBase.size() - 5)));
    }

    // No parent zone is served, so the caller supplies the parent's DS records. The DNSKEY and SOA
    // answers come from nsd, while the validation flag and the name "nsd" are fixed inputs that
    // the Validation finding repeats.
    static std::vector<ZoneFinding> judge(const std::vector<DNSResourceRecord>& ds)
    {
        auto records = ask("signed.test", DNSRecordType::dnskey);
        const auto soa = ask("signed.test", DNSRecordType::soa);
        records.insert(records.end(), soa.begin(), soa.end());
        return ZoneChecks::dnssecFindings(
            name("signed.test"), ds, records, records, true, "nsd", Date { static_cast<double>(s_now) });
    }

    // The first program not found; empty when the setup went past the check.
    static inline std::string s_missing;
    static inline TemporaryFolder* s_folder = nullptr;
    static inline Nsd* s_nsd = nullptr;
    static inline std::uint16_t s_port = 0;
    static inline std::time_t s_now = 0;
    // Base names of key files, not the keys themselves.
    static inline std::string s_ksk, s_zsk, s_unused;
};

TEST_F(ZoneChecksPeers, SignedZoneWithMatchingDS)
{
    const std::string dir = s_folder->path().string();
    // With -n the DS goes to standard output instead of a file; -2 selects SHA-256 and -1 SHA-1.
    const auto sha256 = dsRecord(outputOf(dir, "ldns-key2ds -n -2 " + s_ksk + ".key"));
    const auto sha1 = dsRecord(outputOf(dir, "ldns-key2ds -n -1 " + s_ksk + ".key"));
    const auto stale = dsRecord(outputOf(dir, "ldns-key2ds -n -2 " + s_unused + ".key"));
    ASSERT_TRUE(sha256 && sha1 && stale);

    const auto findings = lines(judge({ *sha256, *sha1, *stale }));
    const auto tag = keyTag(s_ksk);
    ASSERT_EQ(findings.size(), 6u);
    std::vector<std::string> keys = { findings[0].text, findings[1].text };
    // The order of the two DNSKEY records in nsd's answer is not part of the test, so the texts
    // are sorted before the comparison.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys,
        (std::vector<std::string> {
            "KSK tag " + tag + ", ECDSAP256SHA256", "ZSK tag " + keyTag(s_zsk) + ", ECDSAP256SHA256" }));
    EXPECT_EQ(findings[2],
        (Line { "Chain of trust",
            "The parent's DS matches a key in the zone (tag " + tag + ", ECDSAP256SHA256, SHA-256; tag " + tag
                + ", ECDSAP256SHA256, SHA-1)",
            Tone::good }));
    // Three DS records went in and two match the KSK, which leaves the one made from s_unused.
    EXPECT_EQ(findings[3].text, "1 DS record at the parent match no key: leftovers from an old key");
    EXPECT_EQ(findings[4], (Line { "Validation", "Validated by nsd (AD flag set)", Tone::good }));
    // Three and a half days remain, and the finding counts whole days, hence 3.
    const auto expiry = Formatting::utc(Date { static_cast<double>(s_now + 3 * 86400 + 43200) });
    EXPECT_EQ(findings[5],
        (Line { "Signatures",
            "The earliest signature expires on " + expiry + ", in 3 days: re-signing had better be automatic",
            Tone::warning }));
}

TEST_F(ZoneChecksPeers, DSOfAnotherKeyBreaksTheChain)
{
    const auto stale
        = dsRecord(outputOf(s_folder->path().string(), "ldns-key2ds -n -2 " + s_unused + ".key"));
    ASSERT_TRUE(stale);
    // With no matching DS the chain finding turns bad, and the list is one entry shorter than in
    // the test above.
    const auto findings = judge({ *stale });
    ASSERT_EQ(findings.size(), 5u);
    EXPECT_EQ(findings[2].label, "Chain of trust");
    EXPECT_EQ(findings[2].tone, Tone::bad);
}

TEST_F(ZoneChecksPeers, EncodedTLSAAndHTTPSReadAsKdigShowsThem)
{
    const auto tlsa = ask("_443._tcp.web.test", DNSRecordType::tlsa);
    ASSERT_EQ(tlsa.size(), 1u);
    EXPECT_EQ(tlsa[0].rdata, tlsaData);
    std::string shown = kdig("_443._tcp.web.test", "TLSA");
    // Hex digits may differ in case between the two writers, so kdig's text is lowered first. The
    // unsigned char cast keeps tolower within its defined range.
    for (auto& c : shown)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(shown, tlsa[0].rdata.presentation());

    const auto https = ask("web.test", DNSRecordType::https);
    ASSERT_EQ(https.size(), 1u);
    EXPECT_EQ(https[0].rdata, httpsData);
    // kdig writes "1 . alpn=h2,h3 port=8443 ech=AAQBAgME"; the codec may quote the ALPN list.
    std::istringstream words(kdig("web.test", "HTTPS"));
    std::vector<std::string> kdigParams;
    std::string priority, target, word;
    words >> priority >> target;
    while (words >> word)
        kdigParams.push_back(word);
    EXPECT_EQ(priority, "1");
    EXPECT_EQ(target, ".");
    const auto& params = https[0].rdata.as<DNSRData::SVCB>()->params;
    ASSERT_EQ(params.size(), kdigParams.size());
    // SVCB parameters are ordered by ascending key on the wire, here 1, 3, 5, so both lists can be
    // compared by position.
    for (std::size_t i = 0; i < params.size(); ++i) {
        auto ours = params[i].presentation();
        std::erase(ours, '"');
        EXPECT_EQ(ours, kdigParams[i]);
    }

    const auto findings = lines(ZoneChecks::webFindings(
        name("web.test"), false, { "127.0.0.3" }, {}, std::nullopt, https, tlsa, false));
    EXPECT_EQ(findings[2].label, "HTTPS");
    EXPECT_TRUE(findings[2].text.starts_with("web.test: ALPN "));
    EXPECT_TRUE(findings[2].text.ends_with(", port=8443, Encrypted Client Hello configured"));
    EXPECT_EQ(findings[3],
        (Line { "TLSA", "1 DANE record at _443._tcp: " + tlsa[0].rdata.presentation(), Tone::neutral }));
}

} // namespace
} // namespace vantrel::zonechecks
