#pragma once

// Made-up certificates and a script for the tests' engine (support/ScriptedEngine.h) that knows
// them: it reads an input by its bytes as the objects the test taught it, confirms an issuer by
// names, and serves the downloads it was given.

#include "app/core/AppEnvironment.h"
#include "app/core/FakeServices.h"
#include "core/QtBytes.h"
#include "support/ScriptedEngine.h"
#include "tools/chain/ChainState.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <string>

namespace vantrel::app::testing {

inline certificates::DistinguishedName chainTestName(const std::string& cn)
{
    certificates::DistinguishedName name;
    name.components.push_back({ "2.5.4.3", "CN", "commonName", cn, 0 });
    name.oneLine = "CN=" + cn;
    return name;
}

// A certificate named `name`, issued by `issuer` (itself when empty: self-signed).
inline certificates::CertificateInfo chainTestCertificate(const std::string& name, const std::string& issuer,
    bool isCA, std::optional<std::string> caIssuers = std::nullopt)
{
    certificates::CertificateInfo c;
    c.subject = chainTestName(name);
    c.issuer = chainTestName(issuer.empty() ? name : issuer);
    c.isCA = isCA;
    c.isSelfSigned = issuer.empty();
    c.fingerprintSHA256 = Bytes(name.begin(), name.end());
    c.fingerprintSHA256.push_back(0xff);
    const std::string der = "der:" + name;
    c.der = Bytes(der.begin(), der.end());
    c.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
    c.publicKey.spkiSHA256 = Bytes { 1, std::uint8_t(name.size()) };
    c.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    c.publicKey.algorithmName = "EC";
    c.publicKey.curve = "prime256v1";
    if (caIssuers) {
        certificates::CertificateExtension aia;
        aia.oid = "1.3.6.1.5.5.7.1.1";
        aia.name = "authorityInfoAccess";
        certificates::AccessDescription entry;
        entry.method = { "1.3.6.1.5.5.7.48.2", "CA Issuers" };
        entry.location.kind = certificates::GeneralName::Kind::uri;
        entry.location.value = *caIssuers;
        aia.value = certificates::ext::AuthorityInfoAccess { { entry } };
        c.extensions.push_back(aia);
    }
    return c;
}

// The key whose public key is the certificate's.
inline certificates::KeyInfo chainTestKey(const certificates::CertificateInfo& of, bool encrypted = false)
{
    certificates::KeyInfo key;
    key.publicKey = of.publicKey;
    key.wasEncrypted = encrypted;
    key.pem = "-----BEGIN PRIVATE KEY-----\nkey of " + of.subject.oneLine + "\n-----END PRIVATE KEY-----\n";
    return key;
}

// What the tests' engine knows, which the test may change between round trips.
struct ChainScript
{
    using Reply = ScriptedEngine::Reply;

    // What each input reads as, by its bytes; an unknown input is not readable.
    std::map<std::string, std::vector<protocol::InspectedObject>> objects;
    // Inputs that need this passphrase.
    std::map<std::string, std::string> passphrases;
    // A passphrase the engine refuses for what it is, not for being wrong.
    std::string refusedPassphrase = "s\u00E9cret";
    // Issuer checks that fail with this message, by the candidate's DER text.
    std::map<std::string, std::string> failingChecks;
    // Fetched resources by address; an unknown address fails as the engine's download would.
    std::map<std::string, protocol::FetchedResource> resources;

    void know(const std::string& input, std::vector<protocol::InspectedObject> read) { objects[input] = std::move(read); }

