// The openssl and keytool lines the Convert tool shows: input roles, output names and formats.
#include "tools/convert/ConvertState.h"

#include "app/core/FakeServices.h"
#include "app/core/ShellTesting.h"

#include <gtest/gtest.h>

namespace vantrel::app {
namespace {

using Format = ConvertState::Format;
using protocol::InspectedObject;

// Checks the text of ConvertState::terminalCommand() against a table of inputs, formats and
// options. Each case gives files as raw bytes plus letters for the objects found in them;
// convertCommandsFor() loads these into a fresh state and returns the command. Inspection and
// conversion results are injected through setters, so the expected lines depend only on the case.
// Where a case supplies output files, their names appear in the command; otherwise the expected
// text has a name in angle brackets, such as <bundle.p12>. The first test covers the roles inputs
// can play, the second how several output files are matched to their lines.
QByteArray convertCommandsPEM(std::initializer_list<const char*> labels)
{
    // Each label becomes one complete PEM block, in the order given. The bodies are identical, so
    // two blocks differ by label alone, and the number of blocks is what sets a chain apart from a
    // single certificate.
    QByteArray out;
    for (const char* label : labels)
        out += QByteArray("-----BEGIN ") + label + "-----\nAA==\n-----END " + label + "-----\n";
    return out;
}

// Builds a default-constructed object, because the kind is what these cases vary. Any letter other
// than k or r gives a certificate, so a mistyped letter in a case would not be reported.
InspectedObject convertCommandsObject(char kind)
{
    switch (kind) {
    case 'k':
        return coding::Case<"privateKey", certificates::KeyInfo> {};
    case 'r':
        return coding::Case<"certificateRequest", certificates::CSRInfo> {};
    default:
        return coding::Case<"certificate", certificates::CertificateInfo> {};
    }
}

// One input: its name, its bytes, and what the engine found in it ("c" certificate, "k" key,
// "r" request, one letter per object; empty: not inspected yet).
struct ConvertCommandsInput
{
    const char* name;
    QByteArray data;
    // Must not be null: it is walked up to its terminating zero. The order of the letters is the
    // order of the objects.
    const char* holds;
};

// Filled in by position, so a case must spell out every option before the one it changes. For
// instance, a case ending in "true, false, true, true" includes the chain, leaves the key
// unencrypted, combines the chain and appends the key.
struct ConvertCommandsCase
{
    const char* what;
    std::vector<ConvertCommandsInput> inputs;
    Format format;
    // Left empty, no result is set at all, which is how a case asks for the command as it stands
    // before any conversion.
    std::vector<std::pair<QByteArray, QByteArray>> outputs; // the last conversion's files
    QString expected;
    bool includeChain = true;
    bool encryptKey = false;
    bool combineChain = false;
    bool appendKey = false;
    QString friendlyName = {};
    bool legacy = false;
};

// Runs one case on its own state, so no option or result carries over to the next.
TerminalCommand convertCommandsFor(const ConvertCommandsCase& c)
{
    ConvertState state(testing::fakeServices());
    QList<SlotInput> inputs;
    ConvertState::ObjectsByInput found;
    for (const ConvertCommandsInput& input : c.inputs) {
        // Two inputs may share a name, as the two called "Pasted text" do, so the fresh identifier
        // is what ties an input to its objects.
        inputs.append(SlotInput { QUuid::createUuid(), QString::fromUtf8(input.name), input.data });
        // "ck" appends a certificate and then a key under the same input. An empty string adds no
        // entry to the map, which stands for an input that has not been inspected.
        for (const char* k = input.holds; *k; ++k)
            found[inputs.back().id].push_back(convertCommandsObject(*k));
    }
    state.setInputs(inputs);
    state.setFormat(c.format);
    state.setIncludeChain(c.includeChain);
    state.setEncryptKey(c.encryptKey);
    state.setCombineChain(c.combineChain);
    state.setAppendKey(c.appendKey);
    state.setFriendlyName(c.friendlyName);
    state.setLegacy(c.legacy);
    // Passphrases are set in every case, including those that need none, so that each expected
    // text also shows they stay out of the command.
    state.setPkcs12Passphrase(QStringLiteral("bundle-secret"));
    state.setPkcs12Confirm(QStringLiteral("bundle-secret"));
    state.setKeyPassphrase(QStringLiteral("key-secret"));
    state.setInputPassphrase(QStringLiteral("input-secret"));
    // Comes after setInputs(), since the map is keyed by the identifiers of those inputs.
    state.setDetectedByInput(found);
    if (!c.outputs.empty()) {
        protocol::ConversionResult result;
        // Both the name and the bytes are passed on, because the bytes decide which command a file
        // belongs to when there are several. The type string is the same for every file.
        for (const auto& [name, data] : c.outputs)
            result.files.push_back({ name.toStdString(), Bytes(data.begin(), data.end()), "public.data" });
        state.setResult(result);
    }
    return state.terminalCommand();
}

// Covers what each input is used for: the certificate, the key, further certificates, a bundle, a
// keystore or a request.
TEST(ConvertCommands, RolesOfTheInputsDecideTheLines)
{
    const QByteArray cert = convertCommandsPEM({ "CERTIFICATE" });
    const QByteArray key = convertCommandsPEM({ "PRIVATE KEY" });
    const QByteArray both = convertCommandsPEM({ "CERTIFICATE", "PRIVATE KEY" });
    const QByteArray three = convertCommandsPEM({ "CERTIFICATE", "CERTIFICATE", "CERTIFICATE" });
    const QByteArray der("\x30\x03\x02\x01\x01", 5);
    // The lengths are given explicitly because this array contains zero bytes; without a length,
    // QByteArray would stop at the first one.
    const QByteArray jks("\xfe\xed\xfe\xed\x00\x00\x00\x02\x00\x00\x00\x00", 12);
    const QByteArray p12 = testing::shellMadeFile(QStringLiteral("openssl pkcs12 -export -in c.pem -inkey k.pem -passout pass:x -out o"));
    // Shared by the cases whose first command exports a bundle straight from certificate files.
    // Re-encrypting and keystore cases ask for passphrases in another order and carry their own
    // comment.
    const QString exportComment = QStringLiteral("# Asks for the export passphrase\n");
    // The first certificate is the subject of the command and later ones go to -certfile: leaf.pem
    // and inter.pem give "-in leaf.pem -nokeys -certfile inter.pem", with -nokeys because no key
    // was found. A PKCS#12 beside a loose certificate is passed over, while alone it is the
    // source. Keystore cases have no detected objects, so they must be recognised from their
    // bytes. Pasted text has no file to name, so an angle-bracket name such as <private-key.pem>
    // takes its place. Objects holding a space are quoted, as in 'My server'.
    const ConvertCommandsCase cases[] = {
        { "nothing", {}, Format::pem, {}, QStringLiteral("# Add the files to convert to see the equivalent openssl command.") },
        { "not inspected yet, PEM", { { "a.pem", cert, "" } }, Format::pem, {}, QStringLiteral("# Nothing recognisable to convert.") },
        { "not inspected yet, PKCS#12", { { "a.pem", cert, "" } }, Format::pkcs12, {},
            exportComment + QStringLiteral("openssl pkcs12 -export -in <certificate.pem> -nokeys -out <bundle.p12>") },
        { "certificate and key in one file", { { "both.pem", both, "ck" } }, Format::pkcs12, {},
            exportComment + QStringLiteral("openssl pkcs12 -export -in both.pem -inkey both.pem -out <bundle.p12>") },
        { "certificate and key, no further certificate", { { "c.pem", cert, "c" }, { "k.pem", key, "k" } }, Format::pkcs12,
            { { "t.p12", QByteArray("x") } }, exportComment + QStringLiteral("openssl pkcs12 -export -in c.pem -inkey k.pem -out t.p12") },
        { "two certificates, chain included, name and legacy", { { "leaf.pem", cert, "c" }, { "inter.pem", cert, "c" } }, Format::pkcs12, {},
            exportComment
                + QStringLiteral("openssl pkcs12 -export -in leaf.pem -nokeys -certfile inter.pem -name 'My server' -legacy -out <bundle.p12>"),
            true, false, false, false, QStringLiteral("My server"), true },
        { "a bundle beside a certificate is not re-encrypted", { { "b.p12", p12, "ck" }, { "c.pem", cert, "c" } }, Format::pkcs12, {},
            exportComment + QStringLiteral("openssl pkcs12 -export -in c.pem -nokeys -out <bundle.p12>") },
        { "a bundle alone is re-encrypted", { { "b.p12", p12, "ck" } }, Format::pkcs12, {},
            QStringLiteral("# Re-encrypt the bundle (asks for the old passphrase, then the new one)\n"
                           "openssl pkcs12 -in b.p12 -nodes | openssl pkcs12 -export -out <bundle.p12>") },
        { "a bundle to PEM with the key encrypted", { { "b.p12", p12, "ck" } }, Format::pem, { { "t.pem", both } },
            QStringLiteral("# Certificates and key out of the bundle (asks for the bundle passphrase, then one for the key)\n"
                           "openssl pkcs12 -in b.p12 -aes256 -out t.pem"),
            true, true },
        { "a keystore to PEM", { { "s.jks", jks, "" } }, Format::pem, {},
            QStringLiteral("# keytool turns the keystore into a PKCS#12 (asks for the new bundle's passphrase twice, then the keystore's), openssl unpacks it\n"
                           "keytool -importkeystore -srckeystore s.jks -srcstoretype JKS -destkeystore <bundle.p12> -deststoretype PKCS12\n"
                           "openssl pkcs12 -in <bundle.p12> -nodes -out <output.pem>") },
        { "a keystore to PKCS#12", { { "s.jks", jks, "" } }, Format::pkcs12, { { "s.p12", QByteArray("x") } },
            QStringLiteral("# keytool asks for the new bundle's passphrase (twice), then the keystore's\n"
                           "keytool -importkeystore -srckeystore s.jks -srcstoretype JKS -destkeystore s.p12 -deststoretype PKCS12") },
        { "a keystore re-keyed", { { "s.jks", jks, "" } }, Format::jks, {},
            QStringLiteral("# Re-key the keystore: keytool asks for the new passphrase (twice), then the old one\n"
                           "keytool -importkeystore -srckeystore s.jks -srcstoretype JKS -destkeystore <keystore.jks> -deststoretype JKS") },
        { "a bundle into a keystore", { { "b.p12", p12, "ck" } }, Format::jks, {},
            QStringLiteral("# keytool asks for the new keystore's passphrase (twice), then the bundle's\n"
                           "keytool -importkeystore -srckeystore b.p12 -srcstoretype PKCS12 -destkeystore <keystore.jks> -deststoretype JKS") },
        { "files into a keystore without a friendly name", { { "c.pem", cert, "c" }, { "k.pem", key, "k" }, { "i.pem", cert, "c" } },
            Format::jks, {},
            QStringLiteral("# A PKCS#12 first (asks for a passphrase), then keytool imports it into the keystore (asks for the new keystore's passphrase twice, then the bundle's)\n"
                           "openssl pkcs12 -export -in c.pem -inkey k.pem -certfile i.pem -name <alias> -out <bundle.p12>\n"
                           "keytool -importkeystore -srckeystore <bundle.p12> -srcstoretype PKCS12 -destkeystore <keystore.jks> -deststoretype JKS"),
            false },
        { "DER certificate to PEM", { { "c.der", der, "c" } }, Format::pem, { { "t.pem", cert } },
            QStringLiteral("openssl x509 -in c.der -inform DER -out t.pem") },
        { "DER certificate combined", { { "c.der", der, "c" } }, Format::pem, {},
            QStringLiteral("# Certificate first, then each issuer in order\ncat c.der > <fullchain.pem>"), true, false, true },
        { "three certificates combined", { { "all.pem", three, "ccc" } }, Format::pem, {},
            QStringLiteral("# The bundle is re-ordered in the app (certificate first, then each issuer). With separate files:\n"
                           "cat <certificate.pem> <intermediate.pem> <root.pem> > <fullchain.pem>"),
            true, false, true },
        { "files combined with pasted issuer and key", { { "leaf.pem", cert, "c" }, { "Pasted text", cert, "c" }, { "Pasted text", key, "k" } },
            Format::pem, {},
            QStringLiteral("# Certificate first, then each issuer in order, then the key\n"
                           "cat leaf.pem <intermediate.pem> <private-key.pem> > <fullchain.pem>"),
            true, false, true, true },
        { "a key first to DER", { { "k.pem", key, "k" }, { "c.pem", cert, "c" } }, Format::der, { { "key.der", QByteArray("x") } },
            QStringLiteral("openssl pkey -in k.pem -outform DER -out key.der") },
        { "a request to PEM", { { "r.der", der, "r" } }, Format::pem, {},
            QStringLiteral("openssl req -in r.der -inform DER -out <request.pem>") },
    };
    for (const ConvertCommandsCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TerminalCommand commands = convertCommandsFor(c);
        // Compared as std::string so that a mismatch is printed as readable text.
        EXPECT_EQ(commands.text().toStdString(), c.expected.toStdString());
        // Each passphrase set in convertCommandsFor() contains this word, so one search covers the
        // bundle, key and input passphrases.
        EXPECT_FALSE(commands.text().contains(QStringLiteral("secret")));
        EXPECT_TRUE(testing::bashParses(commands));
    }
}

// Splits a three-certificate bundle, a key and a request into four files and expects each command
// to write to the file with the matching contents.
TEST(ConvertCommands, OutputFilesAreChosenByWhatTheyHoldNotByTheirNames)
{
    const QByteArray cert = convertCommandsPEM({ "CERTIFICATE" });
    // Two certificates in the chain file against one in the leaf file: the count is what separates
    // them, as both use the same label.
    const QByteArray chain = convertCommandsPEM({ "CERTIFICATE", "CERTIFICATE" });
    const QByteArray key = convertCommandsPEM({ "PRIVATE KEY" });
    const QByteArray request = convertCommandsPEM({ "CERTIFICATE REQUEST" });
    const QByteArray three = convertCommandsPEM({ "CERTIFICATE", "CERTIFICATE", "CERTIFICATE" });
    // The engine builds the file names from the leaf's name, which may hold any word.
    for (const char* base : { "leaf", "monkey.org", "keychain.example", "request-key-chain" }) {
        SCOPED_TRACE(base);
        // For "monkey.org" this gives monkey.org.pem for the certificate and monkey.org-key.pem
        // for the key. Both contain "key", so a search for that word in the name would pick the
        // wrong file; "request-key-chain" does the same for all three words at once.
        const auto named = [&](const char* suffix) { return QByteArray(base) + suffix; };
        // The expected text is left empty here because it depends on the base name and is compared
        // directly below.
        const ConvertCommandsCase c { "split", { { "all.pem", three, "ccc" }, { "k.pem", key, "k" }, { "r.pem", request, "r" } }, Format::pem,
            { { named(".pem"), cert }, { named("-chain.pem"), chain }, { named("-key.pem"), key }, { named("-request.pem"), request } },
            {} };
        const QString b = QString::fromUtf8(base);
        // One arg() call replaces every %1, so the same base name lands in all four output names.
        EXPECT_EQ(convertCommandsFor(c).text(),
            QStringLiteral("# First certificate of the bundle\n"
                           "openssl x509 -in all.pem -out %1.pem\n"
                           "# Every certificate of the bundle, one after another\n"
                           "openssl crl2pkcs7 -nocrl -certfile all.pem | openssl pkcs7 -print_certs -out %1-chain.pem\n"
                           "openssl pkey -in k.pem -out %1-key.pem\n"
                           "openssl req -in r.pem -out %1-request.pem")
                .arg(b));
    }
}

} // namespace
} // namespace vantrel::app
