// SPDX-License-Identifier: GPL-3.0-or-later
#include "kinematics.h"
#include "run_fixture.h"
#include "run_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace runvela {
namespace {

using Texts = std::vector<std::string>;

using Time = std::optional<double>;
constexpr Time unknown = std::nullopt;

struct PointCase {
    const char* name;
    Time twoBefore, before, current;
    double distance, mass;
    Texts columns3to8;
};

// Worked by hand: v = distance / (tₖ − tₖ₋₁), a = (vₖ − vₖ₋₁) / ((tₖ − tₖ₋₂) / 2), F = m·a,
// p = m·v, E = m·v²/2, W = F·distance; a comma separator.
const PointCase pointCases[] = {
    {"constant speed: 0,05 m every 0,1 s",
     0.0,
     0.1,
     0.2,
     0.05,
     0.02,
     {"0,0000", "0,5000", "0,0000", "0,0100", "0,0025", "0,0000"}},
    {"slowing down: 1 m/s, then 0,5 m/s",
     0.0,
     0.1,
     0.3,
     0.1,
     0.02,
     // a = (0,5 − 1) / (0,3 / 2) = −3,3333; F = −0,0667; W = −0,0067
     {"-3,3333", "0,5000", "-0,0667", "0,0100", "0,0025", "-0,0067"}},
    {"the point before was recovered without its instant: nothing can be derived",
     0.0,
     unknown,
     0.2,
     0.05,
     0.02,
     {"-", "-", "-", "-", "-", "-"}},
    {"the point two before is unknown: the speed stands, its change does not",
     unknown,
     0.1,
     0.2,
     0.05,
     0.02,
     {"-", "0,5000", "-", "0,0100", "0,0025", "-"}},
    {"negative distance and mass keep their signs",
     0.0,
     0.1,
     0.15,
     -0.05,
     -2.0,
     // v₂ = −0,5, v₃ = −1; a = −0,5 / 0,075 = −6,6667
     {"-6,6667", "-1,0000", "13,3333", "2,0000", "-1,0000", "-0,6667"}},
    {"zero-length last interval: nothing is defined",
     0.0155,
     0.031,
     0.031,
     0.1,
     0.02,
     {"-", "-", "-", "-", "-", "-"}},
    {"zero-length interval before: the speed stands, its change does not",
     0.031,
     0.031,
     0.062,
     0.1,
     0.02,
     {"-", "3,2258", "-", "0,0645", "0,1041", "-"}},
};

TEST(PointQuantities, ThirdPointOnwards) {
    for (const PointCase& c : pointCases) {
        const std::vector<GatePoint> points = {{1, c.twoBefore}, {2, c.before}, {3, c.current}};
        RunParameters parameters;
        parameters.distance = c.distance;
        parameters.mass = c.mass;
        const auto row = RowTexts(points, 3, parameters, ',');
        EXPECT_EQ(Texts(row.begin() + 2, row.end()), c.columns3to8) << c.name;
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
        const PointQuantities q = DerivePointQuantities(t0, t1, t2, distance, 0.5);
        ASSERT_TRUE(q.acceleration && q.speed) << k;
        EXPECT_NEAR(*q.acceleration, a, 1e-9) << "point " << k;
        EXPECT_NEAR(*q.speed, v0 + a * (t1 + t2) / 2, 1e-12) << "point " << k;
        EXPECT_NEAR(*q.force, 0.5 * a, 1e-9);
    }
}

TEST(PointQuantities, FirstTwoPointsShowTimesAndDashes) {
    const std::vector<GatePoint> points = {{1, 0.0}, {2, 0.031}, {3, 0.0465}};
    RunParameters parameters;
    parameters.distance = 0.1;
    EXPECT_EQ(RowTexts(points, 1, parameters, ','),
              (std::array<std::string, 8>{"0,0000", "0,0000", "-", "-", "-", "-", "-", "-"}));
    EXPECT_EQ(RowTexts(points, 2, parameters, ','),
              (std::array<std::string, 8>{"0,0310", "0,0310", "-", "-", "-", "-", "-", "-"}));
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
    EXPECT_TRUE(s.window.warnings.empty());
}

} // namespace
} // namespace runvela
