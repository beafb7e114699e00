/*
 * Sends signature verification requests to engines of both kinds and checks which of two outcomes
 * comes back: a definite true or false, or a failure with a code and message. The openssl command
 * makes the keys and signatures once, and the tests share them read-only. Each case starts from a
 * good request and changes a copy of it, so the expected result follows from that one change. The
 * last test sends two requests to the same engine to show that the first leaves nothing behind for
 * the second.
 */
#include "ConvertTestMaterial.h"
#include "EngineHarness.h"

#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/ecdsa.h>

#include <memory>
#include <optional>
#include <string>

namespace vantrel::engine::test {
namespace {

using protocol::EngineFailure;
using protocol::EngineKind;
using protocol::VerifySignatureRequest;
namespace request = protocol::request;
namespace response = protocol::response;

// Keys, signatures over one message, and a certificate, all made once by the openssl command.
class Signature : public ::testing::Test
{
protected:
    // The order matters: the message and each private key must exist before the commands that sign
    // or derive files from them.
    static void SetUpTestSuite()
    {
        s_material = new Material();
        const Material& m = *s_material;
        m.write("data", std::string("example.com. 3600 IN A 192.0.2.1\n"));
        for (const char* type : {"rsa", "ec", "ed25519"}) {
            const std::string t = type;
            m.makeKey(t, t);
            m.run("openssl pkey -in " + t + ".key -pubout -outform DER -out " + t + ".spki");
        }
        m.run("openssl dgst -sha256 -sign rsa.key -out rsa.sig data");
        m.run("openssl dgst -sha256 -sign ec.key -out ec.sig data");
        // Ed25519 takes the whole message instead of a digest computed beforehand, hence pkeyutl
        // with -rawin here and requests without a digest name below.
        m.run("openssl pkeyutl -sign -inkey ed25519.key -rawin -in data -out ed25519.sig");
        // This certificate wraps the EC public key. One test offers it where the bare key
        // structure is expected.
        m.run("openssl req -x509 -new -key ec.key -subj /CN=signer -days 1 -outform DER -out ec.cer");
    }
    static void TearDownTestSuite()
    {
        delete s_material;
        s_material = nullptr;
    }

    static const Material& material() { return *s_material; }

    // The type is a file name stem: "rsa" reads rsa.spki and rsa.sig beside the common data. A
    // nullopt digest names none, which differs from an empty name. The result is a fresh value, so
    // cases can change it freely.
    static VerifySignatureRequest requestFor(const std::string& type, std::optional<std::string> digest)
    {
        return VerifySignatureRequest{material().bytes(type + ".spki"), std::move(digest), material().bytes("data"),
                                      material().bytes(type + ".sig")};
    }

    // Static because googletest builds a new fixture object for each test, while the keys are made
    // once. It is valid from SetUpTestSuite until TearDownTestSuite.
    static Material* s_material;
};

Material* Signature::s_material = nullptr;

// The same ECDSA signature as the 64-byte concatenation of r and s.
Bytes rawECDSA(const Bytes& der)
{
    // d2i_ECDSA_SIG moves the pointer it is given past the parsed bytes, so it gets a separate
    // cursor.
    const unsigned char* cursor = der.data();
    std::unique_ptr<ECDSA_SIG, decltype(&ECDSA_SIG_free)> sig(
        d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(der.size())), ECDSA_SIG_free);
    Bytes raw(64, 0);
    if (!sig)
        return raw;
    // DER drops leading zero bytes, so r may be shorter than 32 bytes. Padding on the left to 32
    // keeps s at offset 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig.get()), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig.get()), raw.data() + 32, 32);
    return raw;
}

// Any other kind of reply gives nullopt, which equals neither true nor false. A case that expects
// false therefore cannot pass on a failure.
std::optional<bool> answerOf(const protocol::EngineResponse& reply)
{
    if (auto* verified = std::get_if<response::SignatureVerified>(&reply))
        return verified->value;
    return std::nullopt;
}

TEST_F(Signature, AnswersTrueForGoodSignaturesAndFalseForAlteredOnes)
{
    const auto alteredData = [](VerifySignatureRequest r) {
        // The message ends in a line feed, so this turns its last byte from 0x0A into 0x0B.
        r.data.back() ^= 0x01;
        return r;
    };
    const auto alteredSignature = [](VerifySignatureRequest r) {
        // For a 64-byte Ed25519 signature this changes index 32, the first byte of its second
        // half.
        r.signature[r.signature.size() / 2] ^= 0x80;
        return r;
    };
    const auto rawSignature = [](VerifySignatureRequest r) {
        // The signer's DER form is replaced by a well-formed signature in another encoding, and
        // the expected answer is false, not a failure.
        r.signature = rawECDSA(r.signature);
        return r;
    };
    const struct
    {
        const char* name;
        VerifySignatureRequest request;
        bool expected;
    } cases[] = {
        {"RSA PKCS#1 v1.5, sha256", requestFor("rsa", "sha256"), true},
        {"ECDSA P-256, sha256", requestFor("ec", "sha256"), true},
        {"Ed25519 without digest", requestFor("ed25519", std::nullopt), true},
        {"RSA, one data bit changed", alteredData(requestFor("rsa", "sha256")), false},
        {"ECDSA, one data bit changed", alteredData(requestFor("ec", "sha256")), false},
        {"Ed25519, one data bit changed", alteredData(requestFor("ed25519", std::nullopt)), false},
        {"RSA, corrupted signature", alteredSignature(requestFor("rsa", "sha256")), false},
        {"ECDSA, corrupted signature", alteredSignature(requestFor("ec", "sha256")), false},
        {"Ed25519, corrupted signature", alteredSignature(requestFor("ed25519", std::nullopt)), false},
        {"ECDSA as raw r and s", rawSignature(requestFor("ec", "sha256")), false},
        {"RSA with another digest than the signer's", requestFor("rsa", "sha384"), false},
        {"empty signature", [] {
             auto r = requestFor("rsa", "sha256");
             // A signature of no bytes still counts as one that does not verify, so the answer is
             // false.
             r.signature.clear();
             return r;
         }(),
         false},
    };
    // One engine per kind answers the whole table, so later cases also run after earlier rejected
    // signatures.
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            auto reply = engine.ask(request::VerifySignature{c.request});
            EXPECT_EQ(answerOf(reply), c.expected) << protocol::encodeResponse(reply);
        }
    }
}

