/*
 * Writes, as text, the terminal commands that correspond to the chosen conversion; nothing here
 * runs them. convertCommands sorts the inputs into parts with ConvertRoles, reads the names of the
 * last result's files through ConvertOutputs, and hands both to the builder for the target format.
 * Where no real name is at hand, a placeholder in angle brackets takes its place. ConvertRoles
 * keeps pointers to the elements of state.inputs(), so that list must not change while a builder
 * runs.
 */
#include "tools/convert/ConvertCommands.h"

#include "certificates/ContainerFormat.h"
#include "certificates/PEMScanner.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "tools/convert/ConvertState.h"

#include <span>

namespace vantrel::app {

namespace {

using certificates::ContainerFormat;
using ObjectKind = ConvertState::ObjectKind;

// Goes by the bytes alone, so the file name or its extension has no influence on the part an input
// plays.
ContainerFormat convertFormatOf(const SlotInput& input)
{
    return certificates::detectContainerFormat(byteView(input.data));
}

// Counts PEM blocks of whatever kind, so one certificate and its key in the same file make 2.
int convertBlockCount(const QByteArray& data)
{
    return int(certificates::PEMScanner::blocks(byteView(data)).size());
}

// Accepts null, so callers can pass a part that no input plays and still get a complete command
// line.
QString inputName(const SlotInput* input, const QString& placeholder)
{
    return input ? TerminalCommand::fileName(input->name, placeholder) : placeholder;
}

// Which input plays which part, fixed before any line is written.
struct ConvertRoles
{
    QList<const SlotInput*> plain; // neither PKCS#12 nor a keystore
    const SlotInput* certificate = nullptr;
    const SlotInput* key = nullptr;
    const SlotInput* request = nullptr;
    QList<const SlotInput*> extras; // further certificates, in order
    const SlotInput* pkcs12 = nullptr;
    const SlotInput* keystore = nullptr;

    explicit ConvertRoles(const ConvertState& state)
    {
        // The first PKCS#12 and the first keystore win. Given two PKCS#12 files, the second fails
        // both branches, and the separate test after them also keeps it out of the plain list, so
        // it plays no part.
        for (const SlotInput& input : state.inputs()) {
            const ContainerFormat format = convertFormatOf(input);
            if (format == ContainerFormat::pkcs12 && !pkcs12)
                pkcs12 = &input;
            else if (format == ContainerFormat::jks && !keystore)
                keystore = &input;
            if (format != ContainerFormat::pkcs12 && format != ContainerFormat::jks)
                plain.append(&input);
        }
        const auto holds = [&](const SlotInput* input, ObjectKind kind) { return state.kinds(input->id).contains(kind); };
        const auto first = [&](auto&& wanted) -> const SlotInput* {
            const auto it = std::find_if(plain.begin(), plain.end(), wanted);
            return it == plain.end() ? nullptr : *it;
        };
        // Prefers a file with a certificate and no key. With combined.pem (both) and cert.pem, the
        // certificate is cert.pem and the key comes from combined.pem, whatever their order.
        certificate = first([&](const SlotInput* i) { return holds(i, ObjectKind::certificate) && !holds(i, ObjectKind::privateKey); });
        // If each certificate shares its file with a key, the first such file is taken, and it may
        // then be certificate and key at once.
        if (!certificate)
            certificate = first([&](const SlotInput* i) { return holds(i, ObjectKind::certificate); });
        key = first([&](const SlotInput* i) { return holds(i, ObjectKind::privateKey); });
        request = first([&](const SlotInput* i) { return holds(i, ObjectKind::certificateRequest); });
        // Must come after certificate and key are settled, because isExtraCertificate leaves out
        // exactly those two. In the example above combined.pem holds a certificate but is no
        // extra, as it already serves as the key.
        for (const SlotInput* input : plain) {
            if (isExtraCertificate(*input, state))
                extras.append(input);
        }
    }

