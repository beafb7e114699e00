// The public-key fingerprint lines the Match tool shows for its filled slots.
#include "tools/match/MatchState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

// Fills a MatchState's three slots case by case and compares the whole text of its terminal
// command with an expected string, then has bash parse it. The expected text is a heading, then
// the commands for the certificate, the private key and the request, in that order, or a hint when
// no slot is filled. The setters run in the opposite order, so the order of the text cannot come
// from the order of filling.
TEST(MatchCommands, OneFingerprintLinePerFilledSlotInFixedOrder)
{
    const QString head = QStringLiteral("# SPKI (public key) fingerprints \u2014 identical hashes mean the objects belong together\n");
    const QString cert = QStringLiteral("openssl x509 -in %1 -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256");
    const QString key = QStringLiteral("openssl pkey -in %1 -pubout -outform DER | openssl dgst -sha256");
    const QString request = QStringLiteral("openssl req -in %1 -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256");
    // The content is the single byte x, neither a keystore nor a PKCS#12, so slots made here get
    // the plain openssl lines and differ by name alone.
    const auto slot = [](const char* name) { return SlotInput { QUuid::createUuid(), QString::fromUtf8(name), "x" }; };
    const auto holding = [](const char* name, QByteArray data) { return SlotInput { QUuid::createUuid(), QString::fromUtf8(name), data }; };
    // The length is given because the data holds zero bytes: without it QByteArray would stop at
    // the first one and keep 4 of the 12.
    const QByteArray jks("\xfe\xed\xfe\xed\x00\x00\x00\x02\x00\x00\x00\x00", 12);
    const QByteArray p12 = testing::shellMadeFile(QStringLiteral(
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout k.pem -out c.pem -subj /CN=m -days 2 "
        ">/dev/null 2>&1 && openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:x -out o"));
    // Shared by both bundle cases. With -nodes the key leaves the bundle unencrypted, so the next
    // openssl in the pipe can read it without a passphrase.
    const QString fromBundle = QStringLiteral(" -nocerts -nodes | openssl pkey -pubout -outform DER | openssl dgst -sha256");
    struct Case
    {
        const char* name;
        std::optional<SlotInput> certificate, privateKey, request;
        QString expected;
    };
    // The name decides the file argument: leaf.pem stays as it is, "Pasted text" becomes the
    // placeholder <private-key.pem>, and -req.csr becomes ./-req.csr, which openssl cannot take
    // for an option.
    const Case cases[] = {
        { "nothing", std::nullopt, std::nullopt, std::nullopt, head + QStringLiteral("# Add a certificate, a private key or a request.") },
        { "only the key", std::nullopt, slot("k.pem"), std::nullopt, head + key.arg(QStringLiteral("k.pem")) },
        { "all three, one pasted", slot("leaf.pem"), slot("Pasted text"), slot("-req.csr"),
            head + cert.arg(QStringLiteral("leaf.pem")) + QLatin1Char('\n') + key.arg(QStringLiteral("<private-key.pem>"))
                + QLatin1Char('\n') + request.arg(QStringLiteral("./-req.csr")) },
        { "a keystore for the key: keytool makes a PKCS#12 first", std::nullopt, holding("s.jks", jks), std::nullopt,
            head
                + QStringLiteral("# keytool turns the keystore into a PKCS#12 (asks for the new bundle's passphrase twice, then "
                                 "the keystore's), openssl reads its key\n"
                                 "keytool -importkeystore -srckeystore s.jks -srcstoretype JKS -destkeystore <bundle.p12> "
                                 "-deststoretype PKCS12\n"
                                 "openssl pkcs12 -legacy -in <bundle.p12>")
                + fromBundle },
        { "a PKCS#12 for the key", std::nullopt, holding("b.p12", p12), std::nullopt,
            head + QStringLiteral("openssl pkcs12 -legacy -in b.p12") + fromBundle },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MatchState state(testing::fakeServices());
        state.setRequest(c.request);
        state.setPrivateKey(c.privateKey);
        state.setCertificate(c.certificate);
        EXPECT_EQ(state.terminalCommand().text(), c.expected);
        EXPECT_TRUE(testing::bashParses(state.terminalCommand()));
        state.cancel();
    }
}

} // namespace
} // namespace vantrel::app
