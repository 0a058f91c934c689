// SPDX-License-Identifier: GPL-3.0-or-later
#include "share_server.h"

#include "web_assets.h"

#include <microhttpd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <unordered_map>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

namespace runvela {

std::string NewShareToken() {
    // std::random_device reads the system's random source (getrandom, rand_s).
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        // Each word gives eight digits, lowest four bits first: 0x1A adds "a", "1" and six zeros.
        // Four words make 32 digits, or 128 bits.
        std::uint32_t bits = random();
        for (int nibble = 0; nibble < 8; ++nibble, bits >>= 4)
            token += digits[bits & 0xF];
    }
    return token;
}

// Splits "/<token>/rest". With the token "abc", "/abc/run.csv" has its second slash at index 4 and
// leaves "run.csv"; "/abc/" leaves an empty rest, which Answer takes as the page itself. `rest` is
// untouched when the result is false.
bool PathUnderToken(const std::string& path, const std::string& token, std::string& rest) {
    // The length test comes first, since it makes the index of the second slash valid. An empty
    // token matches nothing, so no path is accepted while there is no token.
    if (token.empty() || path.size() < token.size() + 2 || path[0] != '/' ||
        path[token.size() + 1] != '/')
        return false;
    // The differences of all characters are gathered before deciding, so the time taken does not
    // tell how many leading characters were right.
    unsigned char differ = 0;
    for (std::size_t i = 0; i < token.size(); ++i)
        differ |= static_cast<unsigned char>(path[i + 1] ^ token[i]);
    if (differ != 0)
        return false;
    rest = path.substr(token.size() + 2);
    return true;
}

namespace {

// The page may load only itself: no script or style in the page, nothing from elsewhere.
constexpr const char* contentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src "
    "'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

constexpr const char* fullPage =
    "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width, initial-scale=1\"><title>Runvela: the class is full</title>"
    "</head><body><main><h1>The class is full</h1><p>As many viewers as Runvela serves are "
    "watching this run. Try again when someone has closed the page, or look on with a "
    "neighbour.</p></main></body></html>";

constexpr const char* tooFastText = "Too many requests: wait a second and reload.\n";
constexpr const char* readOnlyText = "This page is read-only: it can only be looked at.\n";

// A file viewers may download, and the name offered for it.
struct Download {
    // Shared and constant: a request can go on reading these bytes after a publication has put
    // another file in their place.
    std::shared_ptr<const std::string> data;
    std::string fileName;
};

// The values are indexes into Channel::downloads, so their order must match that array.
enum DownloadKind : std::size_t { csvFile, pdfFile };

// What is served for one decimal separator. Rows accumulate for the whole run so that a late
// viewer can be given all of them, while of the state only the newest is kept.
struct Channel {
    std::uint64_t run = 0;
    std::string state;
    // Raised whenever the state's text changes, so a viewer's copy is compared by number. Both
    // sides start at 0, so nothing is sent before there is a state.
    std::uint64_t stateVersion = 0;
    std::vector<std::string> rowEvents; // "event: rows\ndata: …\n\n", in order
    std::array<Download, 2> downloads;  // the CSV file, the PDF file
};

// The allowance of one client address: `tokens` is what was left at the time `last`, and the
// refill since then is worked out at the next request.
struct RateBucket {
    double tokens = 0;
    std::chrono::steady_clock::time_point last;
};

} // namespace

struct ShareServer::Impl {
    // One open event stream. `streams` owns it, while libmicrohttpd holds a bare pointer to it
    // until StreamClosed, so it must not be freed before `closed` is set.
    struct Viewer {
        Impl* server = nullptr;
        MHD_Connection* connection = nullptr;
        std::size_t channel = 0;
        // What it was sent; touched by the server's thread under the lock.
        std::uint64_t run = 0;
        // Also the index in Channel::rowEvents of the next event to send.
        std::size_t rowsSent = 0;
        std::uint64_t stateSent = 0;
        std::uint64_t heartbeatSent = 0;
        bool suspended = false;
        // Atomic because StreamClosed sets it without taking the lock, while wakeViewers reads it
        // on the publishing thread.
        std::atomic<bool> closed{false};
        // Being written to the socket: the server's thread alone.
        std::string pending;
        // Where the unwritten part of `pending` begins; the text is used up when this reaches its
        // size.
        std::size_t offset = 0;
    };

