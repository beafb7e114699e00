#include "http/HttpClient.h"

#include "basics/TextRules.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <type_traits>

namespace vantrel::http {

namespace {

// libcurl and the twenty-odd libraries it needs are loaded on the first request, not when the
// program starts.
struct Curl
{
    decltype(&::curl_global_init) global_init;
    decltype(&::curl_easy_init) easy_init;
    decltype(&::curl_easy_cleanup) easy_cleanup;
    decltype(&::curl_easy_setopt) easy_setopt;
    decltype(&::curl_easy_getinfo) easy_getinfo;
    decltype(&::curl_easy_strerror) easy_strerror;
    decltype(&::curl_multi_init) multi_init;
    decltype(&::curl_multi_cleanup) multi_cleanup;
    decltype(&::curl_multi_add_handle) multi_add_handle;
    decltype(&::curl_multi_remove_handle) multi_remove_handle;
    decltype(&::curl_multi_perform) multi_perform;
    decltype(&::curl_multi_poll) multi_poll;
    decltype(&::curl_multi_wakeup) multi_wakeup;
    decltype(&::curl_multi_info_read) multi_info_read;
    decltype(&::curl_slist_append) slist_append;
    decltype(&::curl_slist_free_all) slist_free_all;
};

Curl loadedCurl;

// Loads and initialises libcurl once; its loader's complaint when it cannot.
const std::string& loadCurl()
{
    static const std::string problem = [] {
        void* library = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library)
            return std::string(::dlerror());
        std::string missing;
        const auto bind = [&](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(::dlsym(library, name));
            if (!function)
                missing = name;
        };
        Curl& c = loadedCurl;
        bind(c.global_init, "curl_global_init");
        bind(c.easy_init, "curl_easy_init");
        bind(c.easy_cleanup, "curl_easy_cleanup");
        bind(c.easy_setopt, "curl_easy_setopt");
        bind(c.easy_getinfo, "curl_easy_getinfo");
        bind(c.easy_strerror, "curl_easy_strerror");
        bind(c.multi_init, "curl_multi_init");
        bind(c.multi_cleanup, "curl_multi_cleanup");
        bind(c.multi_add_handle, "curl_multi_add_handle");
        bind(c.multi_remove_handle, "curl_multi_remove_handle");
        bind(c.multi_perform, "curl_multi_perform");
        bind(c.multi_poll, "curl_multi_poll");
        bind(c.multi_wakeup, "curl_multi_wakeup");
        bind(c.multi_info_read, "curl_multi_info_read");
        bind(c.slist_append, "curl_slist_append");
        bind(c.slist_free_all, "curl_slist_free_all");
        if (!missing.empty())
            return "libcurl.so.4 has no " + missing;
        c.global_init(CURL_GLOBAL_DEFAULT);
        return std::string();
    }();
    return problem;
}

const Curl& curl = loadedCurl;

std::string trimmed(std::string_view text)
{
    auto isBlank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return std::string(text);
}

struct Transfer
{
    const Request* request = nullptr;
    Response response;
    std::stop_token stop;
    bool tooLarge = false;
};

size_t onBody(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    const size_t length = size * count;
    auto& body = transfer->response.body;
    if (length > transfer->request->bodyLimit - std::min(body.size(), transfer->request->bodyLimit)) {
        transfer->tooLarge = true;
        return 0; // anything other than `length` aborts the transfer
    }
    body.insert(body.end(), data, data + length);
    return length;
}

size_t onHeader(char* data, size_t size, size_t count, void* context)
{
    auto* transfer = static_cast<Transfer*>(context);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
        transfer->response.headers.clear(); // a new response (after 100 Continue or a redirect)
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        transfer->response.headers.emplace_back(trimmed(line.substr(0, colon)), trimmed(line.substr(colon + 1)));
    }
    return size * count;
}

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* transfer = static_cast<Transfer*>(context);
    return transfer->stop.stop_requested() ? 1 : 0;
}

Error::Kind kindOf(CURLcode code)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return Error::Kind::timeout;
    case CURLE_ABORTED_BY_CALLBACK:
        return Error::Kind::cancelled;
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT:
        return Error::Kind::invalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return Error::Kind::resolve;
    case CURLE_COULDNT_CONNECT:
        return Error::Kind::connect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        return Error::Kind::tls;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
        return Error::Kind::noResponse;
    default:
        return Error::Kind::network;
    }
}

std::string describe(Error::Kind kind, std::string_view curlText)
{
    switch (kind) {
    case Error::Kind::cancelled:
        return "The request was cancelled.";
    case Error::Kind::timeout:
        return "The request timed out.";
    case Error::Kind::tooLarge:
        return "The response is larger than allowed.";
    case Error::Kind::invalidUrl:
        return "The address is not a usable HTTPS URL.";
    case Error::Kind::resolve:
        return "The server's host name could not be found.";
    case Error::Kind::connect:
        return "Could not connect to the server.";
    case Error::Kind::tls:
        return "A secure connection to the server could not be made.";
    case Error::Kind::noResponse:
        return "The server gave no HTTP response.";
    case Error::Kind::network:
        break;
    }
    return "The request failed: " + std::string(curlText) + ".";
}

