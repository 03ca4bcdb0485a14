// The HTTP transport on libcurl. Each send runs its transfer on the calling
// thread through a multi handle it borrows from a pool, so that repeated calls
// reuse connections, and so that the loop can wake every 50 ms to honour the
// cancel token and the per-phase deadlines that libcurl itself cannot express
// (the body deadline is an inactivity limit, not a total time).
#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

#include "core/log.h"
#include "platform/desktop/curl_library.h"
#include "platform/desktop/network.h"
#include "platform/desktop/network_errors.h"
#include "platform/desktop/request_rules.h"

namespace zg::platform::desktop {

namespace {

using Clock = std::chrono::steady_clock;
using Kind = zg::Error::Kind;

constexpr std::size_t kPieceSize = 65536;
// Room for a small answer's headers and its whole body in one read, so such an answer reaches
// its reader as one piece.
constexpr std::size_t kReceiveBufferSize = 131072;
// The longest single wait in the transfer loop, and so roughly how late a cancel or a deadline can
// be noticed.
constexpr int kWakeMs = 50;
// Ten redirects are followed; an eleventh ends the request with an error.
constexpr int kMaxRedirects = 10;
// Limits only the slots kept for reuse, not the sends that run at once.
constexpr std::size_t kIdleSlots = 16;
constexpr std::uint64_t kMaxBodyBytes = 4294967295ull;
// libcurl 7.88 never gets a request whose header block nears 64 KiB onto an
// HTTP/2 connection it reuses (the send waits for good, before a byte is out),
// and on a new one the server's refusal of the stream is all that comes back.
// Such requests go over HTTP/1.1, where the server answers them: with the
// resource, or with a status saying the headers are too large.
constexpr std::size_t kLargestHttp2HeaderBlock = 60000;

// DNS answers and TLS sessions shared by every handle of one transport.
class SharedCaches {
public:
    // Slots on different threads use this share at the same time, so libcurl needs the lock
    // callbacks. They get this object through USERDATA, which is why it must stay at one address.
    // If share_init fails, get() stays null and start() reports the transport as unavailable.
    explicit SharedCaches(const CurlLibrary& curl) : curl_(curl), share_(curl.share_init()) {
        if (!share_) return;
        curl_.share_setopt(share_, CURLSHOPT_LOCKFUNC, &SharedCaches::lock);
        curl_.share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &SharedCaches::unlock);
        curl_.share_setopt(share_, CURLSHOPT_USERDATA, this);
        curl_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        curl_.share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
    }
    // libcurl refuses to free a share that an easy handle still uses, so the slots have to be gone
    // before this runs.
    ~SharedCaches() {
        if (share_) curl_.share_cleanup(share_);
    }
    SharedCaches(const SharedCaches&) = delete;
    SharedCaches& operator=(const SharedCaches&) = delete;

