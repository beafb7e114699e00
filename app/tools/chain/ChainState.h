#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "core/IssuerFetch.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolInputs.h"
#include "core/ToolState.h"
#include "core/ToolTable.h"
#include "core/TrustEvaluator.h"
#include "protocol/Conversion.h"
#include "protocol/EngineKind.h"
#include "reports/ChainReports.h"

#include <QByteArray>
#include <QList>
#include <QPointer>
#include <QString>
#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel::app {

class EngineService;
class WindowModel;

// How far a chain is.
struct ChainStage
{
    using Kind = reports::ChainStageKind;

    Kind kind = Kind::needLeaf;
    QString name;
    bool inSystemStore = false;

    bool isComplete() const
    {
        return kind == Kind::completeWithRoot || kind == Kind::completeViaSystem
            || kind == Kind::completeWithDroppedRoot;
    }
    friend bool operator==(const ChainStage&, const ChainStage&) = default;
};

// The bundle the chain is exported as.
enum class BundleKind { pkcs12, jks };

// One input queued for the next pass.
struct ChainDrop
{
    QByteArray data;
    QString name;
    std::optional<QString> passphrase;
    friend bool operator==(const ChainDrop&, const ChainDrop&) = default;
};

// An encrypted input waiting for its passphrase, with the question to show for it.
struct PendingSecret
{
    SlotInput slot;
    QString message;
    friend bool operator==(const PendingSecret&, const PendingSecret&) = default;
};

// The Chain tool of one window: builds a certificate chain from the server certificate upwards out
// of files dropped one batch at a time, in any order. Every batch is one pass: the engine reads each
// input, keeps a private key, queues encrypted inputs for a passphrase, picks the server certificate,
// appends every certificate the engine confirms as the issuer of the top, closes the chain with a
// dropped root, and keeps aside what does not connect yet. After every change the system's trust
// store judges the chain. Passes run one after another in one drain loop; removals and Start Over
// raise the generation, and work of an older generation writes nothing. Nothing is kept in the
// session file.
class ChainState final : public ToolState, public ChainBuilding
{
    Q_OBJECT

public:
    explicit ChainState(const AppServices& services, QObject* parent = nullptr);
    ~ChainState() override;

    // --- Fields ---
    const std::vector<certificates::CertificateInfo>& steps() const { return m_steps; }
    const ChainStage& stage() const { return m_stage; }
    const std::optional<trust::ChainVerdict>& verdict() const { return m_verdict; }
    const std::optional<Bytes>& systemRootDER() const { return m_systemRootDER; }
    const std::optional<certificates::CertificateInfo>& systemRoot() const { return m_systemRoot; }
    const std::optional<certificates::CertificateInfo>& droppedRoot() const { return m_droppedRoot; }
    bool droppedRootInSystemStore() const { return m_droppedRootInSystemStore; }
    const std::vector<certificates::CertificateInfo>& setAside() const { return m_setAside; }
    const RootRelations& rootRelations() const { return m_rootRelations; }
    const std::optional<QString>& rejection() const { return m_rejection; }
    const std::optional<protocol::EngineFailure>& failure() const { return m_failure; }
    bool isWorking() const { return m_isWorking; }
    std::int64_t generation() const { return m_generation; }
    std::int64_t clearGeneration() const { return m_clearGeneration; }
    bool includeRoot() const { return m_includeRoot; }
    void setIncludeRoot(bool include);
    const std::optional<PassphrasePrompt>& passphrasePrompt() const { return m_passphrasePrompt; }
    // Announced on every write; the sheet sets none when it goes away.
    void setPassphrasePrompt(std::optional<PassphrasePrompt> prompt);
    const std::optional<SlotInput>& privateKey() const { return m_privateKey; }
    const std::optional<QString>& privateKeyPassphrase() const { return m_privateKeyPassphrase; }
    const std::optional<certificates::KeyInfo>& keyInfo() const { return m_keyInfo; }
    const std::vector<PendingSecret>& pendingSecrets() const { return m_pendingSecrets; }
    const std::optional<BundleKind>& bundleSheet() const { return m_bundleSheet; }
    void setBundleSheet(std::optional<BundleKind> kind);
    const std::optional<QString>& exportNote() const { return m_exportNote; }
    void setExportNote(std::optional<QString> note);
    void setFailure(std::optional<protocol::EngineFailure> failure);
    const std::vector<ChainDrop>& pendingDrops() const { return m_pendingDrops; }

    // --- Derived values ---
    // The dropped root, else the system root that completes the chain.
    std::optional<certificates::CertificateInfo> root() const;
    std::optional<Bytes> rootDER() const;
    // The top, while the chain waits for an issuer that the top says where to download.
    std::optional<certificates::CertificateInfo> issuerHint() const;
    // Whether there is anything for Start Over to clear.
    bool canStartOver() const;
    // Whether the key belongs to the server certificate; none without a key or a chain.
    std::optional<bool> keyMatchesLeaf() const;
    // The steps' PEM, then the root's when it is included and known.
    QString pemBundle() const;
    // The request that exports chain and key as one bundle; none unless the key matches the leaf.
    std::optional<protocol::ConversionRequest> bundleRequest(BundleKind kind, const QString& passphrase, bool legacy,
        const std::optional<QString>& alias) const;

