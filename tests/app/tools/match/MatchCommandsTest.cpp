// The public-key fingerprint lines the Match tool shows for its filled slots.
#include "tools/match/MatchState.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

TEST(MatchCommands, OneFingerprintLinePerFilledSlotInFixedOrder)
{
    const QString head = QStringLiteral("# SPKI (public key) fingerprints \u2014 identical hashes mean the objects belong together\n");
    const QString cert = QStringLiteral("openssl x509 -in %1 -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256");
    const QString key = QStringLiteral("openssl pkey -in %1 -pubout -outform DER | openssl dgst -sha256");
    const QString request = QStringLiteral("openssl req -in %1 -noout -pubkey | openssl pkey -pubin -outform DER | openssl dgst -sha256");
    const auto slot = [](const char* name) { return SlotInput { QUuid::createUuid(), QString::fromUtf8(name), "x" }; };
    struct Case
    {
        const char* name;
        std::optional<SlotInput> certificate, privateKey, request;
        QString expected;
    };
    const Case cases[] = {
        { "nothing", std::nullopt, std::nullopt, std::nullopt, head + QStringLiteral("# Add a certificate, a private key or a request.") },
        { "only the key", std::nullopt, slot("k.pem"), std::nullopt, head + key.arg(QStringLiteral("k.pem")) },
        { "all three, one pasted", slot("leaf.pem"), slot("Pasted text"), slot("-req.csr"),
            head + cert.arg(QStringLiteral("leaf.pem")) + QLatin1Char('\n') + key.arg(QStringLiteral("<private-key.pem>"))
                + QLatin1Char('\n') + request.arg(QStringLiteral("./-req.csr")) },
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
