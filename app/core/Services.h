#pragma once

#include "core/AppSettings.h"
#include "basics/Result.h"

#include <functional>
#include <memory>
#include <stop_token>

namespace vantrel::dns {
class DNSClient;
} // namespace vantrel::dns

namespace vantrel::http {
struct Request;
struct Response;
struct Error;
} // namespace vantrel::http

namespace vantrel::app {

class Clock;
class EngineService;
class Favourites;
class FilePanels;
class RecentHosts;
class RecentNames;
class ResolverCatalogue;
class SessionManager;
class TrustEvaluator;

// Sends one HTTPS request on the calling thread (a worker thread); returns promptly once stop is
// requested.
using HttpPerform = std::function<Result<http::Response, http::Error>(const http::Request&, std::stop_token)>;

// The application's services, built once at start-up and handed to the window manager, each
// window model and each tool state. Tests build one with fakes and fill only what they exercise.
// Copies share the same services.
struct AppServices
{
    std::shared_ptr<EngineService> engine;
    std::shared_ptr<const TrustEvaluator> trust;
    AppSettings settings;
    std::shared_ptr<RecentHosts> recentHosts;
    // The names the DNS tools looked up; one for the whole application.
    std::shared_ptr<RecentNames> recentNames;
    // The built-in and custom resolvers; one for the whole application.
    std::shared_ptr<ResolverCatalogue> resolvers;
    std::shared_ptr<SessionManager> sessions;
    // The saved checks; one for the whole application.
    std::shared_ptr<Favourites> favourites;
    std::shared_ptr<const Clock> clock;
    // The open and save panels (dialogs in the application, a scripted fake in tests).
    std::shared_ptr<FilePanels> panels;
    // Asks this computer's configured servers for the system resolver, and the host resolver
    // through the C library. Blocking: call it from a worker thread.
    std::shared_ptr<const dns::DNSClient> dnsClient;
    HttpPerform http;
};

} // namespace vantrel::app