    // --- Actions ---
    // Queues the drops and starts the drain loop when none runs.
    void add(std::vector<ChainDrop> drops);
    // The files, without passphrases.
    void load(const std::vector<std::pair<QByteArray, QString>>& files);
    // Start Over.
    void clear();
    void submitPassphrase(const QString& passphrase);
    void cancelPassphrase();
    void removeTop();
    void removeDroppedRoot();
    void removeKey();

    // --- What the drop pass uses ---
    // The certificate to take as the server certificate among `list`, judged against `others`.
    static std::optional<certificates::CertificateInfo> pickLeaf(
        const std::vector<certificates::CertificateInfo>& list, const std::vector<certificates::CertificateInfo>& others);

    // --- The tool seam ---
    QString statusText() const override;
    TerminalCommand terminalCommand() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool hasReport() const override { return !m_steps.empty(); }
    bool canSave() const override { return !m_steps.empty(); }
    std::optional<SaveSet> saveSet() const override;
    QString reportBaseName() const override;
    FileInput fileInput() const override { return FileInput::eachFile; }
    void receiveInputs(QList<SlotInput> inputs) override;
    void receiveUnreadableFile(const QString& name, const QString& reason) override;

    // --- The issuer fetch's view of the chain ---
    bool isBuilding() const override { return m_isWorking; }
    std::optional<QString> missingIssuer() const override;
    std::optional<certificates::CertificateInfo> chainTop() const override;
    int placedCount() const override;
    void addFile(QByteArray data, QString name) override;
    void rebuild(std::vector<std::pair<QByteArray, QString>> files) override;

signals:
    // Any observable field changed value.
    void changed();
    void workingChanged();
    void passphrasePromptChanged();
    void bundleSheetChanged();
    void pendingDropsChanged();

private:
    QCoro::Task<> runDrops(std::int64_t generation);
    QCoro::Task<> processDrops(std::vector<ChainDrop> batch, std::int64_t generation);
    QCoro::Task<> evaluate();
    QCoro::Task<> evaluateThenResume();
    QCoro::Task<> decodeSystemRoot(Bytes der);
    void keepAside(const std::vector<certificates::CertificateInfo>& leftovers, bool abandoned,
        std::int64_t clearGeneration);
    void resumePending();
    // Places the certificates that waited for a passphrase once none is awaited any more.
    void placeWhatWaited();
    void askPassphrase(const SlotInput& slot, const QString& message, bool isRetry);
    void promptNextSecret();
    Date now() const;

    void setSteps(std::vector<certificates::CertificateInfo> steps);
    void setStage(ChainStage stage);
    void setVerdict(std::optional<trust::ChainVerdict> verdict);
    void setSystemRootDER(std::optional<Bytes> der);
    void setSystemRoot(std::optional<certificates::CertificateInfo> root);
    void setDroppedRoot(std::optional<certificates::CertificateInfo> root);
    void setDroppedRootInSystemStore(bool inStore);
    void setSetAside(std::vector<certificates::CertificateInfo> certificates);
    void setRootRelations(RootRelations relations);
    void setRejection(std::optional<QString> rejection);
    void setWorking(bool working);
    void setPrivateKey(std::optional<SlotInput> key);
    void setPrivateKeyPassphrase(std::optional<QString> passphrase);
    void setKeyInfo(std::optional<certificates::KeyInfo> key);
    void setPendingSecrets(std::vector<PendingSecret> secrets);
    void raiseGeneration();

    AppServices m_services;
    std::vector<certificates::CertificateInfo> m_steps;
    ChainStage m_stage;
    std::optional<trust::ChainVerdict> m_verdict;
    std::optional<Bytes> m_systemRootDER;
    std::optional<certificates::CertificateInfo> m_systemRoot;
    std::optional<certificates::CertificateInfo> m_droppedRoot;
    bool m_droppedRootInSystemStore = false;
    std::vector<certificates::CertificateInfo> m_setAside;
    RootRelations m_rootRelations;
    std::optional<QString> m_rejection;
    std::optional<protocol::EngineFailure> m_failure;
    bool m_isWorking = false;
    std::int64_t m_generation = 0;
    bool m_includeRoot = false;
    std::optional<PassphrasePrompt> m_passphrasePrompt;
    std::optional<SlotInput> m_privateKey;
    std::optional<QString> m_privateKeyPassphrase;
    std::optional<certificates::KeyInfo> m_keyInfo;
    std::vector<PendingSecret> m_pendingSecrets;
    std::int64_t m_clearGeneration = 0;
    std::optional<BundleKind> m_bundleSheet;
    std::optional<QString> m_exportNote;
    std::vector<ChainDrop> m_pendingDrops;
    LifetimeGuard m_lifetime;
};

// The proposed file name of an exported bundle: the certificate's name made safe, then ".p12" or ".jks".
QString bundleFileName(const QString& displayName, BundleKind kind);

// Converts the request through the engine and offers the bundle's first file in a save panel under
// bundleFileName of the leaf's name; the warnings become the state's export note, a failure its
// failure. Neither the model nor the state need outlive the conversion.
QCoro::Task<> exportBundle(QPointer<WindowModel> model, QPointer<ChainState> state,
    protocol::ConversionRequest request, certificates::CertificateInfo leaf, BundleKind kind);

// The Chain tool's row: a ChainState per window, nothing kept in the session file.
ToolRow chainToolRow();

} // namespace vantrel::app
