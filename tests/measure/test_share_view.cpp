// SPDX-License-Identifier: GPL-3.0-or-later
// The shared page's JSON against runs worked out by hand.
#include "share_view.h"

#include "gate_trace.h"
#include "results_export.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace runvela {
namespace {

using testing::GateTrace;

// 4 points asked for, 0.1 m apart, 0.2 kg, from rest; the beam blocked at 0.2 s after Start,
// clear at 0.7 s, blocked at 0.95 s: points 1..3 at 0, 0.5 and 0.75 s.
RunRecord ThreePoints() {
    RunRecord record;
    record.label = "Cart \"A\"";
    record.started = {2026, 12, 16, 14, 3, 27};
    record.startedUtcMs = 1'797'000'000'000;
    record.parameters = {"4", "0.1", "0.2", "0", 4, 0.1, 0.2, 0.0, '.'};
    record.trace = GateTrace({0.2, 0.7, 0.95}, {});
    return record;
}

// The number after "key": in a JSON text.
double NumberAfter(const std::string& json, const std::string& key) {
    const std::size_t at = json.find("\"" + key + "\":");
    EXPECT_NE(at, std::string::npos) << key;
    return std::strtod(json.c_str() + at + key.size() + 3, nullptr);
}

TEST(ShareView, JsonTextsAreEscaped) {
    const struct {
        std::string text, json;
    } cases[] = {
        {"", R"("")"},
        {"m/s²", "\"m/s²\""},
        {"a \"b\" \\", R"("a \"b\" \\")"},
        {"line\nnext\t", R"("line\u000anext\u0009")"},
        {"</script>", R"("\u003c/script>")"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JsonQuoted(c.text), c.json) << c.text;
    EXPECT_EQ(JsonNumber(0.25), "0.25");
    EXPECT_EQ(JsonNumber(-3), "-3");
    EXPECT_EQ(JsonNumber(1.0 / 0.0), "null");
}

TEST(ShareView, RowsAreTheTablesTextsInTheReadersSeparator) {
    // Point 3: v = 0.1/0.25 = 0.4 m/s, a = (0.4 − 0.2)/(0.75/2) = 0.5333 m/s², F = 0.2·a = 0.1067
    // N, p = 0.2·0.4 = 0.08, E = 0.2·0.4²/2 = 0.016 J, W = F·0.1 m = 0.0107 J; point 2 has one
    // interval only, and the table shows its quantities as "-".
    ShareFeed dot('.');
    dot.follow(ThreePoints());
    EXPECT_EQ(dot.rows(), 3u);
    EXPECT_EQ(
        dot.rowsJson(2),
        R"({"run":1,"from":2,"rows":[["3","0.7500","0.2500","0.5333","0.4000","0.1067","0.0800","0.0160","0.0107"]]})");
    ShareFeed comma(',');
    comma.follow(ThreePoints());
    EXPECT_NE(comma.rowsJson(0).find(R"(["1","0,0000","0,0000",)"), std::string::npos);
    EXPECT_NE(comma.rowsJson(0).find(R"(["2","0,5000","0,5000","-","-","-","-","-","-"])"),
              std::string::npos)
        << comma.rowsJson(0);
    // The CSV of the rows: the table's own export, ';' between fields with a decimal comma.
    EXPECT_NE(comma.csv().find("3;0,7500;0,2500;0,5333;0,4000;0,1067;0,0800;0,0160;0,0107"),
              std::string::npos)
        << comma.csv();
    EXPECT_EQ(comma.csv(), ResultsCsv(RunTable(ThreePoints(), ','), ','));
}

TEST(ShareView, ALiveRunIsReadAPointAtATimeAndANewStartBeginsAgain) {
    ShareFeed feed('.');
    feed.follow(RunRecord{}); // before the first Start
    EXPECT_EQ(feed.stateJson(), R"({"run":1,"started":null})");
    RunRecord record = ThreePoints();
    const RunTrace whole = record.trace;
    record.trace.changes.resize(2); // the level at Start and point 1
    feed.follow(record);
    EXPECT_EQ(feed.rows(), 1u);
    record.trace.changes = whole.changes;
    feed.follow(record);
    EXPECT_EQ(feed.rows(), 3u);
    EXPECT_EQ(feed.run(), 2u);
    ShareFeed fresh('.');
    fresh.follow(record);
    // The same rows and state as a feed that read the whole run at once, but for the run's count.
    EXPECT_EQ(feed.rowsJson(0).substr(8), fresh.rowsJson(0).substr(8));
    EXPECT_EQ(feed.stateJson().substr(8), fresh.stateJson().substr(8));

    // Leading edges only: points 1 and 3 of the three changes, the table written anew.
    record.points = PointSelection::LeadingEdges;
    feed.follow(record);
    EXPECT_EQ(feed.run(), 3u);
    EXPECT_EQ(feed.rowsJson(0).substr(8, 40), R"(,"from":0,"rows":[["1","0.0000","0.0000")");
    EXPECT_EQ(feed.rows(), 2u);

    record.trace.startNs += 5'000'000'000; // another Start
    record.trace.changes.resize(1);
    feed.follow(record);
    EXPECT_EQ(feed.run(), 4u);
    EXPECT_EQ(feed.rows(), 0u);
    EXPECT_EQ(feed.rowsJson(0), R"({"run":4,"from":0,"rows":[]})");
}

TEST(ShareView, ThePanelIsTheMainWindows) {
    const struct {
        std::size_t changes; // of ThreePoints' trace, the level at Start included
        std::string ending;
        PanelView panel;
    } cases[] = {
        {1, "", {"Ready", PanelColour::Lime}},
        {2, "", {"1", PanelColour::Yellow}}, // point 1 blocked the beam
        {3, "", {"1", PanelColour::Lime}},   // point 2 cleared it
        {4, "", {"3", PanelColour::Yellow}},
        {4, "End", {"End", PanelColour::Red}},
        {3, "Stopped", {"Stopped", PanelColour::BtnFace}},
        {2, "DEV0 lost", {"DEV0 lost", PanelColour::White}},
    };
    for (const auto& c : cases) {
        RunRecord record = ThreePoints();
        record.trace.changes.resize(c.changes);
        record.ending = c.ending;
        EXPECT_EQ(PanelOf(record), c.panel) << c.changes << " " << c.ending;
        ShareFeed feed('.');
        feed.follow(record);
        EXPECT_NE(feed.stateJson().find("\"panel\":{\"text\":\"" + c.panel.text + "\""),
                  std::string::npos);
    }
}

TEST(ShareView, StateHasLabelStartAndTheFitWithItsError) {
    // x = t² (a = 2 m/s², from rest) through points 1 cm apart: t = √(n·0.01) s. Each mean speed
    // is the speed at its interval's middle, so the line through them is exact up to the
    // nanosecond stamps.
    std::vector<double> edges;
    for (int n = 0; n <= 8; ++n)
        edges.push_back(0.1 + std::sqrt(n * 0.01));
    RunRecord record = ThreePoints();
    record.parameters = {"9", "0.01", "0.1", "0", 9, 0.01, 0.1, 0.0, '.'};
    record.trace = GateTrace(edges, {});
    ShareFeed feed(',');
    feed.follow(record);
    const std::string state = feed.stateJson();
    EXPECT_NE(state.find(R"("label":"Cart \"A\"","started":"2026-12-16 14:03:27","points":9)"),
              std::string::npos)
        << state;
    EXPECT_NEAR(NumberAfter(state, "acceleration"), 2.0, 1e-5);
    EXPECT_LT(NumberAfter(state, "accelerationError"), 1e-4);
    EXPECT_NEAR(NumberAfter(state, "initialSpeed"), 0.0, 1e-5);
    EXPECT_NE(state.find("\"accelerationText\":\"2,0000000"), std::string::npos) << state;
    EXPECT_NE(state.find("\"text\":\"Straight line through v(t):   a = 2,0000000"),
              std::string::npos);
    EXPECT_NE(state.find("\"columns\":[\"Points\",\"Time (s)\""), std::string::npos) << state;
}

// A bob with a 2 cm flag through DEV0's CTS gate once a second, blocked for 20 ms: 1 m/s.
TimingRecording Passes(int count) {
    TimingRecording r;
    r.startNs = 50'000'000'000;
    r.gates = {{0, false, true}};
    r.initial = {0};
    r.changes.resize(1);
    for (int n = 1; n <= count; ++n) {
        r.changes[0].push_back({r.startNs + n * 1'000'000'000LL - 10'000'000, 0x10});
        r.changes[0].push_back({r.startNs + n * 1'000'000'000LL + 10'000'000, 0});
    }
    r.mode = TimingMode::Gate;
    r.settings.flagLength = 0.02;
    return r;
}

TEST(ShareView, TheTimingTableItsLastRowsAndStatistics) {
    const ModeTable three = TableOf(Passes(3));
    const std::string json = TimingViewJson({TimingMode::Gate, true, &three}, ',');
    EXPECT_EQ(json.rfind(R"({"mode":"Gate","recording":true,"columns":[")", 0), 0u) << json;
    EXPECT_NE(json.find(R"("rows":[["1","0,02000","1,0000"],["2","0,02000",)"), std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("first":1,"total":3,"statistics":[["n",)"), std::string::npos) << json;
    EXPECT_NE(TimingViewJson({TimingMode::Gate, false, &three}, '.').find(R"("recording":false)"),
              std::string::npos);

    // 150 passes: the last 100 rows, from the 51st.
    const ModeTable passes = TableOf(Passes(150));
    const std::string many = TimingViewJson({TimingMode::Gate, true, &passes}, '.');
    EXPECT_NE(many.find(R"("rows":[["51","0.02000")"), std::string::npos) << many;
    EXPECT_NE(many.find(R"(["150","0.02000","1.0000"]],"first":51,"total":150)"), std::string::npos)
        << many;
}

} // namespace
} // namespace runvela
