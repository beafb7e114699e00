#pragma once

#include "certificates/CertificateInfo.h"
#include "basics/Result.h"
#include "core/Services.h"
#include "protocol/Revocation.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUuid>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vantrel::app {

// What the issuer fetch needs of the tool that builds chains: the window's Chain tool state
// implements it, so this library never names that tool's class.
class ChainBuilding
{
public:
    virtual ~ChainBuilding();

    // A drop pass is running (the downloaded certificates are still being placed).
    virtual bool isBuilding() const = 0;
    // The name of the issuer the chain waits for; none when it asks for no issuer.
    virtual std::optional<QString> missingIssuer() const = 0;
    // The last certificate of the chain; none while the chain is empty.
    virtual std::optional<certificates::CertificateInfo> chainTop() const = 0;
    // How many certificates the chain holds, a dropped root included.
    virtual int placedCount() const = 0;
    // One downloaded file, queued like a dropped one (no passphrase).
    virtual void addFile(QByteArray data, QString name) = 0;
    // Start Over, then the files in order, as one batch.
    virtual void rebuild(std::vector<std::pair<QByteArray, QString>> files) = 0;
};

// One pending download of a missing issuer: shown in the issuer fetch sheet while it exists.
struct IssuerFetchPrompt
{
    // Which tool receives the downloads: Server rebuilds the Chain tool from the server's chain,
    // Chain adds to the chain it has.
    enum class Destination { server, chain };

    QUuid id = QUuid::createUuid();
    certificates::CertificateInfo certificate;
    QString url;
    Destination destination = Destination::chain;
    // Destination server: the chain the server presented, in its order.
    std::vector<certificates::CertificateInfo> serverChain;

    friend bool operator==(const IssuerFetchPrompt&, const IssuerFetchPrompt&) = default;
};

// The issuer fetch of one window: downloads the missing issuer of a certificate through the engine,
// hands it to the Chain tool, then climbs as long as the chain's new top names where its own issuer
// can be downloaded. A download that is not a whole 2xx answer is a failure and never reaches the
// chain; the climb stops when an address comes round again or a download did not grow the chain,
// and the fetch succeeds only when the chain grew. GUI thread only.
class IssuerFetch final : public QObject
{
    Q_OBJECT

public:
    // `chain` gives the window's chain builder (none when the window has none); `showChain` brings
    // the Chain tool to the front.
    IssuerFetch(AppServices services, std::function<ChainBuilding*()> chain, std::function<void()> showChain,
        QObject* parent = nullptr);
    ~IssuerFetch() override;

    const std::optional<IssuerFetchPrompt>& prompt() const { return m_prompt; }
    // The sheet's Cancel sets none; a running fetch goes on.
    void setPrompt(std::optional<IssuerFetchPrompt> prompt);
    bool isBusy() const { return m_busy; }
    const std::optional<QString>& progress() const { return m_progress; }
    const std::optional<QString>& problem() const { return m_problem; }

    // Opens the sheet for the certificate, when it names a CA Issuers address.
    void request(const certificates::CertificateInfo& certificate, IssuerFetchPrompt::Destination destination,
        std::vector<certificates::CertificateInfo> serverChain = {});
    // Starts the fetch of the pending prompt and returns at once; nothing while one runs.
    void fetch();

    // The download's name: the last path component of the address, else "issuer".
    static QString downloadName(const std::string& url);
    // "Fetching “<name>”…".
    static QString progressText(const QString& issuerName);
    // A downloaded resource that cannot be a whole certificate: a status outside 200-299 or a body
    // cut at the download limit. None for a usable one.
    static std::optional<QString> downloadProblem(const protocol::FetchedResource& resource);

signals:
    void promptChanged();
    void busyChanged();
    void progressChanged();
    void problemChanged();

private:
    QCoro::Task<> run(IssuerFetchPrompt prompt);
    struct Download
    {
        QByteArray data;
        QString name;
    };
    // The resource at the address, or the sentence that says why it cannot be used.
    QCoro::Task<Result<Download, QString>> download(std::string url);
    QCoro::Task<> settled();
    double timeoutSeconds() const;
    void setBusy(bool busy);
    void setProgress(std::optional<QString> progress);
    void setProblem(std::optional<QString> problem);

    AppServices m_services;
    std::function<ChainBuilding*()> m_chain;
    std::function<void()> m_showChain;
    std::optional<IssuerFetchPrompt> m_prompt;
    bool m_busy = false;
    std::optional<QString> m_progress;
    std::optional<QString> m_problem;
    std::shared_ptr<const int> m_alive = std::make_shared<const int>(0);
};

} // namespace vantrel::app
