#include "ConvertTestMaterial.h"
#include "EngineHarness.h"

#include "certificates/JKS.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace vantrel::engine::test {
namespace {

using protocol::ConversionRequest;
using protocol::ConversionResult;
using protocol::EngineFailure;
using protocol::EngineKind;
using protocol::OutputFile;
namespace request = protocol::request;
namespace response = protocol::response;
using Format = ConversionRequest::OutputFormat;

Format pem(std::optional<std::string> keyPassphrase = std::nullopt, bool combineChain = false, bool appendKey = false)
{
    return coding::Case<"pem", ConversionRequest::PEMOptions>{{std::move(keyPassphrase), combineChain, appendKey}};
}
Format der()
{
    return coding::Case<"der">{};
}
Format pkcs12(std::string passphrase, std::optional<std::string> friendlyName = std::nullopt, bool legacy = false,
              bool includeChain = true)
{
    return coding::Case<"pkcs12", ConversionRequest::PKCS12Options>{
        {std::move(passphrase), std::move(friendlyName), legacy, includeChain}};
}
Format jks(std::string passphrase, std::optional<std::string> alias = std::nullopt)
{
    return coding::Case<"jks", ConversionRequest::JKSOptions>{{std::move(passphrase), std::move(alias)}};
}

std::vector<std::string> namesOf(const ConversionResult& result)
{
    std::vector<std::string> names;
    for (const auto& file : result.files)
        names.push_back(file.suggestedName + " " + file.typeIdentifier);
    return names;
}

// A chain root -> intermediate -> leaf (RSA), look-alikes and strays, made by the openssl command.
class Convert : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_material = new Material();
        const Material& m = *s_material;
        m.makeRoot("root", "/CN=Convert Root");
        m.makeIssued("intermediate", "/CN=Convert Intermediate", "root", Material::caExtensions);
        m.makeIssued("leaf", "/CN=www.example.test", "intermediate", Material::leafExtensions, "rsa");
        m.makeIssued("wild", "/CN=*.example.test", "intermediate");
        m.makeRoot("otherroot", "/CN=Other Root");
        m.makeIssued("stray", "/CN=stray.example.test", "otherroot");
        m.makeKey("lonely", "ec");
        m.run("openssl req -new -key leaf.key -subj /CN=second -out second.csr");
        m.run("cat root.pem intermediate.pem leaf.pem > bundle.pem");
        m.run("openssl x509 -in leaf.pem -outform DER -out leaf.cer");
        m.run("openssl pkcs8 -topk8 -in leaf.key -passout pass:secret -out leaf-encrypted.key");
        m.run("openssl pkcs12 -export -in leaf.pem -inkey leaf.key -certfile intermediate.pem -passout pass:secret "
              "-out leaf.p12");
    }
    static void TearDownTestSuite()
    {
        delete s_material;
        s_material = nullptr;
    }
    static const Material& material() { return *s_material; }
    static Bytes file(const std::string& name) { return material().bytes(name); }

    void SetUp() override
    {
        m_engine = std::make_unique<RunningEngine>(EngineKind::openssl);
        ASSERT_TRUE(m_engine->running());
    }

    // The result, or nothing with a test failure that shows the reply.
    std::optional<ConversionResult> convert(std::vector<Bytes> inputs, Format format,
                                            std::optional<std::string> passphrase = std::nullopt)
    {
        return convertWith(*m_engine, std::move(inputs), std::move(format), std::move(passphrase));
    }

    std::optional<EngineFailure> failure(std::vector<Bytes> inputs, Format format,
                                         std::optional<std::string> passphrase = std::nullopt)
    {
        auto reply = m_engine->ask(request::Convert{{std::move(inputs), std::move(passphrase), std::move(format)}});
        const auto* failed = failureOf(reply);
        EXPECT_NE(failed, nullptr) << protocol::encodeResponse(reply);
        if (!failed)
            return std::nullopt;
        return *failed;
    }

    // Writes an output file into the scratch folder under a fixed name and returns that name.
    static std::string saved(const OutputFile& output, const std::string& name)
    {
        material().write(name, output.data);
        return name;
    }

    // The subjects of the certificates in a PEM file, in file order, as openssl prints them.
    static std::string subjectsIn(const std::string& name)
    {
        return material().output("openssl crl2pkcs7 -nocrl -certfile " + name
                                 + " | openssl pkcs7 -print_certs -noout | grep '^subject'");
    }

    static Material* s_material;
    std::unique_ptr<RunningEngine> m_engine;
};

