#pragma once

#include "certificates/CertificateInfo.h"
#include "certificates/Keys.h"
#include "core/RecentHosts.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolKind.h"
#include "core/ToolState.h"
#include "core/TrustEvaluator.h"
#include "core/WindowState.h"
#include "protocol/EngineKind.h"
#include "protocol/Revocation.h"
#include "protocol/ServerAddress.h"
#include "protocol/TLSProbeRequest.h"
#include "protocol/TLSSessionReport.h"
#include "reports/ReportDocument.h"
#include "tools/server/RevocationSweep.h"
#include "tools/server/ServerCheckRequest.h"
#include "tools/server/ServerDNSLookups.h"
#include "trust/TrustStore.h"
#include "zone-checks/CAA.h"
#include "zone-checks/DANECheck.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::app {

// One of the three server tools of a window: Server, Server (advanced) and Client Auth. It keeps
// the form's inputs (the session file stores them), runs one check at a time (probe, trust verdict,
// root relations, the system root, the revocation sweep, the DANE and CAA lookups, the probe
// without SNI) and keeps its results until the next Connect. Every stage of a run checks the
// generation it captured; Cancel moves it on and stops the engine requests and lookups in flight.
// The client identity and the trust anchor are read through the engine in loads of their own,
// which Cancel does not stop. GUI thread only.
class ServerState : public ToolState
{
    Q_OBJECT

public:
    using Kind = ServerToolKind;

    // The client identity of Client Auth: the certificates that came with it and its private key.
    // Never stored anywhere: not in the session file, a favourite, a report or a log.
    struct Identity
    {
        QString name; // the file names it came from, joined by ", "
        std::vector<certificates::CertificateInfo> certificates;
        certificates::KeyInfo key;

        // The first certificate whose public key is the key's; none when none is.
        std::optional<certificates::CertificateInfo> matchingCertificate() const;
        // The matching certificate's PEM, the other certificates' PEM (without another copy of
        // it), then the key's PEM; none without a matching certificate.
        std::optional<std::string> identityPEM() const;
        friend bool operator==(const Identity&, const Identity&) = default;
    };

    // Certificate maps are keyed by SHA-256 fingerprint.
    using Fingerprint = Bytes;

    // Empty fields, revocation off and the port of the `defaultPort` setting, read now.
    ServerState(Kind kind, const AppServices& services, QObject* parent = nullptr);
    ~ServerState() override;

    Kind kind() const { return m_kind; }
    const AppServices& services() const { return m_services; }
    // The application's recent servers (the form's menu); may be null in tests.
    const std::shared_ptr<RecentHosts>& recentHosts() const { return m_services.recentHosts; }

    // --- Inputs: every set (changed or not) restarts the session save; a change notifies ---
    const WindowState::AdvancedServerState& inputs() const { return m_inputs; }
    QString host() const { return QString::fromStdString(m_inputs.host); }
    QString port() const { return QString::fromStdString(m_inputs.port); }
    QString serverName() const { return QString::fromStdString(m_inputs.serverName); }
    std::optional<protocol::STARTTLSProtocol> starttls() const { return m_inputs.starttls; }
    QString connectAddress() const { return QString::fromStdString(m_inputs.connectAddress); }
    bool compareWithoutSNI() const { return m_inputs.compareWithoutSNI; }
    bool checkRevocation() const { return m_inputs.checkRevocation.value_or(false); }
    QString path() const { return QString::fromStdString(m_inputs.path.value_or(std::string())); }
    void setHost(const QString& host);
    void setPort(const QString& port);
    void setServerName(const QString& name);
    void setStarttls(std::optional<protocol::STARTTLSProtocol> protocol);
    void setConnectAddress(const QString& address);
    void setCompareWithoutSNI(bool compare);
    void setCheckRevocation(bool check);
    void setPath(const QString& path);

