// SPDX-License-Identifier: GPL-3.0-or-later
// The shared page's server, started on 127.0.0.1 and asked as a browser (or worse) would.
#include "share_server.h"

#include "http_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace runvela {
namespace {

using testing::Get;
using testing::LoopbackSocket;
using testing::StatusOf;

// Each test gets its own server on loopback and talks to it as raw HTTP, checking status lines,
// headers and event streams as text. The fixture starts the server with default limits before the
// test body; a test that needs other limits stops it and calls `start` again, which also refreshes
// `port`. Rows go in through `publishRows`, always on the '.' channel, and come out through `Get`
// for answers that end or a `LoopbackSocket` for event streams that stay open.
class ShareServerTest : public ::testing::Test {
protected:
    void SetUp() override { start({}); }
    // Port 0 lets the system pick a free one, so the real port has to be read back after every
    // start. A failed ASSERT here returns only from this helper, not from the test that called it.
    void start(const ShareLimits& limits) {
        std::string error;
        ASSERT_TRUE(server.start("127.0.0.1", 0, limits, error)) << error;
        port = server.port();
    }
    // The path is asked of the server on each call, so it follows the new token after a restart.
    // It ends in a slash, so `rest` is given without one: "events", "run.csv".
    std::string page(const std::string& rest = "") { return server.pagePath() + rest; }
    // `rows` is JSON pasted in as it stands: (1, 1, [["2","0.5000"]]) becomes
    // {"from":1,"rows":[["2","0.5000"]]}. The CSV text is the same whatever the rows, so a test
    // can look for it word for word.
    void publishRows(std::uint64_t run, std::size_t from, const std::string& rows) {
        server.publish('.', {run, "{\"run\":" + std::to_string(run) + "}",
                             "{\"from\":" + std::to_string(from) + ",\"rows\":" + rows + "}",
                             "Points;Time (s)\r\n1;0,0000\r\n", "run-2026-12-16-1403.csv"});
    }

