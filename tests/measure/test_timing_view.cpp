// SPDX-License-Identifier: GPL-3.0-or-later
#include "timing_view.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace runvela {
namespace {

// Nanoseconds in one second. The recording's times below are in nanoseconds, so 100 * s is the
// instant 100 seconds on its clock.
constexpr std::int64_t s = 1'000'000'000;

// "14:03:27" and "2026-12-16-1403" of an instant on this machine's own clock.
std::string Clock(std::int64_t utcMs) {
    // The expected texts go through the same local-time conversion as the tested code, so the
    // tests hold in whatever time zone the machine is set to.
    const CalendarTime t = LocalCalendarTime(utcMs);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
    return text;
}
std::string Dated(std::int64_t utcMs) {
    const CalendarTime t = LocalCalendarTime(utcMs);
    char text[24];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute);
    return text;
}

TEST(TimingView, StateTextFileNameAndFenceNameFromTheRecording) {
    TimingRecording r;
    EXPECT_EQ(RecordingStateText(r, false, 0, ','), "Not recording");
    // The two instants are 207 s apart, so the minute in a file name tells which was used: now
    // while nothing has started, started afterwards, even when 0 is passed as now.
    constexpr std::int64_t now = 1'797'429'600'000, started = 1'797'429'807'000;
    EXPECT_EQ(TimingCsvFileName(r, now), "timing-changes-" + Dated(now) + ".csv")
        << "dated now before a Start";
    r.startedUtcMs = started;
    r.startNs = 100 * s;
    r.gates = {{0, false, true}, {1, true, true}};
    // One list of changes per gate, in the order of gates. The texts count them together: 2 + 1 =
    // 3.
    r.changes = {{{101 * s, ctsBit}, {102 * s, 0}}, {{103 * s, dsrBit}}};
    // An index into gates, so the fence's name takes the second gate, DEV1 DSR.
    r.settings.gateA = 1;
    r.mode = TimingMode::Pendulum;
    // 112.54 s less the start at 100 s is 12.54 s, shown with one decimal and the given separator
    // as 12,5.
    EXPECT_EQ(RecordingStateText(r, true, 112'540'000'000, ','),
              "Recording since " + Clock(started) + ": 12,5 s, 3 changes");
    // With a stop set, the length is 120 - 100 = 20 s and the 0 passed as the present time has no
    // effect.
    r.stopNs = 120 * s;
    EXPECT_EQ(RecordingStateText(r, false, 0, '.'),
              "Recorded from " + Clock(started) + " for 20.0 s: 3 changes");
    EXPECT_EQ(TimingCsvFileName(r, 0), "timing-pendulum-" + Dated(started) + ".csv");
    const std::string fence = FenceRunName(r);
    EXPECT_EQ(fence.substr(0, 22), "Timing recording from ");
    // The last 23 characters are the clock's 8 and the 15 of ", gate DEV1 DSR".
    EXPECT_EQ(fence.substr(fence.size() - 23), Clock(started) + ", gate DEV1 DSR");
}

TEST(TimingView, LengthsAsTheUserTypesThem) {
    EXPECT_EQ(LengthText(0.05, ','), "0,05");
    // In binary floating point this sum is not 0.3; rounding the text would give another number
    // when read back.
    EXPECT_EQ(LengthText(0.1 + 0.2, '.'), "0.30000000000000004") << "the length as kept, exactly";
    EXPECT_EQ(LengthText(std::nullopt, ','), "");
}

// Before the first Start: the mode's columns over the gates listed, and what to do.
TEST(TimingView, PreviewBeforeTheFirstStart) {
    TimingRecording r;
    r.mode = TimingMode::Pendulum;
    const runvela::TimingView none = ViewOf(r, {}, ',');
    EXPECT_EQ(none.notes.substr(0, 28), "No adapter is connected: pre");
    const runvela::TimingView listed = ViewOf(r, {{0, false, true}}, ',');
    EXPECT_EQ(TimingTextTable(listed.table, ',').front(),
              (std::vector<std::string>{"No.", "Period (s)"}));
    EXPECT_EQ(listed.notes, "Start records every gate listed.");
    EXPECT_EQ(listed.rowAxis, "Cycle");
}

} // namespace
} // namespace runvela