    Reply answer(const protocol::EngineRequest& request) const
    {
        using Code = protocol::EngineFailure::Code;
        constexpr auto failure = &ScriptedEngine::failure;
        if (const auto* inspect = std::get_if<protocol::request::Inspect>(&request)) {
            const std::string input(inspect->value.data.begin(), inspect->value.data.end());
            if (const auto p = passphrases.find(input); p != passphrases.end()) {
                if (!inspect->value.passphrase)
                    return failure(Code::passphraseRequired, "The file is encrypted.");
                if (*inspect->value.passphrase == refusedPassphrase)
                    return failure(Code::unsupported, "Non-ASCII passphrases are not supported.");
                if (*inspect->value.passphrase != p->second)
                    return failure(Code::wrongPassphrase, "The passphrase is wrong.");
            }
            const auto found = objects.find(input);
            if (found == objects.end())
                return failure(Code::invalidInput, "The input is not a certificate, key or request.");
            return Reply(protocol::response::Inspected { found->second });
        }
        if (const auto* check = std::get_if<protocol::request::CheckIssued>(&request)) {
            const std::string issuer(check->issuer.begin(), check->issuer.end());
            if (const auto f = failingChecks.find(issuer); f != failingChecks.end())
                return failure(Code::internalError, f->second);
            const certificates::CertificateInfo* subject = nullptr;
            const certificates::CertificateInfo* candidate = nullptr;
            for (const auto& [input, read] : objects) {
                for (const auto& object : read) {
                    if (const auto* c = std::get_if<coding::Case<"certificate", certificates::CertificateInfo>>(&object)) {
                        if (c->value.der == check->certificate)
                            subject = &c->value;
                        if (c->value.der == check->issuer)
                            candidate = &c->value;
                    }
                }
            }
            protocol::IssuedCheck answer;
            answer.isIssuer = subject && candidate && subject->issuer == candidate->subject;
            answer.reason = answer.isIssuer ? "It did." : "The names do not match.";
            if (candidate)
                answer.issuer = *candidate;
            return Reply(protocol::response::Issued { answer });
        }
        if (const auto* fetch = std::get_if<protocol::request::Fetch>(&request)) {
            const auto found = resources.find(fetch->url);
            if (found == resources.end())
                return failure(Code::network, "No HTTP response from the test host.");
            return Reply(protocol::response::Fetched { found->second });
        }
        if (std::holds_alternative<protocol::request::Convert>(request)) {
            protocol::ConversionResult result;
            result.files.push_back({ "engine-name.p12", Bytes { 1, 2, 3 }, "com.rsa.pkcs-12" });
            result.warnings = { "First warning.", "Second warning." };
            return Reply(protocol::response::Converted { result });
        }
        return failure(Code::internalError, "The engine sent an unexpected reply.");
    }
};

// An engine that answers every round trip from the script.
inline std::shared_ptr<ScriptedEngine> chainEngine(std::shared_ptr<const ChainScript> script)
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->answer = [script](const ScriptedEngine::Asked& asked) { return script->answer(asked.request); };
    return engine;
}

// Root → Intermediate → leaf.test, two CA certificates that issued none of them and a self-signed
// server certificate; the leaf and the intermediate name where their issuers can be downloaded.
struct ChainTestPKI
{
    explicit ChainTestPKI(const std::string& intermediateURL = "http://127.0.0.1:9/int.cer",
        const std::string& rootURL = "http://127.0.0.1:9/root.cer")
        : intermediate(chainTestCertificate("Intermediate", "Root", true, rootURL))
        , leaf(chainTestCertificate("leaf.test", "Intermediate", false, intermediateURL))
    {
    }

    // Teaches the script each certificate under its input name ("root", "intermediate", "leaf",
    // "stranger", "other", "self") and the leaf's key as "key".
    void teach(ChainScript& script) const
    {
        const std::pair<const char*, const certificates::CertificateInfo*> all[] = {
            { "root", &root }, { "intermediate", &intermediate }, { "leaf", &leaf },
            { "stranger", &stranger }, { "other", &other }, { "self", &self },
        };
        for (const auto& [name, certificate] : all)
            script.know(name, { object(*certificate) });
        script.know("key", { object(chainTestKey(leaf)) });
    }

    certificates::CertificateInfo root = chainTestCertificate("Root", "", true);
    certificates::CertificateInfo intermediate;
    certificates::CertificateInfo leaf;
    certificates::CertificateInfo stranger = chainTestCertificate("Stranger", "Nobody", true);
    certificates::CertificateInfo other = chainTestCertificate("Other", "Nobody", true);
    certificates::CertificateInfo self = chainTestCertificate("self.test", "", false);
};

// Inputs named after what the engine reads in them, without passphrases.
inline std::vector<ChainDrop> chainDrops(std::initializer_list<const char*> inputs)
{
    std::vector<ChainDrop> drops;
    for (const char* input : inputs)
        drops.push_back({ QByteArray(input), QString::fromLatin1(input), std::nullopt });
    return drops;
}

// The display names of the certificates, in order.
inline std::vector<std::string> chainNames(const std::vector<certificates::CertificateInfo>& list)
{
    std::vector<std::string> out;
    for (const auto& c : list)
        out.push_back(c.displayName());
    return out;
}

} // namespace vantrel::app::testing
