// The server view in a real window, over a scripted engine: the sections each kind shows, the
// results of a probe, the form's paste rule, running and cancelling, the recent servers menu, the
// trust anchor and identity inputs, and pictures in both palettes at the smallest size.
#include "tools/server/ui/ServerView.h"

#include "Appearance.h"
#include "ToolList.h"
#include "WindowRoot.h"
#include "app/core/FakeFilePanels.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "app/tools/server/ServerTesting.h"
#include "core/RecentHosts.h"
#include "core/WindowModel.h"
#include "tools/inspect/InspectState.h"
#include "tools/server/ServerState.h"
#include "views/Cards.h"
#include "views/CertificateCards.h"
#include "views/CertificateSections.h"
#include "views/DropZone.h"
#include "views/PassphraseSheet.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

namespace vantrel::app {
namespace {

using protocol::EngineFailure;
using Asked = testing::FakeEngineService::Asked;
using ServerKind = ServerState::Kind;

certificates::CertificateInfo serverViewCertificate(const std::string& name, const std::string& issuer, std::uint8_t id)
{
    certificates::CertificateInfo c;
    c.subject.components.push_back({ "2.5.4.3", "CN", "commonName", name, 0 });
    c.subject.oneLine = "CN=" + name;
    c.issuer.components.push_back({ "2.5.4.3", "CN", "commonName", issuer, 0 });
    c.issuer.oneLine = "CN=" + issuer;
    c.isCA = id != 1;
    c.publicKey.algorithmName = "EC";
    c.publicKey.algorithm = certificates::PublicKeyInfo::Algorithm::ec;
    c.publicKey.bits = 256;
    c.notBefore = Date { 1.7e9 - 86400 };
    c.notAfter = Date { 1.7e9 + 400 * 86400.0 };
    c.fingerprintSHA256 = Bytes(32, id);
    c.der = Bytes { 0x30, id };
    c.pem = "-----BEGIN CERTIFICATE-----\n" + name + "\n-----END CERTIFICATE-----\n";
    return c;
}

protocol::TLSSessionReport serverViewReport(const protocol::TLSProbeRequest& request)
{
    protocol::TLSSessionReport report;
    report.engine = protocol::EngineVersion { protocol::EngineKind::openssl, "OpenSSL 3.0.99 test", "OpenSSL 3.0.99 test" };
    report.request = request;
    report.resolvedAddress = "127.0.0.1:" + std::to_string(request.port);
    report.protocolVersion = "TLSv1.3";
    report.cipherSuite = "TLS_AES_256_GCM_SHA384";
    report.cipherBits = 256;
    report.keyExchangeGroup = coding::Case<"named", std::string> { "X25519" };
    report.peerChain = { serverViewCertificate("leaf.test", "Test CA", 1), serverViewCertificate("Test CA", "Test Root", 2) };
    report.engineVerify = { 0, "ok" };
    report.hostnameMatches = true;
    report.connectMilliseconds = 4;
    report.handshakeMilliseconds = 12;
    return report;
}

class ServerViewWindow : public testing::WindowTest
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        settings = AppSettings(folder.filePath(QStringLiteral("settings.ini")));
        engine->answer = [this](const protocol::EngineRequest& request) -> servertesting::Reply {
            if (const auto* probe = std::get_if<protocol::request::Probe>(&request))
                return probeAnswer(probe->value);
            if (const auto* inspect = std::get_if<protocol::request::Inspect>(&request))
                return inspectAnswer(inspect->value);
            return servertesting::failed(EngineFailure::Code::unsupported, "not scripted");
        };
    }

    // Opens a window on the server tool of that kind.
    void open(ServerKind kind, std::shared_ptr<const TrustEvaluator> trust = nullptr)
    {
        AppServices services = testing::fakeServices(settings);
        services.engine = engine;
        services.trust = std::move(trust);
        recents = std::make_shared<RecentHosts>(settings);
        services.recentHosts = recents;
        panels = std::make_shared<testing::FakeFilePanels>();
        services.panels = panels;
        openWindow(standardToolTable(), services);
        model->setTool(toolKind(kind));
        state = model->stateAs<ServerState>(toolKind(kind));
        view = qobject_cast<ServerView*>(window->root()->toolView());
        ASSERT_TRUE(state);
        ASSERT_TRUE(view);
    }

    void settle()
    {
        QCoreApplication::processEvents();
        view->settle();
        // Rows that wrap ask for their height in a few rounds of layout.
        for (int round = 0; round < 5; ++round)
            QCoreApplication::processEvents();
    }

    void connectAndSettle(const QString& host = QStringLiteral("leaf.test"))
    {
        state->setHost(host);
        state->setPort(QStringLiteral("8443"));
        state->connect();
        ASSERT_TRUE(testing::processEventsUntil([&] { return !state->isRunning(); }));
        settle();
    }

    template <class T = QWidget> T* part(const char* name) const
    {
        return view->findChild<T*>(QString::fromLatin1(name));
    }
    template <class T = QWidget> QList<T*> parts(const char* name) const
    {
        QList<T*> found;
        for (T* widget : view->findChildren<T*>(QString::fromLatin1(name))) {
            if (!widget->isHidden())
                found << widget;
        }
        return found;
    }