    bool isExtraCertificate(const SlotInput& input, const ConvertState& state) const
    {
        return state.kinds(input.id).contains(ObjectKind::certificate) && !(certificate && certificate->id == input.id)
            && !(key && key->id == input.id);
    }
};

// What an output file of the last conversion holds, read from its PEM blocks: a key file holds a
// key and no certificate; the first file with certificates is the certificate, a later one the chain.
enum class OutputRole { certificate, chain, key, request, other };

// names and roles run in parallel: the same index means the same file, which named() relies on.
// Without a result both stay empty and the lookups return their placeholders.
struct ConvertOutputs
{
    QStringList names;
    QList<OutputRole> roles;

    explicit ConvertOutputs(const ConvertState& state)
    {
        if (!state.result())
            return;
        bool sawCertificate = false;
        for (const protocol::OutputFile& file : state.result()->files) {
            names.append(qtText(file.suggestedName));
            const auto blocks = certificates::PEMScanner::blocks(std::span(file.data.data(), file.data.size()));
            const auto any = [&](auto test) { return std::any_of(blocks.begin(), blocks.end(), test); };
            OutputRole role = OutputRole::other;
            // Certificates are tested before keys, so a file with both counts as certificate or
            // chain, not as key. Files holding a certificate, another certificate and a key, in
            // that order, become certificate, chain and key.
            if (any([](const auto& b) { return b.isCertificate(); })) {
                role = sawCertificate ? OutputRole::chain : OutputRole::certificate;
                sawCertificate = true;
            } else if (any([](const auto& b) { return b.isPrivateKey(); })) {
                role = OutputRole::key;
            } else if (any([](const auto& b) { return b.isCertificateRequest(); })) {
                role = OutputRole::request;
            }
            roles.append(role);
        }
    }

    QString first(const QString& placeholder) const
    {
        return names.isEmpty() ? placeholder : TerminalCommand::quote(names.front());
    }