struct EasyDeleter
{
    void operator()(CURL* easy) const { curl.easy_cleanup(easy); }
};
struct MultiDeleter
{
    void operator()(CURLM* multi) const { curl.multi_cleanup(multi); }
};
struct ListDeleter
{
    void operator()(curl_slist* list) const { curl.slist_free_all(list); }
};

} // namespace

std::optional<std::string> Response::header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (text::asciiEqualsIgnoringCase(key, name))
            return value;
    }
    return std::nullopt;
}

Result<Response, Error> perform(const Request& request, std::stop_token stop)
{
    if (const std::string& problem = loadCurl(); !problem.empty())
        return Failure{Error{Error::Kind::network, "The request could not be prepared.", problem}};
    if (stop.stop_requested())
        return Failure{Error{Error::Kind::cancelled, describe(Error::Kind::cancelled, ""), ""}};

    std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl.multi_init());
    if (!easy || !multi)
        return Failure{Error{Error::Kind::network, "The request could not be prepared.", ""}};

    Transfer transfer;
    transfer.request = &request;
    transfer.stop = stop;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& [name, value] : request.headers) {
        std::string line = name + ": " + value;
        curl_slist* appended = curl.slist_append(headers.get(), line.c_str());
        if (!appended)
            return Failure{Error{Error::Kind::network, "The request could not be prepared.", ""}};
        headers.release();
        headers.reset(appended);
    }

    char errorBuffer[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    curl.easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl.easy_setopt(e, CURLOPT_URL, request.url.c_str());
    curl.easy_setopt(e, CURLOPT_PROTOCOLS_STR, request.allowedProtocols.c_str());
    curl.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, request.allowedProtocols.c_str());
    curl.easy_setopt(e, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl.easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(std::max(request.maxRedirects, 0)));
    curl.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (request.caFile)
        curl.easy_setopt(e, CURLOPT_CAINFO, request.caFile->c_str());
    curl.easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(request.timeout.count(), 1)));
    curl.easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl.easy_setopt(e, CURLOPT_NOPROXY, "*");
    curl.easy_setopt(e, CURLOPT_ACCEPT_ENCODING, nullptr);
    curl.easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
    curl.easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    curl.easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl.easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
    curl.easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl.easy_setopt(e, CURLOPT_XFERINFODATA, &transfer);
    if (headers)
        curl.easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

    if (request.method == "GET") {
        curl.easy_setopt(e, CURLOPT_HTTPGET, 1L);
    } else if (request.method == "HEAD") {
        curl.easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else {
        if (request.method != "POST")
            curl.easy_setopt(e, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        if (request.method == "POST" || !request.body.empty()) {
            curl.easy_setopt(e, CURLOPT_POSTFIELDS, reinterpret_cast<const char*>(request.body.data()));
            curl.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        }
    }

    // The progress callback alone may wait up to a second between calls; the wake-up makes a
    // stop request end the poll at once.
    CURLM* m = multi.get();
    curl.multi_add_handle(m, e);
    std::stop_callback wake(stop, [m] { curl.multi_wakeup(m); });

    CURLcode outcome = CURLE_OK;
    bool done = false;
    while (!done) {
        int running = 0;
        CURLMcode mc = curl.multi_perform(m, &running);
        if (mc != CURLM_OK) {
            outcome = CURLE_RECV_ERROR;
            break;
        }
        int queued = 0;
        while (CURLMsg* message = curl.multi_info_read(m, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                outcome = message->data.result;
                done = true;
            }
        }
        if (done)
            break;
        if (stop.stop_requested()) {
            outcome = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        if (curl.multi_poll(m, nullptr, 0, 1000, nullptr) != CURLM_OK) {
            outcome = CURLE_RECV_ERROR;
            break;
        }
        if (stop.stop_requested()) {
            outcome = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
    }
    curl.multi_remove_handle(m, e);

    if (outcome != CURLE_OK) {
        Error::Kind kind = transfer.tooLarge ? Error::Kind::tooLarge : kindOf(outcome);
        if (kind != Error::Kind::cancelled && stop.stop_requested())
            kind = Error::Kind::cancelled;
        std::string detail = errorBuffer[0] ? std::string(errorBuffer) : std::string(curl.easy_strerror(outcome));
        return Failure{Error{kind, describe(kind, curl.easy_strerror(outcome)), detail}};
    }

    curl.easy_getinfo(e, CURLINFO_RESPONSE_CODE, &transfer.response.status);
    char* effective = nullptr;
    if (curl.easy_getinfo(e, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective)
        transfer.response.effectiveUrl = effective;
    if (transfer.response.status == 0)
        return Failure{Error{Error::Kind::noResponse, describe(Error::Kind::noResponse, ""), ""}};
    return std::move(transfer.response);
}

} // namespace vantrel::http
