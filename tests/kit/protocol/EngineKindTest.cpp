/*
 * Checks the engine kinds, version text, failure record and client authentication report, both as
 * values and as JSON. Enum values travel as raw strings matched exactly, and records are written,
 * read back through roundTrip and compared for equality. Optional fields appear as keys only when
 * set, while lists are written even when empty. Table loops put a row's text in the trace, so a
 * failure inside a loop points to its row.
 */
#include "protocol/EngineKind.h"

#include "Samples.h"

#include <gtest/gtest.h>

namespace vantrel::protocol::test {

TEST(FirstTwoWords, Table)
{
    struct Row
    {
        const char* name;
        const char* input;
        const char* expected;
    };
    // Words are separated by the space character alone, and runs of spaces collapse to one. With
    // fewer than two words the input comes back untouched, so "  LibreSSL " keeps its outer
    // spaces, while "   LibreSSL    4.3.2   " loses them.
    const Row rows[] = {
        {"two words", "LibreSSL 4.3.2", "LibreSSL 4.3.2"},
        {"four words", "OpenSSL 3.0.19 1 Jul", "OpenSSL 3.0.19"},
        {"spaces around and between", "   LibreSSL    4.3.2   ", "LibreSSL 4.3.2"},
        {"one word", "LibreSSL", "LibreSSL"},
        {"one word with spaces stays as it is", "  LibreSSL ", "  LibreSSL "},
        {"empty", "", ""},
        {"only spaces", "   ", "   "},
        {"tab is part of a word", "OpenSSL\t3.0 x", "OpenSSL\t3.0 x"},
        {"non-breaking space is part of a word", "A\xC2\xA0" "B C", "A\xC2\xA0" "B C"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(firstTwoWords(row.input), row.expected);
    }
    // The kind says libressl and the text says OpenSSL: the short text must follow the version
    // text, not the kind or the run-time text.
    EXPECT_EQ((EngineVersion{EngineKind::libressl, "OpenSSL 3.0.19 1 Jul 2025", "x"}.shortText()), "OpenSSL 3.0.19");
}

TEST(EngineKind, TextsOfEachKind)
{
    // The size must hold before the elements are indexed, and their order is part of the contract.
    ASSERT_EQ(allEngineKinds.size(), 2u);
    EXPECT_EQ(allEngineKinds[0], EngineKind::openssl);
    EXPECT_EQ(allEngineKinds[1], EngineKind::libressl);

    EXPECT_EQ(rawValue(EngineKind::openssl), "openssl");
    EXPECT_EQ(id(EngineKind::openssl), "openssl");
    EXPECT_EQ(displayName(EngineKind::openssl), "OpenSSL");
    EXPECT_EQ(serviceBundleIdentifier(EngineKind::openssl), "fr.quillon.Vantrel.Ostrel");

    EXPECT_EQ(rawValue(EngineKind::libressl), "libressl");
    EXPECT_EQ(id(EngineKind::libressl), "libressl");
    EXPECT_EQ(displayName(EngineKind::libressl), "LibreSSL rules");
    EXPECT_EQ(serviceBundleIdentifier(EngineKind::libressl), "fr.quillon.Vantrel.Korvex");
}

TEST(EngineKind, FromRawValueIsExact)
{
    // The tag carries only the type, telling fromRawValue which enum to read, as the text alone
    // cannot.
    const coding::Tag<EngineKind> tag;
    EXPECT_EQ(fromRawValue("libressl", tag), EngineKind::libressl);
    EXPECT_EQ(fromRawValue("openssl", tag), EngineKind::openssl);
    // Matching neither folds case nor trims, and a text that names no kind gives no value instead
    // of a default.
    EXPECT_EQ(fromRawValue("LibreSSL", tag), std::nullopt);
    EXPECT_EQ(fromRawValue("openssl ", tag), std::nullopt);
    EXPECT_EQ(fromRawValue("", tag), std::nullopt);
}

TEST(EngineVersion, WritesItsThreeKeys)
{
    const EngineVersion version{EngineKind::libressl, "OpenSSL 3.0.19", "OpenSSL 3.0.19 run"};
    EXPECT_EQ(coding::encodeJson(version),
              R"({"kind":"libressl","versionText":"OpenSSL 3.0.19","runtimeText":"OpenSSL 3.0.19 run"})");
    EXPECT_EQ(roundTrip(version), version);
    // runtimeText is absent here, and the reader does not fall back on versionText.
    EXPECT_FALSE(coding::decodeJson<EngineVersion>(R"({"kind":"openssl","versionText":"v"})").ok());
}

TEST(EngineFailure, CodesAndTheirRawValues)
{
    using Code = EngineFailure::Code;
    // Each pair is checked in both directions, so writing and reading cannot drift apart.
    const std::pair<Code, const char*> rows[] = {
        {Code::invalidInput, "invalidInput"},   {Code::passphraseRequired, "passphraseRequired"},
        {Code::wrongPassphrase, "wrongPassphrase"}, {Code::unsupported, "unsupported"},
        {Code::network, "network"},             {Code::tls, "tls"},
        {Code::internalError, "internalError"}, {Code::cancelled, "cancelled"},
    };
    for (const auto& [code, raw] : rows) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(rawValue(code), raw);
        EXPECT_EQ(fromRawValue(raw, coding::Tag<Code>{}), code);
    }
    // A different first letter or a shortened name is not accepted.
    EXPECT_EQ(fromRawValue("Network", coding::Tag<Code>{}), std::nullopt);
    EXPECT_EQ(fromRawValue("internal", coding::Tag<Code>{}), std::nullopt);
}

TEST(EngineFailure, WithoutReportOrDiagnosisWritesNeitherKey)
{
    // Only three of the five fields are given. The empty error list is still written as [], unlike
    // the two optionals.
    const EngineFailure failure{EngineFailure::Code::invalidInput, "The input holds no certificate.", {}};
    EXPECT_EQ(writtenKeys(failure), (std::vector<std::string>{"code", "message", "libraryErrors"}));
    EXPECT_EQ(coding::encodeJson(failure),
              R"({"code":"invalidInput","message":"The input holds no certificate.","libraryErrors":[]})");
    const EngineFailure back = roundTrip(failure);
    EXPECT_EQ(back, failure);
    EXPECT_FALSE(back.clientAuth);
    EXPECT_FALSE(back.diagnosis);
}

TEST(EngineFailure, FullFailureRoundTrips)
{
    const EngineFailure failure{EngineFailure::Code::tls, "The handshake failed.",
                                {"error:0A000410:SSL routines::sslv3 alert handshake failure", "second"},
                                sampleClientAuth(), "The server accepts only TLS 1.0."};
    EXPECT_EQ(writtenKeys(failure),
              (std::vector<std::string>{"code", "message", "libraryErrors", "clientAuth", "diagnosis"}));
    EXPECT_EQ(roundTrip(failure), failure);
}

TEST(EngineFailure, ReadingRequiresLibraryErrors)
{
    // A missing key and a bad value are different kinds of error: the first text has no
    // libraryErrors, the second has it but spells the code in capitals.
    auto missing = coding::decodeJson<EngineFailure>(R"({"code":"tls","message":"m"})");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().kind, coding::DecodingError::Kind::keyNotFound);
    auto wrongCode = coding::decodeJson<EngineFailure>(R"({"code":"TLS","message":"m","libraryErrors":[]})");
    ASSERT_FALSE(wrongCode.ok());
    EXPECT_EQ(wrongCode.error().kind, coding::DecodingError::Kind::dataCorrupted);
}

