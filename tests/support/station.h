// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A connected station driven tick by tick: fake driver, fake window, the run's records.

#include "fake_driver.h"
#include "fake_window.h"
#include "run.h"

#include <string>

namespace runvela::testing {

struct Station {
    Station() { InitialiseSlots(slots); }

    // Attaches adapter 0 with a line of levels; the connect itself reads the first one.
    void connect(const std::string& levels) {
        driver.attach(0, levels);
        ConnectCommand(slots, driver, window);
    }
    void start(const std::string& points) {
        window.texts[Control::CSpinEdit1] = points;
        RunContext context = this->context();
        StartCommand(context, nowNs);
    }
    // Each tick falls due one tick length after the one before, as the pacer hands them out.
    void tick(int times = 1) {
        RunContext context = this->context();
        for (int i = 0; i < times; ++i) {
            nowNs += tickNs;
            MeasurementTick(context, nowNs);
        }
    }
    RunContext context() { return RunContext{run, slots, driver, window, separator, &record}; }

    FakeDriver driver;
    FakeWindow window;
    AdapterTable slots{};
    RunState run;
    RunRecord record;
    char separator = ',';
    std::int64_t nowNs = 1'000'000'000;
};

} // namespace runvela::testing