    MHD_Daemon* daemon = nullptr;
    ShareLimits limits;
    std::string token;
    std::uint16_t port = 0;
    std::atomic<std::size_t> viewers{0};

    std::mutex mutex; // guards what follows
    bool stopping = false;
    std::array<Channel, 2> channels; // decimal point, decimal comma
    std::uint64_t heartbeats = 0;
    std::list<std::unique_ptr<Viewer>> streams;

    // The server's thread alone.
    std::unordered_map<std::string, RateBucket> rates;

    // Fills a viewer's pending text with what it has not been sent; the lock is held.
    void collect(Viewer& viewer) {
        // Rows are appended before the state, so a page hears of the rows first. Each event ends
        // at an empty line, so neither rows nor state may contain a line break of their own.
        const Channel& channel = channels[viewer.channel];
        // Row numbers count within one run, so a viewer that saw another run starts again from the
        // first row.
        if (viewer.run != channel.run) {
            viewer.run = channel.run;
            viewer.rowsSent = 0;
        }
        // With three events kept and one sent, the events at 1 and 2 are added and the count ends
        // at 3.
        for (; viewer.rowsSent < channel.rowEvents.size(); ++viewer.rowsSent)
            viewer.pending += channel.rowEvents[viewer.rowsSent];
        // A viewer that missed several changes gets only the latest state.
        if (viewer.stateSent != channel.stateVersion) {
            viewer.pending += "event: state\ndata: " + channel.state + "\n\n";
            viewer.stateSent = channel.stateVersion;
        }
        // A line starting with a colon is a comment in an event stream, which the browser ignores.
        // It is needed only when nothing else is about to be written, and several missed
        // heartbeats shrink into one.
        if (viewer.heartbeatSent != heartbeats) {
            if (viewer.pending.empty())
                viewer.pending = ":\n\n";
            viewer.heartbeatSent = heartbeats;
        }
    }

    // Wakes the viewers waiting for news and forgets those gone; the lock is held.
    void wakeViewers() {
        for (auto it = streams.begin(); it != streams.end();) {
            Viewer& viewer = **it;
            // Viewers are freed here rather than in StreamClosed, which does not hold the lock
            // that guards the list.
            if (viewer.closed) {
                it = streams.erase(it);
                continue;
            }
            if (viewer.suspended) {
                // The flag pairs each suspension with one resume, and a viewer that is busy
                // writing is left alone: it collects the news itself once its pending text is out.
                viewer.suspended = false;
                MHD_resume_connection(viewer.connection);
            }
            ++it;
        }
    }

    // A token bucket for each client address: it fills at `rate` a second up to two seconds'
    // worth, and a request takes one token. With a rate of 5, ten requests may come at once, the
    // eleventh is refused, and one more is allowed 0.2 seconds later. A rate below 0.5 would let
    // nothing through, as a full bucket would hold less than one token.
    bool allowed(MHD_Connection* connection) {
        const MHD_ConnectionInfo* info =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        // The key is the raw address without the port, so all connections from one address share a
        // bucket. Clients whose address is not known share the one with the empty key.
        std::string address;
        if (info != nullptr && info->client_addr != nullptr) {
            const sockaddr* peer = info->client_addr;
            if (peer->sa_family == AF_INET)
                address.assign(reinterpret_cast<const char*>(
                                   &reinterpret_cast<const sockaddr_in*>(peer)->sin_addr),
                               4);
            else if (peer->sa_family == AF_INET6)
                address.assign(reinterpret_cast<const char*>(
                                   &reinterpret_cast<const sockaddr_in6*>(peer)->sin6_addr),
                               16);
        }
        const auto now = std::chrono::steady_clock::now();
        const double rate = limits.requestsPerSecond;
        // Addresses unheard of for a while are forgotten, so a flood of them costs no memory.
        if (rates.size() > 4096)
            std::erase_if(rates, [&](const auto& entry) {
                // An empty bucket is full again after two seconds, so forgetting one that has been
                // idle for ten gives its address nothing extra.
                return now - entry.second.last > std::chrono::seconds(10);
            });
        auto [it, fresh] = rates.try_emplace(address, RateBucket{2 * rate, now});
        RateBucket& bucket = it->second;
        if (!fresh) {
            const std::chrono::duration<double> passed = now - bucket.last;
            bucket.tokens = std::min(2 * rate, bucket.tokens + passed.count() * rate);
            // Moved on even when the request is then refused; otherwise the same stretch of time
            // would be credited twice.
            bucket.last = now;
        }
        if (bucket.tokens < 1)
            return false;
        bucket.tokens -= 1;
        return true;
    }
};