    // --- Results of the last check ---
    bool revocationRequested() const { return m_revocationRequested; }
    const std::map<Fingerprint, protocol::RevocationResult>& revocations() const { return m_revocations; }
    const std::map<Fingerprint, std::string>& revocationProblems() const { return m_revocationProblems; }
    bool isCheckingRevocation() const { return m_isCheckingRevocation; }
    bool dnsRequested() const { return m_dnsRequested; }
    bool isCheckingDNS() const { return m_isCheckingDNS; }
    const std::optional<zonechecks::DANECheck::Verdict>& dane() const { return m_dane; }
    const std::optional<zonechecks::CAASummary>& caa() const { return m_caa; }
    const std::optional<QString>& dnsProblem() const { return m_dnsProblem; }
    // Why the CAA climb gave no set.
    const std::optional<QString>& caaProblem() const { return m_caaProblem; }
    const std::optional<protocol::TLSSessionReport>& sessionReport() const { return m_report; }
    const std::optional<trust::TrustVerdict>& systemTrust() const { return m_systemTrust; }
    const std::optional<certificates::CertificateInfo>& systemRoot() const { return m_systemRoot; }
    const std::optional<protocol::TLSSessionReport>& noSNIReport() const { return m_noSNIReport; }
    const std::optional<protocol::EngineFailure>& noSNIFailure() const { return m_noSNIFailure; }
    std::uint64_t probeGeneration() const { return m_run.generation(); }
    // Whether the last Connect checked the chain against the given anchor instead of the system's.
    bool checkedWithAnchor() const { return m_checkedWithAnchor; }
    // The request of the last Connect, with no anchors in it.
    const std::optional<protocol::TLSProbeRequest>& lastRequest() const { return m_lastRequest; }
    const RootRelations& rootRelations() const { return m_rootRelations; }
    const std::optional<protocol::EngineFailure>& failure() const { return m_failure; }
    const std::optional<Fingerprint>& selectedFingerprint() const { return m_selectedFingerprint; }
    void setSelectedFingerprint(std::optional<Fingerprint> fingerprint);
    bool isApplyingRecent() const { return m_isApplyingRecent; }

    // --- Trust anchor (Server (advanced), Client Auth) ---
    const std::optional<SlotInput>& anchor() const { return m_anchor; }
    const std::optional<certificates::CertificateInfo>& anchorInfo() const { return m_anchorInfo; }
    const std::optional<QString>& anchorProblem() const { return m_anchorProblem; }
    // Reads the file through the engine and takes its first certificate; true when it did. The
    // previous anchor stays when the file holds none or cannot be read.
    QCoro::Task<bool> loadAnchor(QByteArray data, QString name);
    // Starts loadAnchor and returns at once (drops, Open…).
    void startLoadingAnchor(const QByteArray& data, const QString& name);
    // Forgets the anchor and its problem.
    void clearAnchor();
    // Why an anchor file was refused before any load (it could not be read).
    void setAnchorProblem(std::optional<QString> problem);

    // --- Client identity (Client Auth) ---
    const std::optional<Identity>& identity() const { return m_identity; }
    const std::optional<QString>& identityProblem() const { return m_identityProblem; }
    const std::vector<certificates::CertificateInfo>& identityCertificates() const { return m_identityCertificates; }
    const std::optional<certificates::KeyInfo>& identityKey() const { return m_identityKey; }
    const QString& identityName() const { return m_identityName; }
    const std::optional<SlotInput>& pendingIdentitySecret() const { return m_pendingIdentitySecret; }
    const std::optional<PassphrasePrompt>& passphrasePrompt() const { return m_passphrasePrompt; }
    // Reads the files (unreadable ones are skipped) and starts loading them as identity material.
    void dropIdentity(const QList<QUrl>& files);
    // Reads the inputs one after another and adds what they hold to the collected material; forms
    // the identity when a certificate and its key are there.
    QCoro::Task<> loadIdentity(QList<SlotInput> inputs, std::optional<QString> passphrase);
    // Starts loadIdentity and returns at once; clears the identity problem first.
    void startLoadingIdentity(QList<SlotInput> inputs);
    // The answer to the passphrase question: reads the waiting input again with it.
    void submitIdentityPassphrase(const QString& passphrase);
    // Closes the question and forgets the waiting input.
    void cancelIdentityPassphrase();
    // Forgets the identity and everything collected for it.
    void clearIdentity();

    // --- Running ---
    // Splits an address typed into the host field, then, when the inputs allow, starts a check.
    void connect();
    // Host not blank, the port a number 0–65535, no check running.
    bool canConnect() const;
    bool isRunning() const override { return m_isRunning; }
    bool canRun() const override { return canConnect(); }
    void run() override { connect(); }
    // Makes the run stale and stops its engine requests and lookups; leaves the results.
    void cancel() override;

    // --- Filling the form ---
    // A parsed address. asNewTarget: a new server (pasted), which clears the server name and
    // takes the default port when the address has none.
    void apply(const QString& host, std::optional<std::uint16_t> port,
        std::optional<protocol::STARTTLSProtocol> starttls, bool asNewTarget);
    // When the host field holds a whole address, splits it into the fields; with `connect`, and
    // when the address carried a port, starts a check.
    void splitHostField(bool connect);
    // A recent server: fills the form and connects.
    void apply(const RecentHosts::Entry& recent);
    // After the STARTTLS choice changed from `previous`: moves a port the user did not type to
    // the new protocol's usual port (or back to the default port).
    void starttlsChanged(std::optional<protocol::STARTTLSProtocol> previous);