    CURLSH* get() const { return share_; }

private:
    // One mutex for each kind of data, so a DNS lookup does not wait for a TLS session. The access
    // mode is ignored: readers lock exclusively too.
    static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
        static_cast<SharedCaches*>(self)->mutexes_[index(data)].lock();
    }
    static void unlock(CURL*, curl_lock_data data, void* self) {
        static_cast<SharedCaches*>(self)->mutexes_[index(data)].unlock();
    }
    static std::size_t index(curl_lock_data data) {
        auto i = static_cast<std::size_t>(data);
        return i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    const CurlLibrary& curl_;
    CURLSH* share_;
    std::mutex mutexes_[CURL_LOCK_DATA_LAST];
};

// One multi handle with its connection cache and one easy handle; used by one
// send at a time.
struct Slot {
    // Either handle can come back null; takeSlot checks valid() before it hands a new slot out.
    explicit Slot(const CurlLibrary& library)
        : curl(library), multi(library.multi_init()), easy(library.easy_init()) {}
    // The easy handle goes first, then the multi handle, which closes the connections it had
    // cached.
    ~Slot() {
        if (easy) curl.easy_cleanup(easy);
        if (multi) curl.multi_cleanup(multi);
    }
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    const CurlLibrary& curl;
    CURLM* multi;
    CURL* easy;
    bool valid() const { return multi && easy; }
};

// Carries the function table because slist_free_all is known only at run time. unique_ptr does not
// call the deleter for a null list, so the default null curl does no harm there.
struct SlistDeleter {
    const CurlLibrary* curl = nullptr;
    void operator()(curl_slist* list) const { curl->slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

// How far a hop has come. It picks the deadline that applies and the words that start an error
// message, and moves only forward within a hop; an early answer goes from Send straight to Body.
enum class Phase { Send, Headers, Body };

const char* stepWord(Phase phase) {
    switch (phase) {
    case Phase::Send: return "send";
    case Phase::Headers: return "receive headers";
    case Phase::Body: return "read body";
    }
    return "send";
}

bool isRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

int statusOf(std::string_view statusLine) {
    // "HTTP/1.1 200 OK" or "HTTP/2 200"
    std::size_t space = statusLine.find(' ');
    // 0 stands for a status that cannot be read; a line without digits after the space gives the
    // same.
    if (space == std::string_view::npos) return 0;
    int status = 0;
    for (std::size_t i = space + 1; i < statusLine.size() && statusLine[i] >= '0' && statusLine[i] <= '9'; ++i)
        status = status * 10 + (statusLine[i] - '0');
    return status;
}

// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Drops every occurrence of the given names, in any letter case, and keeps the order and
// duplicates of the rest.
HttpHeaderList without(const HttpHeaderList& headers, std::initializer_list<std::string_view> names) {
    HttpHeaderList out;
    for (const auto& header : headers) {
        bool drop = false;
        for (auto name : names) drop = drop || iequals(header.first, name);
        if (!drop) out.push_back(header);
    }
    return out;
}

// What one hop sends.
struct Hop {
    UrlParts url;
    std::string method;
    // Once a redirect has turned the request into a GET this stays false for the later hops, since
    // each hop copies it from the one before.
    bool sendBody = true;
    HttpHeaderList headers;
};

// The state of one send, touched only on the calling thread (libcurl runs the
// callbacks inside curl_multi_perform).
struct Exchange {
    const CurlLibrary& curl;
    const HttpRequest& request;
    // Points at the local hop in send(), which is overwritten for each redirect.
    const Hop* hop = nullptr;
    int redirects = 0;

    // The status line and headers of the block being received, without the blank line that ends
    // it.
    std::string rawHeaders;
    bool headersDone = false;
    bool connected = false;
    // Set for a redirect that is followed: its body is read and dropped, so the transfer can end
    // normally and leave the connection reusable.
    bool discardBody = false;
    std::optional<Hop> next;
    bool streamed = false;
    std::uint64_t total = 0;
    Clock::time_point lastActivity;
    // A callback can only tell libcurl to stop, so the real reason is kept here and runHop prefers
    // it to libcurl's own error code.
    std::optional<zg::Error> failure;
    HttpResponse response;

    Exchange(const CurlLibrary& library, const HttpRequest& r) : curl(library), request(r) {}

    // Clears what belongs to one response. redirects must survive, as it counts over the whole
    // chain. lastActivity needs no reset: it is read only in the Body phase, and headersComplete
    // sets it before that phase begins.
    void resetForHop(const Hop* h) {
        hop = h;
        rawHeaders.clear();
        headersDone = false;
        connected = false;
        discardBody = false;
        next.reset();
        streamed = false;
        total = 0;
        response = HttpResponse{};
    }

    // Decides, once a final header block is in, whether this response is followed
    // to another URL or is the answer. False aborts the transfer (failure set).
    bool headersComplete(int status) {
        HttpHeaderMap headers = parseResponseHeaders(rawHeaders);
        auto location = headers.find("location");
        // A redirect status without a usable Location is treated as the final answer.
        if (isRedirectStatus(status) && location != headers.end() && !location->second.empty()) {
            auto target = redirectTarget(status, location->second);
            if (!target) {
                failure = target.error();
                return false;
            }
            if (*target) {
                next = std::move(**target);
                discardBody = true;
                headersDone = true;
                lastActivity = Clock::now();
                return true;
            }
        }

        response.status = status;
        response.headers = std::move(headers);
        headersDone = true;
        // Without onData the body is collected in the response. With onData alone it is streamed,
        // and with both callbacks onHeaders decides from the status and headers.
        if (!request.onData) streamed = false;
        else if (!request.onHeaders) streamed = true;
        else streamed = request.onHeaders(status, response.headers);

        // HEAD, 204 and 304 answers carry no body, whatever their Content-Length
        // says about the resource.
        const bool bodyFollows = hop->method != "HEAD" && status != 204 && status != 304;
        if (!streamed && bodyFollows) {
            auto length = response.headers.find("content-length");
            // A declared length lets an oversized answer fail before its body arrives, and lets
            // the buffer be reserved once. onBody still counts the real bytes, because the header
            // may be absent or unreadable.
            if (length != response.headers.end() && !length->second.empty()) {
                std::uint64_t declared = parseLength(length->second);
                if (declared > request.maxResponseBytes) {
                    failure = zg::Error(Kind::InvalidData, "response_too_large", "response exceeds the size limit", 0);
                    return false;
                }
                response.body.reserve(static_cast<std::size_t>(declared));
            }
        }
        lastActivity = Clock::now();
        return true;
    }

    // A value holding a hop to follow, an empty value to stop here and return
    // this response, or the error that ends the request.
    zg::Result<std::optional<Hop>> redirectTarget(int status, const std::string& location) {
        // libcurl's URL parser resolves a relative Location against the current URL: "../z"
        // received for path /x/y becomes /z.
        CURLU* base = curl.url();
        // With no URL handle to be had, the redirect response itself becomes the answer.
        if (!base) return std::optional<Hop>();
        std::string resolved;
        if (curl.url_set(base, CURLUPART_URL, hop->url.url.c_str(), 0) == CURLUE_OK &&
            curl.url_set(base, CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
            char* text = nullptr;
            if (curl.url_get(base, CURLUPART_URL, &text, 0) == CURLUE_OK && text) {
                resolved = text;
                // The string belongs to libcurl's allocator and has to be released through its own
                // free function.
                curl.free(text);
            }
        }
        curl.url_cleanup(base);
        if (resolved.empty()) return zg::fail(Kind::InvalidData, "invalid_url", "malformed URL");

        // A step down from HTTPS to HTTP is not followed; the caller gets the redirect response
        // instead.
        if (hop->url.secure && resolved.rfind("http://", 0) == 0) return std::optional<Hop>();
        auto parts = crackUrl(resolved, false);
        if (!parts) return zg::fail(parts.error());
        if (redirects >= kMaxRedirects)
            return zg::fail(Kind::Network, "network_error", "receive headers: too many redirects");

        Hop following;
        following.url = std::move(*parts);
        following.method = hop->method;
        following.sendBody = hop->sendBody;
        following.headers = hop->headers;
        // A 303 turns every method but HEAD into GET, while 301 and 302 do so only for POST. So a
        // PUT answered with 302 is repeated as PUT with its body, and 307 and 308 never change the
        // method.
        bool toGet = (status == 303 && hop->method != "HEAD") || ((status == 301 || status == 302) && hop->method == "POST");
        if (toGet) {
            following.method = "GET";
            following.sendBody = false;
            following.headers = without(following.headers, {"content-type", "content-length"});
        }
        // Credentials meant for one origin never travel to another, not even to another port
        // of the same host: that may be another user's program.
        if (following.url.secure != hop->url.secure || following.url.port != hop->url.port ||
            !iequals(following.url.host, hop->url.host))
            following.headers = without(following.headers, {"authorization", "proxy-authorization", "cookie"});
        return std::optional<Hop>(std::move(following));
    }

    // Text with a non-digit counts as 0, which means no usable length. A number too large for 64
    // bits becomes UINT64_MAX instead of wrapping to a small one: for 18446744073709551616 the
    // check stops before the last digit is added.
    static std::uint64_t parseLength(const std::string& text) {
        std::uint64_t value = 0;
        for (char c : text) {
            if (c < '0' || c > '9') return 0;
            std::uint64_t digit = std::uint64_t(c - '0');
            if (value > (UINT64_MAX - digit) / 10) return UINT64_MAX;
            value = value * 10 + digit;
        }
        return value;
    }

    // libcurl calls this once for each complete header line, including the status line and the
    // blank line that ends a block. Returning anything but n aborts the transfer.
    static std::size_t onHeaderLine(char* data, std::size_t size, std::size_t count, void* self) {
        auto& ex = *static_cast<Exchange*>(self);
        std::size_t n = size * count;
        std::string_view line(data, n);
        // A status line starts a new block and throws away what was gathered before, so only the
        // last block counts.
        if (line.rfind("HTTP/", 0) == 0) {
            ex.rawHeaders.assign(line);
            ex.headersDone = false;
            return n;
        }
        if (ex.headersDone) return n;  // trailers
        if (line == "\r\n" || line == "\n") {
            std::size_t end = ex.rawHeaders.find("\r\n");
            int status = statusOf(std::string_view(ex.rawHeaders).substr(0, end));
            // Interim answers such as 100 or 103 come before the real one on the same request;
            // their headers are dropped and the wait goes on.
            if (status >= 100 && status < 200) {
                ex.rawHeaders.clear();
                return n;
            }
            return ex.headersComplete(status) ? n : 0;
        }
        ex.rawHeaders.append(line);
        return n;
    }

    static std::size_t onBody(char* data, std::size_t size, std::size_t count, void* self) {
        auto& ex = *static_cast<Exchange*>(self);
        std::size_t n = size * count;
        // Dropped bytes do not renew lastActivity, so the body of a followed redirect has to end
        // within one idle limit of its headers.
        if (ex.discardBody || n == 0) return n;
        // Checked here too, because one multi_perform call can deliver several chunks before the
        // loop in runHop looks at the token again.
        if (ex.request.cancel.cancelled()) {
            ex.failure = cancelledError();
            return 0;
        }
        ex.total += n;
        if (ex.streamed) {
            // Cuts a chunk to at most kPieceSize: 100000 bytes reach onData as 65536 and then
            // 34464. The size limit is not applied to streamed bodies.
            for (std::size_t at = 0; at < n; at += kPieceSize) {
                std::size_t piece = std::min(kPieceSize, n - at);
                if (!ex.request.onData(reinterpret_cast<const unsigned char*>(data + at), piece)) {
                    ex.failure = zg::Error(Kind::Cancelled, "cancelled", "aborted by receiver", 0);
                    return 0;
                }
            }
        } else {
            if (ex.total > ex.request.maxResponseBytes) {
                ex.failure = zg::Error(Kind::InvalidData, "response_too_large", "response exceeds the size limit", 0);
                return 0;
            }
            ex.response.body.append(data, n);
        }
        // Taken after onData has returned, so time spent in a slow receiver does not count as
        // silence from the server.
        ex.lastActivity = Clock::now();
        return n;
    }

    // libcurl calls this when the connection is ready, new or reused, and just before it sends the
    // request. runHop needs it to tell connecting from waiting for an answer.
    static int onConnected(void* self, char*, char*, int, int) {
        static_cast<Exchange*>(self)->connected = true;
        return CURL_PREREQFUNC_OK;
    }
};

// Sends may overlap on several threads: each one has its own slot and Exchange, and they share
// only the pool, guarded by poolMutex_, and the caches, which have their own locks.
class CurlTransport final : public HttpTransport {
public:
    CurlTransport(std::string userAgent, NetworkOptions options)
        : userAgent_(std::move(userAgent)), options_(std::move(options)),
          idleLimitMs_(options_.idleLimitMs > 0 ? options_.idleLimitMs : NetworkOptions{}.idleLimitMs) {}

    // Idle easy handles still refer to the share, so they are destroyed before caches_ frees it.
    // No send may be running by then, as its slot is outside the pool and would not be cleared.
    ~CurlTransport() override {
        std::lock_guard lock(poolMutex_);
        idle_.clear();
    }

    zg::Result<HttpResponse> send(const HttpRequest& request) override {
        if (request.cancel.cancelled()) return zg::fail(cancelledError());
        if (!start()) return zg::fail(Kind::Network, "http_unavailable", "HTTP session could not be created");
        auto parts = crackUrl(request.url, false);
        if (!parts) return zg::fail(parts.error());
        // Used only to reject bad headers early; configure builds the list that is sent from the
        // headers themselves.
        auto checked = buildHeaderBlock(request.headers);
        if (!checked) return zg::fail(checked.error());
        if (request.body.size() > kMaxBodyBytes)
            return zg::fail(Kind::InvalidData, "body_too_large", "request body too large");

        std::unique_ptr<Slot> slot = takeSlot();
        if (!slot) return zg::fail(Kind::Network, "http_unavailable", "HTTP session could not be created");

        Exchange ex(*curl_, request);
        Hop hop{std::move(*parts), request.method, true, request.headers};
        // A starting value only: each way out of the loop assigns the result first.
        zg::Result<HttpResponse> result = zg::fail(cancelledError());
        // One pass per hop. All hops use the same slot, so a redirect within one server can reuse
        // the open connection.
        for (;;) {
            ex.resetForHop(&hop);
            auto outcome = runHop(*slot, ex);
            if (!outcome) {
                result = zg::fail(outcome.error());
                break;
            }
            if (!ex.next) {
                if (ex.streamed) ex.response.body.clear();
                result = std::move(ex.response);
                break;
            }
            // Overwrites the object ex.hop points to, which is fine as runHop has already detached
            // the transfer that used its strings.
            hop = std::move(*ex.next);
            ++ex.redirects;
        }
        // Reached after failures as well. A transfer that was added has been removed from the
        // multi handle by then, so the slot is ready for another send.
        giveBack(std::move(slot));
        return result;
    }

private:
    // The library and the caches come with the first request, on its thread.
    bool start() {
        // Runs once per transport, and a failure is final: later sends get http_unavailable
        // without another try.
        std::call_once(started_, [this] {
            curl_ = loadCurlLibrary();
            if (!curl_) return;
            caches_ = std::make_unique<SharedCaches>(*curl_);
            if (!caches_->get()) zg::log(zg::LogLevel::Error, "http", "libcurl share could not be created");
        });
        return curl_ && caches_->get();
    }

    std::unique_ptr<Slot> takeSlot() {
        {
            std::lock_guard lock(poolMutex_);
            if (!idle_.empty()) {
                // Takes the slot returned last, whose connections are the most likely to be still
                // open.
                auto slot = std::move(idle_.back());
                idle_.pop_back();
                return slot;
            }
        }
        auto slot = std::make_unique<Slot>(*curl_);
        if (!slot->valid()) return nullptr;
        return slot;
    }

    void giveBack(std::unique_ptr<Slot> slot) {
        std::lock_guard lock(poolMutex_);
        // When the pool is full the slot is destroyed with its parameter, after the lock has been
        // released, and its cached connections close.
        if (idle_.size() < kIdleSlots) idle_.push_back(std::move(slot));
    }

    zg::Result<Slist> configure(CURL* easy, Exchange& ex, const Hop& hop) {
        // Clears all options but keeps live connections. Everything a hop needs must therefore be
        // set again below, and nothing leaks in from the request before.
        curl_->easy_reset(easy);
        curl_->easy_setopt(easy, CURLOPT_SHARE, caches_->get());
        curl_->easy_setopt(easy, CURLOPT_URL, hop.url.url.c_str());
        // Without this libcurl may use signals for timeouts, which does not work with transfers on
        // several threads.
        curl_->easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075700
        // A cancelled name lookup must not hold the caller until the resolver ends.
        curl_->easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
#if LIBCURL_VERSION_NUM >= 0x075500
        curl_->easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
        // Redirects are followed by Exchange instead, which applies its own rules for methods,
        // credentials and downgrades.
        curl_->easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
        curl_->easy_setopt(easy, CURLOPT_HTTP_VERSION,
                           long(headerBlockBytes(hop) > kLargestHttp2HeaderBlock ? CURL_HTTP_VERSION_1_1
                                                                                  : CURL_HTTP_VERSION_2TLS));
        curl_->easy_setopt(easy, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
        curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_->easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!options_.caFile.empty()) curl_->easy_setopt(easy, CURLOPT_CAINFO, options_.caFile.c_str());
        // The body arrives as the server encoded it, so a compressed answer stays compressed and
        // the size limit counts the bytes received.
        curl_->easy_setopt(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L);
        curl_->easy_setopt(easy, CURLOPT_BUFFERSIZE, long(kReceiveBufferSize));
        // Otherwise a proxy's answer to CONNECT would reach onHeaderLine as a header block of its
        // own, and its 200 would be taken for the server's answer.
        curl_->easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        // Environment proxies apply to remote hosts only.
        if (isLoopbackHost(hop.url.host)) curl_->easy_setopt(easy, CURLOPT_PROXY, "");
        if (!userAgent_.empty()) curl_->easy_setopt(easy, CURLOPT_USERAGENT, userAgent_.c_str());

        curl_->easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Exchange::onHeaderLine);
        curl_->easy_setopt(easy, CURLOPT_HEADERDATA, &ex);
        curl_->easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Exchange::onBody);
        curl_->easy_setopt(easy, CURLOPT_WRITEDATA, &ex);
        curl_->easy_setopt(easy, CURLOPT_PREREQFUNCTION, &Exchange::onConnected);
        curl_->easy_setopt(easy, CURLOPT_PREREQDATA, &ex);

        const std::string& body = ex.request.body;
        // POST, PUT and PATCH send a body even when it is empty, so the server sees a length of 0
        // rather than a request without one.
        bool withBody = hop.sendBody && (!body.empty() || hop.method == "POST" || hop.method == "PUT" || hop.method == "PATCH");
        if (hop.method == "HEAD") {
            curl_->easy_setopt(easy, CURLOPT_NOBODY, 1L);
        } else if (withBody) {
            // The size is given explicitly because the body may contain zero bytes. libcurl does
            // not copy POSTFIELDS; the pointer stays good because the request outlives the send.
            curl_->easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
            curl_->easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
            if (hop.method != "POST") curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        } else {
            curl_->easy_setopt(easy, CURLOPT_HTTPGET, 1L);
            if (hop.method != "GET") curl_->easy_setopt(easy, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        }

        // libcurl would add Accept, Expect: 100-continue and a form Content-Type of
        // its own; an empty "Name:" line suppresses each one the caller did not set.
        curl_slist* list = nullptr;
        auto add = [&list, this](const std::string& line) {
            // On failure slist_append returns null and leaves the old list intact, so list is
            // replaced only on success and can still be freed.
            curl_slist* grown = curl_->slist_append(list, line.c_str());
            if (grown) list = grown;
            return grown != nullptr;
        };
        bool ok = true;
        // "Name;" is libcurl's notation for sending a header with an empty value; "Name:" would
        // remove the header instead.
        for (const auto& [name, value] : hop.headers) ok = ok && add(value.empty() ? name + ";" : name + ": " + value);
        for (const char* name : {"Accept", "Expect", "Content-Type"})
            if (!hasHeader(hop.headers, name)) ok = ok && add(std::string(name) + ":");
        // Takes ownership before ok is tested, so a partly built list is freed on the error path
        // too.
        Slist headers(list, SlistDeleter{curl_});
        if (!ok) return zg::fail(Kind::Internal, "out_of_memory", "cannot build request headers");
        curl_->easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());
        return headers;
    }

    std::size_t headerBlockBytes(const Hop& hop) const {
        std::size_t bytes = hop.url.url.size() + hop.method.size() + userAgent_.size();
        for (const auto& [name, value] : hop.headers) bytes += name.size() + value.size() + 4;
        return bytes;
    }

    // Runs one request/response exchange to completion; leaves ex.next set when
    // the answer is a redirect to follow.
    zg::Result<void> runHop(Slot& slot, Exchange& ex) {
        const HttpRequest& request = ex.request;
        // libcurl keeps a pointer to this list, so it has to live until the handle is removed
        // below.
        auto headers = configure(slot.easy, ex, *ex.hop);
        if (!headers) return zg::fail(headers.error());
        if (curl_->multi_add_handle(slot.multi, slot.easy) != CURLM_OK)
            return zg::fail(Kind::Network, "network_error", "send: cannot start the transfer");

        const int c = std::max(0, request.connectTimeoutMs);
        const int t = std::max(0, request.timeoutMs);
        // A request that sets no limit of its own still ends once nothing at all
        // has moved for this long: a peer that goes silent never holds a thread
        // for good.
        const int idle = t > 0 ? t : idleLimitMs_;
        const auto started = Clock::now();
        auto headersSince = started;
        auto sendActivity = started;
        curl_off_t uploadedSoFar = 0;
        Phase phase = Phase::Send;
        std::optional<zg::Error> failure;
        std::optional<CURLcode> done;

        for (;;) {
            if (request.cancel.cancelled()) {
                failure = cancelledError();
                break;
            }
            int running = 0;
            CURLMcode mc = curl_->multi_perform(slot.multi, &running);
            if (mc != CURLM_OK) {
                failure = zg::Error(Kind::Network, "network_error",
                                    std::string(stepWord(phase)) + ": " + curl_->multi_strerror(mc), 0);
                break;
            }
            int queued = 0;
            // Messages are taken off the queue as they are read, so the result must be stored
            // here; it cannot be asked for again.
            while (CURLMsg* message = curl_->multi_info_read(slot.multi, &queued))
                if (message->msg == CURLMSG_DONE && message->easy_handle == slot.easy) done = message->data.result;

            if (phase == Phase::Send) {
                curl_off_t uploaded = 0;
                curl_->easy_getinfo(slot.easy, CURLINFO_SIZE_UPLOAD_T, &uploaded);
                // Any progress in the upload restarts the idle clock, so a large body on a slow
                // line is not cut off while it still moves.
                if (uploaded != uploadedSoFar) {
                    uploadedSoFar = uploaded;
                    sendActivity = Clock::now();
                }
            }
            if (phase == Phase::Send && ex.connected) {
                bool withBody = ex.hop->sendBody && ex.hop->method != "HEAD";
                // Without a body the wait for headers starts as soon as the connection is ready; a
                // body of 1000 bytes keeps the phase at Send until all 1000 are counted as
                // uploaded.
                if (!withBody || std::uint64_t(uploadedSoFar) >= request.body.size()) {
                    phase = Phase::Headers;
                    headersSince = Clock::now();
                }
            }
            // A server may answer before the upload is complete, so this does not depend on the
            // current phase.
            if (ex.headersDone) phase = Phase::Body;
            // Tested before the deadlines, so a transfer that has just ended is not reported as
            // timed out.
            if (ex.failure || done) break;

            auto now = Clock::now();
            std::optional<Clock::time_point> deadline;
            // connectTimeoutMs counts only when timeoutMs is set too, and then covers connecting
            // and uploading together. In the other cases sending is limited by idleLimitMs_ since
            // the last upload progress.
            if (phase == Phase::Send && c > 0 && t > 0) deadline = started + std::chrono::milliseconds(c);
            else if (phase == Phase::Send) deadline = sendActivity + std::chrono::milliseconds(idleLimitMs_);
            else if (phase == Phase::Headers) deadline = headersSince + std::chrono::milliseconds(idle);
            else deadline = ex.lastActivity + std::chrono::milliseconds(idle);
            int waitMs = kWakeMs;
            if (deadline) {
                if (now >= *deadline) {
                    failure = timeoutError(stepWord(phase));
                    break;
                }
                // The cast rounds down, so 1 is added: with 0.4 ms left the wait is 1 ms rather
                // than 0, which would spin until the deadline.
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - now).count() + 1;
                waitMs = int(std::min<long long>(waitMs, left));
            }
            // Returns early when a socket is ready, so the wait limit does not slow down a busy
            // transfer.
            curl_->multi_poll(slot.multi, nullptr, 0, waitMs, nullptr);
        }
        // Detaches the handle on every way out of the loop, stopping an unfinished transfer before
        // the header list is freed and the slot is reused.
        curl_->multi_remove_handle(slot.multi, slot.easy);

        // The callbacks' own error comes first, since libcurl knows such a stop only as a failed
        // write. After both checks done must hold a value, because the loop has no other exit.
        if (ex.failure) return zg::fail(*ex.failure);
        if (failure) return zg::fail(*failure);
        if (*done != CURLE_OK) return zg::fail(errorFromCurl(*done, stepWord(phase), request.cancel));
        // The transfer can end without an error and still have brought no final header block.
        if (!ex.headersDone) return zg::fail(Kind::Network, "connection_lost", "receive headers: no response");
        return {};
    }

    std::string userAgent_;
    NetworkOptions options_;
    const int idleLimitMs_;
    std::once_flag started_;
    const CurlLibrary* curl_ = nullptr;
    std::unique_ptr<SharedCaches> caches_;
    std::mutex poolMutex_;
    std::vector<std::unique_ptr<Slot>> idle_;
};

} // namespace

// Loads nothing yet, so a missing libcurl shows up only as an error from the first send.
std::unique_ptr<HttpTransport> makeHttpTransport(const std::string& userAgent, const NetworkOptions& options) {
    return std::make_unique<CurlTransport>(userAgent, options);
}

} // namespace zg::platform::desktop
