/*
 * Runs HTTPS GET transfers with libcurl on background threads. start() queues a job on the shared
 * engine, or on a private one when the transfer judges the server's certificate itself. The
 * engine's loop takes queued jobs and cancels, drives curl, and passes headers and body to the
 * Transfer through the callbacks. Each job ends in one onComplete() call, after its curl handle is
 * gone. Transfer methods therefore run on an engine's thread, and whatever blocks there stops that
 * engine's other transfers.
 */
#include "host/net/Network.h"

#include "host/app/AppDiagnostics.h"
#include "host/app/AppSettings.h"
#include "host/app/Log.h"
#include "host/net/HttpStatus.h"

#include <curl/curl.h>
#include <openssl/crypto.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <netinet/in.h>
#include <pthread.h>
#include <strings.h>
#include <sys/socket.h>
#include <thread>

namespace host::net {

namespace {

using Clock = std::chrono::steady_clock;

// Shared by the address check and the socket check, so both refusals read the same.
const char* const kBlocked = "blocked by host policy";

bool loopbackOnly()
{
    return setting("HOST_NET") == "loopback";
}

bool isLoopbackAddress(const sockaddr* address)
{
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return (ntohl(v4->sin_addr.s_addr) >> 24) == 127;
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        return IN6_IS_ADDR_LOOPBACK(&v6->sin6_addr);
    }
    return false;
}

// Judges the host as written, without a lookup: "localhost" in any case, a 127.x.x.x literal or
// ::1. Any other name is refused, even one that would resolve to loopback.
bool isLoopbackHost(std::string host)
{
    // An IPv6 host in an address stands in brackets, which inet_pton() does not accept: "[::1]"
    // becomes "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    if (strcasecmp(host.c_str(), "localhost") == 0) {
        return true;
    }
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        return (ntohl(v4.s_addr) >> 24) == 127;
    }
    in6_addr v6{};
    return inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6);
}

