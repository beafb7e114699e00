// The Chain tool's inputs: files handed over or fetched, passphrases asked one at a time, removals and
// Start Over.
#include "tools/chain/ChainState.h"

#include "tools/chain/ChainJudgement.h"

#include "core/InputFiles.h"

#include <QUuid>

#include <algorithm>

namespace vantrel::app {

using certificates::CertificateInfo;

void ChainState::receiveInputs(QList<SlotInput> inputs)
{
    // Every drop starts without a passphrase; one that needs it comes back through
    // submitPassphrase() with the passphrase filled in.
    std::vector<ChainDrop> drops;
    for (SlotInput& input : inputs)
        drops.push_back({ std::move(input.data), std::move(input.name), std::nullopt });
    add(std::move(drops));
}

void ChainState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    // The failure stays visible only until the next pass, because runDrops() clears it before
    // handling a batch.
    setFailure(protocol::EngineFailure(
        protocol::EngineFailure::Code::invalidInput, unreadableInputText(name, reason).toStdString(), {}));
}

void ChainState::addFile(QByteArray data, QString name)
{
    add({ ChainDrop { std::move(data), std::move(name), std::nullopt } });
}

void ChainState::rebuild(std::vector<std::pair<QByteArray, QString>> files)
{
    // clear() has to come first: it lowers m_isWorking and raises the generation, so load() starts
    // a fresh loop instead of queueing behind one that is about to stop.
    clear();
    load(files);
}

// --- Passphrases ---

void ChainState::askPassphrase(const SlotInput& slot, const QString& message, bool isRetry)
{
    const QString text = chainQuoted(slot.name) + QStringLiteral(": ") + message;
    // Name and data together identify a waiting file, so a wrong passphrase for the same file does
    // not queue it twice, while two different files with one name both wait.
    const bool queued = std::any_of(m_pendingSecrets.begin(), m_pendingSecrets.end(),
        [&](const PendingSecret& s) { return s.slot.name == slot.name && s.slot.data == slot.data; });
    if (!queued) {
        std::vector<PendingSecret> secrets = m_pendingSecrets;
        secrets.push_back({ slot, text });
        setPendingSecrets(std::move(secrets));
    }
    // With a prompt already open, a new file only waits its turn in the queue; a retry replaces
    // the prompt, and its new id sets it apart from the previous one.
    if (!m_passphrasePrompt || isRetry)
        setPassphrasePrompt(PassphrasePrompt { QUuid::createUuid(), text, isRetry });
}

void ChainState::promptNextSecret()
{
    if (m_passphrasePrompt || m_pendingSecrets.empty())
        return;
    setPassphrasePrompt(PassphrasePrompt { QUuid::createUuid(), m_pendingSecrets.front().message, false });
}

void ChainState::submitPassphrase(const QString& passphrase)
{
    if (m_pendingSecrets.empty())
        return;
    // The prompt closes before add() starts a pass, since an open prompt would keep a first-time
    // question from being shown. The secret itself is not taken off the queue here.
    setPassphrasePrompt(std::nullopt);
    setFailure(std::nullopt);
    const SlotInput& slot = m_pendingSecrets.front().slot;
    add({ ChainDrop { slot.data, slot.name, passphrase } });
}

void ChainState::cancelPassphrase()
{
    setPassphrasePrompt(std::nullopt);
    if (!m_pendingSecrets.empty()) {
        // The queue is edited as a copy so that the setter can compare old and new values and
        // announce the change.
        std::vector<PendingSecret> secrets = m_pendingSecrets;
        secrets.erase(secrets.begin());
        setPendingSecrets(std::move(secrets));
    }
    // The next question comes before the waiting certificates, which placeWhatWaited() leaves
    // alone until no secret is pending.
    promptNextSecret();
    placeWhatWaited();
}

void ChainState::placeWhatWaited()
{
    // This covers the case without a chain; once there are steps, resumePending() does the same
    // job.
    if (m_isWorking || !m_steps.empty() || !m_pendingSecrets.empty() || m_setAside.empty())
        return;
    // An empty list still gives one full pass, because the loop in runDrops() tests its condition
    // at the end.
    add({});
}

// --- Removals ---

void ChainState::removeTop()
{
    if (m_steps.empty())
        return;
    // A running loop sees the new generation after its current pass and stops. It then leaves
    // m_isWorking alone, so this method has to lower the flag itself.
    raiseGeneration();
    std::vector<CertificateInfo> steps = m_steps;
    RootRelations relations = m_rootRelations;
    // The relation is erased while the top is still in the list, as its fingerprint is the map
    // key.
    relations.erase(steps.back().fingerprintSHA256);
    steps.pop_back();
    setSteps(std::move(steps));
    setRootRelations(std::move(relations));
    setRejection(std::nullopt);
    setWorking(false);
    // A dropped root completed the chain through the removed top, so it is set aside for a later
    // pass rather than lost. With steps L, A, B and root R, the chain becomes L, A and R waits.
    if (m_droppedRoot) {
        std::vector<CertificateInfo> kept = m_setAside;
        kept.push_back(*m_droppedRoot);
        setSetAside(std::move(kept));
        setDroppedRoot(std::nullopt);
    }
    evaluateThenResume();
}

void ChainState::removeDroppedRoot()
{
    if (!m_droppedRoot)
        return;
    raiseGeneration();
    // Unlike in removeTop(), the root is discarded and not set aside, so the resumed pass cannot
    // put it back.
    setDroppedRoot(std::nullopt);
    setWorking(false);
    evaluateThenResume();
}

void ChainState::removeKey()
{
    raiseGeneration();
    setWorking(false);
    setExportNote(std::nullopt);
    setPrivateKey(std::nullopt);
    setPrivateKeyPassphrase(std::nullopt);
    setKeyInfo(std::nullopt);
    // Waiting secrets go with the key, which also lets placeWhatWaited() run when no chain has
    // been started.
    setPendingSecrets({});
    setPassphrasePrompt(std::nullopt);
    placeWhatWaited();
}

void ChainState::clear()
{
    raiseGeneration();
    // This second counter changes only here, so keepAside() can tell Start Over, which discards
    // leftovers, from other interruptions, which keep them.
    ++m_clearGeneration;
    setWorking(false);
    if (!m_pendingDrops.empty()) {
        m_pendingDrops.clear();
        emit pendingDropsChanged();
    }
    setSteps({});
    setStage({});
    setVerdict(std::nullopt);
    setSystemRootDER(std::nullopt);
    setDroppedRoot(std::nullopt);
    setSetAside({});
    setRootRelations({});
    setRejection(std::nullopt);
    setFailure(std::nullopt);
    // This comes last because removeKey() ends in placeWhatWaited(): had m_setAside not been
    // emptied above, a new pass would start on certificates that were meant to go.
    removeKey();
}

} // namespace vantrel::app
