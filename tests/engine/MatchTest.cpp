/*
 * Drives an engine through match requests that hold a certificate, a private key with its
 * passphrase, and a certificate request, each optional, and checks the verdict for each pair. The
 * suite builds its key material once with openssl commands, and the tests read those files as
 * bytes to fill the request slots. Each test starts an engine, sends a request and unpacks the
 * reply as either a match result or a failure. The two table tests run their cases against both
 * engine kinds and expect identical wording from them; the other two use the openssl engine alone.
 */
#include "ConvertTestMaterial.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>

namespace vantrel::engine::test {
namespace {

using certificates::KeyInfo;
using protocol::EngineFailure;
using protocol::EngineKind;
using protocol::MatchRequest;
using protocol::MatchVerdict;
namespace request = protocol::request;
namespace response = protocol::response;

const MatchVerdict certificateKeyYes{true, "The private key corresponds to the certificate's public key."};
const MatchVerdict certificateKeyNo{false, "The certificate's public key was not derived from this private key."};
const MatchVerdict requestKeyYes{true, "The private key corresponds to the request's public key."};
const MatchVerdict requestKeyNo{false, "The request's public key was not derived from this private key."};
// Between certificate and request the public key decides the verdict, and the subject only selects
// the wording of a positive one. An RSA certificate against a request for the same key under
// another subject is still true, with the rewritten text.
const MatchVerdict sameKeySameSubject{true, "Same public key and same subject."};
const MatchVerdict sameKeyRewritten{true, "Same public key; the subject differs (the CA rewrote it)."};
const MatchVerdict differentKeys{false, "Different public keys — the certificate was not issued from this request."};

// Replaces the first occurrence of `from` in `bytes` with `to` (same length).
Bytes replaced(Bytes bytes, const Bytes& from, const Bytes& to)
{
    // The replacement keeps the length so that the DER lengths enclosing it stay correct. A `to`
    // longer than `from` could write past the end of the buffer.
    auto at = std::search(bytes.begin(), bytes.end(), from.begin(), from.end());
    // Fatal ASSERT macros need a function returning void, so a missing pattern is recorded as a
    // failure here and the bytes come back unchanged.
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end())
        std::copy(to.begin(), to.end(), at);
    return bytes;
}

// Certificates, keys and requests, RSA and EC, made by the openssl command.
class Match : public ::testing::Test
{
protected:
    // Runs once before the first test of the suite, so the tests share one set of keys and must
    // treat the files as read-only. The order matters: each issuer must exist before what it
    // signs, and the later openssl commands read the keys, certificates and requests made above
    // them.
    static void SetUpTestSuite()
    {
        s_material = new Material();
        const Material& m = *s_material;
        m.makeRoot("root", "/CN=Match Root");
        m.makeIssued("intermediate", "/CN=Match Intermediate", "root", Material::caExtensions);
        m.makeIssued("rsa", "/CN=rsa.example.test", "intermediate", Material::leafExtensions, "rsa");
        m.makeIssued("ec", "/CN=ec.example.test", "intermediate", Material::leafExtensions, "ec");
        // A request for the RSA key under another subject, as a CA might rewrite it.
        m.run("openssl req -new -key rsa.key -subj '/O=Someone Else/CN=other' -out rsa-other.csr");
        // The issuer is deliberately placed before the leaf, so that a test can tell taking the
        // first certificate from picking the one that fits the key.
        m.run("cat intermediate.pem rsa.pem > intermediate-first.pem");
        // The passphrase used here and for the PKCS#12 file must stay equal to the one the cases
        // send, or they would end in a wrong-passphrase failure.
        m.run("openssl pkcs8 -topk8 -in rsa.key -passout pass:secret -v2 aes-256-cbc -out rsa-encrypted.key");
        m.run("openssl pkcs12 -export -in rsa.pem -inkey rsa.key -passout pass:secret -out rsa.p12");
        m.run("openssl req -in ec.csr -outform DER -out ec.csr.der");
    }
    static void TearDownTestSuite()
    {
        delete s_material;
        s_material = nullptr;
    }
    // Dereferences the shared material, so it works only between suite setup and teardown. This is
    // why the case tables are built inside the test bodies and not as static data.
    static Bytes file(const std::string& name) { return s_material->bytes(name); }