// The scheme and host of an address, through curl's own parser.
bool splitAddress(const std::string& url, std::string* scheme, std::string* host)
{
    // Both outputs count only when the result is true, since the scheme may be set before the host
    // turns out to be missing. Strings from curl_url_get() are copied and then freed with
    // curl_free().
    CURLU* parsed = curl_url();
    bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(parsed, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        *scheme = part;
        curl_free(part);
        part = nullptr;
    } else {
        ok = false;
    }
    if (ok && curl_url_get(parsed, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        *host = part;
        curl_free(part);
    } else {
        ok = false;
    }
    curl_url_cleanup(parsed);
    return ok;
}

// Returns false every time, so a check can fill in the error and leave in one statement. A null
// error is allowed.
bool fail(Error* error, const std::string& domain, int code, const std::string& description)
{
    if (error) {
        error->domain = domain;
        error->code = code;
        error->description = description;
    }
    return false;
}

// The state of one transfer. Curl keeps raw pointers to the job, its id and its error buffer, so
// it lives on the heap and changes hands by unique_ptr, which leaves its address unchanged.
struct Job {
    uint64_t id = 0;
    Request request;
    std::shared_ptr<Transfer> transfer;
    CURL* easy = nullptr;
    curl_slist* headerList = nullptr;
    // Collects the headers of the response now arriving; it is copied to response only once that
    // proves to be the final one.
    Response parsing;
    Response response;
    // Set at the end of the final response's headers. Body bytes before that belong to a redirect
    // and are dropped.
    bool sawFinal = false;
    // Set when the socket callback refuses an address, so that completed() can report the policy
    // instead of a plain connection failure.
    bool blocked = false;
    bool aborted = false;
    Error abortError;
    int64_t bytes = 0;
    double timeout = 60;
    // Moved forward by headers, body data and a finished trust check; checkStalls() measures idle
    // time from it.
    Clock::time_point lastActivity = Clock::now();
    char errorText[CURL_ERROR_SIZE] = {};
};

std::string trimmed(const char* data, size_t size)
{
    size_t begin = 0;
    while (begin < size && (data[begin] == ' ' || data[begin] == '\t')) {
        ++begin;
    }
    while (size > begin && (data[size - 1] == '\r' || data[size - 1] == '\n' || data[size - 1] == ' ')) {
        --size;
    }
    return std::string(data + begin, size - begin);
}

// Must agree with what curl follows on its own. A 302 without a Location is not followed, so it is
// delivered as the final response.
bool isFollowedRedirect(const Response& r)
{
    const bool redirect = r.status == 301 || r.status == 302 || r.status == 303 || r.status == 307 || r.status == 308;
    return redirect && !r.header("Location").empty();
}

// Curl calls this once for each header line of every response in a redirect chain. A status line
// starts a fresh response and a blank line ends it. Returning the full size tells curl to go on;
// any other value would abort the transfer.
size_t onHeader(char* data, size_t one, size_t count, void* user)
{
    Job& job = *static_cast<Job*>(user);
    const size_t size = one * count;
    job.lastActivity = Clock::now();
    // For "HTTP/2 404" the number after the first space gives 404. The reset drops the headers of
    // the redirect or interim response before it.
    if (size >= 5 && std::memcmp(data, "HTTP/", 5) == 0) {
        job.parsing = Response{};
        const std::string line = trimmed(data, size);
        const size_t space = line.find(' ');
        job.parsing.status = space == std::string::npos ? 0 : std::atoi(line.c_str() + space + 1);
        return size;
    }
    const std::string line = trimmed(data, size);
    if (!line.empty()) {
        const size_t colon = line.find(':');
        // Once the final headers are in, later lines are trailers and are left out.
        if (colon != std::string::npos && !job.sawFinal) {
            job.parsing.headers.emplace_back(line.substr(0, colon), trimmed(line.data() + colon + 1, line.size() - colon - 1));
        }
        return size;
    }
    // The end of one response's headers: interim and followed redirect responses go no further.
    if (job.sawFinal || job.parsing.status < 200 || isFollowedRedirect(job.parsing)) {
        return size;
    }
    job.sawFinal = true;
    job.response = job.parsing;
    char* url = nullptr;
    // After redirects this is the address that really answered, not the one requested.
    if (curl_easy_getinfo(job.easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url) {
        job.response.url = url;
    }
    const std::string length = job.response.header("Content-Length");
    // With a transfer encoding the length does not describe the body, so it is ignored. The value
    // must be a number to its last character: "1024" is taken, "12x" is not.
    if (!length.empty() && job.response.header("Transfer-Encoding").empty()) {
        char* end = nullptr;
        const long long value = std::strtoll(length.c_str(), &end, 10);
        if (end && *end == '\0' && value >= 0) {
            job.response.expectedLength = value;
        }
    }
    job.transfer->onResponse(job.response);
    return size;
}

size_t onBody(char* data, size_t one, size_t count, void* user)
{
    Job& job = *static_cast<Job*>(user);
    const size_t size = one * count;
    job.lastActivity = Clock::now();
    // A redirect's body is consumed without being delivered. The size is still returned, or curl
    // would take it as a write error.
    if (!job.sawFinal) {
        return size;
    }
    job.bytes += static_cast<int64_t>(size);
    if (!job.transfer->onData(data, size, &job.abortError)) {
        job.aborted = true;
        // Fewer bytes than offered makes curl stop with a write error; completed() then reports
        // abortError in its place.
        return 0;
    }
    return size;
}

// Sees each address after name resolution, redirects included, which checkAddress() cannot do
// because it judges only the text of the first address. A name that resolves outside loopback is
// therefore stopped here, before any connection is made.
curl_socket_t onOpenSocket(void* user, curlsocktype, curl_sockaddr* address)
{
    Job& job = *static_cast<Job*>(user);
    if (loopbackOnly() && !isLoopbackAddress(&address->addr)) {
        job.blocked = true;
        return CURL_SOCKET_BAD;
    }
    // SOCK_CLOEXEC keeps the socket from being inherited by a program the process starts.
    return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

// Passes the certificate check to the transfer, with the host being contacted now. After a
// redirect that may differ from the requested one, so curl's current address is preferred and the
// request's is the fallback.
int verifyThunk(X509_STORE_CTX* context, void* user)
{
    Job& job = *static_cast<Job*>(user);
    std::string scheme;
    std::string host;
    char* url = nullptr;
    if (curl_easy_getinfo(job.easy, CURLINFO_EFFECTIVE_URL, &url) != CURLE_OK || !url ||
        !splitAddress(url, &scheme, &host)) {
        splitAddress(job.request.url, &scheme, &host);
    }
    const int accepted = job.transfer->verifyServer(context, host);
    // The answer may have taken long, and without this the wait would count as a stall.
    job.lastActivity = Clock::now();
    return accepted;
}

// Called for every new TLS connection, so a redirect to another host gets the same treatment. A CA
// file that cannot be read is logged, and the connection goes on with the system's store.
CURLcode onSslContext(CURL*, void* sslContext, void* user)
{
    Job& job = *static_cast<Job*>(user);
    auto* context = static_cast<SSL_CTX*>(sslContext);
    const std::string extra = setting("HOST_TLS_CA_FILE");
    // Added to the store curl loaded from the system, never in its place.
    if (!extra.empty() && X509_STORE_load_file(SSL_CTX_get_cert_store(context), extra.c_str()) != 1) {
        host::log("host: cannot read the CA file %s", extra.c_str());
    }
    if (job.transfer->handlesServerTrust()) {
        // Replaces OpenSSL's whole chain check, so the transfer's answer decides this step.
        SSL_CTX_set_cert_verify_callback(context, verifyThunk, &job);
    }
    return CURLE_OK;
}

// One counter serves all engines, so an id is unique across them and a cancel cannot hit another
// engine's transfer. It starts at 1.
std::atomic<uint64_t> nextTransferId{1};

class Engine;

// The engines that each carry one transfer on a thread of their own, by that transfer's id.
struct AloneEngines {
    std::mutex mutex;
    std::map<uint64_t, Engine*> byTransfer;

    static AloneEngines& shared()
    {
        static AloneEngines* engines = new AloneEngines; // immortal, as the engines' threads are
        return *engines;
    }
};

// A curl multi handle and the thread that drives it. Other threads touch only the two queues,
// under _mutex, and then wake the loop; the curl handles and _running belong to the loop. The
// shared engine lives on, while a private one deletes itself after its transfer.
class Engine {
public:
    static Engine& shared()
    {
        static Engine* engine = new Engine(false); // immortal: the process may end inside a tick
        return *engine;
    }

    uint64_t add(Request request, std::shared_ptr<Transfer> transfer)
    {
        const uint64_t id = queue(std::move(request), std::move(transfer));
        wake();
        return id;
    }

    // One transfer on a thread that ends with it; the engine deletes itself then.
    static uint64_t addAlone(Request request, std::shared_ptr<Transfer> transfer)
    {
        auto* engine = new Engine(true);
        const uint64_t id = engine->queue(std::move(request), std::move(transfer));
        {
            // Registered before the thread starts, because a quick transfer could otherwise retire
            // first and leave an entry that points to a deleted engine.
            AloneEngines& alone = AloneEngines::shared();
            std::lock_guard<std::mutex> lock(alone.mutex);
            alone.byTransfer[id] = engine;
        }
        engine->_aloneTransfer = id;
        // From here on only its own thread, or a holder of the registry's lock, touches it.
        std::thread([engine] { engine->loop(); }).detach();
        // The local copy is returned because the engine may already be gone.
        return id;
    }

    void cancel(uint64_t id)
    {
        {
            std::lock_guard<std::mutex> lock(_mutex);
            _cancels.push_back(id);
        }
        wake();
    }

    // Whether the transfer has an engine of its own (and was cancelled there).
    static bool cancelAlone(uint64_t id)
    {
        AloneEngines& alone = AloneEngines::shared();
        // Held until the cancel is queued. retire() needs the same lock to remove its entry, so
        // the engine cannot be deleted in between. The engine's own _mutex is taken inside this
        // lock, and the reverse order must be avoided.
        std::lock_guard<std::mutex> lock(alone.mutex);
        auto found = alone.byTransfer.find(id);
        if (found == alone.byTransfer.end()) {
            return false;
        }
        found->second->cancel(id);
        return true;
    }

private:
    explicit Engine(bool alone) : _alone(alone)
    {
        // Must come before curl's global setup, which would initialise OpenSSL with its default
        // options.
        prepareTls();
        static std::once_flag curlReady;
        std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
        _multi = curl_multi_init();
    }

    uint64_t queue(Request request, std::shared_ptr<Transfer> transfer)
    {
        auto job = std::make_unique<Job>();
        job->id = nextTransferId++;
        job->request = std::move(request);
        job->transfer = std::move(transfer);
        const uint64_t id = job->id;
        std::lock_guard<std::mutex> lock(_mutex);
        _adds.push_back(std::move(job));
        return id;
    }

    void wake()
    {
        // The shared engine's thread starts with its first wake. A private engine's thread is
        // started by addAlone().
        if (!_alone) {
            std::call_once(_started, [this] { std::thread([this] { loop(); }).detach(); });
        }
        // One of the few multi functions that may be called from another thread; it ends the
        // current or next poll early.
        curl_multi_wakeup(_multi);
    }

    // An engine of one transfer leaves the registry once that transfer has been reported.
    void retire()
    {
        {
            AloneEngines& alone = AloneEngines::shared();
            std::lock_guard<std::mutex> lock(alone.mutex);
            alone.byTransfer.erase(_aloneTransfer);
        }
        curl_multi_cleanup(_multi);
        // The registry entry is gone, so no other thread can reach the engine. loop() must return
        // right after this without touching a member.
        delete this;
    }

    void loop()
    {
        // A peer that cuts the connection must not end the process.
        sigset_t pipe;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // The mask covers this thread alone. A write to a closed connection then fails with EPIPE,
        // which curl reports as an error.
        pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
        for (;;) {
            std::deque<std::unique_ptr<Job>> adds;
            std::vector<uint64_t> cancels;
            {
                std::lock_guard<std::mutex> lock(_mutex);
                // The queues are emptied in one swap, so the work below runs without the lock, and
                // a Transfer callback may itself start or cancel a transfer without a deadlock.
                adds.swap(_adds);
                cancels.swap(_cancels);
            }
            for (auto& job : adds) {
                begin(std::move(job));
            }
            // Handled after the adds, so a cancel made right after its start finds the job
            // running. An id that is unknown or already finished is ignored.
            for (uint64_t id : cancels) {
                auto found = _running.find(id);
                if (found != _running.end()) {
                    Error cancelled{"curl", kCancelledCode, "cancelled"};
                    finish(found, &cancelled);
                }
            }
            int active = 0;
            curl_multi_perform(_multi, &active);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(_multi, &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                uint64_t* id = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &id);
                auto found = id ? _running.find(*id) : _running.end();
                if (found != _running.end()) {
                    completed(found, message->data.result);
                }
            }
            checkStalls();
            // Also true when begin() refused the address and nothing ever ran, so the private
            // thread ends in that case too.
            if (_alone && _running.empty()) {
                retire();
                return;
            }
            // Curl activity or a wake ends the wait early. While transfers run, the 50 ms limit
            // keeps checkStalls() going even when nothing arrives.
            curl_multi_poll(_multi, nullptr, 0, _running.empty() ? 1000 : 50, nullptr);
        }
    }

    void begin(std::unique_ptr<Job> job)
    {
        record("net.get", {{"url", job->request.url}, {"file", job->request.file}});
        Error refused;
        if (!checkAddress(job->request.url, &refused)) {
            // Refused before a curl handle exists, so the job is reported directly instead of
            // through finish().
            report(*job, &refused);
            return;
        }
        job->timeout = job->request.timeout > 0 ? job->request.timeout : defaultTimeout();
        CURL* easy = curl_easy_init();
        job->easy = easy;
        for (const auto& [name, value] : job->request.headers) {
            job->headerList = curl_slist_append(job->headerList, (name + ": " + value).c_str());
        }
        curl_easy_setopt(easy, CURLOPT_URL, job->request.url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, &job->id);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, job->headerList);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "https");
        // Applies to redirects too, which do not pass through checkAddress(): a redirect to plain
        // http fails.
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        // Trust may change between transfers (the CA setting, a delegate's answer): no cached
        // stores, sessions or connections carry it over.
        curl_easy_setopt(easy, CURLOPT_CA_CACHE_TIMEOUT, 0L);
        curl_easy_setopt(easy, CURLOPT_SSL_SESSIONID_CACHE, 0L);
        curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, onSslContext);
        curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, job.get());
        // Limits the connection phase, in milliseconds: 1.5 seconds becomes 1500. There is no
        // limit on the whole transfer, so a long download goes on as long as data keeps coming.
        curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(job->timeout * 1000));
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, onOpenSocket);
        curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, job.get());
        curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(easy, CURLOPT_HEADERDATA, job.get());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, job.get());
        // The buffer lies inside the job, which finish() keeps alive until the handle is cleaned
        // up.
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, job->errorText);
        curl_easy_setopt(easy, CURLOPT_USERAGENT, "kite-host");
        job->lastActivity = Clock::now();
        curl_multi_add_handle(_multi, easy);
        const uint64_t id = job->id;
        _running.emplace(id, std::move(job));
    }

    using Running = std::map<uint64_t, std::unique_ptr<Job>>;

    // Picks the most telling error. A failed onData() shows up in curl as a general write error,
    // so the transfer's own error goes first, then the policy refusal, then curl's text.
    void completed(Running::iterator found, CURLcode result)
    {
        Job& job = *found->second;
        if (result == CURLE_OK) {
            finish(found, nullptr);
            return;
        }
        Error error;
        if (job.aborted) {
            error = job.abortError;
        } else if (job.blocked) {
            error = Error{"curl", CURLE_COULDNT_CONNECT, kBlocked};
        } else {
            error = Error{"curl", static_cast<int>(result), job.errorText[0] ? job.errorText : curl_easy_strerror(result)};
        }
        finish(found, &error);
    }

    // Ends transfers that have been silent for longer than their timeout. With 60 seconds, a job
    // that received a byte 59 seconds ago goes on, and one idle for 60.1 seconds ends.
    void checkStalls()
    {
        const Clock::time_point now = Clock::now();
        for (auto it = _running.begin(); it != _running.end();) {
            // The iterator moves on before finish() erases the entry; erasing from a map leaves
            // the other iterators valid.
            auto current = it++;
            const Job& job = *current->second;
            const double idle = std::chrono::duration<double>(now - job.lastActivity).count();
            if (idle > job.timeout) {
                char text[96];
                std::snprintf(text, sizeof text, "Operation timed out: nothing received for %.1f seconds", job.timeout);
                Error stalled{"curl", CURLE_OPERATION_TIMEDOUT, text};
                finish(current, &stalled);
            }
        }
    }

    // Takes the job out of _running first, then detaches and frees the curl handle, and frees the
    // header list last because the handle refers to it. The report follows when no curl callback
    // can reach the job any more.
    void finish(Running::iterator found, const Error* error)
    {
        std::unique_ptr<Job> job = std::move(found->second);
        _running.erase(found);
        curl_multi_remove_handle(_multi, job->easy);
        curl_easy_cleanup(job->easy);
        curl_slist_free_all(job->headerList);
        job->easy = nullptr;
        report(*job, error);
    }

    static void report(Job& job, const Error* error)
    {
        if (error) {
            record("net.fail", {{"url", job.request.url}, {"code", std::to_string(error->code)}, {"error", error->description}});
        } else {
            record("net.done", {{"url", job.request.url}, {"status", std::to_string(job.response.status)}, {"bytes", std::to_string(job.bytes)}});
        }
        job.transfer->onComplete(job.response, job.bytes, error);
    }

    std::mutex _mutex;
    std::deque<std::unique_ptr<Job>> _adds;
    std::vector<uint64_t> _cancels;
    std::once_flag _started;
    const bool _alone;
    uint64_t _aloneTransfer = 0; // the one transfer of an engine of its own
    CURLM* _multi = nullptr;
    // Keyed by id, which is also how a finished curl handle leads back to its job.
    Running _running; // network thread only
};

} // namespace