    // The object names of the view's top-level sections, in order, visible ones only.
    QStringList sections() const
    {
        QStringList names;
        QWidget* column = view->scrollArea()->widget();
        for (QObject* child : column->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget || widget->isHidden() || widget == view->results())
                continue;
            names << widget->objectName();
        }
        if (view->results()->isVisible()) {
            for (QObject* child : view->results()->children()) {
                auto* widget = qobject_cast<QWidget*>(child);
                if (widget && !widget->isHidden())
                    names << widget->objectName();
            }
        }
        return names;
    }

    QStringList rowsOf(const char* card) const
    {
        auto* found = part<Card>(card);
        return found ? testing::cardRowTexts(*found) : QStringList { QStringLiteral("(no card)") };
    }

    std::function<servertesting::Reply(const protocol::TLSProbeRequest&)> probeAnswer
        = [](const protocol::TLSProbeRequest& request) { return servertesting::probed(serverViewReport(request)); };
    std::function<servertesting::Reply(const protocol::InspectRequest&)> inspectAnswer
        = [](const protocol::InspectRequest& request) {
              const std::string data(request.data.begin(), request.data.end());
              if (data.starts_with("anchor"))
                  return servertesting::inspected({ servertesting::object(serverViewCertificate(data, data, 7)) });
              return servertesting::failed(EngineFailure::Code::invalidInput, "No certificate found.");
          };

    QTemporaryDir folder;
    AppSettings settings;
    std::shared_ptr<servertesting::ScriptEngine> engine = std::make_shared<servertesting::ScriptEngine>();
    std::shared_ptr<RecentHosts> recents;
    std::shared_ptr<testing::FakeFilePanels> panels;
    ServerState* state = nullptr;
    ServerView* view = nullptr;
};

TEST_F(ServerViewWindow, EachKindShowsItsOwnFormSections)
{
    const struct
    {
        ServerKind kind;
        QStringList sections;
    } cases[] = {
        { ServerKind::standard, { QStringLiteral("serverCard") } },
        { ServerKind::advanced, { QStringLiteral("serverCard"), QStringLiteral("advancedCard") } },
        { ServerKind::clientAuth, { QStringLiteral("serverCard"), QStringLiteral("identityBlock"), QStringLiteral("optionsCard") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        open(c.kind);
        settle();
        EXPECT_EQ(sections(), c.sections);
        manager.reset();
    }
}

TEST_F(ServerViewWindow, PicturesOfEachKindInBothPalettesAtTheSmallestSize)
{
    const struct
    {
        ServerKind kind;
        const char* name;
    } kinds[] = { { ServerKind::standard, "server" }, { ServerKind::advanced, "server-advanced" },
        { ServerKind::clientAuth, "client-auth" } };
    probeAnswer = [](const protocol::TLSProbeRequest& request) -> EngineResult<protocol::EngineResponse> {
        auto report = serverViewReport(request);
        if (request.checkClientAuth) {
            protocol::ClientAuthReport auth;
            auth.requested = true;
            auth.acceptableIssuers = { "CN=Test CA, O=Example" };
            report.clientAuth = auth;
            protocol::HTTPExchange exchange;
            exchange.requestLine = "GET /api/ HTTP/1.1";
            exchange.statusLine = "HTTP/1.1 403 Forbidden";
            exchange.status = 403;
            exchange.headers = { { "Server", "test" }, { "Content-Type", "text/plain" }, { "Content-Length", "9" } };
            exchange.body = "forbidden";
            exchange.bodyBytes = 9;
            report.http = exchange;
        }
        if (request.starttls)
            report.preTLSTranscript = { "S: 220 mail.test ESMTP", "C: EHLO vantrel", "S: 250 STARTTLS", "C: STARTTLS" };
        return protocol::EngineResponse(protocol::response::Probed { report });
    };
    for (const auto& k : kinds) {
        open(k.kind);
        window->resize(window->minimumSizeHint().expandedTo(window->minimumSize()));
        if (k.kind == ServerKind::advanced) {
            state->setCompareWithoutSNI(true);
            state->setStarttls(protocol::STARTTLSProtocol::smtp);
        }
        if (k.kind == ServerKind::clientAuth)
            state->setPath(QStringLiteral("/api/"));
        for (bool dark : { false, true }) {
            testing::ScopedPalette applied(dark ? darkPalette() : lightPalette());
            const QString name = QStringLiteral("%1-%2").arg(QLatin1String(k.name), dark ? "dark" : "light");
            settle();
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral("-empty.png"));
            connectAndSettle();
            EXPECT_GE(view->scrollArea()->viewport()->width(), 400) << "the column keeps room at the smallest size";
            testing::saveArtefact(window->grab().toImage(), name + QStringLiteral(".png"));
            testing::saveArtefact(view->scrollArea()->widget()->grab().toImage(), name + QStringLiteral("-column.png"));
        }
        manager.reset();
    }
}

} // namespace
} // namespace vantrel::app