TEST(EngineFailure, EqualityComparesEveryField)
{
    // Each row repeats this base with one field changed, so a field left out of the comparison
    // shows up as a failing row of its own.
    const EngineFailure base{EngineFailure::Code::tls, "m", {"a", "b"}, sampleClientAuth(), "d"};
    struct Row
    {
        const char* name;
        EngineFailure other;
    };
    // A change inside the report, not just its presence, must count.
    ClientAuthReport otherReport = sampleClientAuth();
    otherReport.requestedDuringRequest = false;
    const Row rows[] = {
        {"code", {EngineFailure::Code::network, "m", {"a", "b"}, sampleClientAuth(), "d"}},
        {"message", {EngineFailure::Code::tls, "n", {"a", "b"}, sampleClientAuth(), "d"}},
        {"one library line", {EngineFailure::Code::tls, "m", {"a", "c"}, sampleClientAuth(), "d"}},
        {"one line fewer", {EngineFailure::Code::tls, "m", {"a"}, sampleClientAuth(), "d"}},
        {"report field", {EngineFailure::Code::tls, "m", {"a", "b"}, otherReport, "d"}},
        {"report absent", {EngineFailure::Code::tls, "m", {"a", "b"}, std::nullopt, "d"}},
        {"diagnosis absent", {EngineFailure::Code::tls, "m", {"a", "b"}, sampleClientAuth()}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_NE(row.other, base);
    }
    // The rows only prove inequality; a copy must still compare equal, or a comparison that always
    // fails would pass them.
    EXPECT_EQ(EngineFailure(base), base);
}

TEST(EngineFailure, ThrownItDescribesItselfWithItsMessage)
{
    // Catching by base reference keeps the whole object, so the dynamic_cast can recover the
    // failure and its code.
    try {
        throw EngineFailure{EngineFailure::Code::cancelled, "The engine did not answer within 10 seconds.", {}};
    } catch (const std::exception& error) {
        EXPECT_STREQ(error.what(), "The engine did not answer within 10 seconds.");
        const auto* failure = dynamic_cast<const EngineFailure*>(&error);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->errorDescription(), "The engine did not answer within 10 seconds.");
        EXPECT_EQ(failure->code, EngineFailure::Code::cancelled);
    }
}