    ShareServer server;
    std::uint16_t port = 0;
};

TEST_F(ShareServerTest, WithoutTheTokenEveryRequestGetsAnEmpty404) {
    const std::string token = server.token();
    ASSERT_EQ(token.size(), 32u);
    std::string other = token;
    // Differs from the real token in its first character only, so a 404 for it cannot come from a
    // wrong length.
    other[0] = other[0] == 'a' ? 'b' : 'a';
    const struct {
        std::string path;
        int status;
    } cases[] = {
        {"/", 404},
        {"/index.html", 404},
        {"/" + other + "/", 404},
        {"/" + token, 404},
        {"/" + token.substr(0, 31) + "/", 404},
        {"/" + token + "x/", 404},
        {"/" + token + "/../../etc/passwd", 404},
        {"/" + token + "/web/share.js", 404},
        {"/" + token + "/", 200},
        {"/" + token + "/share.js", 200},
        {"/" + token + "/share.css", 200},
    };
    for (const auto& c : cases) {
        const std::string answer = Get(port, c.path);
        EXPECT_EQ(StatusOf(answer), c.status) << c.path << "\n" << answer;
        if (c.status == 404) {
            // A refusal has neither a body nor a content type, so it gives away nothing about what
            // lies behind the token.
            EXPECT_NE(answer.find("Content-Length: 0\r\n"), std::string::npos) << answer;
            EXPECT_EQ(answer.find("Content-Type"), std::string::npos) << answer;
        }
    }
    // A new start, a new token: the old address is gone.
    server.stop();
    start({});
    EXPECT_NE(server.token(), token);
    EXPECT_EQ(StatusOf(Get(port, "/" + token + "/")), 404);
    EXPECT_EQ(StatusOf(Get(port, page())), 200);
}

TEST_F(ShareServerTest, ThePageLoadsOnlyItselfAndNothingCanBeChanged) {
    const std::string answer = Get(port, page());
    EXPECT_NE(answer.find("Content-Security-Policy: default-src 'none'; script-src 'self';"),
              std::string::npos);
    EXPECT_NE(answer.find("Content-Type: text/html; charset=utf-8"), std::string::npos);
    EXPECT_NE(answer.find("<script src=\"share.js\" defer></script>"), std::string::npos);
    EXPECT_EQ(answer.find("<script>"), std::string::npos); // no inline script
    for (const char* method : {"POST", "PUT", "DELETE", "PATCH"}) {
        const std::string refused = Get(port, page(), method);
        EXPECT_EQ(StatusOf(refused), 405) << method;
        EXPECT_NE(refused.find("Allow: GET, HEAD"), std::string::npos);
    }
}

TEST_F(ShareServerTest, AViewerGetsTheRunSoFarThenEachNewRow) {
    publishRows(1, 0, R"([["1","0.0000"]])");
    LoopbackSocket viewer(port);
    // No "Connection: close" here: the stream stays open, so the test waits for certain text
    // instead of reading to the end.
    viewer.send("GET " + page("events") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(viewer.readUntil("event: state\ndata: {\"run\":1}\n\n")) << viewer.received();
    EXPECT_NE(viewer.received().find("Content-Type: text/event-stream"), std::string::npos);
    // Looks only at what has already arrived, so the rows must reach the viewer no later than the
    // state does.
    EXPECT_NE(viewer.received().find(R"(event: rows)"
                                     "\n"
                                     R"(data: {"from":0,"rows":[["1","0.0000"]]})"),
              std::string::npos);
    EXPECT_EQ(server.viewers(), 1u);

    publishRows(1, 1, R"([["2","0.5000"]])");
    ASSERT_TRUE(viewer.readUntil(R"(data: {"from":1,"rows":[["2","0.5000"]]})"))
        << viewer.received();
    // A viewer who joins now gets both rows.
    LoopbackSocket late(port);
    late.send("GET " + page("events") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    ASSERT_TRUE(late.readUntil(R"(data: {"from":1,"rows":[["2","0.5000"]]})"));
    EXPECT_NE(late.received().find(R"(data: {"from":0,)"), std::string::npos);
    // The other separator's channel has had nothing yet: only the comment a heartbeat sends.
    LoopbackSocket comma(port);
    comma.send("GET " + page("events?sep=comma") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    server.heartbeat();
    ASSERT_TRUE(comma.readUntil("\r\n\r\n"));
    // A line that starts with a colon is a comment in an event stream; browsers ignore it.
    ASSERT_TRUE(comma.readUntil(":\n\n"));
    EXPECT_EQ(comma.received().find("event:"), std::string::npos);
}

TEST_F(ShareServerTest, TheCsvAndPdfAreTheRunsAsPublished) {
    EXPECT_EQ(StatusOf(Get(port, page("run.csv"))), 404); // nothing published yet
    publishRows(1, 0, "[]");
    const std::string answer = Get(port, page("run.csv?sep=dot"));
    EXPECT_EQ(StatusOf(answer), 200);
    EXPECT_NE(answer.find("Content-Disposition: attachment; filename=\"run-2026-12-16-1403.csv\""),
              std::string::npos);
    // The blank line that ends the headers is part of the searched text, so the body must begin
    // exactly with the CSV.
    EXPECT_NE(answer.find("\r\n\r\nPoints;Time (s)\r\n1;0,0000\r\n"), std::string::npos);

    EXPECT_EQ(StatusOf(Get(port, page("run.pdf"))), 404); // the run has not ended
    server.publishPdf('.', "%PDF-1.4 made up", "run-2026-12-16-1403.pdf");
    const std::string pdf = Get(port, page("run.pdf"));
    EXPECT_EQ(StatusOf(pdf), 200);
    EXPECT_NE(pdf.find("Content-Type: application/pdf"), std::string::npos);
    EXPECT_NE(pdf.find("\r\n\r\n%PDF-1.4 made up"), std::string::npos);
    EXPECT_EQ(StatusOf(Get(port, page("run.pdf?sep=comma"))), 404); // the other separator's
    publishRows(1, 1, "[[\"2\"]]"); // the run went on: its PDF is out of date
    EXPECT_EQ(StatusOf(Get(port, page("run.pdf"))), 404);
}

TEST_F(ShareServerTest, AFullClassGetsAClearPage) {
    server.stop();
    ShareLimits limits;
    limits.viewers = 1;
    start(limits);
    LoopbackSocket viewer(port);
    viewer.send("GET " + page("events") + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Waiting for the stream's first text makes sure this viewer holds the only place before the
    // next requests are made.
    ASSERT_TRUE(viewer.readUntil("retry: 2000"));
    for (const char* rest : {"", "events"}) {
        const std::string answer = Get(port, page(rest));
        EXPECT_EQ(StatusOf(answer), 503) << rest;
        EXPECT_NE(answer.find("<h1>The class is full</h1>"), std::string::npos);
    }
}

TEST_F(ShareServerTest, HostileRequestsGetAnErrorAndChangeNothing) {
    publishRows(1, 0, "[]");
    {
        // Headers past the request's memory.
        LoopbackSocket huge(port);
        huge.send("GET " + page() + " HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64000, 'a') +
                  "\r\n\r\n");
        // `StatusOf` gives 0 for an answer of 12 bytes or fewer, so a connection closed without a
        // word passes too.
        const int status = StatusOf(huge.readAll());
        EXPECT_TRUE(status == 431 || status == 413 || status == 0) << huge.received();
    }
    {
        LoopbackSocket garbage(port);
        garbage.send("\x01\x02 NOT HTTP\r\n\r\n");
        const int status = StatusOf(garbage.readAll());
        EXPECT_TRUE(status == 400 || status == 0) << garbage.received();
    }
    {
        // A body is never read or kept.
        LoopbackSocket body(port);
        body.send("POST " + page() + " HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n" +
                  "Connection: close\r\n\r\nhello");
        EXPECT_EQ(StatusOf(body.readAll()), 405);
    }
    // After all three requests the server still answers and still has the published run.
    EXPECT_EQ(StatusOf(Get(port, page("run.csv"))), 200);
}

TEST_F(ShareServerTest, TooManyRequestsFromOneAddressAreTurnedAway) {
    server.stop();
    ShareLimits limits;
    limits.requestsPerSecond = 1; // a burst of 2, then one a second
    start(limits);
    int refused = 0;
    for (int i = 0; i < 6; ++i)
        refused += StatusOf(Get(port, page("share.css"))) == 429 ? 1 : 0;
    // Of 6 quick requests the burst lets 2 through, leaving 4 refused; asking for 3 allows for one
    // more let through if the loop takes over a second.
    EXPECT_GE(refused, 3);
}

} // namespace
} // namespace runvela
