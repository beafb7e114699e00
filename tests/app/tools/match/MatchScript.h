#pragma once

// A scripted engine for the Match tool's tests. An input's bytes name what it holds:
//   "certificate", "privateKey", "certificateRequest", "publicKey": one object of that kind;
//   "certificate+privateKey": a certificate followed by its key; "nothing": no object;
//   "locked": a key that is read only with the passphrase "secret"; anything else is refused.
// A kind followed by "-other" (e.g. "privateKey-other") holds another public key, so the pairs it
// belongs to do not match. Replies can be held and released in any order.

#include "core/EngineService.h"

#include <gtest/gtest.h>

#include <coroutine>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::app::testing {

class MatchFakeEngine final : public EngineService
{
public:
    using Reply = EngineResult<protocol::EngineResponse>;

    struct Call
    {
        protocol::EngineRequest request;
        std::coroutine_handle<> handle;
        bool answered = false;
    };

    // While true, each round trip waits until release() answers it.
    bool hold = false;
    std::vector<std::shared_ptr<Call>> calls;

    QCoro::Task<Reply> roundTrip(protocol::EngineRequest request, std::optional<protocol::EngineKind>, double,
        std::stop_token) override
    {
        auto call = std::make_shared<Call>();
        call->request = std::move(request);
        calls.push_back(call);
        if (hold) {
            // Named: g++ 12 may destroy a co_awaited temporary twice.
            Wait wait { call.get() };
            co_await wait;
        }
        co_return answer(call->request);
    }

    // Answers the call at `index` (in the order asked) with its scripted reply.
    void release(std::size_t index)
    {
        auto call = calls.at(index);
        ASSERT_TRUE(call->handle && !call->answered);
        call->answered = true;
        call->handle.resume();
    }

    std::vector<protocol::MatchRequest> matches() const
    {
        std::vector<protocol::MatchRequest> out;
        for (const auto& call : calls) {
            if (const auto* m = std::get_if<protocol::request::Match>(&call->request))
                out.push_back(m->value);
        }
        return out;
    }
    std::size_t inspections() const { return calls.size() - matches().size(); }

    static Reply answer(const protocol::EngineRequest& request)
    {
        if (const auto* inspect = std::get_if<protocol::request::Inspect>(&request))
            return inspectReply(text(inspect->value.data));
        if (const auto* match = std::get_if<protocol::request::Match>(&request))
            return matchReply(match->value);
        return failure(protocol::EngineFailure::Code::internalError, "not scripted");
    }

    static Reply failure(protocol::EngineFailure::Code code, std::string message)
    {
        return Failure { EngineCallError { EngineCallError::Kind::failure,
            protocol::EngineFailure(code, std::move(message), {}) } };
    }

private:
    struct Wait
    {
        Call* call;
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> handle) noexcept { call->handle = handle; }
        void await_resume() const noexcept { }
    };

    static std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

    static certificates::PublicKeyInfo key(const std::string& name)
    {
        certificates::PublicKeyInfo k;
        k.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
        k.algorithmName = "id-ecPublicKey";
        k.bits = 256;
        k.curve = "prime256v1";
        k.spkiSHA256 = Bytes(32, name.ends_with("-other") ? 0x22 : 0x11);
        return k;
    }

    static std::optional<protocol::InspectedObject> object(const std::string& kind)
    {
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

    static Reply inspectReply(const std::string& content)
    {
        if (content == "locked")
            return failure(protocol::EngineFailure::Code::passphraseRequired, "The private key is encrypted.");
        if (content == "nothing")
            return protocol::EngineResponse { protocol::response::Inspected { {} } };
        std::vector<protocol::InspectedObject> objects;
        std::size_t start = 0;
        while (start <= content.size()) {
            const std::size_t plus = content.find('+', start);
            const std::string part = content.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
            auto o = object(part);
            if (!o)
                return failure(protocol::EngineFailure::Code::invalidInput, "No certificate or key found.");
            objects.push_back(std::move(*o));
            if (plus == std::string::npos)
                break;
            start = plus + 1;
        }
        return protocol::EngineResponse { protocol::response::Inspected { std::move(objects) } };
    }

    static Reply matchReply(const protocol::MatchRequest& request)
    {
        const std::string keyText = request.privateKey ? text(*request.privateKey) : "";
        if (keyText == "locked") {
            if (!request.privateKeyPassphrase)
                return failure(protocol::EngineFailure::Code::passphraseRequired, "The private key is encrypted.");
            if (*request.privateKeyPassphrase == "s\u00E9cret")
                return failure(protocol::EngineFailure::Code::unsupported, "Non-ASCII passphrases are not supported.");
            if (*request.privateKeyPassphrase != "secret")
                return failure(protocol::EngineFailure::Code::wrongPassphrase, "The passphrase is wrong.");
        }
        if (keyText == "broken")
            return failure(protocol::EngineFailure::Code::invalidInput, "The key is damaged.");
        protocol::MatchResult result;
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
        if (const auto* k = privateKey ? std::get_if<1>(&*privateKey) : nullptr)
            result.privateKey = k->value;
        if (const auto* r = csr ? std::get_if<2>(&*csr) : nullptr)
            result.request = r->value;
        auto verdict = [](const certificates::PublicKeyInfo& a, const certificates::PublicKeyInfo& b) {
            const bool same = a.spkiSHA256 == b.spkiSHA256;
            return protocol::MatchVerdict { same, same ? "Same public key." : "Different public keys." };
        };
        if (result.certificate && result.privateKey)
            result.certificateKey = verdict(result.certificate->publicKey, result.privateKey->publicKey);
        if (result.request && result.privateKey)
            result.requestKey = verdict(result.request->publicKey, result.privateKey->publicKey);
        if (result.certificate && result.request)
            result.certificateRequest = verdict(result.certificate->publicKey, result.request->publicKey);
        return protocol::EngineResponse { protocol::response::Matched { result } };
    }
};

// An input whose bytes are the text.
inline SlotInput matchInput(const QString& name, const char* content)
{
    return SlotInput { QUuid::createUuid(), name, QByteArray(content) };
}

} // namespace vantrel::app::testing