    static Material* s_material;
};

Material* Match::s_material = nullptr;

TEST_F(Match, VerdictsForEveryGivenPair)
{
    // Stands for an empty slot in the request as well as for an absent verdict in the
    // expectations.
    const std::nullopt_t none = std::nullopt;
    const struct
    {
        const char* name;
        // Slots are filled by position: certificate, private key, passphrase, certificate request.
        MatchRequest request;
        // A verdict is expected only where both sides of its pair are given. With a certificate
        // and a key, for example, this one is set and the two that involve the request stay empty.
        std::optional<MatchVerdict> certificateKey;
        std::optional<MatchVerdict> requestKey;
        std::optional<MatchVerdict> certificateRequest;
    } cases[] = {
        {"RSA triple that belongs together", {file("rsa.pem"), file("rsa.key"), none, file("rsa.csr")},
         certificateKeyYes, requestKeyYes, sameKeySameSubject},
        {"EC triple that belongs together, request in DER", {file("ec.pem"), file("ec.key"), none, file("ec.csr.der")},
         certificateKeyYes, requestKeyYes, sameKeySameSubject},
        {"EC certificate with the RSA key and request", {file("ec.pem"), file("rsa.key"), none, file("rsa.csr")},
         certificateKeyNo, requestKeyYes, differentKeys},
        {"RSA certificate and request with the EC key", {file("rsa.pem"), file("ec.key"), none, file("rsa.csr")},
         certificateKeyNo, requestKeyNo, sameKeySameSubject},
        {"subject rewritten by the CA", {file("rsa.pem"), none, none, file("rsa-other.csr")}, none, none,
         sameKeyRewritten},
        {"certificate and key only", {file("ec.pem"), file("ec.key"), none, none}, certificateKeyYes, none, none},
        {"request and key only", {none, file("ec.key"), none, file("rsa.csr")}, none, requestKeyNo, none},
        {"bundle: the first certificate is compared, not the leaf",
         {file("intermediate-first.pem"), file("rsa.key"), none, none}, certificateKeyNo, none, none},
        {"encrypted key with its passphrase", {file("rsa.pem"), file("rsa-encrypted.key"), "secret", none},
         certificateKeyYes, none, none},
        {"key from a PKCS#12 file with its passphrase", {file("rsa.pem"), file("rsa.p12"), "secret", none},
         certificateKeyYes, none, none},
        {"only a certificate", {file("rsa.pem"), none, none, none}, none, none, none},
        {"nothing", {}, none, none, none},
    };
    for (EngineKind kind : bothKinds) {
        // One engine answers all cases of its kind in turn, so a reply must not depend on the
        // requests before it.
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            auto reply = engine.ask(request::Match{c.request});
            // Yields null when the reply holds another alternative, such as a failure; the
            // assertion below then ends the whole test and prints the encoded reply.
            auto* matched = std::get_if<response::Matched>(&reply);
            ASSERT_NE(matched, nullptr) << protocol::encodeResponse(reply);
            const auto& result = matched->value;
            // An empty optional equals only another empty one, so these comparisons also catch a
            // verdict that is given without being expected.
            EXPECT_EQ(result.certificateKey, c.certificateKey);
            EXPECT_EQ(result.requestKey, c.requestKey);
            EXPECT_EQ(result.certificateRequest, c.certificateRequest);
            // Each given slot is described, and only those.
            EXPECT_EQ(result.certificate.has_value(), c.request.certificate.has_value());
            EXPECT_EQ(result.privateKey.has_value(), c.request.privateKey.has_value());
            EXPECT_EQ(result.request.has_value(), c.request.certificateRequest.has_value());
        }
    }
}

// The bundle, the encrypted key and the rewritten request are sent together, so each description
// can be traced to its own slot. The certificate described must be the intermediate, the first in
// the bundle.
TEST_F(Match, DescribesWhatItCompared)
{
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    auto reply = engine.ask(request::Match{{file("intermediate-first.pem"), file("rsa-encrypted.key"), "secret",
                                            file("rsa-other.csr")}});
    auto* matched = std::get_if<response::Matched>(&reply);
    ASSERT_NE(matched, nullptr) << protocol::encodeResponse(reply);
    // The checks below dereference these optionals, so a missing description has to stop the test
    // here.
    ASSERT_TRUE(matched->value.certificate && matched->value.privateKey && matched->value.request);
    EXPECT_EQ(matched->value.certificate->subject.commonName(), "Match Intermediate");
    // The encoding reported is that of the input as given, although the key had to be decrypted
    // for its algorithm to be known.
    EXPECT_EQ(matched->value.privateKey->encoding, KeyInfo::Encoding::pkcs8Encrypted);
    EXPECT_TRUE(matched->value.privateKey->wasEncrypted);
    EXPECT_EQ(matched->value.privateKey->publicKey.algorithm, certificates::PublicKeyInfo::Algorithm::rsa);
    EXPECT_EQ(matched->value.request->subject.commonName(), "other");
}

