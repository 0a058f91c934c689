// SPDX-License-Identifier: GPL-3.0-or-later
// What a sharing session sends as a run grows: each row once, the CSV now and then.
#include "share_session.h"

#include "gate_trace.h"
#include "http_client.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace runvela {
namespace {

using testing::Get;
using testing::LoopbackSocket;

TEST(ShareSession, EachRowGoesOutOnceAndTheCsvFollowsAtMostEverySecondAndAtTheEnd) {
    RunRecord record;
    record.started = {2026, 12, 16, 14, 3, 27};
    record.parameters = {"4", "0.1", "0.2", "0", 4, 0.1, 0.2, 0.0, '.'};
    const RunTrace whole = testing::GateTrace({0.2, 0.7, 0.95, 1.1}, {});
    record.trace = whole;
    record.trace.changes.resize(2);

    ShareSession session;
    std::string error;
    ASSERT_TRUE(session.server().start("127.0.0.1", 0, {}, error)) << error;
    const std::uint16_t port = session.server().port();
    const std::string page = session.server().pagePath();
    const auto csvRows = [&] {
        const std::string answer = Get(port, page + "run.csv?sep=comma");
        const std::string csv = answer.substr(answer.find("\r\n\r\n") + 4);
        return std::count(csv.begin(), csv.end(), '\n') - 1; // less the column names
    };
    std::int64_t now = 0;
    session.update(record, now);
    LoopbackSocket viewer(port);
    viewer.send("GET " + page + "events HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(viewer.readUntil(R"({"run":1,"from":0,"rows":[["1",)"));

    record.trace.changes.resize(3);
    session.update(record, now += 100'000'000);
    ASSERT_TRUE(viewer.readUntil(R"({"run":1,"from":1,"rows":[["2",)"));
    EXPECT_EQ(csvRows(), 1); // the CSV of the first update, not yet the new row
    session.update(record, now += 100'000'000);
    record.trace.changes = whole.changes;
    record.ending = "End";
    session.update(record, now += 100'000'000);
    ASSERT_TRUE(viewer.readUntil(R"({"run":1,"from":2,"rows":[["3",)"));
    ASSERT_TRUE(viewer.readUntil(R"("ending":"End")"));
    EXPECT_EQ(csvRows(), 4); // the end sends it at once
    // Every row went out exactly once.
    const std::string& stream = viewer.received();
    for (const char* row : {R"([["1",)", R"([["2",)", R"([["3",)", R"(],["4",)"}) {
        const std::size_t at = stream.find(row);
        EXPECT_NE(at, std::string::npos) << row;
        EXPECT_EQ(stream.find(row, at + 1), std::string::npos) << row;
    }
}

} // namespace
} // namespace runvela
