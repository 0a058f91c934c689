// SPDX-License-Identifier: GPL-3.0-or-later
// Many viewers on a shared run, all on 127.0.0.1: a gate changing RATE times a second, the
// program's 100 ms updates, VIEWERS open streams in another process, and with --hostile a third
// process sending 10 000 bad requests (no or wrong token, garbage, oversized headers, slow
// clients) meanwhile. Prints how late each point reached each viewer, the program's CPU and how
// long an update held its thread, and its memory before and after.
//
//   share_load [VIEWERS [SECONDS [RATE]]] [--hostile]

#include "share_session.h"
#include "share_viewers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using runvela::bench::Connect;
using runvela::bench::NowNs;
using runvela::bench::Viewers;

// The number follows the six characters of "VmRSS:", and atol skips the blanks before it. Gives 0
// when no such line is found or the file does not open.
long RssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// User and system time of this process, its threads included. The forked viewers and the sender of
// bad requests are processes of their own, so what they use stays out of the figure.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// 10 000 bad requests, a kind at a time, with 100 slow clients held open meanwhile.
int Hostile(std::uint16_t port, const std::string& path, std::int64_t endNs) {
    // These sockets stay open at this end until the bad requests are done, so up to 100 unfinished
    // requests stand beside them.
    std::vector<int> slow;
    for (int i = 0; i < 100; ++i) {
        const int fd = Connect(port);
        if (fd >= 0) {
            (void)!::write(fd, "GET ", 4); // and nothing more
            slow.push_back(fd);
        }
    }
    // Same length as the real path and one character off: an 'a' at index 1 becomes 'b' and
    // whatever else stands there becomes 'a', so the two can't be equal.
    std::string wrongToken = path;
    wrongToken[1] = wrongToken[1] == 'a' ? 'b' : 'a';
    const std::string kinds[] = {
        "GET / HTTP/1.1\r\nHost: x\r\n\r\n",
        "GET " + wrongToken + " HTTP/1.1\r\nHost: x\r\n\r\n",
        "\x16\x03\x01 garbage \r\n\r\n",
        "GET " + path + " HTTP/1.1\r\nHost: x\r\nX: " + std::string(40000, 'a') + "\r\n\r\n",
        "POST " + path + " HTTP/1.1\r\nContent-Length: 100000000\r\n\r\nabc",
        "GET " + path + "../../etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n",
    };
    int sent = 0;
    // Ends at 10 000 tries or at endNs, whichever comes first, and a failed connect uses up a try
    // without being counted, so the number returned can be lower. The kinds go round in turn: try
    // 8 sends kinds[2].
    for (int i = 0; i < 10000 && NowNs() < endNs; ++i) {
        const int fd = Connect(port);
        if (fd < 0)
            continue;
        const std::string& request = kinds[static_cast<std::size_t>(i) % std::size(kinds)];
        (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        ++sent;
        ::shutdown(fd, SHUT_WR);
        char buffer[512];
        // Drops the answer until the server closes or the read fails, so the next request waits
        // for this one to be over.
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
    for (int fd : slow)
        ::close(fd);
    return sent;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // Taken out first, so the flag may stand anywhere and the numbers keep their places 0, 1 and
    // 2.
    const bool hostile = std::erase(args, "--hostile") > 0;
    const int viewers = args.size() > 0 ? std::atoi(args[0].c_str()) : 200;
    const int seconds = args.size() > 1 ? std::atoi(args[1].c_str()) : 10;
    const int rate = args.size() > 2 ? std::atoi(args[2].c_str()) : 50;
    const int points = seconds * rate;
    // RATE has to be above zero as it divides here. The defaults give 500 points, one every 20 000
    // 000 ns.
    const std::int64_t periodNs = 1'000'000'000 / rate;
    using namespace runvela;

    RunRecord record;
    record.started = {2026, 12, 16, 14, 3, 27};
    record.parameters = {std::to_string(points), "0.05", "0.25", "0", points, 0.05, 0.25, 0, '.'};
    ShareSession session;
    ShareLimits limits;
    limits.requestsPerSecond = 100000; // every viewer comes from 127.0.0.1 here
    std::string error;
    if (!session.server().start("127.0.0.1", 0, limits, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The start was asked for port 0, so the port the clients connect to is read back here.
    const std::uint16_t port = session.server().port();
    const std::string path = session.server().pagePath();
    const std::int64_t t0 = NowNs() + 2'000'000'000; // the viewers connect meanwhile
    record.trace.startNs = t0;
    record.trace.changes.push_back({t0, 0x20});
    session.update(record, NowNs());

    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return 1;
    // Leaves a second for late rows: with the defaults the last change is at t0 + 10 s and the
    // viewers stop at t0 + 11 s.
    const std::int64_t endNs = t0 + (seconds + 1) * 1'000'000'000LL;
    const pid_t viewersPid = fork();
    if (viewersPid == 0) {
        Viewers(port, path, viewers, points, t0, periodNs, endNs, pipeFds[1]);
        // Leaves without running the destructors of the copied session or flushing copied stdio
        // buffers; both belong to the parent.
        _exit(0);
    }
    int hostilePipe[2];
    if (::pipe(hostilePipe) != 0)
        return 1;
    // Stays -1 without --hostile, and a failed fork gives -1 too; either way the read and the wait
    // further down are skipped.
    pid_t hostilePid = -1;
    if (hostile) {
        hostilePid = fork();
        if (hostilePid == 0) {
            // Waits for t0 so that the bad requests fall in the measured time and not in the
            // viewers' connecting.
            std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(t0)));
            const int sent = Hostile(port, path, endNs);
            (void)!::write(hostilePipe[1], &sent, sizeof sent);
            _exit(0);
        }
    }

    // The window's part: the gate's changes as they come, an update every 100 ms.
    std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(t0)));
    const long rssBefore = RssKb();
    const double cpuBefore = CpuSeconds();
    double longestUpdateMs = 0;
    std::uint32_t status = 0x20;
    int made = 0;
    for (std::int64_t next = t0 + 100'000'000; made < points; next += 100'000'000) {
        std::this_thread::sleep_until(Clock::time_point(std::chrono::nanoseconds(next)));
        // Changes carry their planned times, not the time of the update. At 50 a second the update
        // at t0 + 100 ms takes those of 20, 40, 60, 80 and 100 ms, so the first is already 80 ms
        // old; that wait is part of the latencies printed.
        for (; made < points && t0 + (made + 1) * periodNs <= next; ++made) {
            status ^= 0x10;
            record.trace.changes.push_back({t0 + (made + 1) * periodNs, status});
        }
        // Set before the update below, since the loop ends with it and no later update would carry
        // the ending.
        if (made == points)
            record.ending = "End";
        const std::int64_t begin = NowNs();
        session.update(record, begin);
        longestUpdateMs = std::max(longestUpdateMs, static_cast<double>(NowNs() - begin) / 1e6);
        // True at every tenth update, so once a second of the run.
        if ((next - t0) % 1'000'000'000 == 0)
            session.server().heartbeat();
    }
    // Wall and CPU time cover the same stretch, from t0 to the last update, and are taken before
    // the wait for the children.
    const double wall = static_cast<double>(NowNs() - t0) / 1e9;
    const double cpu = CpuSeconds() - cpuBefore;
    char line[256] = {};
    // Blocks until the viewers' line comes, after endNs. One byte less than the zeroed array is
    // read, so the text stays terminated for sscanf.
    const ssize_t n = ::read(pipeFds[0], line, sizeof line - 1);
    waitpid(viewersPid, nullptr, 0);
    int hostileSent = 0;
    if (hostilePid > 0) {
        (void)!::read(hostilePipe[0], &hostileSent, sizeof hostileSent);
        waitpid(hostilePid, nullptr, 0);
    }
    int shownPoints = 0, shownViewers = 0;
    double p50 = 0, p99 = 0, worst = 0;
    long missing = 0;
    if (n <= 0 || std::sscanf(line, "%d %d %lf %lf %lf %ld", &shownPoints, &shownViewers, &p50,
                              &p99, &worst, &missing) != 6) {
        std::fprintf(stderr, "the viewers said nothing\n");
        return 1;
    }
    std::printf("viewers %d, %d points at %d a second", viewers, points, rate);
    if (hostile)
        std::printf(", %d bad requests and 100 slow clients meanwhile", hostileSent);
    std::printf("\n");
    std::printf("point to viewer: p50 %.1f ms, p99 %.1f ms, max %.1f ms; rows missing %ld\n", p50,
                p99, worst, missing);
    // Can pass 100 % when several threads are busy at once.
    std::printf("program's CPU: %.1f %% of a core; longest update %.2f ms\n", 100 * cpu / wall,
                longestUpdateMs);
    std::printf("memory: %ld kB before, %ld kB after\n", rssBefore, RssKb());
    // Missing rows decide the exit code; latencies, CPU and memory are printed without a limit.
    return missing == 0 ? 0 : 1;
}
