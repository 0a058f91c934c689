// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The read-only web server behind "Share with the class…" (libmicrohttpd, one internal thread
// polling every socket). It serves one page, its script and style sheet, a stream of the run's
// view (Server-Sent Events) and the run's CSV and PDF files, all under a random token; any other
// request gets an empty 404. Viewers can only read: every request other than GET or HEAD is refused
// and no request reaches the file system.
//
// Threads: start, stop, publish and heartbeat are called from one thread (the window's); the
// server's own thread only reads what was published, under a lock held for a copy, so a slow or
// hostile client never holds up the caller.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace runvela {

struct ShareLimits {
    std::size_t viewers = 200;             // open streams; more get the "full" page
    std::size_t connections = 260;         // sockets, viewers and page loads together
    std::size_t connectionsPerAddress = 0; // 0: no limit (a class behind one router)
    std::size_t requestBytes = 16 * 1024;  // a request's line and headers
    unsigned requestsPerSecond = 20;       // per client address, with bursts of twice that
    unsigned idleSeconds = 15;             // a request not complete by then is dropped
};

// What the page shows in one decimal separator: see ShareFeed.
struct SharePublication {
    std::uint64_t run = 0;
    std::string state; // ShareFeed::stateJson
    std::string rows;  // ShareFeed::rowsJson from the rows published before; empty for none
    // The table's CSV file and its name; unset keeps the last.
    std::optional<std::string> csv;
    std::string fileName;
};

class ShareServer {
public:
    ShareServer();
    ~ShareServer();
    ShareServer(const ShareServer&) = delete;
    ShareServer& operator=(const ShareServer&) = delete;

    // Listens on `address` (empty: every address of this computer, IPv4 and IPv6) at `port` (0:
    // one the system picks) with a new token. False, with the reason in `error`, when it cannot.
    bool start(const std::string& address, std::uint16_t port, const ShareLimits& limits,
               std::string& error);
    // Closes every connection and the listening socket; the token is forgotten.
    void stop();
    bool running() const;
    std::uint16_t port() const;
    // 32 hex digits (128 bits) from the system's random source, new at each start.
    const std::string& token() const;
    // The path of the page: "/<token>/".
    std::string pagePath() const;
    // Viewers with the page's stream open.
    std::size_t viewers() const;

    // The view of the run for readers of a decimal point ('.') or comma (','). A publication of
    // another run replaces the rows sent; otherwise its rows follow those before.
    void publish(char decimalSeparator, SharePublication publication);
    // The run's PDF file once it has ended (drawn by the window). New rows or another run forget
    // it.
    void publishPdf(char decimalSeparator, std::string pdf, std::string fileName);
    // Sends each viewer a comment, so a viewer gone without a word is found and closed.
    void heartbeat();

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// A token of 128 random bits as 32 hex digits.
std::string NewShareToken();
// Whether `path` is "/<token>/" followed by `rest` (compared in constant time for the token).
bool PathUnderToken(const std::string& path, const std::string& token, std::string& rest);

} // namespace runvela