    // --- Derived values ---
    // "Connecting to …", the session's summary, "Connection failed" or the hint.
    QString status() const;
    // The trust source named in the texts: the system trust store or the given anchor.
    QString anchorDescription() const;
    // Client Auth's path with a leading "/"; none when blank and for the other kinds.
    std::optional<QString> effectivePath() const;
    // The ALPN names the probe offers, most preferred first: none with STARTTLS; "http/1.1" alone
    // when a path is requested, since the request is HTTP/1.1; else "h2", "http/1.1".
    std::vector<std::string> offeredALPN() const;
    // The selected certificate of the chain (or the system root while it is shown), else the leaf.
    std::optional<certificates::CertificateInfo> selectedCertificate() const;
    // The top of a chain the server sent short of its issuer, when an AIA address names it.
    std::optional<certificates::CertificateInfo> missingIssuerTop() const;
    // The system built and trusted the chain the server sent incomplete.
    bool systemCompletedChain() const;
    // Whether the server sent the same leaf without SNI; none without both chains.
    std::optional<bool> noSNIMatches() const;
    // The port field trimmed and read as 0–65535.
    std::optional<std::uint16_t> portNumber() const;
    // "Revoked on … (OCSP)" for a revoked chain certificate; none otherwise.
    std::optional<QString> revocationNote(const certificates::CertificateInfo& certificate) const;
    // The verdict over the chain, or the in-progress line; none when the sweep was not asked for
    // or found nothing to say.
    std::optional<TonedText> revocationSummary() const;
    // The DANE line (or the lookup's progress or problem); none when the lookups were not asked for.
    std::optional<TonedText> daneSummary() const;
    // The CAA line for the probed name; none without a CAA outcome.
    std::optional<TonedText> caaText() const;
    // The engine that answered the probe, else the preferred one.
    protocol::EngineKind engineKind() const;

    // --- The tool seam ---
    QString statusText() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool canSave() const override;
    std::optional<SaveSet> saveSet() const override;
    ToolInputs snapshot() const override;
    void restore(const ToolInputs& inputs) override;
    // Cancels, fills the form from the inputs (the STARTTLS change keeps their port) and connects.
    void replay(const ToolInputs& inputs) override;
    // The check as a favourite: the host trimmed of spaces and tabs, the recent-hosts title as its
    // name, the trust anchor's PEM for Server (advanced) and Client Auth; none while the host is
    // blank. Never the client identity.
    std::optional<Favourite> favourite() const override;
    // Cancels and fills the form from the favourite; Server connects at once. Server (advanced)
    // and Client Auth first read the favourite's anchor and connect only once it is taken, or,
    // without one, forget the anchor they hold and connect. A later replay, Cancel, Connect, edit
    // of the form or anchor drop makes a replay still reading its anchor drop it and not connect.
    void replayFavourite(const Favourite& favourite) override;
    // Open… and Paste: Server hands files and text to Inspect, Server (advanced) takes the first
    // file as its trust anchor, Client Auth every file as its identity; all three take a pasted
    // server address and check it.
    FileInput fileInput() const override;
    bool opensSeveralFiles() const override;
    std::optional<ToolKind> inputTool() const override;
    // An address whose host passes maxPastedLineBytes is taken but not kept: the status line says
    // why, and the fields stay as they were.
    bool receiveServerAddress(const protocol::ServerAddress& address) override;
    void receiveInputs(QList<SlotInput> inputs) override;
    void receiveUnreadableFile(const QString& name, const QString& reason) override;
    // The host field as typed (a port after a colon stays), else "server"; then " TLS report".
    QString reportBaseName() const override;
    TerminalCommand terminalCommand() const override;

signals:
    void hostChanged();
    void portChanged();
    void serverNameChanged();
    void starttlsProtocolChanged();
    void connectAddressChanged();
    void compareWithoutSNIChanged();
    void checkRevocationChanged();
    void pathChanged();

