#include "tools/revocation/RevocationState.h"

#include "tools/revocation/RevocationCommands.h"

#include "core/Clock.h"
#include "core/EngineService.h"
#include "core/QtBytes.h"
#include "core/QtText.h"
#include "reports/RevocationReports.h"
#include "reports/RevocationSummary.h"

#include <QStringList>
#include <QUrl>
#include <chrono>
#include <utility>
#include <variant>
#include <vector>

namespace vantrel::app {

namespace {

using certificates::CertificateInfo;
using protocol::EngineFailure;

const CertificateInfo* revocationCertificateOf(const protocol::InspectedObject& object)
{
    const auto* c = std::get_if<coding::Case<"certificate", CertificateInfo>>(&object);
    return c ? &c->value : nullptr;
}

bool isSpaceOrTab(QChar c)
{
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

// The text without leading and trailing spaces and tabs; line breaks stay.
QString trimmedOfSpaces(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpaceOrTab(text[begin]))
        ++begin;
    while (end > begin && isSpaceOrTab(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

QString quoted(const std::string& text)
{
    return QStringLiteral("\u201c") + qtText(text) + QStringLiteral("\u201d");
}

// The subject of a drop: the first certificate without the CA flag; else the first that no
// other certificate names as its issuer; else the first.
std::size_t leafIndex(const std::vector<CertificateInfo>& found)
{
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (!found[i].isCA)
            return i;
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        bool named = false;
        for (std::size_t j = 0; j < found.size() && !named; ++j) {
            named = found[j].fingerprintSHA256 != found[i].fingerprintSHA256 && found[j].issuer == found[i].subject;
        }
        if (!named)
            return i;
    }
    return 0;
}

// The first other certificate whose subject is the leaf's issuer name.
std::optional<std::size_t> issuerIndex(const std::vector<CertificateInfo>& found, std::size_t leaf)
{
    for (std::size_t i = 0; i < found.size(); ++i) {
        if (found[i].fingerprintSHA256 != found[leaf].fingerprintSHA256 && found[i].subject == found[leaf].issuer)
            return i;
    }
    return std::nullopt;
}

// The name a fetched issuer goes by: the last component of the address that answered.
QString fetchedIssuerName(const std::string& url)
{
    const QUrl parsed(qtText(url), QUrl::StrictMode);
    if (parsed.isValid() && !parsed.scheme().isEmpty()) {
        const QString name = parsed.fileName();
        if (!name.isEmpty())
            return name;
    }
    return QStringLiteral("issuer");
}

// A failed issuer download says what was downloaded, and from where.
EngineCallError issuerDownloadFailure(EngineCallError error, const std::string& url)
{
    const std::string& reason = error.failure.message;
    const std::string where = reason.find(url) == std::string::npos ? " " + url : std::string();
    error.failure.message = "The issuer could not be downloaded from the AIA URL" + where + ": "
        + reports::RevocationSummary::lowercasedLead(reason);
    return error;
}

} // namespace

RevocationState::RevocationState(const AppServices& services, QObject* parent)
    : ToolState(parent)
    , m_services(services)
{
    refreshStatus();
}

RevocationState::~RevocationState() = default;

// --- Fields: a write notifies only a change ---

void RevocationState::setCheckCRL(bool on)
{
    assign(m_checkCRL, on, &RevocationState::checkCRLChanged);
}

void RevocationState::setOcspURL(const QString& url)
{
    assign(m_ocspURL, url, &RevocationState::ocspURLChanged);
}

void RevocationState::setCrlURL(const QString& url)
{
    assign(m_crlURL, url, &RevocationState::crlURLChanged);
}

void RevocationState::setSubject(std::optional<CertificateInfo> certificate, std::optional<QString> name)
{
    if (certificate == m_certificate && name == m_certificateName)
        return;
    m_certificate = std::move(certificate);
    m_certificateName = std::move(name);
    emit certificateChanged();
    refreshStatus();
}

void RevocationState::setIssuer(std::optional<CertificateInfo> issuer, std::optional<QString> name, bool fetched)
{
    if (issuer == m_issuer && name == m_issuerName && fetched == m_issuerFetched)
        return;
    m_issuer = std::move(issuer);
    m_issuerName = std::move(name);
    m_issuerFetched = fetched;
    emit issuerChanged();
}

void RevocationState::setResult(std::optional<protocol::RevocationResult> result)
{
    assign(m_result, std::move(result), &RevocationState::resultChanged, &ToolState::reportChanged);
}

void RevocationState::setFailure(std::optional<EngineFailure> failure)
{
    assign(m_failure, std::move(failure), &RevocationState::failureChanged);
}

void RevocationState::setProblem(std::optional<QString> problem)
{
    assign(m_problem, std::move(problem), &RevocationState::problemChanged);
}

void RevocationState::setWorking(bool working)
{
    assign(m_isWorking, working, &RevocationState::workingChanged, &ToolState::runningChanged);
}

std::int64_t RevocationState::raiseGeneration()
{
    ++m_generation;
    emit generationChanged();
    return m_generation;
}

// --- Derived values ---

bool RevocationState::canCheck() const
{
    return m_certificate.has_value() && !m_isWorking;
}

std::optional<QString> RevocationState::effectiveOCSPURL() const
{
    if (!trimmedOfSpaces(m_ocspURL).isEmpty())
        return m_ocspURL;
    if (!m_certificate)
        return std::nullopt;
    const auto url = m_certificate->ocspResponderURL();
    if (!url)
        return std::nullopt;
    return qtText(*url);
}

std::optional<QString> RevocationState::effectiveCRLURL() const
{
    if (!trimmedOfSpaces(m_crlURL).isEmpty())
        return m_crlURL;
    if (!m_certificate)
        return std::nullopt;
    const auto urls = m_certificate->crlURLs();
    if (urls.empty())
        return std::nullopt;
    return qtText(urls.front());
}

QString RevocationState::statusText() const
{
    if (m_isWorking)
        return QStringLiteral("Checking\u2026");
    if (!m_certificate)
        return QStringLiteral("Drop a certificate to check");
    if (!m_result)
        return qtText(m_certificate->displayName()) + QStringLiteral(" \u00b7 press Check");
    const auto word = [](const std::optional<protocol::RevocationStatus>& status) {
        if (!status)
            return QStringLiteral("no answer");
        return qtText(protocol::rawValue(*status));
    };
    QStringList parts;
    if (m_result->ocsp)
        parts << QStringLiteral("OCSP: ") + word(m_result->ocsp->status);
    if (m_result->crl)
        parts << QStringLiteral("CRL: ") + word(m_result->crl->status);
    return parts.join(QStringLiteral(" \u00b7 "));
}

std::optional<reports::ReportDocument> RevocationState::report() const
{
    if (!m_result)
        return std::nullopt;
    const auto time = m_services.clock ? m_services.clock->now() : std::chrono::system_clock::now();
    const Date now { std::chrono::duration<double>(time.time_since_epoch()).count() };
    return reports::TextReport::document(*m_result, now);
}

double RevocationState::timeoutSeconds() const
{
    return m_services.settings.connectionTimeout();
}

// --- Operations ---

void RevocationState::clear()
{
    raiseGeneration();
    setSubject(std::nullopt, std::nullopt);
    setIssuer(std::nullopt, std::nullopt, false);
    setResult(std::nullopt);
    setFailure(std::nullopt);
    setProblem(std::nullopt);
    setWorking(false);
}

void RevocationState::removeIssuer()
{
    raiseGeneration();
    setIssuer(std::nullopt, std::nullopt, false);
    setResult(std::nullopt);
    setWorking(false);
}

void RevocationState::load(const CertificateInfo& certificate, const std::optional<CertificateInfo>& issuer)
{
    raiseGeneration();
    setSubject(certificate, qtText(certificate.displayName()));
    std::optional<QString> issuerName;
    if (issuer)
        issuerName = qtText(issuer->displayName());
    setIssuer(issuer, std::move(issuerName), false);
    setResult(std::nullopt);
    setFailure(std::nullopt);
    setProblem(std::nullopt);
    setWorking(false);
}

void RevocationState::load(QList<SlotInput> inputs)
{
    const std::int64_t generation = raiseGeneration();
    setProblem(std::nullopt);
    setFailure(std::nullopt);
    setResult(std::nullopt);
    setWorking(false);
    readTask(this, std::move(inputs), generation);
}

QCoro::Task<> RevocationState::readTask(QPointer<RevocationState> self, QList<SlotInput> inputs, std::int64_t generation)
{
    const std::shared_ptr<EngineService> engine = self->m_services.engine;
    std::vector<CertificateInfo> found;
    std::vector<QString> names;
    for (const SlotInput& input : inputs) {
        Bytes data = bytesOf(input.data);
        std::optional<std::string> noPassphrase;
        auto answer = co_await engine->inspect(std::move(data), std::move(noPassphrase));
        if (!self || self->m_generation != generation)
            co_return;
        if (!answer.ok()) {
            self->setProblem(qtText(answer.error().failure.message));
            continue;
        }
        for (const auto& object : *answer) {
            if (const auto* certificate = revocationCertificateOf(object)) {
                found.push_back(*certificate);
                names.push_back(input.name);
            }
        }
    }
    if (!self || self->m_generation != generation)
        co_return;
    if (found.empty()) {
        if (!self->m_problem)
            self->setProblem(QStringLiteral("No certificate in the drop."));
        co_return;
    }
    if (self->m_certificate && found.size() == 1) {
        co_await adoptIssuer(self, found.front(), names.front(), false, generation);
        co_return;
    }
    const std::size_t leaf = leafIndex(found);
    self->setSubject(found[leaf], names[leaf]);
    self->setIssuer(std::nullopt, std::nullopt, false);
    if (const auto candidate = issuerIndex(found, leaf))
        co_await adoptIssuer(self, found[*candidate], names[*candidate], false, generation);
}

QCoro::Task<bool> RevocationState::adoptIssuer(QPointer<RevocationState> self, CertificateInfo candidate, QString name,
    bool fetched, std::int64_t generation)
{
    if (!self || !self->m_certificate)
        co_return bool(self);
    const std::shared_ptr<EngineService> engine = self->m_services.engine;
    const CertificateInfo subject = *self->m_certificate;
    Bytes subjectDER = subject.der;
    Bytes candidateDER = candidate.der;
    auto answer = co_await engine->checkIssued(std::move(subjectDER), std::move(candidateDER));
    if (!self)
        co_return false;
    if (self->m_generation != generation)
        co_return true;
    if (!answer.ok()) {
        self->setProblem(qtText(answer.error().failure.message));
        co_return true;
    }
    if (answer->isIssuer) {
        self->setIssuer(std::move(candidate), std::move(name), fetched);
        co_return true;
    }
    self->setProblem(quoted(candidate.displayName()) + QStringLiteral(" did not issue ") + quoted(subject.displayName())
        + QStringLiteral(". ") + qtText(answer->reason));
    co_return true;
}

void RevocationState::check()
{
    if (!m_certificate || !canCheck())
        return;
    const std::int64_t generation = raiseGeneration();
    setWorking(true);
    setFailure(std::nullopt);
    setProblem(std::nullopt);
    setResult(std::nullopt);

    protocol::RevocationRequest request;
    request.certificate = m_certificate->der;
    request.checkOCSP = true;
    request.checkCRL = m_checkCRL;
    if (const QString ocsp = trimmedOfSpaces(m_ocspURL); !ocsp.isEmpty())
        request.ocspURL = ocsp.toStdString();
    if (const QString crl = trimmedOfSpaces(m_crlURL); !crl.isEmpty())
        request.crlURL = crl.toStdString();

    if (!m_issuer && !m_certificate->caIssuersURL()) {
        setProblem(QStringLiteral("The issuer is needed to verify the responder's answer: drop it too. The "
                                  "certificate names no URL to fetch it from."));
        finishCheck(generation);
        return;
    }
    checkTask(this, std::move(request), generation);
}

QCoro::Task<> RevocationState::checkTask(
    QPointer<RevocationState> self, protocol::RevocationRequest request, std::int64_t generation)
{
    const std::shared_ptr<EngineService> engine = self->m_services.engine;
    if (!self->m_issuer) {
        const std::string address = *self->m_certificate->caIssuersURL();
        const double timeout = self->timeoutSeconds();
        auto fetched = co_await engine->fetch(address, timeout);
        if (!self)
            co_return;
        if (!fetched.ok()) {
            self->recordFailure(issuerDownloadFailure(fetched.error(), address), generation);
            co_return;
        }
        if (self->m_generation != generation)
            co_return;
        // A download that did not end well must not pass for the issuer.
        if (fetched->status < 200 || fetched->status > 299) {
            self->setProblem(QStringLiteral("The issuer could not be downloaded from the AIA URL: the server "
                                            "answered with HTTP status %1.")
                                 .arg(fetched->status));
            self->finishCheck(generation);
            co_return;
        }
        if (fetched->truncated) {
            self->setProblem(QStringLiteral("The issuer could not be downloaded from the AIA URL: the answer was "
                                            "cut off at the download's size limit."));
            self->finishCheck(generation);
            co_return;
        }
        Bytes data = fetched->data;
        std::optional<std::string> noPassphrase;
        auto read = co_await engine->inspect(std::move(data), std::move(noPassphrase));
        if (!self)
            co_return;
        if (!read.ok()) {
            self->recordFailure(read.error(), generation);
            co_return;
        }
        if (self->m_generation != generation)
            co_return;
        const CertificateInfo* certificate = nullptr;
        for (const auto& object : *read) {
            if ((certificate = revocationCertificateOf(object)))
                break;
        }
        if (!certificate) {
            self->setProblem(QStringLiteral("The AIA URL did not return a certificate."));
            self->finishCheck(generation);
            co_return;
        }
        const bool alive
            = co_await adoptIssuer(self, *certificate, fetchedIssuerName(fetched->url), true, generation);
        if (!alive || self->m_generation != generation)
            co_return;
        if (!self->m_issuer) {
            self->finishCheck(generation);
            co_return;
        }
    }
    request.issuer = self->m_issuer->der;
    request.timeoutSeconds = self->timeoutSeconds();
    auto answer = co_await engine->checkRevocation(std::move(request));
    if (!self)
        co_return;
    if (!answer.ok()) {
        self->recordFailure(answer.error(), generation);
        co_return;
    }
    if (self->m_generation == generation)
        self->setResult(std::move(answer).value());
    self->finishCheck(generation);
}

void RevocationState::recordFailure(const EngineCallError& error, std::int64_t generation)
{
    if (m_generation == generation)
        setFailure(error.failure);
    finishCheck(generation);
}

void RevocationState::finishCheck(std::int64_t generation)
{
    if (m_generation == generation)
        setWorking(false);
}

// --- Input from Open…, Paste and drops ---

void RevocationState::receiveInputs(QList<SlotInput> inputs)
{
    load(std::move(inputs));
}

bool RevocationState::receiveCertificate(
    const CertificateInfo& certificate, const std::optional<CertificateInfo>& issuer)
{
    load(certificate, issuer);
    return true;
}

void RevocationState::receiveUnreadableFile(const QString& name, const QString& reason)
{
    setProblem(QStringLiteral("\u201c") + name + QStringLiteral("\u201d could not be read: ") + reason);
}

ToolRow revocationToolRow()
{
    ToolRow row;
    row.tool = ToolKind::revocation;
    row.makeState = [](const AppServices& services) { return std::make_unique<RevocationState>(services); };
    return row;
}

TerminalCommand RevocationState::terminalCommand() const
{
    return revocationCommands(*this);
}

} // namespace vantrel::app
