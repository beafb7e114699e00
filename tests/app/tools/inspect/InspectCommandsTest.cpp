// The openssl or keytool line the Inspect tool shows for the selected object and its source.
#include "tools/inspect/InspectState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using protocol::InspectedObject;

InspectedObject inspectCommandsObject(const std::string& kind)
{
    if (kind == "key")
        return coding::Case<"privateKey", certificates::KeyInfo> {};
    if (kind == "request")
        return coding::Case<"certificateRequest", certificates::CSRInfo> {};
    if (kind == "public")
        return coding::Case<"publicKey", certificates::PublicKeyInfo> {};
    return coding::Case<"certificate", certificates::CertificateInfo> {};
}

TEST(InspectCommands, OneLineForTheObjectAndItsSourceFormat)
{
    const QByteArray pem("-----BEGIN X-----\nAA==\n-----END X-----\n");
    const QByteArray der("\x30\x03\x02\x01\x01", 5);
    const QByteArray jks("\xfe\xed\xfe\xed\x00\x00\x00\x02\x00\x00\x00\x00", 12);
    const QByteArray p12 = testing::shellMadeFile(
        QStringLiteral("openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:x -out o"));
    const QByteArray p7 = testing::shellMadeFile(QStringLiteral("openssl crl2pkcs7 -nocrl -certfile c.pem -outform DER -out o"));
    struct Case
    {
        const char* name;
        QByteArray data;
        QString source; // "Pasted text" for pasted input
        std::string object;
        QString expected;
    };
    const Case cases[] = {
        { "DER certificate", der, QStringLiteral("server.cer"), "certificate",
            QStringLiteral("openssl x509 -in server.cer -inform DER -noout -text -fingerprint -sha256") },
        { "pasted PEM key", pem, QStringLiteral("Pasted text"), "key",
            QStringLiteral("openssl pkey -in <private-key.pem> -noout -text") },
        { "pasted DER request", der, QStringLiteral("Pasted text"), "request",
            QStringLiteral("openssl req -in <request.der> -inform DER -noout -text -verify") },
        { "PEM public key with a space", pem, QStringLiteral("my key.pub"), "public",
            QStringLiteral("openssl pkey -pubin -in 'my key.pub' -noout -text") },
        { "PKCS#12", p12, QStringLiteral("bundle.p12"), "certificate",
            QStringLiteral("# Everything in the bundle (asks for the passphrase)\n"
                           "openssl pkcs12 -in bundle.p12 -info -nodes\n"
                           "# The certificate alone, decoded\n"
                           "openssl pkcs12 -in bundle.p12 -nokeys -clcerts | openssl x509 -noout -text -fingerprint -sha256") },
        { "JKS", jks, QStringLiteral("store.jks"), "certificate",
            QStringLiteral("# Every entry of the keystore, decoded (asks for the keystore passphrase)\n"
                           "keytool -list -v -keystore store.jks") },
        { "pasted JKS", jks, QStringLiteral("Pasted text"), "key",
            QStringLiteral("# Every entry of the keystore, decoded (asks for the keystore passphrase)\n"
                           "keytool -list -v -keystore <keystore.jks>") },
        { "PKCS#7", p7, QStringLiteral("chain.p7b"), "certificate",
            QStringLiteral("openssl pkcs7 -in chain.p7b -inform DER -print_certs -text -noout") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AppServices services = testing::fakeServices();
        auto engine = std::make_shared<testing::FakeEngineService>();
        engine->answer = [&](const auto&) {
            return EngineResult<protocol::EngineResponse>(
                protocol::response::Inspected { { inspectCommandsObject(c.object) } });
        };
        services.engine = engine;
        InspectState state(services);
        EXPECT_EQ(state.terminalCommand().text(),
            QStringLiteral("# Load a certificate, key, request, PKCS#12 or JKS file to see the equivalent openssl command."));
        state.load(c.data, c.source);
        ASSERT_TRUE(testing::processEventsUntil([&] { return state.selectedObject().has_value(); }));
        EXPECT_EQ(state.terminalCommand().text(), c.expected);
        EXPECT_TRUE(testing::bashParses(state.terminalCommand()));
    }
}

TEST(InspectCommands, ALaterBlockOfAPEMFileIsCutOutFirst)
{
    const QByteArray pem("-----BEGIN CERTIFICATE-----\nAA==\n-----END CERTIFICATE-----\n");
    AppServices services = testing::fakeServices();
    auto engine = std::make_shared<testing::FakeEngineService>();
    engine->answer = [](const auto&) {
        return EngineResult<protocol::EngineResponse>(protocol::response::Inspected { { inspectCommandsObject("certificate"),
            inspectCommandsObject("key"), inspectCommandsObject("certificate"), inspectCommandsObject("certificate") } });
    };
    services.engine = engine;
    InspectState state(services);
    state.load(pem, QStringLiteral("full chain.pem"));
    ASSERT_TRUE(testing::processEventsUntil([&] { return state.selectedObject().has_value(); }));
    const QString expected[] = {
        QStringLiteral("openssl x509 -in 'full chain.pem' -noout -text -fingerprint -sha256"),
        QStringLiteral("openssl pkey -in 'full chain.pem' -noout -text"),
        QStringLiteral("awk '/-----BEGIN CERTIFICATE-----/{n++} n==2' 'full chain.pem' | openssl x509 -noout -text -fingerprint -sha256"),
        QStringLiteral("awk '/-----BEGIN CERTIFICATE-----/{n++} n==3' 'full chain.pem' | openssl x509 -noout -text -fingerprint -sha256"),
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        state.setSelectedIndex(i);
        EXPECT_EQ(state.terminalCommand().text(), expected[i]);
        EXPECT_TRUE(testing::bashParses(state.terminalCommand()));
    }
}

} // namespace
} // namespace vantrel::app
