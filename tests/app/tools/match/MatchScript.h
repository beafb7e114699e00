/*
 * Answers inspections and matches by rule from the text of the input bytes, so a test picks an
 * outcome by picking content. matchEngine() installs the handlers: inspections go to
 * inspectReply(), which splits the text at plus signs, and matches go to matchReply(), which reads
 * each slot as one kind. Both build objects through object(), and key() derives the public key
 * from the same text, so two objects match exactly when both or neither of their kinds end in
 * "-other". The script keeps no state: a reply depends on the request alone, and matchRequests()
 * reads back what the engine recorded.
 */
#pragma once

// The Match tool's script for the tests' engine. An input's bytes name what it holds:
//   "certificate", "privateKey", "certificateRequest", "publicKey": one object of that kind;
//   "certificate+privateKey": a certificate followed by its key; "nothing": no object;
//   "locked": a key that is read only with the passphrase "secret"; anything else is refused.
// A kind followed by "-other" (e.g. "privateKey-other") holds another public key, so the pairs it
// belongs to do not match.

#include "support/ScriptedEngine.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app::testing {

namespace matchscript {

using Reply = ScriptedEngine::Reply;
constexpr auto failure = &ScriptedEngine::failure;

inline std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

inline certificates::PublicKeyInfo key(const std::string& name)
{
    certificates::PublicKeyInfo k;
    k.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    k.algorithmName = "id-ecPublicKey";
    k.bits = 256;
    k.curve = "prime256v1";
    // The digest is the one field that varies, and the one the verdicts compare: 32 bytes of 0x22
    // for "privateKey-other", 32 bytes of 0x11 for "privateKey" or "locked".
    k.spkiSHA256 = Bytes(32, name.ends_with("-other") ? 0x22 : 0x11);
    return k;
}

// Kinds are tested by prefix, so a suffix reaches key() in the same string. Text of no known kind,
// the empty text included, gives nullopt: an inspection turns that into a failure, a match into an
// unset field.
inline std::optional<protocol::InspectedObject> object(const std::string& kind)
{
    // Has to come before the "certificate" test, whose prefix it shares; the other way round every
    // request would be read as a certificate.
    if (kind.starts_with("certificateRequest")) {
        certificates::CSRInfo csr;
        csr.subject.oneLine = "CN=request.test";
        csr.publicKey = key(kind);
        csr.signatureValid = true;
        return protocol::InspectedObject { coding::Case<"certificateRequest", certificates::CSRInfo> { csr } };
    }
    if (kind.starts_with("certificate")) {
        certificates::CertificateInfo certificate;
        certificate.subject.oneLine = "CN=leaf.test";
        certificate.issuer.oneLine = "CN=Test CA";
        certificate.publicKey = key(kind);
        return protocol::InspectedObject { coding::Case<"certificate", certificates::CertificateInfo> { certificate } };
    }
    // No passphrase is checked here. For the key slot matchReply() has done that before calling.
    if (kind.starts_with("privateKey") || kind == "locked") {
        certificates::KeyInfo k;
        k.publicKey = key(kind);
        k.wasEncrypted = kind == "locked";
        return protocol::InspectedObject { coding::Case<"privateKey", certificates::KeyInfo> { k } };
    }
    if (kind.starts_with("publicKey"))
        return protocol::InspectedObject { coding::Case<"publicKey", certificates::PublicKeyInfo> { key(kind) } };
    return std::nullopt;
}

inline Reply inspectReply(const std::string& content)
{
    if (content == "locked")
        return failure(protocol::EngineFailure::Code::passphraseRequired, "The private key is encrypted.");
    // An empty list is a successful answer, unlike the failure for an unknown kind; MatchState
    // words the two differently.
    if (content == "nothing")
        return protocol::EngineResponse { protocol::response::Inspected { {} } };
    std::vector<protocol::InspectedObject> objects;
    std::size_t start = 0;
    // The bound is inclusive so that an empty last part is still looked at: "certificate+" has
    // size 12 and leaves start at 12, and the empty part is refused instead of being dropped.
    while (start <= content.size()) {
        const std::size_t plus = content.find('+', start);
        const std::string part = content.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
        auto o = object(part);
        // One unknown part refuses the whole input, even when earlier parts were read.
        if (!o)
            return failure(protocol::EngineFailure::Code::invalidInput, "No certificate or key found.");
        objects.push_back(std::move(*o));
        if (plus == std::string::npos)
            break;
        start = plus + 1;
    }
    return protocol::EngineResponse { protocol::response::Inspected { std::move(objects) } };
}

inline Reply matchReply(const protocol::MatchRequest& request)
{
    const std::string keyText = request.privateKey ? text(*request.privateKey) : "";
    if (keyText == "locked") {
        if (!request.privateKeyPassphrase)
            return failure(protocol::EngineFailure::Code::passphraseRequired, "The private key is encrypted.");
        // Tested before the comparison with "secret", which would otherwise report a wrong
        // passphrase and make the state ask again.
        if (*request.privateKeyPassphrase == "s\u00E9cret")
            return failure(protocol::EngineFailure::Code::unsupported, "Non-ASCII passphrases are not supported.");
        if (*request.privateKeyPassphrase != "secret")
            return failure(protocol::EngineFailure::Code::wrongPassphrase, "The passphrase is wrong.");
    }
    if (keyText == "broken")
        return failure(protocol::EngineFailure::Code::invalidInput, "The key is damaged.");
    protocol::MatchResult result;
    // A slot is not split at plus signs: "certificate+privateKey" is read by its prefix as a
    // certificate alone.
    auto read = [](const std::optional<Bytes>& slot) -> std::optional<protocol::InspectedObject> {
        if (!slot)
            return std::nullopt;
        return object(text(*slot));
    };
    const auto certificate = read(request.certificate);
    const auto privateKey = read(request.privateKey);
    const auto csr = read(request.certificateRequest);
    // A slot holding another kind of object (a slot drop is not checked) yields nothing.
    if (const auto* c = certificate ? std::get_if<0>(&*certificate) : nullptr)
        result.certificate = c->value;
    // The indices are the positions in the variant: 0 certificate, 1 private key, 2 request.
    if (const auto* k = privateKey ? std::get_if<1>(&*privateKey) : nullptr)
        result.privateKey = k->value;
    if (const auto* r = csr ? std::get_if<2>(&*csr) : nullptr)
        result.request = r->value;
    auto verdict = [](const certificates::PublicKeyInfo& a, const certificates::PublicKeyInfo& b) {
        const bool same = a.spkiSHA256 == b.spkiSHA256;
        return protocol::MatchVerdict { same, same ? "Same public key." : "Different public keys." };
    };
    // A verdict needs both of its sides, so two filled slots can still give none. A certificate,
    // "privateKey-other" and a request give false, false and true.
    if (result.certificate && result.privateKey)
        result.certificateKey = verdict(result.certificate->publicKey, result.privateKey->publicKey);
    if (result.request && result.privateKey)
        result.requestKey = verdict(result.request->publicKey, result.privateKey->publicKey);
    if (result.certificate && result.request)
        result.certificateRequest = verdict(result.certificate->publicKey, result.request->publicKey);
    return protocol::EngineResponse { protocol::response::Matched { result } };
}

} // namespace matchscript