Material* Convert::s_material = nullptr;

TEST_F(Convert, PEMFileSetsByOptions)
{
    const std::vector<Bytes> inputs{file("bundle.pem"), file("leaf.key"), file("leaf.csr")};
    const struct
    {
        const char* name;
        Format format;
        std::vector<std::string> files;
    } cases[] = {
        {"separate files", pem(),
         {"www.example.test.pem public.x509-certificate", "www.example.test-chain.pem public.x509-certificate",
          "www.example.test-key.pem public.data", "www.example.test-request.pem public.data"}},
        {"full chain, key apart", pem(std::nullopt, true, false),
         {"www.example.test-fullchain.pem public.x509-certificate", "www.example.test-key.pem public.data",
          "www.example.test-request.pem public.data"}},
        {"full chain with the key", pem(std::nullopt, true, true),
         {"www.example.test-fullchain.pem public.x509-certificate", "www.example.test-request.pem public.data"}},
        {"append key alone has no effect", pem(std::nullopt, false, true),
         {"www.example.test.pem public.x509-certificate", "www.example.test-chain.pem public.x509-certificate",
          "www.example.test-key.pem public.data", "www.example.test-request.pem public.data"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = convert(inputs, c.format);
        ASSERT_TRUE(result);
        EXPECT_EQ(namesOf(*result), c.files);
        EXPECT_TRUE(result->warnings.empty()) << ::testing::PrintToString(result->warnings);
        EXPECT_EQ(result->certificateCount, 1);
        EXPECT_EQ(result->chainCount, 2);
        EXPECT_TRUE(result->hasPrivateKey);
    }
}

TEST_F(Convert, PEMOutputReadsBackInChainOrder)
{
    // Given root, intermediate, leaf in that order, the leaf comes first and the root last.
    auto result = convert({file("bundle.pem"), file("leaf.key")}, pem(std::nullopt, true, true));
    ASSERT_TRUE(result);
    ASSERT_EQ(result->files.size(), 1u);
    const std::string name = saved(result->files[0], "out-fullchain.pem");
    EXPECT_EQ(subjectsIn(name), "subject=CN = www.example.test\nsubject=CN = Convert Intermediate\n"
                                "subject=CN = Convert Root\n");
    const std::string text = textOf(result->files[0].data);
    EXPECT_NE(text.find("-----END PRIVATE KEY-----\n"), std::string::npos);
    EXPECT_EQ(text.rfind("-----END PRIVATE KEY-----\n"), text.size() - 26) << "the key closes the file";
    // The key in it is the leaf's own.
    EXPECT_EQ(material().output("openssl pkey -in " + name + " -pubout"),
              material().output("openssl pkey -in leaf.key -pubout"));
}

TEST_F(Convert, KeyPassphraseEncryptsThePEMKey)
{
    const struct
    {
        const char* name;
        std::optional<std::string> passphrase;
        const char* label;
    } cases[] = {
        {"absent", std::nullopt, "-----BEGIN PRIVATE KEY-----"},
        {"empty", std::string(), "-----BEGIN PRIVATE KEY-----"},
        {"given", std::string("k3y pass"), "-----BEGIN ENCRYPTED PRIVATE KEY-----"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = convert({file("leaf.key")}, pem(c.passphrase));
        ASSERT_TRUE(result);
        ASSERT_EQ(namesOf(*result), std::vector<std::string>{"key-key.pem public.data"});
        EXPECT_TRUE(result->warnings.empty());
        const std::string text = textOf(result->files[0].data);
        EXPECT_EQ(text.rfind(c.label, 0), 0u) << text.substr(0, 40);
        const std::string name = saved(result->files[0], "written.key");
        const std::string pass = c.passphrase ? *c.passphrase : "";
        EXPECT_EQ(material().output("openssl pkey -in " + name + " -passin 'pass:" + pass + "' -pubout"),
                  material().output("openssl pkey -in leaf.key -pubout"));
        if (c.passphrase && !c.passphrase->empty()) {
            EXPECT_NE(material().output("openssl asn1parse -in " + name).find("aes-256-cbc"), std::string::npos);
        }
    }
}

TEST_F(Convert, DERHoldsExactlyOneObject)
{
    const struct
    {
        const char* name;
        std::vector<Bytes> inputs;
        std::string file;
        std::string check; // openssl command reading the written file "one"
    } cases[] = {
        {"certificate", {file("leaf.pem")}, "www.example.test.cer public.x509-certificate",
         "openssl x509 -inform DER -in one -noout -subject"},
        {"the same certificate twice counts once", {file("leaf.pem"), file("leaf.cer")},
         "www.example.test.cer public.x509-certificate", "openssl x509 -inform DER -in one -noout -subject"},
        {"private key", {file("leaf-encrypted.key")}, "key.der public.data",
         "openssl pkey -inform DER -in one -noout -text | head -1"},
        {"request", {file("leaf.csr")}, "request.der public.data",
         "openssl req -inform DER -in one -noout -subject"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = convert(c.inputs, der(), "secret");
        ASSERT_TRUE(result);
        ASSERT_EQ(namesOf(*result), std::vector<std::string>{c.file});
        saved(result->files[0], "one");
        EXPECT_NE(material().output(c.check), "");
    }
    // The key is written unencrypted as PKCS#8.
    auto key = convert({file("leaf-encrypted.key")}, der(), "secret");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->files[0].data, material().bytes("leaf.key").empty() ? Bytes{} : [&] {
        material().run("openssl pkcs8 -topk8 -nocrypt -in leaf.key -outform DER -out leaf.p8");
        return material().bytes("leaf.p8");
    }());
}

TEST_F(Convert, FailuresLeaveNoPartialResult)
{
    const struct
    {
        const char* name;
        std::vector<Bytes> inputs;
        Format format;
        std::optional<std::string> passphrase;
        EngineFailure::Code code;
        std::string message;
    } cases[] = {
        {"DER with a certificate and its key", {file("leaf.pem"), file("leaf.key")}, der(), std::nullopt,
         EngineFailure::Code::unsupported,
         "A DER file holds exactly one object, but 2 were given. Choose PEM, PKCS#12 or JKS to keep them together."},
        {"DER without inputs", {}, der(), std::nullopt, EngineFailure::Code::unsupported,
         "A DER file holds exactly one object, but 0 were given. Choose PEM, PKCS#12 or JKS to keep them together."},
        {"PEM without inputs", {}, pem(), std::nullopt, EngineFailure::Code::invalidInput, "Nothing to convert."},
        {"empty input among others", {file("leaf.pem"), Bytes{}}, pem(), std::nullopt,
         EngineFailure::Code::invalidInput, "The input is empty."},
        {"encrypted key without passphrase", {file("leaf.pem"), file("leaf-encrypted.key")}, pem(), std::nullopt,
         EngineFailure::Code::passphraseRequired, "This private key is encrypted; a passphrase is needed."},
        {"PKCS#12 input with a wrong passphrase", {file("leaf.p12")}, pem(), "wrong",
         EngineFailure::Code::wrongPassphrase, "The passphrase does not open this PKCS#12 file."},
        {"PKCS#12 without certificate", {file("leaf.key")}, pkcs12("pw"), std::nullopt,
         EngineFailure::Code::unsupported, "A PKCS#12 file needs at least one certificate."},
        {"keystore without certificate", {file("leaf.key"), file("leaf.csr")}, jks("pw"), std::nullopt,
         EngineFailure::Code::unsupported, "A Java keystore needs at least one certificate."},
        {"PKCS#12 with a key that fits no certificate", {file("bundle.pem"), file("lonely.key")}, pkcs12("pw"),
         std::nullopt, EngineFailure::Code::unsupported, "The private key does not belong to any of the certificates."},
        {"keystore with a key that fits no certificate", {file("bundle.pem"), file("lonely.key")}, jks("pw"),
         std::nullopt, EngineFailure::Code::unsupported, "The private key does not belong to any of the certificates."},
        {"PKCS#12 passphrase with a NUL inside", {file("leaf.pem")}, pkcs12(std::string("pass\0word", 9)),
         std::nullopt, EngineFailure::Code::unsupported, "A PKCS#12 passphrase cannot contain a NUL character."},
        {"keystore alias too long", {file("leaf.pem")}, jks("pw", std::string(70000, 'a')), std::nullopt,
         EngineFailure::Code::unsupported, "The alias is too long for a Java keystore (65 535 bytes at most)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto failed = failure(c.inputs, c.format, c.passphrase);
        ASSERT_TRUE(failed);
        EXPECT_EQ(failed->code, c.code);
        EXPECT_EQ(failed->message, c.message);
        if (c.code == EngineFailure::Code::unsupported) {
            EXPECT_TRUE(failed->libraryErrors.empty()) << ::testing::PrintToString(failed->libraryErrors);
        }
    }
}

TEST_F(Convert, LeafChoiceAndWarnings)
{
    const struct
    {
        const char* name;
        std::vector<Bytes> inputs;
        std::vector<std::string> files;
        std::vector<std::string> warnings;
        std::int64_t chainCount;
        bool hasPrivateKey;
    } cases[] = {
        {"a key that fits nothing: the non-CA certificate with an issuer among the inputs",
         {file("intermediate.pem"), file("stray.pem"), file("leaf.pem"), file("lonely.key")},
         {"www.example.test.pem public.x509-certificate", "www.example.test-chain.pem public.x509-certificate",
          "www.example.test-key.pem public.data"},
         {"1 certificate does not chain to the others; appended at the end."}, 2, true},
        {"the key picks its certificate", {file("wild.pem"), file("leaf.pem"), file("leaf.key")},
         {"www.example.test.pem public.x509-certificate", "www.example.test-chain.pem public.x509-certificate",
          "www.example.test-key.pem public.data"},
         {"1 certificate does not chain to the others; appended at the end."}, 1, true},
        {"two unrelated leaves", {file("stray.pem"), file("leaf.pem")},
         {"stray.example.test.pem public.x509-certificate", "stray.example.test-chain.pem public.x509-certificate"},
         {"1 certificate does not chain to the others; appended at the end."}, 1, false},
        {"two strays", {file("stray.pem"), file("root.pem"), file("intermediate.pem")},
         {"stray.example.test.pem public.x509-certificate", "stray.example.test-chain.pem public.x509-certificate"},
         {"2 certificates do not chain to the others; appended at the end."}, 2, false},
        {"wildcard name", {file("wild.pem")}, {"wildcard.example.test.pem public.x509-certificate"}, {}, 0, false},
        {"several keys", {file("leaf.pem"), file("leaf.key"), file("lonely.key")},
         {"www.example.test.pem public.x509-certificate", "www.example.test-key.pem public.data"},
         {"Several private keys were given; only the first one is used."}, 0, true},
        {"the same certificate in two inputs", {file("bundle.pem"), file("leaf.cer"), file("root.pem")},
         {"www.example.test.pem public.x509-certificate", "www.example.test-chain.pem public.x509-certificate"}, {},
         2, false},
        {"two requests", {file("leaf.csr"), file("second.csr")},
         {"request-1.pem public.data", "request-2.pem public.data"}, {}, 0, false},
        {"one request alone", {file("leaf.csr")}, {"key-request.pem public.data"}, {}, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = convert(c.inputs, pem());
        ASSERT_TRUE(result);
        EXPECT_EQ(namesOf(*result), c.files);
        EXPECT_EQ(result->warnings, c.warnings);
        EXPECT_EQ(result->chainCount, c.chainCount);
        EXPECT_EQ(result->hasPrivateKey, c.hasPrivateKey);
    }
}

TEST_F(Convert, ReaderWarningsComeFirst)
{
    const std::string withUnknown = material().text("leaf.pem") + "-----BEGIN X509 CRL-----\nAAAA\n-----END X509 CRL-----\n";
    auto result = convert({bytesOf(withUnknown), file("leaf.key"), file("lonely.key")}, pem());
    ASSERT_TRUE(result);
    EXPECT_EQ(result->warnings, (std::vector<std::string>{"Skipped X509 CRL block.",
                                                           "Several private keys were given; only the first one is used."}));
}

TEST_F(Convert, PKCS12AlgorithmsMACAndIterations)
{
    const struct
    {
        const char* name;
        bool legacy;
        std::vector<std::string> lines;
    } cases[] = {
        {"current", false,
         {"MAC: sha256, Iteration 2048", "PKCS7 Encrypted data: PBES2, PBKDF2, AES-256-CBC, Iteration 2048",
          "Shrouded Keybag: PBES2, PBKDF2, AES-256-CBC, Iteration 2048"}},
        {"legacy", true,
         {"MAC: sha1, Iteration 2048", "PKCS7 Encrypted data: pbeWithSHA1And40BitRC2-CBC, Iteration 2048",
          "Shrouded Keybag: pbeWithSHA1And3-KeyTripleDES-CBC, Iteration 2048"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto result = convert({file("bundle.pem"), file("leaf.key")}, pkcs12("p12 pass", "Web server", c.legacy));
        ASSERT_TRUE(result);
        ASSERT_EQ(namesOf(*result), std::vector<std::string>{"www.example.test.p12 com.rsa.pkcs-12"});
        EXPECT_TRUE(result->warnings.empty());
        const std::string name = saved(result->files[0], "out.p12");
        const std::string legacy = c.legacy ? " -legacy" : "";
        const std::string info =
            material().output("openssl pkcs12 -info -noout" + legacy + " -in " + name + " -passin 'pass:p12 pass'");
        for (const auto& line : c.lines)
            EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
        // Leaf, its key and the chain are all there.
        const std::string contents = material().output("openssl pkcs12" + legacy + " -in " + name
                                                       + " -passin 'pass:p12 pass' -nodes");
        EXPECT_NE(contents.find("friendlyName: Web server"), std::string::npos) << contents;
        EXPECT_NE(contents.find("subject=CN = www.example.test"), std::string::npos);
        EXPECT_NE(contents.find("subject=CN = Convert Intermediate"), std::string::npos);
        EXPECT_NE(contents.find("subject=CN = Convert Root"), std::string::npos);
        EXPECT_NE(contents.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);
    }
}

TEST_F(Convert, PKCS12Options)
{
    // Without the chain, without a friendly name, without a key, with requests, with an empty passphrase.
    auto result = convert({file("bundle.pem"), file("leaf.csr")}, pkcs12("", std::string(), false, false));
    ASSERT_TRUE(result);
    EXPECT_EQ(result->warnings, (std::vector<std::string>{
                                    "No private key was given; the PKCS#12 holds certificates only.",
                                    "Certificate requests cannot go into a PKCS#12 file and were left out."}));
    EXPECT_EQ(result->chainCount, 2) << "counted even when not written";
    EXPECT_FALSE(result->hasPrivateKey);
    const std::string name = saved(result->files[0], "bare.p12");
    const std::string contents = material().output("openssl pkcs12 -in " + name + " -passin pass: -nodes");
    EXPECT_EQ(contents.find("friendlyName"), std::string::npos) << contents;
    EXPECT_NE(contents.find("subject=CN = www.example.test"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("subject=CN = Convert Intermediate"), std::string::npos) << contents;
    EXPECT_EQ(contents.find("PRIVATE KEY"), std::string::npos);
    EXPECT_NE(material().output("openssl pkcs12 -info -noout -in " + name + " -passin pass:").find("MAC: sha256"),
              std::string::npos);
}

TEST_F(Convert, PKCS12PassphraseOutsideASCII)
{
    const std::string passphrase = "p\xC3\xA4ss"; // "päss"
    // This engine encodes it as other tools do.
    auto result = convert({file("leaf.pem"), file("leaf.key")}, pkcs12(passphrase));
    ASSERT_TRUE(result);
    const std::string name = saved(result->files[0], "accented.p12");
    EXPECT_NE(material().output("openssl pkcs12 -in " + name + " -passin 'pass:" + passphrase + "' -nokeys"), "");

    // The engine with LibreSSL's rules refuses it before building anything.
    RunningEngine korvex(EngineKind::libressl);
    ASSERT_TRUE(korvex.running());
    auto reply = korvex.ask(request::Convert{{{file("leaf.pem"), file("leaf.key")}, std::nullopt, pkcs12(passphrase)}});
    const auto* failed = failureOf(reply);
    ASSERT_NE(failed, nullptr) << protocol::encodeResponse(reply);
    EXPECT_EQ(failed->code, EngineFailure::Code::unsupported);
    EXPECT_EQ(failed->message.rfind("This engine cannot use a PKCS#12 passphrase with accented or non-Latin characters", 0),
              0u)
        << failed->message;
    EXPECT_TRUE(failed->libraryErrors.empty());
}

TEST_F(Convert, KeystoreEntries)
{
    namespace JKS = certificates::JKS;
    // Without a key: one trusted entry per certificate, leaf first, aliases in lower case.
    auto trusted = convert({file("bundle.pem"), file("leaf.csr")}, jks("store pass", "Web-Server"));
    ASSERT_TRUE(trusted);
    ASSERT_EQ(namesOf(*trusted), std::vector<std::string>{"www.example.test.jks public.data"});
    EXPECT_EQ(trusted->warnings, (std::vector<std::string>{
                                     "No private key was given; the keystore holds trusted certificates only.",
                                     "Certificate requests cannot go into a Java keystore and were left out."}));
    auto read = JKS::read(trusted->files[0].data, "store pass");
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->trusted.size(), 3u);
    EXPECT_TRUE(read->keys.empty());
    EXPECT_EQ(read->trusted[0].alias, "web-server");
    EXPECT_EQ(read->trusted[1].alias, "web-server-1");
    EXPECT_EQ(read->trusted[2].alias, "web-server-2");
    EXPECT_EQ(read->trusted[0].certificate, file("leaf.cer"));

    // With a key: one key entry under the base name, holding the whole chain.
    auto keyed = convert({file("leaf.key"), file("bundle.pem")}, jks("store pass"));
    ASSERT_TRUE(keyed);
    EXPECT_TRUE(keyed->warnings.empty());
    read = JKS::read(keyed->files[0].data, "store pass");
    ASSERT_TRUE(read.ok());
    ASSERT_EQ(read->keys.size(), 1u);
    EXPECT_TRUE(read->trusted.empty());
    EXPECT_EQ(read->keys[0].alias, "www.example.test");
    ASSERT_EQ(read->keys[0].chain.size(), 3u);
    EXPECT_EQ(read->keys[0].chain[0], file("leaf.cer"));
    material().write("entry.p8", read->keys[0].pkcs8);
    EXPECT_EQ(material().output("openssl pkey -inform DER -in entry.p8 -pubout"),
              material().output("openssl pkey -in leaf.key -pubout"));
}

TEST_F(Convert, EveryDirectionRoundTrips)
{
    // PEM -> PKCS#12 -> JKS -> PEM: the same leaf, chain and key come out.
    auto p12 = convert({file("bundle.pem"), file("leaf.key")}, pkcs12("pw"));
    ASSERT_TRUE(p12);
    auto keystore = convert({p12->files[0].data}, jks("pw"), "pw");
    ASSERT_TRUE(keystore);
    EXPECT_TRUE(keystore->hasPrivateKey);
    auto back = convert({keystore->files[0].data}, pem(std::nullopt, true, true), "pw");
    ASSERT_TRUE(back);
    ASSERT_EQ(back->files.size(), 1u);
    const std::string name = saved(back->files[0], "back.pem");
    EXPECT_EQ(subjectsIn(name), "subject=CN = www.example.test\nsubject=CN = Convert Intermediate\n"
                                "subject=CN = Convert Root\n");
    EXPECT_EQ(material().output("openssl pkey -in " + name + " -pubout"),
              material().output("openssl pkey -in leaf.key -pubout"));

    // DER -> PEM -> DER keeps the certificate's bytes.
    auto pemLeaf = convert({file("leaf.cer")}, pem());
    ASSERT_TRUE(pemLeaf);
    EXPECT_EQ(textOf(pemLeaf->files[0].data), material().text("leaf.pem"));
    auto derLeaf = convert({pemLeaf->files[0].data}, der());
    ASSERT_TRUE(derLeaf);
    EXPECT_EQ(derLeaf->files[0].data, file("leaf.cer"));

    // A PKCS#12 made by openssl opens with the input passphrase.
    auto fromOpenSSL = convert({file("leaf.p12")}, pem(), "secret");
    ASSERT_TRUE(fromOpenSSL);
    EXPECT_EQ(namesOf(*fromOpenSSL),
              (std::vector<std::string>{"www.example.test.pem public.x509-certificate",
                                        "www.example.test-chain.pem public.x509-certificate",
                                        "www.example.test-key.pem public.data"}));
}

} // namespace
} // namespace vantrel::engine::test
