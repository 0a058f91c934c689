// SPDX-License-Identifier: GPL-3.0-or-later
#include "kinematics.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace runvela {
namespace {

using Texts = std::vector<std::string>;

PointTime Edge(double tick, double edge, std::int32_t changes = 1) {
    return {tick, edge, changes};
}
PointTime Tick(double tick) {
    return {tick, std::nullopt, 1};
}

struct PointCase {
    const char* name;
    PointTime twoBefore, before, current;
    double distance, mass;
    Texts columns3to8;
};

// Worked by hand: v = distance / (tₖ − tₖ₋₁), a = (vₖ − vₖ₋₁) / ((tₖ − tₖ₋₂) / 2), F = m·a,
// p = m·v, E = m·v²/2, W = F·distance; a comma separator.
const PointCase pointCases[] = {
    {"constant speed: 0,05 m every 0,1 s",
     Edge(0, 0.0),
     Edge(0.093, 0.1),
     Edge(0.2015, 0.2),
     0.05,
     0.02,
     {"0,0000", "0,5000", "0,0000", "0,0100", "0,0025", "0,0000"}},
    {"slowing down: 1 m/s, then 0,5 m/s",
     Edge(0, 0.0),
     Edge(0.093, 0.1),
     Edge(0.31, 0.3),
     0.1,
     0.02,
     // a = (0,5 − 1) / (0,3 / 2) = −3,3333; F = −0,0667; W = −0,0067
     {"-3,3333", "0,5000", "-0,0667", "0,0100", "0,0025", "-0,0067"}},
    {"a point without an edge: all three on the tick clock",
     Edge(0, 0.0),
     Tick(0.0465),
     Edge(0.0775, 0.07),
     0.1,
     0.02,
     // v₂ = 0,1 / 0,0465 = 2,1505; v₃ = 0,1 / 0,031 = 3,2258; a = 1,0753 / 0,03875 = 27,7489
     {"27,7489", "3,2258", "0,5550", "0,0645", "0,1041", "0,0555"}},
    {"the tick missed two changes in the last interval: three distances",
     Edge(0, 0.0),
     Edge(0.093, 0.1),
     Edge(0.2015, 0.2, 3),
     0.05,
     1.0,
     // v₂ = 0,5, v₃ = 1,5; a = 1 / 0,1 = 10; W = 10 × 0,15
     {"10,0000", "1,5000", "10,0000", "1,5000", "1,1250", "1,5000"}},
    {"negative distance and mass keep their signs",
     Edge(0, 0.0),
     Edge(0.093, 0.1),
     Edge(0.2015, 0.15),
     -0.05,
     -2.0,
     // v₂ = −0,5, v₃ = −1; a = −0,5 / 0,075 = −6,6667
     {"-6,6667", "-1,0000", "13,3333", "2,0000", "-1,0000", "-0,6667"}},
    {"zero-length last interval: nothing is defined",
     Tick(0.0155),
     Tick(0.031),
     Tick(0.031),
     0.1,
     0.02,
     {"-", "-", "-", "-", "-", "-"}},
    {"zero-length interval before: the speed stands, its change does not",
     Tick(0.031),
     Tick(0.031),
     Tick(0.062),
     0.1,
     0.02,
     {"-", "3,2258", "-", "0,0645", "0,1041", "-"}},
};

TEST(PointQuantities, ThirdPointOnwards) {
    for (const PointCase& c : pointCases) {
        testing::FakeWindow window;
        window.grid.setSize(9, 1);
        RunState run;
        run.count = 3;
        run.distance = c.distance;
        run.mass = c.mass;
        run.speed = 7.0;
        run.recentPoints = {c.twoBefore, c.before, c.current};
        AppendPointQuantities(run, window, ',');
        const Texts row = window.row(0);
        EXPECT_EQ(Texts(row.begin() + 3, row.end()), c.columns3to8) << c.name;
    }
}

// A body accelerating at a constant rate: the mean speed over an interval is the speed at its
// middle, so exact edge times give the acceleration exactly, at every point and any spacing.
TEST(PointQuantities, ConstantAccelerationFromExactEdgesIsExact) {
    const double v0 = 0.2, a = 0.2, distance = 0.025;
    const auto timeAt = [&](double x) { return (std::sqrt(v0 * v0 + 2 * a * x) - v0) / a; };
    for (int k = 3; k <= 40; ++k) {
        const double t0 = timeAt((k - 3) * distance), t1 = timeAt((k - 2) * distance),
                     t2 = timeAt((k - 1) * distance);
        const PointQuantities q =
            DerivePointQuantities(Edge(0, t0), Edge(0, t1), Edge(0, t2), distance, 0.5);
        ASSERT_TRUE(q.acceleration && q.speed) << k;
        EXPECT_NEAR(*q.acceleration, a, 1e-9) << "point " << k;
        EXPECT_NEAR(*q.speed, v0 + a * (t1 + t2) / 2, 1e-12) << "point " << k;
        EXPECT_NEAR(*q.force, 0.5 * a, 1e-9);
    }
}

TEST(PointQuantities, FirstTwoPointsShowDashesAndComputeNothing) {
    for (int count : {1, 2}) {
        testing::FakeWindow window;
        window.grid.setSize(9, 1);
        RunState run;
        run.count = count;
        run.speed = 2.0;
        run.recentPoints = {Tick(0), Tick(0.031), Tick(0.0465)};
        AppendPointQuantities(run, window, ',');
        EXPECT_EQ(window.row(0), (Texts{"", "", "", "-", "-", "-", "-", "-", "-"}));
        EXPECT_EQ(run.acceleration, 0.0);
        EXPECT_EQ(run.speed, 2.0);
    }
}

// Intervals of 3, 2, 2 and 4 ticks after point 1 on a scripted line, whose history holds no
// edges of its own: every point is timed by the tick.
TEST(PointQuantities, WholeRunAsTheUserReadsIt) {
    testing::Station s;
    s.connect("0"
              "0"
              "1"
              "110"
              "01"
              "10"
              "0001");
    s.start("5");
    s.tick(13);
    ASSERT_EQ(s.window.panel(), "End");
    const std::vector<Texts> rows = {
        {"1", "0,0000", "0,0000", "-", "-", "-", "-", "-", "-"},
        {"2", "0,0465", "0,0465", "-", "-", "-", "-", "-", "-"},
        {"3", "0,0775", "0,0310", "27,7489", "3,2258", "0,5550", "0,0645", "0,1041", "0,0555"},
        {"4", "0,1085", "0,0310", "0,0000", "3,2258", "0,0000", "0,0645", "0,1041", "0,0000"},
        {"5", "0,1705", "0,0620", "-34,6861", "1,6129", "-0,6937", "0,0323", "0,0260", "-0,0694"},
    };
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(s.window.row(r), rows[static_cast<std::size_t>(r - 1)]) << "row " << r;
    EXPECT_NEAR(s.run.speed, 0.1 / 0.062, 1e-12);
    EXPECT_TRUE(s.window.warnings.empty());
}

} // namespace
} // namespace runvela
