// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Viewers of a shared run for the benchmarks: many event streams opened on 127.0.0.1 in this
// process, each read to the end and its rows counted.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace runvela::bench {

// The steady clock, in ns.
inline std::int64_t NowNs() {
    // The forked processes measure against a t0 taken in the parent, so they need a clock they
    // share and that is not set back.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Gives a connected, blocking socket that the caller must close, or -1. A failed socket() ends
// there too, as connect then fails on its -1.
inline int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The viewers: reads every stream, notes when each point's row came. Writes the latencies (ms)
// to `out`: one line "points viewers p50 p99 max missing".
inline void Viewers(std::uint16_t port, const std::string& path, int viewers, int points,
                    std::int64_t t0, std::int64_t periodNs, std::int64_t endNs, int out) {
    std::vector<pollfd> fds;
    std::vector<std::string> pending(static_cast<std::size_t>(viewers));
    std::vector<int> seen(static_cast<std::size_t>(viewers), 0);
    for (int v = 0; v < viewers; ++v) {
        const int fd = Connect(port);
        const std::string request = "GET " + path + "events HTTP/1.1\r\nHost: x\r\n\r\n";
        if (fd >= 0)
            (void)!::write(fd, request.data(), request.size());
        // Added even when the connect failed, so v means the same viewer in all three vectors.
        // poll passes over a negative fd, and that viewer's points all count as missing.
        fds.push_back({fd, POLLIN, 0});
    }
    std::vector<double> latencies;
    char buffer[65536];
    while (NowNs() < endNs) {
        // The 100 ms limit lets the loop look at endNs even when no stream sends.
        if (::poll(fds.data(), fds.size(), 100) <= 0)
            continue;
        const std::int64_t now = NowNs();
        for (std::size_t v = 0; v < fds.size(); ++v) {
            if ((fds[v].revents & POLLIN) == 0)
                continue;
            const ssize_t n = ::read(fds[v].fd, buffer, sizeof buffer);
            if (n <= 0) {
                fds[v].fd = -1;
                continue;
            }
            // A row may be split between two reads, so the unfinished part waits here for the
            // rest.
            pending[v].append(buffer, static_cast<std::size_t>(n));
            // Each row begins ["k", after "[[" or "],".
            std::size_t at = 0;
            while ((at = pending[v].find("[\"", at)) != std::string::npos) {
                const std::size_t close = pending[v].find('"', at + 2);
                if (close == std::string::npos)
                    break;
                const bool row = at > 0 && (pending[v][at - 1] == '[' || pending[v][at - 1] == ',');
                if (row) {
                    const int k = std::atoi(pending[v].c_str() + at + 2);
                    // Counts a row once and in order: an unfinished line is searched again after
                    // the next read, and the rows already counted are then not above seen. After a
                    // gap the count stands still: with 4 seen, row 6 is passed over.
                    if (k == seen[v] + 1) {
                        seen[v] = k;
                        // Measured from the planned time of change k: at 20 ms a point, row 3 read
                        // at t0 + 110 ms is 50 ms late.
                        latencies.push_back(static_cast<double>(now - (t0 + k * periodNs)) / 1e6);
                    }
                }
                at = close;
            }
            // Keeps what follows the last newline. Without a newline rfind gives npos, npos + 1 is
            // 0 and nothing is erased.
            pending[v].erase(0, pending[v].rfind('\n') + 1);
        }
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double p) {
        // The index is rounded down: of 1000 latencies 0.99 takes index 989 and 1.0 the last, 999.
        return latencies.empty() ? -1.0
                                 : latencies[static_cast<std::size_t>(
                                       p * static_cast<double>(latencies.size() - 1))];
    };
    // A viewer that got as far as row 498 of 500 adds 2.
    long missing = 0;
    for (int s : seen)
        missing += points - s;
    char line[256];
    // The order and types must match the sscanf in share_load, which reads the pipe once, so the
    // line goes out in one write.
    const int size = std::snprintf(line, sizeof line, "%d %d %.1f %.1f %.1f %ld\n", points, viewers,
                                   percentile(0.5), percentile(0.99), percentile(1.0), missing);
    (void)!::write(out, line, static_cast<std::size_t>(size));
    for (pollfd& fd : fds)
        if (fd.fd >= 0)
            ::close(fd.fd);
}

} // namespace runvela::bench