// An engine that answers inspections and matches as above.
inline std::shared_ptr<ScriptedEngine> matchEngine()
{
    auto engine = std::make_shared<ScriptedEngine>();
    engine->script<protocol::request::Inspect>(
        [](const protocol::request::Inspect& r) { return matchscript::inspectReply(matchscript::text(r.value.data)); });
    engine->script<protocol::request::Match>(
        [](const protocol::request::Match& r) { return matchscript::matchReply(r.value); });
    engine->answer = [](const ScriptedEngine::Asked&) {
        return ScriptedEngine::failure(protocol::EngineFailure::Code::internalError, "not scripted");
    };
    return engine;
}

// The match requests the engine was asked, in order.
inline std::vector<protocol::MatchRequest> matchRequests(const ScriptedEngine& engine)
{
    // The requests are copied, so the list does not change when the engine is asked again.
    std::vector<protocol::MatchRequest> out;
    for (const auto& m : engine.requests<protocol::request::Match>())
        out.push_back(m.value);
    return out;
}

// An input whose bytes are the text.
inline SlotInput matchInput(const QString& name, const char* content)
{
    // Each call makes a new id; a test that needs the same input twice has to keep the object.
    return SlotInput { QUuid::createUuid(), name, QByteArray(content) };
}

} // namespace vantrel::app::testing
