/*
 * Pins down the default values of a TLS session report and the JSON it is written as. Reports are
 * built from the sample helpers, encoded, checked key by key, and then compared with what
 * roundTrip gives back. The later tests take the parts one at a time: which verify code counts as
 * OK, the text shown for a key exchange, the JSON shapes that both unions must refuse, and a
 * signature record that is unreadable with one of its keys missing.
 */
#include "protocol/TLSSessionReport.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

TEST(TLSSessionReport, FreshReportHoldsTheDefaults)
{
    const EngineVersion engine{EngineKind::libressl, "OpenSSL 3.0.19", "OpenSSL 3.0.19"};
    const TLSSessionReport report{engine, sampleProbe()};
    EXPECT_EQ(report.engine, engine);
    EXPECT_EQ(report.request, sampleProbe());
    EXPECT_EQ(report.keyExchangeGroup, KeyExchangeGroup{KeyExchangeUnavailable{"unknown"}});
    EXPECT_EQ(report.engineVerify, (EngineVerifyResult{-1, "not verified"}));
    EXPECT_TRUE(std::holds_alternative<coding::Case<"notStapled">>(report.ocspStapling));
    EXPECT_TRUE(report.peerChain.empty());
    EXPECT_TRUE(report.preTLSTranscript.empty());
    EXPECT_EQ(report.handshakeMilliseconds, 0);
    EXPECT_EQ(report.connectMilliseconds, 0);
    EXPECT_EQ(report.cipherBits, 0);
    EXPECT_FALSE(report.sessionResumed);
    EXPECT_FALSE(report.hostnameMatches);

    const coding::Json json = coding::encode(report);
    for (const char* key : {"peerSignature", "alpn", "clientAuth", "http"}) {
        SCOPED_TRACE(key);
        EXPECT_FALSE(json.contains(key));
    }
    // The four keys checked above are left out rather than written as null, which fits 15 keys
    // here against 19 for the full sample below.
    EXPECT_EQ(writtenKeys(report).size(), 15u);
    // A case with a labelled field writes that label, here reason. An unlabelled payload goes
    // under _0 instead, as the full report shows with its named group.
    EXPECT_EQ(json["keyExchangeGroup"].dump(), R"({"unavailable":{"reason":"unknown"}})");
    EXPECT_EQ(json["ocspStapling"].dump(), R"({"notStapled":{}})");
    EXPECT_EQ(json["engineVerify"].dump(), R"({"code":-1,"message":"not verified"})");
    EXPECT_EQ(roundTrip(report), report);
}

TEST(TLSSessionReport, FullReportRoundTrips)
{
    const TLSSessionReport report = sampleReport();
    EXPECT_EQ(writtenKeys(report).size(), 19u);
    const coding::Json json = coding::encode(report);
    EXPECT_EQ(json["keyExchangeGroup"].dump(), R"({"named":{"_0":"X25519"}})");
    EXPECT_EQ(json["ocspStapling"]["stapled"]["_0"]["thisUpdate"], -62135769600.0);
    // A staple without nextUpdate has no such key at all, so readers must test for the key and not
    // for null.
    EXPECT_FALSE(json["ocspStapling"]["stapled"]["_0"].contains("nextUpdate"));
    EXPECT_EQ(roundTrip(report), report);

    // One nested field apart is a different report.
    TLSSessionReport other = report;
    // The index relies on the sample chain holding at least two certificates.
    other.peerChain[1].subject.oneLine += "x";
    EXPECT_NE(other, report);
}

TEST(TLSSessionReport, OnlyCodeZeroIsOK)
{
    // Negative codes fail like positive ones. The -1 row matters most: a fresh report carries that
    // code, so a session that was not verified must not read as OK.
    const std::pair<std::int64_t, bool> rows[] = {{0, true}, {-1, false}, {-2, false}, {2, false}, {20, false}};
    for (const auto& [code, ok] : rows) {
        SCOPED_TRACE(code);
        EXPECT_EQ((EngineVerifyResult{code, "m"}.isOK()), ok);
    }
}

TEST(TLSSessionReport, KeyExchangeDisplayText)
{
    EXPECT_EQ(displayText(KeyExchangeGroup{KeyExchangeUnavailable{"unknown"}}), "unknown");
    EXPECT_EQ(displayText(KeyExchangeGroup{coding::Case<"named", std::string>{"X25519"}}), "X25519");
}

TEST(TLSSessionReport, UnionsThatCannotBeRead)
{
    struct Row
    {
        const char* name;
        const char* json;
        bool stapleUnion; // else the key-exchange union
    };
    // Each row breaks one rule: exactly one case key, an object as its value, the payload under
    // the right label, and no required field missing. A reader that took the first key it knew
    // would wrongly accept the two-key rows.
    const Row rows[] = {
        {"staple: no key", R"({})", true},
        {"staple: two keys", R"({"notStapled":{},"stapled":{"_0":{"status":"good","raw":""}}})", true},
        {"staple: plain value", R"({"notStapled":true})", true},
        {"staple: missing raw", R"({"stapled":{"_0":{"status":"good"}}})", true},
        {"group: reason under _0", R"({"unavailable":{"_0":"unknown"}})", false},
        {"group: name without _0", R"({"named":{"name":"X25519"}})", false},
        {"group: two keys", R"({"named":{"_0":"a"},"unavailable":{"reason":"b"}})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The two decode calls return different types, so each branch reduces its result to a bool
        // before they meet.
        const bool ok = row.stapleUnion ? coding::decodeJson<OCSPStapleStatus>(row.json).ok()
                                        : coding::decodeJson<KeyExchangeGroup>(row.json).ok();
        EXPECT_FALSE(ok);
    }
}

TEST(TLSSessionReport, PeerSignatureNeedsBothKeys)
{
    // An empty string is still a value and survives the round trip; only an absent key makes
    // decoding fail.
    EXPECT_EQ(roundTrip(PeerSignature{"rsa_pss_rsae_sha256", ""}), (PeerSignature{"rsa_pss_rsae_sha256", ""}));
    EXPECT_FALSE(coding::decodeJson<PeerSignature>(R"({"algorithm":"ed25519"})").ok());
}

} // namespace vantrel::protocol::test
