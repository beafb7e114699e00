#pragma once

#include "certificates/CertificateInfo.h"
#include "core/Services.h"
#include "core/Tasks.h"
#include "core/ToolInputs.h"
#include "core/ToolState.h"
#include "core/ToolTable.h"
#include "protocol/EngineMessages.h"
#include "protocol/Revocation.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <cstdint>
#include <optional>
#include <qcoro/qcorotask.h>

namespace vantrel::app {

struct EngineCallError;

// The Revocation tool of one window: the certificate to check (the subject), the issuer that
// verifies the answers, the user's options and the outcome of the last check. A drop is read
// through the engine into a subject and, once the engine confirms it, its issuer; Check fetches a
// missing issuer from the subject's CA-issuers address and asks the responder (and the CRL). No task
// is kept and none is cancelled: every operation raises the generation and an older task's
// outcome is dropped when it arrives. Nothing is kept in the session file.
class RevocationState final : public ToolState
{
    Q_OBJECT

public:
    using CertificateInfo = certificates::CertificateInfo;

    explicit RevocationState(const AppServices& services, QObject* parent = nullptr);
    ~RevocationState() override;

    const std::optional<CertificateInfo>& certificate() const { return m_certificate; }
    const std::optional<QString>& certificateName() const { return m_certificateName; }
    const std::optional<CertificateInfo>& issuer() const { return m_issuer; }
    const std::optional<QString>& issuerName() const { return m_issuerName; }
    bool issuerFetched() const { return m_issuerFetched; }
    bool checkCRL() const { return m_checkCRL; }
    void setCheckCRL(bool on);
    const QString& ocspURL() const { return m_ocspURL; }
    void setOcspURL(const QString& url);
    const QString& crlURL() const { return m_crlURL; }
    void setCrlURL(const QString& url);
    const std::optional<protocol::RevocationResult>& result() const { return m_result; }
    const std::optional<protocol::EngineFailure>& failure() const { return m_failure; }
    const std::optional<QString>& problem() const { return m_problem; }
    bool isWorking() const { return m_isWorking; }
    std::int64_t generation() const { return m_generation; }

    // A subject is loaded and no check runs.
    bool canCheck() const;
    // The typed address when it holds more than spaces and tabs (exactly as typed), else the
    // subject's own; none without a subject or an address.
    std::optional<QString> effectiveOCSPURL() const;
    std::optional<QString> effectiveCRLURL() const;

    // Reads dropped, opened or pasted inputs into a subject and its issuer; returns at once.
    void load(QList<SlotInput> inputs);
    // Takes a certificate and, when known, its issuer from another tool (Check Revocation in the
    // Server and Chain tools); the issuer is taken as given. Starts no check.
    void load(const CertificateInfo& certificate, const std::optional<CertificateInfo>& issuer);
    // Fetches a missing issuer, then asks the responder (and the CRL); returns at once. Nothing
    // without a subject or while a check runs.
    void check();
    // Empties the tool; the typed addresses and the CRL switch stay.
    void clear();
    // Drops the issuer and the result.
    void removeIssuer();

    // --- The tool seam ---
    QString statusText() const override;
    TerminalCommand terminalCommand() const override;
    std::optional<reports::ReportDocument> report() const override;
    bool hasReport() const override { return m_result.has_value(); }
    bool canRun() const override { return canCheck(); }
    void run() override { check(); }
    bool isRunning() const override { return m_isWorking; }
    FileInput fileInput() const override { return FileInput::eachFile; }
    void receiveInputs(QList<SlotInput> inputs) override;
    void receiveUnreadableFile(const QString& name, const QString& reason) override;
    // load(certificate, issuer).
    bool receiveCertificate(
        const CertificateInfo& certificate, const std::optional<CertificateInfo>& issuer) override;

signals:
    void certificateChanged();
    void issuerChanged();
    void checkCRLChanged();
    void ocspURLChanged();
    void crlURLChanged();
    void resultChanged();
    void failureChanged();
    void problemChanged();
    void workingChanged();
    void generationChanged();

private:
    struct Found
    {
        CertificateInfo certificate;
        QString name;
    };

    static QCoro::Task<> readTask(QPointer<RevocationState> self, QList<SlotInput> inputs, std::int64_t generation);
    static QCoro::Task<> checkTask(QPointer<RevocationState> self, protocol::RevocationRequest request,
        std::int64_t generation);
    // Verifies the candidate as issuer of the subject and puts it in place; false when the state
    // went away.
    static QCoro::Task<bool> adoptIssuer(QPointer<RevocationState> self, CertificateInfo candidate, QString name,
        bool fetched, std::int64_t generation);
    void finishCheck(std::int64_t generation);
    void recordFailure(const EngineCallError& error, std::int64_t generation);

    std::int64_t raiseGeneration();
    void setSubject(std::optional<CertificateInfo> certificate, std::optional<QString> name);
    void setIssuer(std::optional<CertificateInfo> issuer, std::optional<QString> name, bool fetched);
    void setResult(std::optional<protocol::RevocationResult> result);
    void setFailure(std::optional<protocol::EngineFailure> failure);
    void setProblem(std::optional<QString> problem);
    void setWorking(bool working);
    double timeoutSeconds() const;

    AppServices m_services;
    std::optional<CertificateInfo> m_certificate;
    std::optional<QString> m_certificateName;
    std::optional<CertificateInfo> m_issuer;
    std::optional<QString> m_issuerName;
    bool m_issuerFetched = false;
    bool m_checkCRL = false;
    QString m_ocspURL;
    QString m_crlURL;
    std::optional<protocol::RevocationResult> m_result;
    std::optional<protocol::EngineFailure> m_failure;
    std::optional<QString> m_problem;
    bool m_isWorking = false;
    std::int64_t m_generation = 0;
};

// The Revocation tool's row: a RevocationState per window, nothing kept in the session file.
ToolRow revocationToolRow();

} // namespace vantrel::app