namespace {

using Impl = ShareServer::Impl;

// Error logging is switched on in start(), and this takes the messages and drops them.
void IgnoreLog(void*, const char*, va_list) {}

void AddPageHeaders(MHD_Response* response, const char* type) {
    MHD_add_response_header(response, "Content-Type", type);
    MHD_add_response_header(response, "Content-Security-Policy", contentSecurityPolicy);
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response, "Referrer-Policy", "no-referrer");
    MHD_add_response_header(response, "Cache-Control", "no-store");
}

// Without a `type` the answer carries none of the page headers, as for an unknown path. `mode`
// says who keeps the bytes: persistent data must outlive the response, while MUST_COPY lets the
// caller free its own at once.
MHD_Result Send(MHD_Connection* connection, unsigned status, const void* data, std::size_t size,
                MHD_ResponseMemoryMode mode, const char* type, const char* disposition = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(size, const_cast<void*>(data), mode);
    if (response == nullptr)
        return MHD_NO;
    if (type != nullptr)
        AddPageHeaders(response, type);
    if (status == MHD_HTTP_METHOD_NOT_ALLOWED)
        MHD_add_response_header(response, "Allow", "GET, HEAD");
    if (disposition != nullptr)
        MHD_add_response_header(response, "Content-Disposition", disposition);
    // Queueing takes a reference of its own, so ours is given up straight away, and the response
    // is freed once it has been sent or if queueing failed.
    const MHD_Result queued = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return queued;
}

// For text that lives as long as the program: it is not copied.
MHD_Result SendText(MHD_Connection* connection, unsigned status, const char* text,
                    const char* type = "text/plain; charset=utf-8") {
    return Send(connection, status, text, std::strlen(text), MHD_RESPMEM_PERSISTENT, type);
}

// libmicrohttpd calls this whenever the stream can take more. Pending text is handed out in
// pieces, and only when it is used up is the lock taken to collect more.
ssize_t ReadStream(void* cls, std::uint64_t /*position*/, char* buffer, std::size_t max) {
    auto& viewer = *static_cast<Impl::Viewer*>(cls);
    if (viewer.offset == viewer.pending.size()) {
        viewer.pending.clear();
        viewer.offset = 0;
        Impl& server = *viewer.server;
        const std::lock_guard lock(server.mutex);
        // Looked at under the lock that stop() sets it under, so a stream woken by stop() ends
        // here instead of being parked again.
        if (server.stopping)
            return MHD_CONTENT_READER_END_OF_STREAM;
        server.collect(viewer);
        if (viewer.pending.empty()) {
            // Nothing new: parked until publish() or heartbeat() wakes it.
            viewer.suspended = true;
            // Checking for news and parking happen under one hold of the lock. A publication
            // therefore comes either before the check, and is collected, or after the parking, and
            // finds the flag set and resumes the connection.
            MHD_suspend_connection(viewer.connection);
            return 0;
        }
    }
    // 10000 pending bytes with room for 4096 go out as 4096, 4096 and 1808.
    const std::size_t size = std::min(max, viewer.pending.size() - viewer.offset);
    std::memcpy(buffer, viewer.pending.data() + viewer.offset, size);
    viewer.offset += size;
    return static_cast<ssize_t>(size);
}

void StreamClosed(void* cls) {
    auto& viewer = *static_cast<Impl::Viewer*>(cls);
    // The count goes first: as soon as `closed` is set, a publishing thread may free the viewer,
    // so nothing may touch it after that.
    viewer.server->viewers.fetch_sub(1);
    viewer.closed = true; // forgotten by the next publish or heartbeat
}

