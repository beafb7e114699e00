// One pass of the Chain tool over a batch of inputs: read each input, keep a key, queue encrypted
// inputs for a passphrase, pick the server certificate, extend the chain with every certificate the
// engine confirms as the issuer of the top, close it with a dropped root, and keep aside or reject
// the rest in one sentence.
#include "tools/chain/ChainState.h"

#include "tools/chain/ChainJudgement.h"

#include "core/EngineService.h"
#include "core/InputFiles.h"
#include "core/QtBytes.h"
#include "core/QtText.h"

#include <QStringList>
#include <QUuid>

#include <algorithm>

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;
using protocol::EngineFailure;

bool chainHolds(const std::vector<CertificateInfo>& list, const Bytes& fingerprint)
{
    return std::any_of(list.begin(), list.end(),
        [&](const CertificateInfo& c) { return c.fingerprintSHA256 == fingerprint; });
}

void chainRemoveAll(std::vector<CertificateInfo>& list, const Bytes& fingerprint)
{
    std::erase_if(list, [&](const CertificateInfo& c) { return c.fingerprintSHA256 == fingerprint; });
}

QString chainQuotedNames(const QStringList& names)
{
    QStringList quoted;
    for (const QString& name : names)
        quoted << chainQuoted(name);
    return quoted.join(QStringLiteral(", "));
}

QStringList chainDisplayNames(const std::vector<CertificateInfo>& certificates)
{
    QStringList names;
    for (const CertificateInfo& c : certificates)
        names << qtText(c.displayName());
    return names;
}

QString chainNoCertificateText(const QStringList& names)
{
    return chainQuotedNames(names) + QStringLiteral(" hold") + (names.size() == 1 ? QStringLiteral("s") : QString())
        + QStringLiteral(" no certificate.");
}

QString chainNotInChainText(const std::vector<CertificateInfo>& leftovers)
{
    return chainQuotedNames(chainDisplayNames(leftovers)) + (leftovers.size() == 1 ? QStringLiteral(" does") : QStringLiteral(" do"))
        + QStringLiteral(" not belong to this chain, which is already complete.");
}

QString chainDidNotIssueText(const CertificateInfo& leftover, const CertificateInfo& top, const std::optional<std::string>& reason)
{
    QString text = QStringLiteral("\u201C") + qtText(leftover.displayName()) + QStringLiteral("\u201D did not issue \u201C")
        + qtText(top.displayName()) + QStringLiteral("\u201D.");
    if (reason)
        text += QStringLiteral(" ") + qtText(*reason);
    return text + QStringLiteral(" Kept aside in case a later drop connects it.");
}

QString chainNoneIssuedText(const std::vector<CertificateInfo>& leftovers, const CertificateInfo& top)
{
    return QStringLiteral("None of ") + chainQuotedNames(chainDisplayNames(leftovers)) + QStringLiteral(" issued \u201C")
        + qtText(top.displayName()) + QStringLiteral("\u201D. Kept aside in case a later drop connects them.");
}

// One failure naming each file the engine could not read, with its reason.
EngineFailure chainUnreadableFailure(const std::vector<std::pair<QString, EngineFailure>>& unreadable)
{
    EngineFailure all = failureNamingInput(unreadable.front().second, unreadable.front().first);
    for (std::size_t i = 1; i < unreadable.size(); ++i) {
        const EngineFailure named = failureNamingInput(unreadable[i].second, unreadable[i].first);
        all.message += "\n" + named.message;
        all.libraryErrors.insert(all.libraryErrors.end(), named.libraryErrors.begin(), named.libraryErrors.end());
    }
    return all;
}

} // namespace

