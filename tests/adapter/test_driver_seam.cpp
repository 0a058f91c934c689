// SPDX-License-Identifier: GPL-3.0-or-later
// The driver seam's history calls: the zelpix driver passing them on, and the fake tests drive
// the program with.
#include "driver.h"
#include "fake_driver.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace runvela {
namespace {

using testing::FakeDriver;

// The two words differ in the CTS bit alone. `off` still has the DSR bit, so a word that was read
// cannot be confused with a variable left at 0.
constexpr std::uint32_t on = ctsBit | dsrBit;
constexpr std::uint32_t off = dsrBit;

// Sets ZELPIX_ADAPTERS for one test and puts the caller's back afterwards.
class ZelpixAdapters {
public:
    explicit ZelpixAdapters(const char* list) {
        // Copied into a string, because the pointer from getenv may not survive the next change of
        // the environment.
        if (const char* value = std::getenv("ZELPIX_ADAPTERS"))
            saved_ = value;
        set(list);
    }
    // An unset variable and an empty one are kept apart: without a saved value it is removed
    // again, not set to "".
    ~ZelpixAdapters() { set(saved_ ? saved_->c_str() : nullptr); }
    ZelpixAdapters(const ZelpixAdapters&) = delete;
    ZelpixAdapters& operator=(const ZelpixAdapters&) = delete;

private:
    static void set(const char* list) {
#ifdef _WIN32
        // _putenv_s removes a variable when it is given an empty value, so null and "" come to the
        // same on Windows.
        _putenv_s("ZELPIX_ADAPTERS", list != nullptr ? list : "");
#else
        if (list != nullptr)
            setenv("ZELPIX_ADAPTERS", list, 1);
        else
            unsetenv("ZELPIX_ADAPTERS");
#endif
    }
    std::optional<std::string> saved_;
};

TEST(LineChange, IsWrittenAsTimeAndWordAndIsMeasuredUnlessSaidOtherwise) {
    const LineChange measured{5, on};
    EXPECT_FALSE(measured.recoveredAfterNs);
    // Equality takes in recoveredAfterNs, so two changes with the same time and word still differ
    // when one is measured and the other recovered.
    LineChange recovered{5, on};
    recovered.recoveredAfterNs = 2;
    EXPECT_NE(measured, recovered);
    EXPECT_EQ(recovered, (LineChange{5, on, 2}));
}

TEST(ZelpixDriverSeam, NamesMarksAndChangesOfTheLibrarysAdapters) {
    // Entries are split at ";" and the blanks around them dropped: index 0 is "script:01" and
    // index 1 is "sim". The list has to be set before the opens below.
    const ZelpixAdapters adapters(" script:01 ;sim");
    Driver& driver = zelpixDriver();
    std::uint32_t script = 0;
    std::uint32_t gate = 0;
    ASSERT_EQ(driver.openByIndex(0, &script), 0);
    ASSERT_EQ(driver.openByIndex(1, &gate), 0);
    EXPECT_EQ(driver.adapterName(script), "script:01");
    EXPECT_EQ(driver.adapterName(gate), "sim");

    const std::int64_t before = MonotonicNs();
    std::int64_t mark = 0;
    ASSERT_EQ(driver.readObservedUpTo(gate, &mark), 0);
    EXPECT_GE(mark, before) << "a simulated gate's history is complete up to now";

    // The script's levels as read at their instants: measured changes, after the mark.
    std::uint32_t word = 0;
    // Each read takes the script's next level: this one the "0", the second one the "1", though
    // both ask for the same instant. The mark already covers `before`, so the new level is stamped
    // before + 1 and a reader going on from the mark still finds it.
    ASSERT_EQ(driver.readLineStatusAt(script, before, &word), 0);
    ASSERT_EQ(driver.readObservedUpTo(script, &mark), 0);
    EXPECT_EQ(mark, before);
    ASSERT_EQ(driver.readLineStatusAt(script, before, &word), 0);
    EXPECT_EQ(word, on);
    LineChange changes[4];
    std::int32_t count = 0;
    ASSERT_EQ(driver.readLineChanges(script, mark, changes, 4, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(changes[0], (LineChange{before + 1, on}));

    ASSERT_EQ(driver.closeAdapter(script), 0);
    EXPECT_EQ(driver.adapterName(script), "") << "closed";
    EXPECT_NE(driver.readObservedUpTo(script, &mark), 0);
    // This gate is still open, so the failure comes from the null pointer and not from the handle.
    EXPECT_NE(driver.readObservedUpTo(gate, nullptr), 0);
    EXPECT_EQ(driver.closeAdapter(gate), 0);
}

TEST(FakeDriverSeam, FindsTheChangesAfterAnInstantInALongHistory) {
    FakeDriver driver;
    std::vector<LineChange> history;
    // Changes at 10, 20 and so on up to 1,000,000: odd steps go on, even steps off. With now at
    // 500,005, the last visible one is at 500,000.
    for (std::int64_t i = 1; i <= 100000; ++i)
        history.push_back({i * 10, i % 2 == 1 ? on : off});
    driver.attachHistory(0, off, history);
    driver.nowNs = 500'005;
    std::uint32_t handle = 0;
    ASSERT_EQ(driver.openByIndex(0, &handle), 0);
    LineChange read[3];
    std::int32_t count = 0;
    ASSERT_EQ(driver.readLineChanges(handle, 499'975, read, 3, &count), 0);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(read[0].monotonicNs, 499'980);
    EXPECT_EQ(read[2].monotonicNs, 500'000);
    // The start is exclusive: the change at 499,990 itself is left out and 500,010 is still to
    // come, so only 500,000 remains.
    ASSERT_EQ(driver.readLineChanges(handle, 499'990, read, 3, &count), 0);
    EXPECT_EQ(count, 1) << "none after now";
    // About 50,000 changes qualify, but the count is of those written, and they are the earliest
    // ones, so a caller can read on from the last.
    ASSERT_EQ(driver.readLineChanges(handle, 0, read, 2, &count), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(read[0].monotonicNs, 10);
    std::uint32_t word = 0;
    // A change holds from its own instant: 499,989 still has the off of step 49,998, and 499,990
    // has the on of step 49,999.
    ASSERT_EQ(driver.readLineStatusAt(handle, 499'989, &word), 0);
    EXPECT_EQ(word, off);
    ASSERT_EQ(driver.readLineStatusAt(handle, 499'990, &word), 0);
    EXPECT_EQ(word, on);
    ASSERT_EQ(driver.readLineStatusAt(handle, 9, &word), 0);
    EXPECT_EQ(word, off) << "the initial word before the first change";
}

// A test stamps a change before a tick and records it after, with the mark held below it.
TEST(FakeDriverSeam, AChangeRecordedLateBelowAHeldMark) {
    FakeDriver driver;
    driver.attachHistory(0, off, {{100, on}, {300, off}}, 0, "COM3");
    driver.nowNs = 1000;
    std::uint32_t handle = 0;
    ASSERT_EQ(driver.openByIndex(0, &handle), 0);
    EXPECT_EQ(driver.adapterName(handle), "COM3");
    std::int64_t mark = 0;
    ASSERT_EQ(driver.readObservedUpTo(handle, &mark), 0);
    EXPECT_EQ(mark, 1000) << "nowNs unless held";
    // Holds the mark by adapter index, not by handle. It does not limit readLineChanges, which
    // returns the change at 500 below while the mark stands at 400.
    driver.holdObservedAt(0, 400);
    ASSERT_EQ(driver.readObservedUpTo(handle, &mark), 0);
    EXPECT_EQ(mark, 400);
    LineChange late{500, on};
    late.recoveredAfterNs = 350;
    // Recorded out of order, 500 before 200; the read gives 100, 200, 300, 500.
    driver.record(0, late);
    driver.record(0, {200, on}); // in its place by time
    LineChange read[8];
    std::int32_t count = 0;
    ASSERT_EQ(driver.readLineChanges(handle, 0, read, 8, &count), 0);
    ASSERT_EQ(count, 4);
    EXPECT_EQ(read[1], (LineChange{200, on}));
    EXPECT_EQ(read[3], late);
    driver.releaseObserved(0);
    ASSERT_EQ(driver.readObservedUpTo(handle, &mark), 0);
    EXPECT_EQ(mark, 1000);
    EXPECT_EQ(driver.readObservedUpTo(handle, nullptr), FakeDriver::nullArgument);
    // One past the handle in use was not given out, so it has to be refused like a closed one.
    EXPECT_NE(driver.readObservedUpTo(handle + 1, &mark), 0);
}

// A scripted line's mark is the latest instant read, and a level taken later is recorded after it.
TEST(FakeDriverSeam, AScriptedLinesMarkIsTheLatestInstantRead) {
    FakeDriver driver;
    // The open takes no level from the script: the reads at 500 and 600 take the two "0", and the
    // third read takes the "1".
    driver.attach(2, "001");
    driver.nowNs = 1000;
    std::uint32_t handle = 0;
    ASSERT_EQ(driver.openByIndex(2, &handle), 0);
    EXPECT_EQ(driver.adapterName(handle), "fake:2");
    std::uint32_t word = 0;
    ASSERT_EQ(driver.readLineStatusAt(handle, 500, &word), 0);
    ASSERT_EQ(driver.readLineStatusAt(handle, 600, &word), 0);
    std::int64_t mark = 0;
    ASSERT_EQ(driver.readObservedUpTo(handle, &mark), 0);
    EXPECT_EQ(mark, 600);
    // Asks for an instant below the mark of 600. The level is new, but the past up to 600 is
    // already settled, so the change is recorded at 601 and the mark stays.
    ASSERT_EQ(driver.readLineStatusAt(handle, 550, &word), 0);
    EXPECT_EQ(word, on);
    LineChange read[2];
    std::int32_t count = 0;
    ASSERT_EQ(driver.readLineChanges(handle, mark, read, 2, &count), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(read[0], (LineChange{601, on}));
    ASSERT_EQ(driver.readObservedUpTo(handle, &mark), 0);
    EXPECT_EQ(mark, 600) << "never back";
}

} // namespace
} // namespace runvela