MHD_Result OpenStream(Impl& server, MHD_Connection* connection, std::size_t channel) {
    // Checked here as well as for the page, because the stream is a later request and the last
    // place may have gone in between.
    if (server.viewers.load() >= server.limits.viewers)
        return SendText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, fullPage,
                        "text/html; charset=utf-8");
    auto viewer = std::make_unique<Impl::Viewer>();
    viewer->server = &server;
    viewer->connection = connection;
    viewer->channel = channel;
    // Asks the browser to wait 2000 milliseconds before reconnecting. As this is pending from the
    // start, the first read has something to write at once.
    viewer->pending = "retry: 2000\n\n";
    // The response keeps the bare pointer. It stays valid when the unique_ptr moves into the list,
    // since the viewer itself does not move. If no response is made, the viewer is freed on return
    // and was never counted.
    MHD_Response* response = MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, ReadStream,
                                                               viewer.get(), StreamClosed);
    if (response == nullptr)
        return MHD_NO;
    // Counted before queueing, because StreamClosed takes one off whenever the response is
    // destroyed, even when it could not be queued.
    server.viewers.fetch_add(1);
    {
        const std::lock_guard lock(server.mutex);
        server.streams.push_back(std::move(viewer));
    }
    AddPageHeaders(response, "text/event-stream; charset=utf-8");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return queued;
}

// Only "sep=comma" chooses channel 1; any other value, or none, gives the decimal point. The
// numbers must agree with those in publish() and publishPdf().
std::size_t ChannelOf(MHD_Connection* connection) {
    const char* separator = MHD_lookup_connection_value(connection, MHD_GET_ARGUMENT_KIND, "sep");
    return separator != nullptr && std::strcmp(separator, "comma") == 0 ? 1 : 0;
}

MHD_Result SendDownload(Impl& server, MHD_Connection* connection, DownloadKind kind,
                        const char* type, const char* notYet) {
    // Only the pointer and the name are copied under the lock, so a large file does not hold up a
    // publication.
    Download download;
    {
        const std::lock_guard lock(server.mutex);
        download = server.channels[ChannelOf(connection)].downloads[kind];
    }
    if (!download.data)
        return SendText(connection, MHD_HTTP_NOT_FOUND, notYet);
    const std::string disposition = "attachment; filename=\"" + download.fileName + '"';
    // Copied because `download` ends with this function, while the response is sent later and a
    // new publication may by then have dropped the last other reference.
    return Send(connection, MHD_HTTP_OK, download.data->data(), download.data->size(),
                MHD_RESPMEM_MUST_COPY, type, disposition.c_str());
}

// The library's entry point for requests, run on the server's thread. The checks go from token to
// rate to method to free places, so a path without the token gets a bare 404 and uses up nobody's
// allowance.
MHD_Result Answer(void* cls, MHD_Connection* connection, const char* url, const char* method,
                  const char* /*version*/, const char* /*upload*/, std::size_t* uploadSize,
                  void** requestState) {
    Impl& server = *static_cast<Impl*>(cls);
    // Only its address matters: it marks a request whose first call has been handled.
    static int seen;
    if (*requestState == nullptr) {
        *requestState = &seen;
        std::string rest;
        if (!PathUnderToken(url, server.token, rest))
            return Send(connection, MHD_HTTP_NOT_FOUND, "", 0, MHD_RESPMEM_PERSISTENT, nullptr);
        if (!server.allowed(connection))
            return SendText(connection, MHD_HTTP_TOO_MANY_REQUESTS, tooFastText);
        // HEAD takes the same way as GET; the library leaves out the body.
        if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
            std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0)
            return SendText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, readOnlyText);
        // Only the page itself is refused here. Its scripts, styles and downloads stay available,
        // as those who are already watching may still ask for them.
        if (rest.empty() && server.viewers.load() >= server.limits.viewers)
            return SendText(connection, MHD_HTTP_SERVICE_UNAVAILABLE, fullPage,
                            "text/html; charset=utf-8");
        if (rest == "events")
            return OpenStream(server, connection, ChannelOf(connection));
        if (rest == "run.csv")
            return SendDownload(server, connection, csvFile, "text/csv; charset=utf-8",
                                "No run yet.\n");
        if (rest == "run.pdf")
            return SendDownload(server, connection, pdfFile, "application/pdf",
                                "The PDF is made when the run has ended.\n");
        const std::string name = rest.empty() ? "index.html" : rest;
        // Names are compared with the built-in list and never become a path on disk, so nothing
        // outside the list can be asked for.
        for (const WebAsset& asset : WebAssets())
            if (name == asset.name)
                return Send(connection, MHD_HTTP_OK, asset.data, asset.size, MHD_RESPMEM_PERSISTENT,
                            asset.type);
        return Send(connection, MHD_HTTP_NOT_FOUND, "", 0, MHD_RESPMEM_PERSISTENT, nullptr);
    }
    // A body is never read: the answer went with the first call.
    *uploadSize = 0;
    return MHD_YES;
}

} // namespace