// Names match in any letter case, and the first of several equal headers wins. A missing header
// and an empty one both give "".
std::string Response::header(const std::string& name) const
{
    for (const auto& [key, value] : headers) {
        if (strcasecmp(key.c_str(), name.c_str()) == 0) {
            return value;
        }
    }
    return {};
}

// Keeps OpenSSL from registering its cleanup at exit, since detached threads may still be using it
// then. The option counts only if this comes before any other OpenSSL initialisation. The static
// makes it run once, even with several threads calling.
void prepareTls()
{
    static const bool prepared = OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr) == 1;
    (void)prepared;
}

// Zero or a negative setting falls back to 60 seconds, since a timeout of 0 would end every
// transfer at the first idle moment.
double defaultTimeout()
{
    const double seconds = settingNumber("HOST_NET_TIMEOUT", 60);
    return seconds > 0 ? seconds : 60;
}

// Judges the text of an address without any network access. It runs again when the engine begins
// the job, so a caller that skips it gets the refusal through onComplete() instead.
bool checkAddress(const std::string& url, Error* error)
{
    std::string scheme;
    std::string host;
    if (!splitAddress(url, &scheme, &host)) {
        return fail(error, "curl", CURLE_URL_MALFORMAT, "Bad address: " + url);
    }
    if (strcasecmp(scheme.c_str(), "https") != 0) {
        return fail(error, "curl", CURLE_UNSUPPORTED_PROTOCOL,
                    "Refused: only https addresses are allowed (" + scheme + " refused)");
    }
    if (loopbackOnly() && !isLoopbackHost(host)) {
        return fail(error, "curl", CURLE_COULDNT_CONNECT, kBlocked);
    }
    return true;
}

uint64_t start(Request request, std::shared_ptr<Transfer> transfer)
{
    // Its trust answer may hold the handshake, which must not hold up every other transfer.
    if (transfer->handlesServerTrust()) {
        return Engine::addAlone(std::move(request), std::move(transfer));
    }
    return Engine::shared().add(std::move(request), std::move(transfer));
}

void cancel(uint64_t id)
{
    // A private transfer that has already ended is no longer registered; its id then goes to the
    // shared engine, which does not know it and ignores it.
    if (!Engine::cancelAlone(id)) {
        Engine::shared().cancel(id);
    }
}

// A transport error wins over the status, because the response may be incomplete. Otherwise any
// status from 200 to 299 is success, and 404 gives "Request failed: not found (404)".
bool succeeded(const Response& response, const Error* transport, Error* error)
{
    if (transport) {
        if (error) {
            *error = *transport;
        }
        return false;
    }
    if (response.status >= 200 && response.status <= 299) {
        return true;
    }
    return fail(error, "http", response.status,
                "Request failed: " + httpStatusText(response.status) + " (" + std::to_string(response.status) + ")");
}

} // namespace host::net
