// SPDX-License-Identifier: GPL-3.0-or-later
// A bench's runs reach the school's server once each, whatever happens to the server, and the
// server keeps benches apart; against a real PostgreSQL on a Unix socket.

#include "class_results.h"
#include "class_view.h"
#include "postgres_server.h"
#include "run_recorder.h"
#include "sample_runs.h"
#include "sender.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace runvela {
namespace {

using namespace std::chrono_literals;
using school::ClassResultHeader;
using school::ClassResultRow;
using school::ClassRun;
using school::LatestPerBench;
using testing::PostgresServer;
using testing::TempFolder;

// Gives each test its own server with an empty school, and a bench's local store in a temporary
// folder. Tests put runs into the store, let a Sender carry them over, and look at the server
// through a ClassView or a plain connection. Without a PostgreSQL the tests are skipped, not
// failed.
struct School : ::testing::Test {
    void SetUp() override {
        if (!server.unavailable().empty())
            GTEST_SKIP() << server.unavailable();
        store = RunStore::open(folder / "runs.sqlite").store;
        ASSERT_NE(store, nullptr);
    }
    // The sender is given the path of the store's file, not the store object, so both work on the
    // same SQLite file. The role serves as the bench's name too, which is why runs arrive under
    // "bench_a". A test ends the sender by letting the pointer go out of scope.
    std::unique_ptr<school::Sender> sender(const std::string& role = "bench_a") {
        return std::make_unique<school::Sender>(
            folder / "runs.sqlite", school::Settings{server.connection(role), role}, 50ms);
    }
    // A run kept as the program keeps one: its record, with a change recovered from the counters.
    void keepRecord(const std::string& label) {
        RunRecord record;
        record.label = label;
        record.startedUtcMs = 1'800'000'000'000;
        // The parameters hold both the texts as typed and the numbers read from them: "0,1" beside
        // 0.1, with the comma as separator. Both have to survive the way to the server.
        record.parameters = {"3", "0,1", "0,02", "0", 3, 0.1, 0.02, 0.0, ','};
        record.points = PointSelection::LeadingEdges;
        record.trace.startNs = 1'000;
        record.trace.tickOriginNs = -15'499'000;
        // The third change has a third value, 30'000, which the others leave at its default. With
        // the negative tick origin above, it makes the comparison of traces cover more than plain
        // times and levels.
        record.trace.changes = {
            {1'000, 0x20}, {20'000, 0x30}, {90'000, 0x20, 30'000}, {99'000, 0x30}};
        RunRecorder recorder(store.get(), "1.0");
        recorder.begin(record);
        recorder.end("End");
        // The sender reads the file by itself, so the run has to be written before this returns;
        // otherwise a test could find nothing waiting and go on too early.
        store->flush();
    }
    // Counts as the administrator, because a bench's role sees only its own rows and the class
    // leaves out deleted runs. The table's name is joined into the SQL, as a parameter cannot
    // stand for a name: pass fixed names only.
    std::int64_t serverCount(const std::string& table) {
        pg::Connection admin(server.connection("runvela_admin"));
        return admin.query("SELECT count(*) FROM runvela." + table).integer(0, 0);
    }

    // Members are destroyed in reverse order: the store closes its file before the folder goes,
    // and the server stops last.
    PostgresServer server;
    TempFolder folder;
    std::unique_ptr<RunStore> store;
};

TEST_F(School, EveryKeptRunReachesTheServerOnceAndReadsBackAsKept) {
    testing::WriteRuns(*store, "cart", 2, 1'700'000'000'000, 4); // kept with their table's texts
    keepRecord("free fall");
    {
        // The block ends this sender before the class is read, so that the one made further down
        // starts without anything this one held in memory.
        auto bench = sender();
        ASSERT_TRUE(bench->waitUntilSent(20s)) << bench->state().message;
        EXPECT_TRUE(bench->state().connected);
        EXPECT_EQ(bench->state().waiting, 0);
    }
    school::ClassView teacher(server.connection("teacher"));
    // The range in milliseconds spans the start times used here, 1.7 and 1.8 million million.
    const std::vector<school::ClassRun> runs = teacher.runs(0, 2'000'000'000'000);
    ASSERT_EQ(runs.size(), 3u);
    for (const school::ClassRun& run : runs) {
        SCOPED_TRACE(run.summary.label);
        EXPECT_EQ(run.bench, "bench_a");
        std::int64_t id = 0;
        // The uuid is what a run has in common on both sides; the id needed for loading belongs to
        // the local store and has to be looked up.
        for (const RunSummary& local : store->list(0, 10))
            if (local.uuid == run.summary.uuid)
                id = local.id;
        const StoredRun kept = *store->load(id);
        const std::optional<StoredRun> sent = teacher.load(run.summary.uuid);
        ASSERT_TRUE(sent.has_value());
        EXPECT_EQ(sent->beginning, kept.beginning);
        EXPECT_EQ(sent->changes, kept.changes);
        EXPECT_EQ(sent->changeAdapters, kept.changeAdapters);
        EXPECT_EQ(sent->summary.points, kept.summary.points);
        EXPECT_EQ(sent->summary.ending, kept.summary.ending);
        // The tables a teacher sees are those of the bench.
        EXPECT_EQ(ToRunRecord(*sent).trace, ToRunRecord(kept).trace);
    }

    // Sent again by a Runvela started anew: nothing twice. A rename and a deletion follow.
    const std::vector<RunSummary> local = store->list(0, 10);
    store->rename(local[0].id, "free fall, 2nd try");
    store->remove({local[1].id});
    auto again = sender();
    ASSERT_TRUE(again->waitUntilSent(20s)) << again->state().message;
    // The deleted run keeps its row and its changes on the server: still 3 runs and 2 * 4 + 4 = 12
    // changes. It is only the teacher's list that drops to two.
    EXPECT_EQ(serverCount("runs"), 3);
    EXPECT_EQ(serverCount("changes"), 2 * 4 + 4);
    const std::vector<school::ClassRun> now = teacher.runs(0, 2'000'000'000'000);
    ASSERT_EQ(now.size(), 2u) << "a run deleted on its bench leaves the class";
    EXPECT_TRUE(now[0].summary.label == "free fall, 2nd try" ||
                now[1].summary.label == "free fall, 2nd try");
}

TEST_F(School, AServerStoppedMidLessonMissesNothingAndGetsNothingTwice) {
    if (!PostgresServer::canStop)
        GTEST_SKIP()
            << "under wine the server is CTest's fixture on the Linux host, which the test "
               "cannot stop and start";
    testing::WriteRuns(*store, "before", 2, 1'700'000'000'000, 4);
    // This sender lives through the stop and the restart, so the test covers its own reconnecting
    // and not a fresh start.
    auto bench = sender();
    ASSERT_TRUE(bench->waitUntilSent(20s)) << bench->state().message;
    ASSERT_TRUE(server.stop());
    testing::WriteRuns(*store, "while stopped", 3, 1'700'000'100'000, 4);
    bench->wake();
    // Waits for the sender to notice the loss, at most 400 * 25 ms = 10 s, and ends early once it
    // has.
    for (int i = 0; i < 400 && bench->state().connected; ++i)
        std::this_thread::sleep_for(25ms);
    const school::SenderState down = bench->state();
    EXPECT_FALSE(down.connected);
    // Only the three runs kept during the stop wait; the first two were confirmed before it.
    EXPECT_EQ(down.waiting, 3) << down.message;
    EXPECT_NE(down.message.find("not connected"), std::string::npos) << down.message;

    // The server starts again on the same data folder, so the earlier runs are still there: 2 + 3
    // = 5 runs of 4 changes. A run sent twice would raise the counts.
    ASSERT_TRUE(server.start());
    ASSERT_TRUE(bench->waitUntilSent(60s)) << bench->state().message;
    EXPECT_EQ(serverCount("runs"), 5);
    EXPECT_EQ(serverCount("changes"), 5 * 4);
}

TEST_F(School, ABenchNeitherSeesNorChangesAnotherBenchsRuns) {
    testing::WriteRuns(*store, "bench a's", 1, 1'700'000'000'000, 4);
    {
        auto bench = sender();
        ASSERT_TRUE(bench->waitUntilSent(20s)) << bench->state().message;
    }
    const std::string uuid = store->list(0, 1).at(0).uuid;
    pg::Connection other(server.connection("bench_b"));
    // The query itself is allowed and finds no rows: another bench's runs are filtered out, not
    // answered with an error.
    EXPECT_EQ(other.query("SELECT count(*) FROM runvela.runs").integer(0, 0), 0);
    EXPECT_EQ(other.query("SELECT count(*) FROM runvela.changes").integer(0, 0), 0);
    // An update finds no row; taking the run over, adding to it or deleting it is refused.
    other.query("UPDATE runvela.runs SET label = 'mine' WHERE uuid = $1", {uuid});
    // Each statement is tried as bench_b. The last one offers a new run in bench_a's name; its
    // RETURNING clause is there to use $1, so that the loop can pass the same single parameter to
    // all four.
    const char* refused[] = {
        "UPDATE runvela.runs SET owner = 'bench_b' WHERE uuid = $1",
        "INSERT INTO runvela.changes VALUES ($1, 99, 1, 0, 0, NULL)",
        "DELETE FROM runvela.runs WHERE uuid = $1",
        "INSERT INTO runvela.runs (uuid, owner, bench, kind, started_utc_ms, started_local, "
        "ending, "
        "points_typed, distance_typed, mass_typed, speed_typed, points_requested, distance, mass, "
        "initial_speed, decimal_separator, adapters, program_version, points_rule, start_ns, "
        "header, "
        "table_rows, row_labels, point_count) VALUES (gen_random_uuid(), 'bench_a', 'x', 'table', "
        "0, "
        "'', 'End', '', '', '', '', 0, 0, 0, 0, '.', '{}', '', 'every edge', 0, '{}', 0, '{}', 0) "
        "RETURNING $1::uuid",
    };
    for (const char* sql : refused) {
        SCOPED_TRACE(sql);
        EXPECT_THROW(other.query(sql, {uuid}), pg::PgError);
    }
    pg::Connection admin(server.connection("runvela_admin"));
    // Read as the administrator, who sees the row whoever owns it. The unchanged label shows that
    // the UPDATE above, which raised no error, touched nothing.
    const pg::Result run =
        admin.query("SELECT label, owner FROM runvela.runs WHERE uuid = $1", {uuid});
    ASSERT_EQ(run.rows(), 1);
    // WriteRuns puts the run's number after the label, hence the 0.
    EXPECT_EQ(run.text(0, 0), "bench a's 0");
    EXPECT_EQ(run.text(0, 1), "bench_a");
    EXPECT_EQ(serverCount("changes"), 4);
}

TEST_F(School, TheClassHearsOfEachRunAsItArrives) {
    // The class is connected before the run exists, so the news has to reach a listener already
    // waiting. The first call, with no time to wait, shows that nothing was pending.
    school::ClassView teacher(server.connection("teacher"));
    EXPECT_FALSE(teacher.waitForNews(0));
    auto bench = sender();
    keepRecord("live");
    bench->wake();
    EXPECT_TRUE(teacher.waitForNews(20'000));
    EXPECT_EQ(teacher.runs(0, 2'000'000'000'000).size(), 1u);
}

#ifdef _WIN32
// libpq for Windows is built with OpenSSL: the fixture's server offers TLS and libpq's default,
// sslmode=prefer, takes it. (On Linux the test's server is on a Unix socket, where TLS is not
// used.)
TEST_F(School, ABenchReachesTheServerOverTlsWhereItOffersIt) {
    pg::Connection bench(server.connection("bench_a"));
    EXPECT_EQ(bench.query("SELECT ssl FROM pg_stat_ssl WHERE pid = pg_backend_pid()").text(0, 0),
              "t");
}
#endif

TEST_F(School, APasswordIsNeverShown) {
    // Built by hand because sender() gives no password. The host is a folder that does not exist,
    // so connecting fails and leaves a message to search.
    auto bench = std::make_unique<school::Sender>(
        folder / "runs.sqlite",
        school::Settings{"host=" + (folder / "nowhere").string() +
                             " dbname=runvela user=bench_a password=hunter2",
                         "bench"},
        50ms);
    for (int i = 0; i < 400 && bench->state().message.find("not connected") == std::string::npos;
         ++i)
        std::this_thread::sleep_for(25ms);
    const school::SenderState state = bench->state();
    EXPECT_FALSE(state.connected);
    // The message has to be the failure's own before the next check means anything: an empty text
    // would lack the password too.
    EXPECT_NE(state.message.find("not connected"), std::string::npos) << state.message;
    EXPECT_EQ(state.message.find("hunter2"), std::string::npos) << state.message;
}

TEST_F(School, ATeachersPcSendsNoneOfItsRuns) {
    testing::WriteRuns(*store, "teacher's demo", 1, 1'700'000'000'000, 4);
    auto pc = sender("teacher");
    // Waiting succeeds although the run never leaves the PC: a role that is no bench's has nothing
    // to send, and the message says so.
    ASSERT_TRUE(pc->waitUntilSent(20s)) << pc->state().message;
    EXPECT_NE(pc->state().message.find("no bench's role"), std::string::npos)
        << pc->state().message;
    EXPECT_EQ(serverCount("runs"), 0);
}

ClassRun Listed(const std::string& bench, const std::string& label, const std::string& kind) {
    ClassRun run{bench, {}};
    run.summary.label = label;
    run.summary.kind = kind;
    return run;
}

TEST(ClassResults, EachBenchsLatestTableRunSideBySide) {
    // No start times are set, so the order in the list decides. Bench 1's latest table run is
    // index 1, as the pendulum after it is of another kind; bench 2's is index 3; bench 3 has no
    // table run and is left out.
    const std::vector<ClassRun> runs = {
        Listed("bench 1", "first", kind::table),        Listed("bench 1", "second", kind::table),
        Listed("bench 1", "pendulum", kind::timing),    Listed("bench 2", "only", kind::table),
        Listed("bench 3", "timing only", kind::timing),
    };
    EXPECT_EQ(LatestPerBench(runs), (std::vector<std::size_t>{1, 3}));

    // A free fall through a fence, an edge every centimetre, timed to the nanosecond.
    RunRecord fall;
    fall.parameters = {"8", "0,01", "0,05", "0", 8, 0.01, 0.05, 0.0, ','};
    fall.trace.startNs = 0;
    // The level at the start, not an edge; the eight edges follow it.
    fall.trace.changes.push_back({0, 0});
    // The time to fall h is sqrt(2h / g): for k = 0, h is 0.01 m and the edge comes about 45.15 ms
    // after the first second. The level alternates between ctsBit and 0, so each entry is a real
    // change.
    for (int k = 0; k < 8; ++k)
        fall.trace.changes.push_back(
            {1'000'000'000 + std::llround(std::sqrt(2 * (k + 1) * 0.01 / 9.81) * 1e9),
             k % 2 == 0 ? ctsBit : 0u});
    const std::vector<std::string> row =
        ClassResultRow(Listed("bench 2", "drop", kind::table), fall, ',');
    ASSERT_EQ(row.size(), ClassResultHeader().size());
    EXPECT_EQ(row[0], "bench 2");
    EXPECT_EQ(row[3], "8 of 8");
    // Only the beginning is compared, as the digits after it depend on the fit; rfind from
    // position 0 matches nowhere else.
    EXPECT_EQ(row[4].rfind("9,81", 0), 0u) << row[4];
    EXPECT_NE(row[4].find(" ± "), std::string::npos) << row[4];

    // Too few points for a parabola: no number to compare.
    fall.trace.changes.resize(3);
    EXPECT_EQ(ClassResultRow(Listed("bench 2", "drop", kind::table), fall, ',')[4], "-");
}

} // namespace
} // namespace runvela
