// SPDX-License-Identifier: GPL-3.0-or-later
#include "kinematics.h"
#include "run_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace runvela {
namespace {

using Texts = std::vector<std::string>;

struct PointCase {
    const char* name;
    double distance, mass, speed, previousPeriod, period;
    Texts columns3to8;
    double speedAfter;
};

// Each case is a third point computed on its own, with a comma separator.
const PointCase pointCases[] = {
    {"worked example",
     0.1,
     0.02,
     0.0,
     0.0310,
     0.0155,
     {"832,4662", "12,9032", "16,6493", "0,2581", "1,6649", "1,6649"},
     12.903225806451614},
    {"equal periods, at rest",
     0.1,
     0.02,
     0.0,
     0.0155,
     0.0155,
     {"0", "0,0000", "0,0000", "0,0000", "0,0000", "0,0000"},
     0.0},
    {"equal periods, moving",
     0.1,
     0.02,
     1.5,
     0.0155,
     0.0155,
     {"0", "1,5000", "0,0000", "0,0300", "0,0225", "0,0000"},
     1.5},
    {"decelerating",
     0.1,
     0.02,
     30.0,
     0.0155,
     0.031,
     {"-832,4662", "4,1935", "16,6493", "0,0839", "0,1759", "1,6649"},
     4.193548387096772},
    {"speed turning negative",
     0.1,
     0.02,
     0.0,
     0.0155,
     0.031,
     {"-832,4662", "-25,8065", "16,6493", "-0,5161", "6,6597", "1,6649"},
     -25.806451612903228},
    // mass × speed × speed × 0.5 from the left; mass × (speed × speed) × 0.5 prints 65,6168.
    {"order of the energy's products",
     0.1,
     3.77,
     -5.9,
     0.0155,
     0.0155,
     {"0", "-5,9000", "0,0000", "-22,2430", "65,6169", "0,0000"},
     -5.9},
    {"negative distance",
     -0.1,
     0.02,
     0.0,
     0.031,
     0.0155,
     {"-832,4662", "-12,9032", "-16,6493", "-0,2581", "1,6649", "1,6649"},
     -12.903225806451614},
    {"negative mass",
     0.1,
     -0.02,
     0.0,
     0.031,
     0.0155,
     {"832,4662", "12,9032", "-16,6493", "-0,2581", "-1,6649", "-1,6649"},
     12.903225806451614},
};

TEST(PointQuantities, ThirdPointOnwards) {
    for (const PointCase& c : pointCases) {
        testing::FakeWindow window;
        window.grid.setSize(9, 1);
        RunState run;
        run.count = 3;
        run.distance = c.distance;
        run.mass = c.mass;
        run.speed = c.speed;
        run.previousPeriod = c.previousPeriod;
        run.period = c.period;
        AppendPointQuantities(run, window, ',');
        const Texts row = window.row(0);
        EXPECT_EQ(Texts(row.begin() + 3, row.end()), c.columns3to8) << c.name;
        EXPECT_DOUBLE_EQ(run.speed, c.speedAfter) << c.name;
        EXPECT_DOUBLE_EQ(run.periodChange, c.previousPeriod - c.period) << c.name;
    }
}

TEST(PointQuantities, FirstTwoPointsShowDashesAndComputeNothing) {
    for (int count : {1, 2}) {
        testing::FakeWindow window;
        window.grid.setSize(9, 1);
        RunState run;
        run.count = count;
        run.speed = 2.0;
        run.previousPeriod = 0.031;
        run.period = 0.0155;
        AppendPointQuantities(run, window, ',');
        EXPECT_EQ(window.row(0), (Texts{"", "", "", "-", "-", "-", "-", "-", "-"}));
        EXPECT_EQ(run.acceleration, 0.0);
        EXPECT_EQ(run.speed, 2.0);
    }
}

// Periods of 3, 2, 2 and 4 ticks after point 1: accelerating, steady, decelerating.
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
        {"3", "0,0775", "0,0310", "832,4662", "25,8065", "16,6493", "0,5161", "6,6597", "1,6649"},
        {"4", "0,1085", "0,0310", "0", "25,8065", "0,0000", "0,5161", "6,6597", "0,0000"},
        {"5", "0,1705", "0,0620", "-208,1165", "12,9032", "4,1623", "0,2581", "1,6649", "0,4162"},
    };
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(s.window.row(r), rows[static_cast<std::size_t>(r - 1)]) << "row " << r;
}

} // namespace
} // namespace runvela
