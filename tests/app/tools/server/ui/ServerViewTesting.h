#pragma once

// The server view's tests share this: a window on the server tool over a scripted engine, with the
// made-up certificate and session report it answers with.

#include "tools/server/ui/ServerView.h"

#include "app/core/AppEnvironment.h"
#include "app/core/FakeFilePanels.h"
#include "app/tools/server/ServerTesting.h"
#include "app/ui/Fixtures.h"
#include "app/ui/ViewTestSupport.h"
#include "core/RecentHosts.h"
#include "tools/server/ServerState.h"
#include "toolset/ToolList.h"
#include "views/Cards.h"

#include <QCoreApplication>
#include <QScrollArea>
#include <QTemporaryDir>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vantrel::app::testing {

inline certificates::CertificateInfo serverViewCertificate(const std::string& name, const std::string& issuer, std::uint8_t id)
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

inline protocol::TLSSessionReport serverViewReport(const protocol::TLSProbeRequest& request)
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
        engine->answer = [this](const servertesting::Asked& asked) -> servertesting::Reply {
            if (const auto* probe = std::get_if<protocol::request::Probe>(&asked.request))
                return probeAnswer(probe->value);
            if (const auto* inspect = std::get_if<protocol::request::Inspect>(&asked.request))
                return inspectAnswer(inspect->value);
            return servertesting::failed(protocol::EngineFailure::Code::unsupported, "not scripted");
        };
    }

    // Opens a window on the server tool of that kind.
    void open(ServerState::Kind kind, std::shared_ptr<const TrustEvaluator> trust = nullptr)
    {
        AppServices services = testing::fakeServices(settings);
        services.engine = engine;
        services.trust = std::move(trust);
        recents = std::make_shared<RecentHosts>(settings);
        services.recentHosts = recents;
        panels = std::make_shared<testing::FakeFilePanels>();
        services.panels = panels;
        openTool(standardToolTable(), toolKind(kind), services, view, state);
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
              return servertesting::failed(protocol::EngineFailure::Code::invalidInput, "No certificate found.");
          };

    QTemporaryDir folder;
    AppSettings settings;
    std::shared_ptr<testing::ScriptedEngine> engine = std::make_shared<testing::ScriptedEngine>();
    std::shared_ptr<RecentHosts> recents;
    std::shared_ptr<testing::FakeFilePanels> panels;
    ServerState* state = nullptr;
    ServerView* view = nullptr;
};

} // namespace vantrel::app::testing