TEST_F(Match, RequestWithoutAReadablePublicKeyGivesNoCertificateVerdict)
{
    // The request's key algorithm becomes an identifier no library knows (id-ecPublicKey with its
    // last arc changed), so its key cannot be had; the rest of the request still reads.
    const Bytes ecPublicKey = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
    const Bytes unknown = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x7F};
    // This local has the same name as the `request` namespace alias. `request::Match` below still
    // compiles because a name before `::` is looked up among namespaces and types, not variables.
    const Bytes request = replaced(file("ec.csr.der"), ecPublicKey, unknown);

    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    auto reply = engine.ask(request::Match{{file("ec.pem"), file("ec.key"), std::nullopt, request}});
    auto* matched = std::get_if<response::Matched>(&reply);
    ASSERT_NE(matched, nullptr) << protocol::encodeResponse(reply);
    EXPECT_EQ(matched->value.certificateKey, certificateKeyYes);
    // An unreadable request key counts as not corresponding to the private key, even though the
    // unaltered request matches that same key in the table above. The certificate and request pair
    // is treated differently: it gets no verdict at all, not a negative one.
    EXPECT_EQ(matched->value.requestKey, requestKeyNo);
    EXPECT_FALSE(matched->value.certificateRequest.has_value());
}

TEST_F(Match, SlotsWithoutTheirObjectAndUnreadableSlotsFail)
{
    const std::nullopt_t none = std::nullopt;
    // Slots are judged in order and the first failure is the whole answer: with all three holding
    // the wrong object, only the certificate slot is reported. The passphrase applies to the
    // private key slot alone, so a protected PKCS#12 file in another slot still asks for one. An
    // empty `Bytes{}` is a slot that was given and fails, unlike `none`, which is skipped.
    const struct
    {
        const char* name;
        MatchRequest request;
        EngineFailure::Code code;
        std::string message;
    } cases[] = {
        {"certificate slot holds only a key", {file("rsa.key"), none, none, none}, EngineFailure::Code::invalidInput,
         "The certificate slot does not contain a certificate."},
        {"key slot holds a certificate", {none, file("rsa.pem"), none, none}, EngineFailure::Code::invalidInput,
         "The private key slot does not contain a private key."},
        {"request slot holds a certificate", {none, none, none, file("rsa.pem")}, EngineFailure::Code::invalidInput,
         "The request slot does not contain a certificate request."},
        {"the first failing slot ends the request", {file("rsa.csr"), file("rsa.pem"), none, file("rsa.key")},
         EngineFailure::Code::invalidInput, "The certificate slot does not contain a certificate."},
        {"encrypted key without passphrase, certificate fine", {file("rsa.pem"), file("rsa-encrypted.key"), none, none},
         EngineFailure::Code::passphraseRequired, "This private key is encrypted; a passphrase is needed."},
        {"encrypted key with a wrong passphrase", {file("rsa.pem"), file("rsa-encrypted.key"), "wrong", none},
         EngineFailure::Code::wrongPassphrase, "The passphrase does not decrypt this private key."},
        {"the key passphrase does not open the certificate slot", {file("rsa.p12"), file("rsa.key"), "secret", none},
         EngineFailure::Code::passphraseRequired, "This PKCS#12 file is protected; a passphrase is needed."},
        {"nor the request slot", {none, file("rsa.key"), "secret", file("rsa.p12")},
         EngineFailure::Code::passphraseRequired, "This PKCS#12 file is protected; a passphrase is needed."},
        {"empty certificate slot", {Bytes{}, none, none, none}, EngineFailure::Code::invalidInput,
         "The input is empty."},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            auto reply = engine.ask(request::Match{c.request});
            const auto* failure = failureOf(reply);
            ASSERT_NE(failure, nullptr) << protocol::encodeResponse(reply);
            EXPECT_EQ(failure->code, c.code);
            EXPECT_EQ(failure->message, c.message);
            // For wrong or empty input the engine's own message must be the full explanation, with
            // no library errors attached. Passphrase failures are left unchecked on this point.
            if (c.code == EngineFailure::Code::invalidInput) {
                EXPECT_TRUE(failure->libraryErrors.empty());
            }
        }
    }
}

} // namespace
} // namespace vantrel::engine::test