ShareServer::ShareServer() : impl_(std::make_unique<Impl>()) {}

// The daemon holds a pointer to the Impl, so its thread must have ended before the Impl is
// destroyed.
ShareServer::~ShareServer() {
    stop();
}

// Every start makes a new token, so links from an earlier start no longer work. On failure the
// result is false and `error` says why.
bool ShareServer::start(const std::string& address, std::uint16_t port, const ShareLimits& limits,
                        std::string& error) {
    // Ends the old server's thread first, since that thread uses the rates and channels reset
    // below.
    stop();
    Impl& s = *impl_;
    s.limits = limits;
    s.token = NewShareToken();
    s.stopping = false;
    s.rates.clear();
    for (Channel& channel : s.channels)
        channel = {};

    // One internal thread serves all connections, which is why `rates` and a viewer's pending text
    // need no lock. Suspending connections, as ReadStream does, must be allowed here.
    unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_AUTO | MHD_ALLOW_SUSPEND_RESUME |
                     MHD_USE_ERROR_LOG;
    sockaddr_in v4{};
    sockaddr_in6 v6{};
    // Stays null for an empty address, which means listening on all interfaces; otherwise the text
    // is tried as IPv4 and then as IPv6.
    const sockaddr* bind = nullptr;
    if (address.empty()) {
        flags |= MHD_USE_DUAL_STACK;
    } else if (inet_pton(AF_INET, address.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        v4.sin_port = htons(port);
        bind = reinterpret_cast<const sockaddr*>(&v4);
    } else if (inet_pton(AF_INET6, address.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        v6.sin6_port = htons(port);
        bind = reinterpret_cast<const sockaddr*>(&v6);
        flags |= MHD_USE_IPv6;
    } else {
        error = "not an address: " + address;
        return false;
    }
    std::vector<MHD_OptionItem> options = {
        {MHD_OPTION_CONNECTION_LIMIT, static_cast<intptr_t>(limits.connections), nullptr},
        {MHD_OPTION_PER_IP_CONNECTION_LIMIT, static_cast<intptr_t>(limits.connectionsPerAddress),
         nullptr},
        {MHD_OPTION_CONNECTION_MEMORY_LIMIT, static_cast<intptr_t>(limits.requestBytes), nullptr},
        {MHD_OPTION_CONNECTION_TIMEOUT, static_cast<intptr_t>(limits.idleSeconds), nullptr},
        {MHD_OPTION_EXTERNAL_LOGGER, reinterpret_cast<intptr_t>(&IgnoreLog), nullptr},
    };
    if (bind != nullptr)
        options.push_back({MHD_OPTION_SOCK_ADDR, 0, const_cast<sockaddr*>(bind)});
    // Ends the array; the MHD_OPTION_END in the call ends the argument list, and both are needed.
    options.push_back({MHD_OPTION_END, 0, nullptr});
    s.daemon = MHD_start_daemon(flags, port, nullptr, nullptr, &Answer, &s, MHD_OPTION_ARRAY,
                                options.data(), MHD_OPTION_END);
    if (s.daemon == nullptr && address.empty()) // a computer without IPv6
        s.daemon = MHD_start_daemon(flags & ~unsigned{MHD_USE_DUAL_STACK}, port, nullptr, nullptr,
                                    &Answer, &s, MHD_OPTION_ARRAY, options.data(), MHD_OPTION_END);
    if (s.daemon == nullptr) {
        error = "could not listen on port " + std::to_string(port) +
                (address.empty() ? std::string() : " of " + address);
        s.token.clear();
        return false;
    }
    // The daemon is asked because port 0 lets the system choose one.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(s.daemon, MHD_DAEMON_INFO_BIND_PORT);
    s.port = info != nullptr ? info->port : port;
    return true;
}

void ShareServer::stop() {
    Impl& s = *impl_;
    // Makes a second call harmless, and start() and the destructor rely on that.
    if (s.daemon == nullptr)
        return;
    {
        const std::lock_guard lock(s.mutex);
        s.stopping = true;
        s.wakeViewers(); // a suspended connection must be resumed before the daemon stops
    }
    // Called without the lock: it waits for the server's thread, which may itself be waiting for
    // the lock in ReadStream, so holding it here could block both for good.
    MHD_stop_daemon(s.daemon);
    s.daemon = nullptr;
    const std::lock_guard lock(s.mutex);
    // Only now is no response left that points to a viewer.
    s.streams.clear();
    s.token.clear();
    s.port = 0;
}

bool ShareServer::running() const {
    // `daemon`, `port` and `token` are read without the lock, so these getters must not run at the
    // same time as start() or stop().
    return impl_->daemon != nullptr;
}

std::uint16_t ShareServer::port() const {
    return impl_->port;
}

const std::string& ShareServer::token() const {
    // A reference to the member itself, which stop() empties and start() replaces; copy it to keep
    // it.
    return impl_->token;
}

std::string ShareServer::pagePath() const {
    return "/" + impl_->token + "/";
}

std::size_t ShareServer::viewers() const {
    // Counts open event streams, not loaded pages.
    return impl_->viewers.load();
}

// `rows` holds only what is new: it is added to the events already kept for the run. The texts are
// built before the lock is taken, to hold it briefly.
void ShareServer::publish(char decimalSeparator, SharePublication publication) {
    Impl& s = *impl_;
    std::string rowsEvent;
    if (!publication.rows.empty())
        rowsEvent = "event: rows\ndata: " + publication.rows + "\n\n";
    std::shared_ptr<const std::string> csv;
    if (publication.csv)
        csv = std::make_shared<const std::string>(std::move(*publication.csv));
    const std::lock_guard lock(s.mutex);
    Channel& channel = s.channels[decimalSeparator == ',' ? 1 : 0];
    // The PDF of a run that has gone on since, or of another run, is out of date.
    if (channel.run != publication.run || !rowsEvent.empty())
        channel.downloads[pdfFile] = {};
    // Dropping the old events works together with collect(), which sets a viewer's row count back
    // when it sees the new run number.
    if (channel.run != publication.run) {
        channel.run = publication.run;
        channel.rowEvents.clear();
    }
    if (!rowsEvent.empty())
        channel.rowEvents.push_back(std::move(rowsEvent));
    // Publishing the same state again sends nothing.
    if (channel.state != publication.state) {
        channel.state = std::move(publication.state);
        ++channel.stateVersion;
    }
    if (csv)
        channel.downloads[csvFile] = {std::move(csv), std::move(publication.fileName)};

    // This wakes viewers of both channels; one that finds nothing new parks itself again.
    s.wakeViewers();
}

// To be called after the run's last rows, since publish() drops the PDF when more rows or another
// run arrive. Nobody is woken, as the streams carry only rows and states.
void ShareServer::publishPdf(char decimalSeparator, std::string pdf, std::string fileName) {
    Impl& s = *impl_;
    auto data = std::make_shared<const std::string>(std::move(pdf));
    const std::lock_guard lock(s.mutex);
    s.channels[decimalSeparator == ',' ? 1 : 0].downloads[pdfFile] = {std::move(data),
                                                                      std::move(fileName)};
}

// The class has no timer, so its owner must call this at intervals. Each call makes idle streams
// write a comment line.
void ShareServer::heartbeat() {
    Impl& s = *impl_;
    const std::lock_guard lock(s.mutex);
    ++s.heartbeats;
    s.wakeViewers();
}

} // namespace runvela