TEST_F(Signature, UnusableKeysAndDigestsAreFailures)
{
    // The change is applied in place to a new request. Cases whose fault lies in the digest or key
    // type pass none.
    const auto with = [](std::string type, std::optional<std::string> digest, auto change) {
        auto r = requestFor(type, std::move(digest));
        change(r);
        return r;
    };
    const auto none = [](VerifySignatureRequest&) {};
    const struct
    {
        const char* name;
        VerifySignatureRequest request;
        EngineFailure::Code code;
        // A std::string rather than a C string, because one expected message contains a NUL. Its
        // length is given as 48: 7 for "Digest ", 8 for the name and 33 for the rest. A name cut
        // at the NUL would read sha256 and be accepted.
        std::string message;
        bool hasLibraryLines;
    } cases[] = {
        {"unknown digest name", with("rsa", "sha257", none), EngineFailure::Code::unsupported,
         "Digest sha257 is not available in this engine.", false},
        {"empty digest name", with("rsa", "", none), EngineFailure::Code::unsupported,
         "Digest  is not available in this engine.", false},
        {"digest name with a NUL inside", with("rsa", std::string("sha256\0x", 8), none),
         EngineFailure::Code::unsupported, std::string("Digest sha256\0x is not available in this engine.", 48),
         false},
        {"Ed25519 with a digest", with("ed25519", "sha256", none), EngineFailure::Code::unsupported,
         "This engine cannot verify with that key.", true},
        {"certificate in place of a public key",
         with("ec", "sha256", [](VerifySignatureRequest& r) { r.publicKeyDER = material().bytes("ec.cer"); }),
         EngineFailure::Code::invalidInput, "The public key could not be read.", true},
        {"empty public key", with("ec", "sha256", [](VerifySignatureRequest& r) { r.publicKeyDER.clear(); }),
         EngineFailure::Code::invalidInput, "The public key could not be read.", false},
        {"truncated public key",
         with("rsa", "sha256", [](VerifySignatureRequest& r) { r.publicKeyDER.resize(r.publicKeyDER.size() / 2); }),
         EngineFailure::Code::invalidInput, "The public key could not be read.", true},
    };
    for (EngineKind kind : bothKinds) {
        RunningEngine engine(kind);
        ASSERT_TRUE(engine.running());
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(programFor(kind)) + ": " + c.name);
            auto reply = engine.ask(request::VerifySignature{c.request});
            const auto* failure = failureOf(reply);
            // Must stop the test here, since the checks below dereference the pointer.
            ASSERT_NE(failure, nullptr) << protocol::encodeResponse(reply);
            EXPECT_EQ(failure->code, c.code);
            EXPECT_EQ(failure->message, c.message);
            EXPECT_EQ(!failure->libraryErrors.empty(), c.hasLibraryLines) << ::testing::PrintToString(failure->libraryErrors);
            EXPECT_FALSE(failure->clientAuth.has_value());
            EXPECT_FALSE(failure->diagnosis.has_value());
        }
    }
}

TEST_F(Signature, AFailedVerificationLeavesNoErrorLinesForTheNextFailure)
{
    // Both requests must go to this one engine: a second one would start with an empty error queue
    // and show nothing.
    RunningEngine engine(EngineKind::openssl);
    ASSERT_TRUE(engine.running());
    auto bad = requestFor("rsa", "sha256");
    bad.signature.resize(7); // malformed: the library queues errors and answers false
    EXPECT_EQ(answerOf(engine.ask(request::VerifySignature{bad})), false);

    // The unreadable key's lines are its own: the decoder's, none of the RSA padding check.
    auto unreadable = requestFor("rsa", "sha256");
    unreadable.publicKeyDER = bytesOf("not a key");
    auto reply = engine.ask(request::VerifySignature{unreadable});
    const auto* failure = failureOf(reply);
    ASSERT_NE(failure, nullptr);
    for (const auto& line : failure->libraryErrors)
        EXPECT_EQ(line.find("rsa"), std::string::npos) << line;
}

} // namespace
} // namespace vantrel::engine::test