    // Takes the first file with that role. Only a real name is quoted; the placeholder goes in as
    // it stands.
    QString named(OutputRole role, const QString& placeholder) const
    {
        const qsizetype at = roles.indexOf(role);
        return at < 0 ? placeholder : TerminalCommand::quote(names[at]);
    }
};

// The bundle is inserted unchanged, so the caller passes a name that is already quoted, or a
// placeholder.
QString convertKeystoreLine(const SlotInput* keystore, const QString& bundle)
{
    return QStringLiteral("keytool -importkeystore -srckeystore ") + inputName(keystore, QStringLiteral("<keystore.jks>"))
        + QStringLiteral(" -srcstoretype JKS -destkeystore ") + bundle + QStringLiteral(" -deststoretype PKCS12");
}

// "-in <certificate> -nokeys" or "-in <certificate> -inkey <key>".
QStringList convertExportInputs(const ConvertRoles& roles)
{
    QStringList words { QStringLiteral("-in"), inputName(roles.certificate, QStringLiteral("<certificate.pem>")) };
    // Without -inkey, openssl expects the private key inside the -in file and fails if there is
    // none; -nokeys tells it to export certificates alone. When one file is both certificate and
    // key, it is named twice.
    if (roles.key)
        words << QStringLiteral("-inkey") << inputName(roles.key, QStringLiteral("<private-key.pem>"));
    else
        words << QStringLiteral("-nokeys");
    return words;
}

// Uses the first input only and calls front() on the list, so the list must not be empty;
// convertCommands checks that beforehand.
TerminalCommand derCommands(const ConvertState& state, const ConvertOutputs& out)
{
    const SlotInput& input = state.inputs().front();
    const auto kinds = state.kinds(input.id);
    // A key outranks a request, and both outrank a certificate, so a file with key and certificate
    // gives pkey. x509 is also the choice when neither of the first two is found.
    const QString tool = kinds.contains(ObjectKind::privateKey) ? QStringLiteral("pkey")
        : kinds.contains(ObjectKind::certificateRequest)        ? QStringLiteral("req")
                                                          : QStringLiteral("x509");
    return TerminalCommand().command(QStringLiteral("openssl ") + tool + QStringLiteral(" -in ")
        + inputName(&input, QStringLiteral("<input.pem>")) + QStringLiteral(" -outform DER -out ")
        + out.first(QStringLiteral("<output.der>")));
}

TerminalCommand pkcs12Commands(const ConvertState& state, const ConvertRoles& roles, const ConvertOutputs& out)
{
    const QString bundle = out.first(QStringLiteral("<bundle.p12>"));
    TerminalCommand text;
    // A keystore or a bundle is the source only when no separate certificate was added; otherwise
    // the new bundle is built from the single files further down.
    if (roles.keystore && !roles.certificate) {
        return text.comment(QStringLiteral("keytool asks for the new bundle's passphrase (twice), then the keystore's"))
            .command(convertKeystoreLine(roles.keystore, bundle));
    }
    if (roles.pkcs12 && !roles.certificate) {
        // With -nodes the key leaves the first openssl unencrypted, so the second can read it from
        // the pipe without one more passphrase. The second encrypts it again.
        return text.comment(QStringLiteral("Re-encrypt the bundle (asks for the old passphrase, then the new one)"))
            .command(QStringLiteral("openssl pkcs12 -in ") + inputName(roles.pkcs12, QStringLiteral("<bundle.p12>"))
                + QStringLiteral(" -nodes | openssl pkcs12 -export") + (state.legacy() ? QStringLiteral(" -legacy") : QString())
                + QStringLiteral(" -out ") + bundle);
    }
    QStringList words { QStringLiteral("openssl"), QStringLiteral("pkcs12"), QStringLiteral("-export") };
    words << convertExportInputs(roles);
    // The second condition also guards front(), which must not be called on an empty list.
    if (state.includeChain() && !roles.extras.isEmpty())
        words << QStringLiteral("-certfile") << inputName(roles.extras.front(), QStringLiteral("<chain.pem>"));
    if (!state.friendlyName().isEmpty())
        words << QStringLiteral("-name") << TerminalCommand::quote(state.friendlyName());
    if (state.legacy())
        words << QStringLiteral("-legacy");
    words << QStringLiteral("-out") << bundle;
    // The words are joined with single blanks, so anything that may contain blanks or shell
    // characters, such as the friendly name, has to be quoted before it is added.
    return text.comment(QStringLiteral("Asks for the export passphrase")).command(words.join(QLatin1Char(' ')));
}

TerminalCommand jksCommands(const ConvertState& state, const ConvertRoles& roles, const ConvertOutputs& out)
{
    const QString keystore = out.first(QStringLiteral("<keystore.jks>"));
    TerminalCommand text;
    if (roles.keystore && !roles.certificate) {
        // The target type is spelled out because current keytool versions create PKCS12 stores
        // unless told otherwise.
        return text.comment(QStringLiteral("Re-key the keystore: keytool asks for the new passphrase (twice), then the old one"))
            .command(QStringLiteral("keytool -importkeystore -srckeystore ") + inputName(roles.keystore, QStringLiteral("<keystore.jks>"))
                + QStringLiteral(" -srcstoretype JKS -destkeystore ") + keystore + QStringLiteral(" -deststoretype JKS"));
    }
    if (roles.pkcs12 && !roles.certificate) {
        return text.comment(QStringLiteral("keytool asks for the new keystore's passphrase (twice), then the bundle's"))
            .command(QStringLiteral("keytool -importkeystore -srckeystore ") + inputName(roles.pkcs12, QStringLiteral("<bundle.p12>"))
                + QStringLiteral(" -srcstoretype PKCS12 -destkeystore ") + keystore + QStringLiteral(" -deststoretype JKS"));
    }
    // keytool cannot import a separate private key file, so certificate and key first go into a
    // PKCS#12, which keytool can read.
    QStringList words { QStringLiteral("openssl"), QStringLiteral("pkcs12"), QStringLiteral("-export") };
    words << convertExportInputs(roles);
    if (!roles.extras.isEmpty())
        words << QStringLiteral("-certfile") << inputName(roles.extras.front(), QStringLiteral("<chain.pem>"));
    // The name in the PKCS#12 becomes the alias of the keystore entry. Unlike in pkcs12Commands
    // the option is therefore written even when no friendly name is set, with a placeholder to
    // fill in.
    words << QStringLiteral("-name")
          << (state.friendlyName().isEmpty() ? QStringLiteral("<alias>") : TerminalCommand::quote(state.friendlyName()));
    // This bundle is only a step on the way and not an output of the app, so it has no name to
    // look up. The keytool command below must use the same placeholder.
    words << QStringLiteral("-out") << QStringLiteral("<bundle.p12>");
    return text.comment(QStringLiteral("A PKCS#12 first (asks for a passphrase), then keytool imports it into the keystore (asks for the new keystore's passphrase twice, then the bundle's)"))
        .command(words.join(QLatin1Char(' ')))
        .command(QStringLiteral("keytool -importkeystore -srckeystore <bundle.p12> -srcstoretype PKCS12 -destkeystore ")
            + keystore + QStringLiteral(" -deststoretype JKS"));
}

// Goes from containers to single files. Keystore, PKCS#12 and combined chain each return at once;
// after them certificate, key and request are handled one by one and add to the same text, so
// several commands can follow each other.
TerminalCommand pemCommands(const ConvertState& state, const ConvertRoles& roles, const ConvertOutputs& out)
{
    // For openssl pkcs12 only: given neither option, it would still ask for a passphrase and
    // encrypt the key. openssl pkey works the other way round and writes a plain key unless a
    // cipher is named, so the key command below adds nothing in that case.
    const QString pass = state.encryptKey() ? QStringLiteral(" -aes256") : QStringLiteral(" -nodes");
    const QString output = out.first(QStringLiteral("<output.pem>"));
    TerminalCommand text;
    if (roles.keystore) {
        // keytool does not export private keys as PEM, hence the detour. Both commands name the
        // same placeholder bundle.
        return text
            .comment(QStringLiteral("keytool turns the keystore into a PKCS#12 (asks for the new bundle's passphrase twice, then the keystore's), openssl unpacks it"))
            .command(convertKeystoreLine(roles.keystore, QStringLiteral("<bundle.p12>")))
            .command(QStringLiteral("openssl pkcs12 -in <bundle.p12>") + pass + QStringLiteral(" -out ") + output);
    }
    if (roles.pkcs12) {
        return text
            .comment(QStringLiteral("Certificates and key out of the bundle (asks for the bundle passphrase")
                + (state.encryptKey() ? QStringLiteral(", then one for the key") : QString()) + QLatin1Char(')'))
            .command(QStringLiteral("openssl pkcs12 -in ") + inputName(roles.pkcs12, QStringLiteral("<bundle.p12>")) + pass
                + QStringLiteral(" -out ") + output);
    }
    // Wanting the key appended is not enough; without a key input there is no file to add to the
    // cat command.
    const bool withKey = state.appendKey() && roles.key;
    if (state.combineChain() && roles.certificate) {
        const QString fullchain = out.first(QStringLiteral("<fullchain.pem>"));
        // cat can put files in order but not the blocks within one file. A one-block cert.pem with
        // an extra issuer.pem gives a cat of these two. A single file of three blocks without
        // extras falls through to the example with placeholder names.
        if (!roles.extras.isEmpty() || convertBlockCount(roles.certificate->data) < 2) {
            QStringList files { inputName(roles.certificate, QStringLiteral("<certificate.pem>")) };
            // A pasted issuer or key stands for a file of its own kind, never for the certificate.
            for (const SlotInput* extra : roles.extras)
                files << inputName(extra, QStringLiteral("<intermediate.pem>"));
            if (withKey)
                files << inputName(roles.key, QStringLiteral("<private-key.pem>"));
            return text
                .comment(QStringLiteral("Certificate first, then each issuer in order")
                    + (state.appendKey() ? QStringLiteral(", then the key") : QString()))
                .command(QStringLiteral("cat ") + files.join(QLatin1Char(' ')) + QStringLiteral(" > ") + fullchain);
        }
        return text
            .comment(QStringLiteral("The bundle is re-ordered in the app (certificate first, then each issuer). With separate files:"))
            .command(QStringLiteral("cat <certificate.pem> <intermediate.pem> <root.pem>")
                + (withKey ? QStringLiteral(" <private-key.pem>") : QString()) + QStringLiteral(" > ") + fullchain);
    }
    if (roles.certificate) {
        const ContainerFormat format = convertFormatOf(*roles.certificate);
        const bool der = format == ContainerFormat::der;
        const QString file = inputName(roles.certificate, der ? QStringLiteral("<certificate.der>") : QStringLiteral("<certificate.pem>"));
        // openssl x509 reads only the first certificate of a file. A bundle therefore gets a
        // second command, which packs the certificates into a PKCS#7 and prints them all. A file
        // with one block needs just the plain call in the else branch.
        if (format == ContainerFormat::pem && convertBlockCount(roles.certificate->data) > 1) {
            text.comment(QStringLiteral("First certificate of the bundle"))
                .command(QStringLiteral("openssl x509 -in ") + file + QStringLiteral(" -out ") + out.first(QStringLiteral("<certificate.pem>")));
            text.comment(QStringLiteral("Every certificate of the bundle, one after another"))
                .command(QStringLiteral("openssl crl2pkcs7 -nocrl -certfile ") + file + QStringLiteral(" | openssl pkcs7 -print_certs -out ")
                    + out.named(OutputRole::chain, QStringLiteral("<chain.pem>")));
        } else {
            text.command(QStringLiteral("openssl x509 -in ") + file + (der ? QStringLiteral(" -inform DER") : QString())
                + QStringLiteral(" -out ") + out.first(QStringLiteral("<certificate.pem>")));
        }
    }
    // Not an alternative to the certificate branch: a file holding both gets a command for each.
    // The output is looked up by role, because the key file may come after others; with
    // certificate, chain and key it is the third name.
    if (roles.key) {
        const bool der = convertFormatOf(*roles.key) == ContainerFormat::der;
        text.command(QStringLiteral("openssl pkey -in ")
            + inputName(roles.key, der ? QStringLiteral("<private-key.der>") : QStringLiteral("<private-key.pem>"))
            + (der ? QStringLiteral(" -inform DER") : QString()) + (state.encryptKey() ? QStringLiteral(" -aes256") : QString())
            + QStringLiteral(" -out ") + out.named(OutputRole::key, QStringLiteral("<private-key.pem>")));
    }
    if (roles.request) {
        // PEM is what openssl expects by default, so the input format is written only for DER.
        const bool der = convertFormatOf(*roles.request) == ContainerFormat::der;
        text.command(QStringLiteral("openssl req -in ")
            + inputName(roles.request, der ? QStringLiteral("<request.der>") : QStringLiteral("<request.csr>"))
            + (der ? QStringLiteral(" -inform DER") : QString()) + QStringLiteral(" -out ")
            + out.named(OutputRole::request, QStringLiteral("<request.pem>")));
    }
    // Keeps the text from being empty when no input was given a part.
    if (!roles.certificate && !roles.key && !roles.request)
        text.comment(QStringLiteral("Nothing recognisable to convert."));
    return text;
}

} // namespace

TerminalCommand convertCommands(const ConvertState& state)
{
    // Has to come first, since derCommands reads the first input without checking.
    if (state.inputs().isEmpty())
        return TerminalCommand::note(QStringLiteral("Add the files to convert to see the equivalent openssl command."));
    const ConvertRoles roles(state);
    const ConvertOutputs out(state);
    // There is no default branch, so the compiler can warn when a new format is not handled. pem
    // leaves the switch to reach the return below, which also gives the function a value on every
    // path.
    switch (state.format()) {
    case ConvertState::Format::der:
        return derCommands(state, out);
    case ConvertState::Format::pkcs12:
        return pkcs12Commands(state, roles, out);
    case ConvertState::Format::jks:
        return jksCommands(state, roles, out);
    case ConvertState::Format::pem:
        break;
    }
    return pemCommands(state, roles, out);
}

} // namespace vantrel::app
