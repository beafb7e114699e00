// The Chain tool's run: the queue of drops and the loop that drains it one pass at a time, the system's
// judgement of the chain after every change, what waits for a later pass, and the bundle export.
#include "tools/chain/ChainState.h"

#include "tools/chain/ChainJudgement.h"

#include "core/EngineService.h"
#include "core/FilePanels.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "core/WindowModel.h"

#include <QStringList>

#include <algorithm>

namespace vantrel::app {

using certificates::CertificateInfo;

// --- Queue and drain loop ---

void ChainState::add(std::vector<ChainDrop> drops)
{
    for (ChainDrop& drop : drops)
        m_pendingDrops.push_back(std::move(drop));
    emit pendingDropsChanged();
    // A loop that is already running picks up the new drops in its while condition, so at most one
    // loop drains the queue for a generation.
    if (m_isWorking)
        return;
    // The flag goes up before the loop starts, so an add() made during the pass queues its drops
    // instead of starting a second loop.
    setWorking(true);
    runDrops(m_generation);
}

void ChainState::load(const std::vector<std::pair<QByteArray, QString>>& files)
{
    std::vector<ChainDrop> drops;
    for (const auto& [data, name] : files)
        drops.push_back({ data, name, std::nullopt });
    add(std::move(drops));
}

QCoro::Task<> ChainState::runDrops(std::int64_t generation)
{
    // This object can be destroyed while a pass is suspended, so no member may be touched after a
    // co_await until alive has been checked.
    const auto alive = m_lifetime.watch();
    // The body runs at least once even with an empty queue. resumePending() and placeWhatWaited()
    // depend on that to retry set-aside certificates without new input.
    do {
        // The whole queue is taken as one batch; drops that arrive during the pass form the next
        // one.
        std::vector<ChainDrop> batch = std::move(m_pendingDrops);
        m_pendingDrops.clear();
        emit pendingDropsChanged();
        // Messages from the previous pass are cleared here, so after several passes only those of
        // the last remain.
        setRejection(std::nullopt);
        setFailure(std::nullopt);
        auto pass = processDrops(std::move(batch), generation);
        co_await std::move(pass);
        if (!alive)
            co_return;
    } while (m_generation == generation && !m_pendingDrops.empty());
    // A loop from an older generation must not lower the flag, which may by now belong to a newer
    // loop.
    if (m_generation == generation)
        setWorking(false);
}

// --- Evaluation ---

QCoro::Task<> ChainState::evaluate()
{
    const auto alive = m_lifetime.watch();
    // Without steps there is nothing to ask the system, and the results of an earlier chain are
    // reset.
    if (m_steps.empty()) {
        setStage({});
        setVerdict(std::nullopt);
        setSystemRootDER(std::nullopt);
        co_return;
    }
    // The top and the generation are copied because both members can change while the trust calls
    // are suspended.
    const CertificateInfo top = m_steps.back();
    const std::int64_t generation = m_generation;
    std::vector<Bytes> ders;
    for (const CertificateInfo& step : m_steps)
        ders.push_back(step.der);

    const std::shared_ptr<const TrustEvaluator> trust = m_services.trust;
    std::optional<trust::ChainVerdict> verdict;
    std::optional<RootRelation> relation;
    // Without a trust evaluator both answers stay empty, and the stage rests on the dropped root
    // and the top alone.
    if (trust) {
        auto judged = trust->evaluateChainAsync(std::move(ders));
        verdict = co_await std::move(judged);
        if (!alive)
            co_return;
        // The job holds its own copies of the evaluator pointer and the certificate, so it does
        // not depend on this object staying alive.
        auto job = [trust, top] { return trust->rootRelation(top); };
        auto related = runBlocking(std::move(job));
        relation = co_await std::move(related);
        if (!alive)
            co_return;
    }
    // The answers are thrown away if they describe an older chain. Setting the steps does not
    // raise the generation, so the top's fingerprint is compared as well.
    if (m_generation != generation || m_steps.empty() || m_steps.back().fingerprintSHA256 != top.fingerprintSHA256)
        co_return;

    setVerdict(verdict);
    RootRelations relations = m_rootRelations;
    // A missing answer erases the earlier entry, so the report does not show a relation that no
    // longer holds.
    if (relation)
        relations[top.fingerprintSHA256] = *relation;
    else
        relations.erase(top.fingerprintSHA256);
    setRootRelations(std::move(relations));

    // The dropped root is read only now, after the waits, so the stage reflects its current value.
    StageJudgement judged = judgeStage(top, m_droppedRoot, m_droppedRootInSystemStore, verdict, relation);
    setSystemRootDER(std::move(judged.systemRootDER));
    setStage(std::move(judged.stage));
}

QCoro::Task<> ChainState::decodeSystemRoot(Bytes der)
{
    const auto alive = m_lifetime.watch();
    const std::shared_ptr<EngineService> engine = m_services.engine;
    if (!engine)
        co_return;
    // The bytes are moved into the request, so a copy is kept to compare with m_systemRootDER when
    // the reply comes.
    Bytes sent = der;
    std::optional<std::string> noPassphrase;
    auto pending = engine->inspect(std::move(der), std::move(noPassphrase));
    auto reply = co_await std::move(pending);
    // A reply for a root that has since been replaced or cleared is ignored; a failed decode
    // leaves m_systemRoot as it was.
    if (!alive || !reply.ok() || m_systemRootDER != sent)
        co_return;
    for (const auto& object : *reply) {
        if (const auto* certificate = std::get_if<coding::Case<"certificate", CertificateInfo>>(&object)) {
            setSystemRoot(certificate->value);
            co_return;
        }
    }
}

// --- Leftovers ---

void ChainState::resumePending()
{
    // Drops can be left in the queue when a removal ends a loop early, so they count as a reason
    // to run as well as set-aside certificates.
    if (m_isWorking || m_steps.empty() || (m_setAside.empty() && m_pendingDrops.empty()))
        return;
    add({});
}

void ChainState::keepAside(const std::vector<CertificateInfo>& leftovers, bool abandoned, std::int64_t clearGeneration)
{
    // Leftovers are kept only from a pass that was abandoned, and only if clear() has not run
    // since clearGeneration was taken.
    if (!abandoned || clearGeneration != m_clearGeneration)
        return;
    std::vector<CertificateInfo> kept = m_setAside;
    for (const CertificateInfo& certificate : leftovers) {
        // The search covers what was added in this loop too, so a certificate that appears twice
        // among the leftovers is kept once.
        const bool known = std::any_of(kept.begin(), kept.end(),
            [&](const CertificateInfo& c) { return c.fingerprintSHA256 == certificate.fingerprintSHA256; });
        if (!known)
            kept.push_back(certificate);
    }
    setSetAside(std::move(kept));
    // This does nothing while another loop is working.
    resumePending();
}

QCoro::Task<> ChainState::evaluateThenResume()
{
    const auto alive = m_lifetime.watch();
    auto evaluation = evaluate();
    // The stage is brought up to date before a resumed pass can begin changing the chain.
    co_await std::move(evaluation);
    if (alive)
        resumePending();
}

// --- Bundle export ---

QCoro::Task<> exportBundle(QPointer<WindowModel> model, QPointer<ChainState> state,
    protocol::ConversionRequest request, certificates::CertificateInfo leaf, BundleKind kind)
{
    if (!model)
        co_return;
    // The services are held by shared pointer, so they outlive the waits even if the window goes
    // away; model and state are weak and have to be tested again.
    const std::shared_ptr<EngineService> engine = model->services().engine;
    const std::shared_ptr<FilePanels> panels = model->services().panels;
    auto pending = engine->convert(std::move(request));
    auto reply = co_await std::move(pending);
    if (!reply.ok()) {
        // A cancelled conversion ends silently, without a failure message.
        if (state && !reply.error().isCancellation())
            state->setFailure(reply.error().failure);
        co_return;
    }
    if (state) {
        QStringList warnings;
        for (const std::string& warning : reply->warnings)
            warnings << qtText(warning);
        // Without warnings the note is set to null, which removes the one left by an earlier
        // export.
        state->setExportNote(warnings.isEmpty() ? std::nullopt : std::optional(warnings.join(u' ')));
    }
    // The model is tested a second time because the conversion may have outlasted it, and its host
    // window is needed below.
    if (reply->files.empty() || !panels || !model)
        co_return;
    // Only the first file of the reply is saved.
    const protocol::OutputFile& file = reply->files.front();
    QByteArray data = qtBytes(file.data);
    QString name = bundleFileName(qtText(leaf.displayName()), kind);
    QString type = qtText(file.typeIdentifier);
    QWidget* window = model->hostWindow();
    auto saving = panels->saveFile(std::move(data), std::move(name), std::move(type), window);
    co_await std::move(saving);
}

} // namespace vantrel::app