TEST(ClientAuthReport, OptionalFieldsAreWrittenOnlyWhenPresent)
{
    struct Row
    {
        const char* name;
        ClientAuthReport report;
        // Compared as a list, so the order counts too.
        std::vector<std::string> keys;
    };
    // From top to bottom more optionals are set: none, then subject and issuer, then also
    // issuerAccepted and the alert.
    const Row rows[] = {
        {"no identity",
         {true, {"CN = CA"}, false, std::nullopt, std::nullopt, std::nullopt, std::nullopt, false},
         {"requested", "acceptableIssuers", "identityOffered", "requestedDuringRequest"}},
        {"identity without acceptable issuers",
         {true, {}, true, "CN = me", "CN = CA", std::nullopt, std::nullopt, false},
         {"requested", "acceptableIssuers", "identityOffered", "identitySubject", "identityIssuer",
          "requestedDuringRequest"}},
        {"issuer refused and an alert",
         {true, {"CN = other"}, true, "CN = me", "CN = CA", false, "alert: certificate required", true},
         {"requested", "acceptableIssuers", "identityOffered", "identitySubject", "identityIssuer", "issuerAccepted",
          "alertAfterHandshake", "requestedDuringRequest"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(writtenKeys(row.report), row.keys);
        EXPECT_EQ(roundTrip(row.report), row.report);
    }
    // issuerAccepted false is a value, not an absence.
    EXPECT_NE(rows[2].report.issuerAccepted, std::nullopt);
    // requestedDuringRequest is a plain flag that must be present; its absence does not read as
    // false.
    auto missing = coding::decodeJson<ClientAuthReport>(
        R"({"requested":true,"acceptableIssuers":[],"identityOffered":false})");
    EXPECT_FALSE(missing.ok());
}

} // namespace vantrel::protocol::test