QCoro::Task<> ChainState::processDrops(std::vector<ChainDrop> batch, std::int64_t generation)
{
    using Kind = ChainStage::Kind;
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_services.engine;
    const std::shared_ptr<const TrustEvaluator> trust = m_services.trust;

    const std::int64_t clearSnapshot = m_clearGeneration;
    std::vector<CertificateInfo> candidates = m_setAside;
    setSetAside({});
    std::vector<CertificateInfo> fresh;
    QStringList emptyFiles;
    std::optional<std::string> reason;
    bool grown = false;
    bool abandoned = false;
    std::optional<EngineFailure> failed;
    std::vector<std::pair<QString, EngineFailure>> unreadable;

    // Every way out of the pass ends here. An abandoned pass hands its candidates back; so does one
    // that ends on a failure, so that a file that cannot be read or an issuer check that fails does
    // not lose the certificates set aside before or read earlier in the batch.
    const auto finish = [&] {
        if (!alive)
            return;
        if (failed && !abandoned) {
            setFailure(*failed);
            std::vector<CertificateInfo> kept = m_setAside;
            for (const CertificateInfo& c : candidates) {
                if (!chainHolds(kept, c.fingerprintSHA256))
                    kept.push_back(c);
            }
            setSetAside(std::move(kept));
            return;
        }
        keepAside(candidates, abandoned, clearSnapshot);
    };
    const auto current = [&] {
        if (!alive)
            return false;
        if (m_generation != generation)
            abandoned = true;
        return !abandoned;
    };
    const auto failureOf = [](const EngineCallError& error) { return error.failure; };
    // An input read with its passphrase, or failing for another reason, waits no longer.
    const auto settleSecret = [this](const ChainDrop& input) {
        if (!input.passphrase)
            return;
        std::vector<PendingSecret> secrets = m_pendingSecrets;
        std::erase_if(secrets,
            [&](const PendingSecret& s) { return s.slot.name == input.name && s.slot.data == input.data; });
        setPendingSecrets(std::move(secrets));
        promptNextSecret();
    };

    // Reading the batch.
    for (const ChainDrop& input : batch) {
        Bytes data = bytesOf(input.data);
        std::optional<std::string> passphrase;
        if (input.passphrase)
            passphrase = input.passphrase->toStdString();
        auto pending = engine->inspect(std::move(data), std::move(passphrase));
        auto reply = co_await std::move(pending);
        if (!alive)
            co_return;
        if (!reply.ok()) {
            const EngineFailure failure = failureOf(reply.error());
            const bool asks = failure.code == EngineFailure::Code::passphraseRequired
                || (failure.code == EngineFailure::Code::wrongPassphrase && input.passphrase);
            if (asks && !reply.error().isCancellation()) {
                if (!current())
                    co_return finish();
                askPassphrase(SlotInput { QUuid::createUuid(), input.name, input.data }, qtText(failure.message),
                    failure.code == EngineFailure::Code::wrongPassphrase);
                continue;
            }
            if (reply.error().isCancellation()) {
                if (current())
                    failed = failure;
                co_return finish();
            }
            // The rest of the batch is still read; the file is named with its reason after the batch.
            if (!current())
                co_return finish();
            unreadable.push_back({ input.name, failure });
            settleSecret(input);
            continue;
        }
        if (!current())
            co_return finish();

        settleSecret(input);
        bool keyHere = false;
        std::vector<CertificateInfo> read;
        for (const auto& object : *reply) {
            if (const auto* key = std::get_if<coding::Case<"privateKey", certificates::KeyInfo>>(&object)) {
                if (keyHere)
                    continue;
                keyHere = true;
                setPrivateKey(SlotInput { QUuid::createUuid(), input.name, input.data });
                setPrivateKeyPassphrase(input.passphrase);
                setKeyInfo(key->value);
            } else if (const auto* c = std::get_if<coding::Case<"certificate", CertificateInfo>>(&object)) {
                read.push_back(c->value);
            }
        }
        if (!keyHere && read.empty())
            emptyFiles << input.name;
        for (CertificateInfo& c : read) {
            if (chainHolds(candidates, c.fingerprintSHA256) || chainHolds(m_steps, c.fingerprintSHA256)
                || (m_droppedRoot && m_droppedRoot->fingerprintSHA256 == c.fingerprintSHA256))
                continue;
            candidates.push_back(c);
            fresh.push_back(std::move(c));
        }
    }

    if (!unreadable.empty())
        setFailure(chainUnreadableFailure(unreadable));

    // Nothing to place: at most one sentence, no evaluation.
    if (candidates.empty()) {
        if (!emptyFiles.isEmpty())
            setRejection(chainNoCertificateText(emptyFiles));
        else if (m_steps.empty() && m_keyInfo && m_pendingSecrets.empty())
            setRejection(QStringLiteral("The key is kept; drop the server certificate too."));
        co_return finish();
    }

    // The server certificate is chosen once every file is read: while an input still waits for its
    // passphrase, what was read waits with it.
    if (m_steps.empty() && !m_pendingSecrets.empty()) {
        setSetAside(std::move(candidates));
        candidates.clear();
        co_return finish();
    }

    // The server certificate.
    if (m_steps.empty()) {
        auto leaf = pickLeaf(fresh, candidates);
        if (!leaf)
            leaf = pickLeaf(candidates, candidates);
        if (!leaf)
            leaf = candidates.front();
        chainRemoveAll(candidates, leaf->fingerprintSHA256);
        setSteps({ *leaf });
        auto evaluation = evaluate();
        co_await std::move(evaluation);
        if (!current())
            co_return finish();
    }

    // Tries the candidates that are roots (or those that are not) against the top, in candidate
    // order, until the engine confirms one; `stop` when the pass must end.
    const std::size_t candidateCount = candidates.size();
    enum class Tried { found, none, stop };
    std::optional<CertificateInfo> confirmed;
    const auto tryCandidates = [&](bool roots) -> QCoro::Task<Tried> {
        const std::vector<CertificateInfo> snapshot = candidates;
        for (const CertificateInfo& candidate : snapshot) {
            if (candidate.isSelfSigned != roots)
                continue;
            Bytes top = m_steps.back().der;
            Bytes issuer = candidate.der;
            auto pending = engine->checkIssued(std::move(top), std::move(issuer));
            auto check = co_await std::move(pending);
            if (!alive)
                co_return Tried::stop;
            if (!check.ok()) {
                if (current())
                    failed = failureOf(check.error());
                co_return Tried::stop;
            }
            if (!current())
                co_return Tried::stop;
            if (check->isIssuer) {
                confirmed = candidate;
                chainRemoveAll(candidates, candidate.fingerprintSHA256);
                co_return Tried::found;
            }
            if (candidateCount == 1)
                reason = check->reason;
        }
        co_return Tried::none;
    };

    // Intermediates, tried against the top from the start of the list after every one accepted.
    const auto anyIntermediate = [&] {
        return std::any_of(candidates.begin(), candidates.end(), [](const CertificateInfo& c) { return !c.isSelfSigned; });
    };
    while (anyIntermediate() && m_stage.kind != Kind::completeWithRoot && !m_droppedRoot && !m_steps.empty()) {
        auto trying = tryCandidates(false);
        const Tried tried = co_await std::move(trying);
        if (tried == Tried::stop)
            co_return finish();
        if (tried == Tried::none)
            break;
        std::vector<CertificateInfo> steps = m_steps;
        steps.push_back(*confirmed);
        setSteps(std::move(steps));
        auto evaluation = evaluate();
        co_await std::move(evaluation);
        if (!current())
            co_return finish();
        grown = true;
    }

    // A dropped root closes the chain.
    if (!m_droppedRoot && m_stage.kind != Kind::completeWithRoot && !m_steps.empty()) {
        auto trying = tryCandidates(true);
        const Tried tried = co_await std::move(trying);
        if (tried == Tried::stop)
            co_return finish();
        if (tried == Tried::found) {
            setDroppedRoot(*confirmed);
            grown = true;
        }
    }

    // Whether the system itself trusts the dropped root.
    if (m_droppedRoot && grown) {
        std::optional<RootRelation> relation;
        if (trust) {
            const CertificateInfo root = *m_droppedRoot;
            auto job = [trust, root] { return trust->rootRelation(root); };
            auto related = runBlocking(std::move(job));
            relation = co_await std::move(related);
            if (!alive)
                co_return;
        }
        if (!current())
            co_return finish();
        setDroppedRootInSystemStore(relation && std::holds_alternative<RootRelation::SystemRoot>(relation->value));
    }

    // Leftovers, judged by the stage the last evaluation left.
    if (m_stage.isComplete()) {
        if (!candidates.empty() && !grown)
            setRejection(chainNotInChainText(candidates));
        candidates.clear();
    } else if (!candidates.empty()) {
        const std::vector<CertificateInfo> leftovers = std::move(candidates);
        candidates.clear();
        setSetAside(leftovers);
        if (!grown && !m_steps.empty()) {
            setRejection(leftovers.size() == 1 ? chainDidNotIssueText(leftovers.front(), m_steps.back(), reason)
                                               : chainNoneIssuedText(leftovers, m_steps.back()));
        }
    }

    auto evaluation = evaluate();
    co_await std::move(evaluation);
    if (!alive)
        co_return;
    finish();
}

} // namespace vantrel::app