    void revocationRequestedChanged();
    void revocationsChanged();
    void revocationProblemsChanged();
    void isCheckingRevocationChanged();
    void dnsRequestedChanged();
    void isCheckingDNSChanged();
    void daneChanged();
    void caaChanged();
    void dnsProblemChanged();
    void caaProblemChanged();
    void sessionReportChanged();
    void systemTrustChanged();
    void systemRootChanged();
    void noSNIReportChanged();
    void noSNIFailureChanged();
    void probeGenerationChanged();
    void lastRequestChanged();
    void rootRelationsChanged();
    void failureChanged();
    void selectedFingerprintChanged();
    void isApplyingRecentChanged();

    void anchorChanged();
    void anchorInfoChanged();
    void anchorProblemChanged();

    void identityChanged();
    void identityProblemChanged();
    void identityCertificatesChanged();
    void identityKeyChanged();
    void identityNameChanged();
    void pendingIdentitySecretChanged();
    void passphrasePromptChanged();

    // Any of the fields above changed: views that read many of them may listen to this alone.
    void changed();

private:
    // The anchor read for a replay: taken, and the check started, only while `replay` is current.
    QCoro::Task<> replayWithAnchor(QByteArray pem, QString name, std::uint64_t replay);
    // loadAnchor, whose result is dropped when `wanted` says no once the engine answered.
    QCoro::Task<bool> loadAnchorIf(QByteArray data, QString name, std::function<bool()> wanted);
    // What Connect asks for with the inputs as they are now; none when they do not allow a check.
    std::optional<ServerCheck> check() const;
    QCoro::Task<> runCheck(RunControl::Ticket ticket, ServerCheck check);
    QCoro::Task<> sweepRevocation(RunControl::Ticket ticket, protocol::TLSSessionReport report);
    QCoro::Task<> lookUpDANEAndCAA(RunControl::Ticket ticket, protocol::TLSSessionReport report);
    RevocationOutcome revocationOutcome() const;
    ServerDNSOutcome dnsOutcome() const;
    // The end of a run, whichever step reaches it: only the current run stops the running state.
    // Static: `self` may be gone, which `alive` tells before it is touched.
    static void endRun(ServerState* self, const LifetimeGuard::Watch& alive, const RunControl::Ticket& ticket);
    void startApplying();
    void finishIdentity();

    template <class Signal> void setInput(std::string WindowState::AdvancedServerState::*field,
        const QString& value, Signal signal);
    void setRunning(bool running);
    void setReportValue(std::optional<protocol::TLSSessionReport> report);
    void setFailure(std::optional<protocol::EngineFailure> failure);
    void setProblem(const QString& problem);

    Kind m_kind;
    AppServices m_services;
    WindowState::AdvancedServerState m_inputs;
    QString m_problem;
    RunControl m_run;
    LifetimeGuard m_lifetime;
    std::uint64_t m_applyingTicket = 0;
    // Moves on with every favourite replay and everything that overrides one.
    std::uint64_t m_replayGeneration = 0;

    bool m_revocationRequested = false;
    std::map<Fingerprint, protocol::RevocationResult> m_revocations;
    std::map<Fingerprint, std::string> m_revocationProblems;
    bool m_isCheckingRevocation = false;
    bool m_dnsRequested = false;
    bool m_isCheckingDNS = false;
    std::optional<zonechecks::DANECheck::Verdict> m_dane;
    std::optional<zonechecks::CAASummary> m_caa;
    std::optional<QString> m_dnsProblem;
    std::optional<QString> m_caaProblem;
    std::optional<protocol::TLSSessionReport> m_report;
    std::optional<trust::TrustVerdict> m_systemTrust;
    std::optional<certificates::CertificateInfo> m_systemRoot;
    std::optional<protocol::TLSSessionReport> m_noSNIReport;
    std::optional<protocol::EngineFailure> m_noSNIFailure;
    std::optional<protocol::TLSProbeRequest> m_lastRequest;
    RootRelations m_rootRelations;
    std::optional<protocol::EngineFailure> m_failure;
    std::optional<Fingerprint> m_selectedFingerprint;
    bool m_isRunning = false;
    bool m_checkedWithAnchor = false;
    bool m_isApplyingRecent = false;

    std::optional<SlotInput> m_anchor;
    std::optional<certificates::CertificateInfo> m_anchorInfo;
    std::optional<QString> m_anchorProblem;

    std::optional<Identity> m_identity;
    std::optional<QString> m_identityProblem;
    std::vector<certificates::CertificateInfo> m_identityCertificates;
    std::optional<certificates::KeyInfo> m_identityKey;
    QString m_identityName;
    std::optional<SlotInput> m_pendingIdentitySecret;
    std::optional<PassphrasePrompt> m_passphrasePrompt;
};

ToolKind toolKind(ServerState::Kind kind);

} // namespace vantrel::app
