// SPDX-License-Identifier: GPL-3.0-or-later
// The C entries, driven through ZELPIX_ADAPTERS: only simulated gates, scripted lines, missing
// paths and pseudo-terminals, never a real serial port.
#include "zelpix.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>
#ifndef _WIN32
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Checks the C entries from the caller's side: tests put an adapter list into ZELPIX_ADAPTERS,
// open entries by index and compare statuses, line levels, history and messages with fixed
// expectations. ZelpixApi sets the variable aside and restores it around a test, and OpenFromList
// runs one open for each table row. The environment and standard error belong to the whole
// process, so these tests cannot run side by side in one process. Outputs are preset to marker
// values such as this one, so that a failing call that writes to them shows.
constexpr std::uint32_t untouched = 0xDEADBEEF;
// DSR is set in both words: a scripted '1' reads as ctsOn and a '0' as ctsOff, so the two differ
// only in CTS.
constexpr std::uint32_t ctsOn = ZELPIX_CTS_ON | ZELPIX_DSR_ON;
constexpr std::uint32_t ctsOff = ZELPIX_DSR_ON;

// Sets or, for nullopt, removes ZELPIX_ADAPTERS. (Windows cannot hold an empty variable: setting
// "" there removes it.)
void setAdapters(const std::optional<std::string>& list) {
#ifdef _WIN32
    _putenv_s("ZELPIX_ADAPTERS", list ? list->c_str() : "");
#else
    if (list) {
        setenv("ZELPIX_ADAPTERS", list->c_str(), 1);
    } else {
        unsetenv("ZELPIX_ADAPTERS");
    }
#endif
}

// Gives each test its own ZELPIX_ADAPTERS and puts the caller's back afterwards.
class ZelpixApi : public testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because the pointer from getenv may dangle once the
        // variable is set again. An unset variable leaves saved_ empty, which differs from a
        // variable set to "".
        if (const char* value = std::getenv("ZELPIX_ADAPTERS")) {
            saved_ = value;
        }
    }

    // GoogleTest calls this even when an ASSERT ended the test body early, so a changed list does
    // not reach the next test.
    void TearDown() override { setAdapters(saved_); }

    static void useAdapters(const std::string& list) { setAdapters(list); }

    static std::uint32_t openOrFail(std::int32_t index) {
        std::uint32_t handle = 0;
        // An ASSERT cannot be used in a function that returns a value, so a failed open is
        // recorded here and the test goes on with handle 0, which later calls refuse.
        EXPECT_EQ(OpenByIndex(index, &handle), ZELPIX_OK);
        return handle;
    }

    // A read is not neutral on a scripted line: it uses up one level, so the number and order of
    // these calls matter to the test.
    static std::uint32_t readOrFail(std::uint32_t handle) {
        std::uint32_t status = untouched;
        EXPECT_EQ(ReadLineStatus(handle, &status), ZELPIX_OK);
        return status;
    }

private:
    std::optional<std::string> saved_;
};

// A complaint is one line on standard error, beginning "zelpix: ", that names the cause.
void expectOneComplaint(const std::string& said, const std::string& naming) {
    EXPECT_TRUE(said.starts_with("zelpix: ")) << said;
    // One newline in all, together with the check that the text ends in one, means exactly one
    // line was printed.
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
    EXPECT_TRUE(said.ends_with("\n")) << said;
    EXPECT_NE(said.find(naming), std::string::npos) << said;
}

// One row of the tables below: the list, the index to open and the expected outcome.
// complaintNames is a piece of text to be found in the complaint, not the whole of it.
struct OpenCase {
    const char* adapters;
    std::int32_t index;
    std::int32_t status;
    const char* complaintNames; // null: nothing may be printed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OpenCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << "ZELPIX_ADAPTERS=\"" << c.adapters << "\" index " << c.index;
}

// Deriving from ZelpixApi gives each row the same saving and restoring of the variable as a plain
// test.
class OpenFromList : public ZelpixApi, public testing::WithParamInterface<OpenCase> {};

TEST_P(OpenFromList, OpensOrFailsAsTheEntrySays) {
    const OpenCase& c = GetParam();
    useAdapters(c.adapters);
    std::uint32_t handle = untouched;
    // Only the open runs between capture and release, so the text holds what that one call
    // printed.
    testing::internal::CaptureStderr();
    const std::int32_t status = OpenByIndex(c.index, &handle);
    const std::string said = testing::internal::GetCapturedStderr();

    EXPECT_EQ(status, c.status);
    if (status == ZELPIX_OK) {
        // Zero is never a valid handle, and the marker value would mean that the open reported
        // success without writing its output.
        EXPECT_NE(handle, 0u);
        EXPECT_NE(handle, untouched);
        EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
    } else {
        EXPECT_EQ(handle, untouched);
    }
    if (c.complaintNames != nullptr) {
        expectOneComplaint(said, c.complaintNames);
    } else {
        EXPECT_EQ(said, "");
    }
    // The program is told what standard error was told, and only then.
    char reason[ZELPIX_REASON_SIZE];
    // With no failure to report, the entry must leave the buffer alone, which the check of
    // reason[0] below can tell only if the buffer holds something known.
    std::fill(std::begin(reason), std::end(reason), 'x');
    const std::int32_t asked = OpenFailureReason(c.index, reason, sizeof reason);
    if (c.complaintNames != nullptr) {
        EXPECT_EQ(asked, ZELPIX_OK);
        // The reason is the printed line without its prefix and newline. The comparison is exact,
        // so a row whose reason did not fit ZELPIX_REASON_SIZE would fail here.
        EXPECT_EQ("zelpix: " + std::string(reason) + "\n", said);
    } else {
        EXPECT_EQ(asked, ZELPIX_ERR_NO_ADAPTER);
        EXPECT_EQ(reason[0], 'x');
    }
}

constexpr std::int32_t ok = ZELPIX_OK;
// Expected where the index names nothing, so rows with this status have a null complaintNames.
constexpr std::int32_t none = ZELPIX_ERR_NO_ADAPTER;
constexpr std::int32_t malformed = ZELPIX_ERR_MALFORMED;
// Differs from malformed in where the open stops: the entry has the form of a port, but the port
// cannot be opened.
constexpr std::int32_t cannotOpen = ZELPIX_ERR_CANNOT_OPEN;

// Indexes count from 0 and empty entries count too, so in ";sim" the gate is entry 1. A malformed
// row changes one thing about an otherwise acceptable entry where it can, so that the complaint
// has one cause to name. For the pendulum of length 0.5 and amplitude 1 degree, the bob moves
// about 0.5 * 0.01745 = 0.0087 to each side, less than half the 0.02 flag, which is 0.01.
const OpenCase openCases[] = {
    {"sim", 0, ok, nullptr},
    {"sim:spacing=0.1,width=0.02,speed=0.5,accel=-0.1,delay=0,bars=3,repeat=0", 0, ok, nullptr},
    {"sim:speed=0,accel=1e-1", 0, ok, nullptr},
    // A smaller spacing with the width left out: the width follows the spacing.
    {"sim:spacing=0.02", 0, ok, nullptr},
    {"script:0110", 0, ok, nullptr},
    // A drop through two beams, and a single bar as wide as it likes.
    {"sim:speed=0,accel=9.81,bars=1,gate2=0.40", 0, ok, nullptr},
    {"sim:bars=1,width=0.05,gate2=0.5,repeat=0", 0, ok, nullptr},
    {"pendulum", 0, ok, nullptr},
    {" pendulum: length=0.5 , amplitude=30,flag=0.02,damping=0.01,g=9.8,delay=0", 0, ok, nullptr},
    {" sim: speed = 0.3 , accel=+0 ; script: 1 ", 0, ok, nullptr},
    {" sim: speed = 0.3 , accel=+0 ; script: 1 ", 1, ok, nullptr},
    // A malformed entry spoils only its own index.
    {"bogus;sim", 1, ok, nullptr},

    // No adapter there: quiet failures.
    {"sim", -1, none, nullptr},
    {"sim;script:01", 2, none, nullptr},
    {"sim;", 1, none, nullptr},
    {";sim", 0, none, nullptr},
    {";sim", 1, ok, nullptr},
    // ";" is the way to say "no adapters" where a variable cannot be empty (Windows).
    {";", 0, none, nullptr},
    {";", 1, none, nullptr},

    {"bogus;sim", 0, malformed, "bogus"},
    {"ttyUSB0", 0, malformed, "ttyUSB0"},
    {"COM", 0, malformed, "COM"},
    {"COM0", 0, malformed, "COM0"},
    {"simulated", 0, malformed, "simulated"},
    {"script:", 0, malformed, "script:"},
    {"script:0120", 0, malformed, "0120"},
    {"script:01 10", 0, malformed, "01 10"},
    {"sim:", 0, malformed, "no settings"},
    {"sim:speed=1,,accel=2", 0, malformed, "empty"},
    {"sim:speed", 0, malformed, "speed"},
    {"sim:speed=", 0, malformed, "speed"},
    {"sim:speed=fast", 0, malformed, "fast"},
    {"sim:speed=0,2", 0, malformed, "\"2\""}, // a decimal comma splits the setting
    {"sim:accel=inf", 0, malformed, "inf"},
    {"sim:speed=+-0.2", 0, malformed, "+-0.2"},
    {"sim:colour=red", 0, malformed, "colour"},
    {"sim:speed=1,speed=2", 0, malformed, "twice"},
    {"sim:spacing=0", 0, malformed, "spacing"},
    {"sim:width=0", 0, malformed, "width"},
    {"sim:width=0.05", 0, malformed, "width"},
    {"sim:speed=-0.1", 0, malformed, "speed"},
    {"sim:speed=0,accel=0", 0, malformed, "accel"},
    {"sim:bars=0", 0, malformed, "bars"},
    {"sim:bars=2.5", 0, malformed, "bars"},
    {"sim:delay=-1", 0, malformed, "delay"},
    {"sim:repeat=-1", 0, malformed, "repeat"},
    // The default repeat of 8 s is too short for these passes.
    {"sim:bars=100", 0, malformed, "repeat"},
    {"sim:delay=7", 0, malformed, "repeat"},
    {"sim:gate2=0", 0, malformed, "gate2"},
    {"sim:gate2=-0.3", 0, malformed, "gate2"},
    // The way to the second beam makes the pass too long for the default repeat.
    {"sim:gate2=5", 0, malformed, "repeat"},
    {"pendulums", 0, malformed, "pendulums"},
    {"pendulum:", 0, malformed, "no settings"},
    {"pendulum:length=0", 0, malformed, "length"},
    {"pendulum:amplitude=180", 0, malformed, "amplitude"},
    {"pendulum:amplitude=0", 0, malformed, "amplitude"},
    {"pendulum:flag=0", 0, malformed, "flag"},
    // Half the flag is more than the swing takes the bob out: it never leaves the beam.
    {"pendulum:length=0.5,amplitude=1,flag=0.02", 0, malformed, "flag"},
    {"pendulum:damping=-0.1", 0, malformed, "damping"},
    {"pendulum:g=0", 0, malformed, "g must"},
    {"pendulum:delay=-1", 0, malformed, "delay"},
    {"pendulum:bars=3", 0, malformed, "bars"},
    {"pendulum:flag=2cm", 0, malformed, "2cm"},
    {"pendulum:g=9.81,g=9.80", 0, malformed, "twice"},
};

// Test names carry the row's position in the table, so a row inserted in the middle renumbers
// those after it.
INSTANTIATE_TEST_SUITE_P(AdapterList, OpenFromList, testing::ValuesIn(openCases));

// Ports as this system names them: none of these exists, and the others are no ports here.
const OpenCase portCases[] = {
#ifdef _WIN32
    {"COM250;script:1", 1, ok, nullptr},
    {"COM250", 0, cannotOpen, "COM250"},
    {"/dev/ttyUSB0", 0, malformed, "/dev/ttyUSB0"},
#else
    {"/nonexistent/ttyUSB0;script:1", 1, ok, nullptr},
    {"/nonexistent/ttyUSB0", 0, cannotOpen, "/nonexistent/ttyUSB0"},
    {"/dev/null", 0, cannotOpen, "/dev/null"},
    {"COM3", 0, malformed, "COM3"},
    {"", 0, none, nullptr},
#endif
};

// These rows are a separate table because the same text changes its meaning with the system:
// "COM3" is a port on Windows and malformed elsewhere, and a path starting with "/" is the
// reverse.
INSTANTIATE_TEST_SUITE_P(Ports, OpenFromList, testing::ValuesIn(portCases));

TEST_F(ZelpixApi, FailureReasonLastsUntilTheNextOpenOfItsIndexAndIsCutWhole) {
    // The second value is two characters of two bytes each in UTF-8, which gives the cutting below
    // a place where a plain byte cut would split a character.
    useAdapters("sim:speed=fast;sim:speed=\xC3\xA9\xC3\xA9");
    std::uint32_t handle = untouched;
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenByIndex(0, &handle), ZELPIX_ERR_MALFORMED);
    EXPECT_EQ(OpenByIndex(1, &handle), ZELPIX_ERR_MALFORMED);
    // The text is dropped on purpose: this ends the capture and keeps the two expected complaints
    // out of the test's output.
    testing::internal::GetCapturedStderr();
    char reason[ZELPIX_REASON_SIZE] = "";
    // Index 1 has failed since, so this also shows that a later failure elsewhere does not replace
    // the reason of index 0.
    ASSERT_EQ(OpenFailureReason(0, reason, sizeof reason), ZELPIX_OK);
    EXPECT_NE(std::string(reason).find("fast"), std::string::npos) << reason;

    // Index 1's reason ends in the two-byte characters of its value, then a quote: a buffer
    // one byte short of the whole cuts before the last character, not inside it.
    ASSERT_EQ(OpenFailureReason(1, reason, sizeof reason), ZELPIX_OK);
    const std::string whole = reason;
    ASSERT_TRUE(whole.ends_with("\xC3\xA9\"")) << whole;
    char cut[ZELPIX_REASON_SIZE];
    // The size counts the closing NUL. With N bytes in the whole reason, a buffer of N holds N - 1
    // of them and loses just the quote.
    const auto size = static_cast<std::uint32_t>(whole.size()); // no room for the quote's NUL
    ASSERT_EQ(OpenFailureReason(1, cut, size), ZELPIX_OK);
    EXPECT_EQ(std::string(cut), whole.substr(0, whole.size() - 1));
    ASSERT_EQ(OpenFailureReason(1, cut, size - 1), ZELPIX_OK);
    // A buffer of N - 1 has room for N - 2 bytes, which would end on the first byte of the last
    // character. That byte goes too, leaving N - 3.
    EXPECT_EQ(std::string(cut), whole.substr(0, whole.size() - 3));
    ASSERT_EQ(OpenFailureReason(1, cut, 1), ZELPIX_OK);
    // Size 1 has room for the NUL alone and still succeeds, unlike size 0, where not even that
    // fits.
    EXPECT_EQ(std::string(cut), "");

    EXPECT_EQ(OpenFailureReason(1, nullptr, sizeof reason), ZELPIX_ERR_NULL_ARGUMENT);
    EXPECT_EQ(OpenFailureReason(1, reason, 0), ZELPIX_ERR_NULL_ARGUMENT);
    EXPECT_EQ(OpenFailureReason(-1, reason, sizeof reason), ZELPIX_ERR_NO_ADAPTER);
    // An index that was never opened has no reason to give, just like a negative one.
    EXPECT_EQ(OpenFailureReason(7, reason, sizeof reason), ZELPIX_ERR_NO_ADAPTER);

    // Mended, the next open succeeds and the reason is gone.
    useAdapters("sim");
    handle = openOrFail(0);
    EXPECT_EQ(OpenFailureReason(0, reason, sizeof reason), ZELPIX_ERR_NO_ADAPTER);
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
    // The list is now "sim" and has no entry 1, yet the reason remains: it belongs to the last
    // open tried at that index, not to the present list.
    EXPECT_EQ(OpenFailureReason(1, reason, sizeof reason), ZELPIX_OK)
        << "another index keeps its own";
}

TEST_F(ZelpixApi, ZeroAndUnknownHandlesFailAndTouchNothing) {
    // Handles count up from 1, so 0 is never given out and the largest value would take over four
    // thousand million opens to reach.
    for (const std::uint32_t handle : {0u, 0xFFFFFFFFu}) {
        std::uint32_t status = untouched;
        EXPECT_EQ(ReadLineStatus(handle, &status), ZELPIX_ERR_BAD_HANDLE);
        EXPECT_EQ(status, untouched);
        EXPECT_EQ(CloseAdapter(handle), ZELPIX_ERR_BAD_HANDLE);
    }
}

TEST_F(ZelpixApi, ClosedHandleStaysInvalidAndIsNeverGivenOutAgain) {
    useAdapters("script:1");
    const std::uint32_t first = openOrFail(0);
    // Opening the same index twice gives two independent lines, each with its own handle.
    const std::uint32_t second = openOrFail(0);
    EXPECT_NE(first, second);

    EXPECT_EQ(CloseAdapter(first), ZELPIX_OK);
    EXPECT_EQ(CloseAdapter(first), ZELPIX_ERR_BAD_HANDLE);
    // Opened right after a close, when a table that reused free places would be likely to give the
    // first handle again.
    const std::uint32_t third = openOrFail(0);
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);

    std::uint32_t status = untouched;
    EXPECT_EQ(ReadLineStatus(first, &status), ZELPIX_ERR_BAD_HANDLE);
    EXPECT_EQ(status, untouched);
    // Closing the first handle must not disturb the second, which still plays the same list entry.
    EXPECT_EQ(readOrFail(second), ctsOn);
    EXPECT_EQ(CloseAdapter(second), ZELPIX_OK);
    EXPECT_EQ(CloseAdapter(third), ZELPIX_OK);
}

TEST_F(ZelpixApi, NullPointersAreRefusedWithoutSideEffects) {
    useAdapters("script:10");
    EXPECT_EQ(OpenByIndex(0, nullptr), ZELPIX_ERR_NULL_ARGUMENT);
    const std::uint32_t handle = openOrFail(0);
    EXPECT_EQ(ReadLineStatus(handle, nullptr), ZELPIX_ERR_NULL_ARGUMENT);
    // Both arguments are bad here, which fixes the order of the checks: the null pointer is
    // reported before the handle.
    EXPECT_EQ(ReadLineStatus(0, nullptr), ZELPIX_ERR_NULL_ARGUMENT);
    // The refused reads used up no level.
    EXPECT_EQ(readOrFail(handle), ctsOn);
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
}

TEST_F(ZelpixApi, ScriptedLinePlaysItsLevelsThenHoldsTheLast) {
    useAdapters("script:1001");
    const std::uint32_t handle = openOrFail(0);
    // Six reads of a script of four levels: the first four give 1, 0, 0, 1 and the last two repeat
    // the final 1.
    for (const std::uint32_t expected : {ctsOn, ctsOff, ctsOff, ctsOn, ctsOn, ctsOn}) {
        EXPECT_EQ(readOrFail(handle), expected);
    }
    // Each open plays the script from its start.
    const std::uint32_t again = openOrFail(0);
    EXPECT_EQ(readOrFail(again), ctsOn);
    // The first handle has already reached the held 1, so an off level here shows that the two
    // lines do not share a position.
    EXPECT_EQ(readOrFail(again), ctsOff);

    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
    EXPECT_EQ(CloseAdapter(again), ZELPIX_OK);
    std::uint32_t status = untouched;
    EXPECT_EQ(ReadLineStatus(handle, &status), ZELPIX_ERR_BAD_HANDLE);
    EXPECT_EQ(status, untouched);
}

TEST_F(ZelpixApi, SimulatedGateReadsDsrOnAndTheBeamClearBeforeTheFenceArrives) {
    // The delay is far longer than the test runs, so the read falls before the first bar. It needs
    // repeat=0, since a delay of 7 is already too long for the default repeat.
    useAdapters("sim:delay=1000,repeat=0");
    const std::uint32_t handle = openOrFail(0);
    EXPECT_EQ(readOrFail(handle), ctsOff);
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
}

#ifndef _WIN32
// A pseudo-terminal is no serial port with modem lines: the open fails, leaving nothing to close,
// and the attempt leaves every one of its settings as it was.
TEST_F(ZelpixApi, PseudoTerminalFailsToOpenWithOneLineSayingWhichAndKeepsItsSettings) {
    // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
    const int controller = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(controller, 0);
    ASSERT_EQ(grantpt(controller), 0);
    // The other side cannot be opened until it is unlocked; without this the open would fail for a
    // reason that has nothing to do with modem lines.
    ASSERT_EQ(unlockpt(controller), 0);
    // ptsname returns a static buffer that a later call may overwrite, so the path is copied at
    // once.
    const std::string path = ptsname(controller);
    useAdapters(path);
    // Settings no raw-mode open would leave: echo, canonical input, 1200 baud, no hang-up on close.
    termios settings{};
    // On Linux the settings read and set through the controller are those of the terminal side, so
    // they can be checked without opening that side here.
    ASSERT_EQ(tcgetattr(controller, &settings), 0);
    settings.c_lflag |= ECHO | ICANON;
    settings.c_cflag &= ~tcflag_t{HUPCL};
    cfsetspeed(&settings, B1200);
    ASSERT_EQ(tcsetattr(controller, TCSANOW, &settings), 0);
    // Read back because tcsetattr succeeds if it could make even one of the changes. The later
    // comparison must start from what the terminal really holds.
    ASSERT_EQ(tcgetattr(controller, &settings), 0);

    std::uint32_t handle = untouched;
    testing::internal::CaptureStderr();
    EXPECT_EQ(OpenByIndex(0, &handle), ZELPIX_ERR_CANNOT_OPEN);
    expectOneComplaint(testing::internal::GetCapturedStderr(), path);
    EXPECT_EQ(handle, untouched);

    termios after{};
    ASSERT_EQ(tcgetattr(controller, &after), 0);
    EXPECT_EQ(after.c_iflag, settings.c_iflag);
    EXPECT_EQ(after.c_oflag, settings.c_oflag);
    EXPECT_EQ(after.c_cflag, settings.c_cflag);
    EXPECT_EQ(after.c_lflag, settings.c_lflag);
    // The speeds are compared through the accessor because where termios keeps them differs
    // between systems.
    EXPECT_EQ(cfgetispeed(&after), cfgetispeed(&settings));
    EXPECT_TRUE(
        std::equal(std::begin(after.c_cc), std::end(after.c_cc), std::begin(settings.c_cc)));
    close(controller);
}
#endif

// The changes of a scripted line are its levels as read, and its past is read by instant.
TEST_F(ZelpixApi, HistoryOfAScriptedLineByInstantAndByChange) {
    useAdapters("script:0110");
    const std::uint32_t handle = openOrFail(0);
    // Taken after the open, so that no instant asked for below lies before the line's history
    // begins. The offsets are a few nanoseconds, which the clock is expected to have passed by the
    // time of the call.
    const std::int64_t opened = [] {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
    }();
    std::uint32_t status = untouched;
    const std::uint32_t expected[] = {ctsOff, ctsOn, ctsOn, ctsOff};
    for (std::int64_t i = 0; i < 4; ++i) {
        // Each call takes the next level of the script and places it at the given instant: 0, 1,
        // 1, 0 at offsets 0 to 3.
        ASSERT_EQ(ReadLineStatusAt(handle, opened + i, &status), ZELPIX_OK);
        EXPECT_EQ(status, expected[i]) << i;
    }
    ZelpixChange changes[3]{};
    std::int32_t count = -1;
    ASSERT_EQ(ReadLineChanges(handle, opened, changes, 3, &count), ZELPIX_OK);
    // Four reads make two changes: on at offset 1 and off at offset 3. The off level at offset 0
    // and the second on level at offset 2 repeat what went before and are not recorded.
    ASSERT_EQ(count, 2);
    EXPECT_EQ(changes[0].monotonicNs, opened + 1);
    EXPECT_EQ(changes[0].status, ctsOn);
    EXPECT_EQ(changes[1].monotonicNs, opened + 3);
    EXPECT_EQ(changes[1].status, ctsOff);
    // The third element was not filled and is still zero, which satisfies both checks as well.
    for (const ZelpixChange& change : changes) {
        EXPECT_EQ(change.flags, 0u) << "a read's level is known at its instant";
        EXPECT_EQ(change.afterNs, change.monotonicNs);
    }
    // The count is the number of changes handed over, not the number there are: two exist and one
    // is reported.
    ASSERT_EQ(ReadLineChanges(handle, opened, changes, 1, &count), ZELPIX_OK);
    EXPECT_EQ(count, 1) << "no more than the capacity";
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
}

std::int64_t monotonicNow() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before the multiplication, as a 32-bit count of seconds would
    // overflow. The instants passed to the entries and those they return are on this clock, which
    // setting the time of day does not move.
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

// A scripted line's changes are made by reads at the instants asked for: its mark is the latest
// of them, and a level read at an earlier instant later is recorded after it.
TEST_F(ZelpixApi, ObservedMarkOfAScriptedLineIsTheLatestInstantRead) {
    useAdapters("script:011");
    // The opening happens between this reading and the one after the open, which gives both bounds
    // for the first mark.
    const std::int64_t beforeOpening = monotonicNow();
    const std::uint32_t handle = openOrFail(0);
    const std::int64_t opened = monotonicNow();
    std::int64_t mark = 0;
    ASSERT_EQ(ReadLineObservedUpTo(handle, &mark), ZELPIX_OK);
    EXPECT_GE(mark, beforeOpening) << "the opening, before any read";
    EXPECT_LE(mark, opened);
    std::uint32_t status = untouched;
    ASSERT_EQ(ReadLineStatusAt(handle, opened + 10, &status), ZELPIX_OK);
    EXPECT_EQ(status, ctsOff);
    ASSERT_EQ(ReadLineObservedUpTo(handle, &mark), ZELPIX_OK);
    EXPECT_EQ(mark, opened + 10);
    // The script goes on by order of calls, not by instant, so this earlier instant still gets the
    // second level, 1.
    ASSERT_EQ(ReadLineStatusAt(handle, opened + 5, &status), ZELPIX_OK); // earlier: CTS comes on
    EXPECT_EQ(status, ctsOn);
    std::int64_t again = 0;
    ASSERT_EQ(ReadLineObservedUpTo(handle, &again), ZELPIX_OK);
    EXPECT_EQ(again, mark) << "never back";
    ZelpixChange changes[2]{};
    std::int32_t count = -1;
    ASSERT_EQ(ReadLineChanges(handle, mark, changes, 2, &count), ZELPIX_OK);
    ASSERT_EQ(count, 1) << "recorded after the mark, where a reader going on from it looks";
    // The change belongs to offset 5, but the mark already stands at 10, so it is recorded one
    // nanosecond after the mark. A reader that had taken everything up to 10 would otherwise miss
    // it.
    EXPECT_EQ(changes[0].monotonicNs, opened + 11);
    EXPECT_EQ(changes[0].flags, 0u);
    EXPECT_EQ(changes[0].afterNs, changes[0].monotonicNs);
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
}

// A simulated gate's history is known in advance: complete up to the moment of asking.
TEST_F(ZelpixApi, ObservedMarkOfASimulatedGateIsNow) {
    useAdapters("sim;pendulum");
    for (const std::int32_t index : {0, 1}) {
        const std::uint32_t handle = openOrFail(index);
        const std::int64_t before = monotonicNow();
        std::int64_t mark = 0;
        ASSERT_EQ(ReadLineObservedUpTo(handle, &mark), ZELPIX_OK);
        EXPECT_GE(mark, before) << index;
        // The clock is read again after the call, so the mark is held between two readings however
        // long the call takes.
        EXPECT_LE(mark, monotonicNow()) << index;
        EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
    }
}

// Each kind of entry by the name it was listed with, without the blanks around it; the list may
// change after the open.
TEST_F(ZelpixApi, AdapterNameIsTheEntryItWasOpenedBy) {
    useAdapters(" sim:speed=0.5 ;script:0101;\tpendulum: delay = 0 ;sim;;script:1");
    // One expectation for each index of the list. The null stands for the empty entry between the
    // two semicolons, and blanks inside an entry are kept as they were written.
    const char* expected[] = {"sim:speed=0.5", "script:0101", "pendulum: delay = 0",
                              "sim", nullptr, "script:1"};
    std::vector<std::uint32_t> opened;
    for (std::int32_t index = 0; index < std::int32_t(std::size(expected)); ++index) {
        if (expected[index] != nullptr) {
            // Holds only the handles that were opened, so positions shift after the empty entry:
            // index 5 is at opened[4]. The loop below therefore keeps its own counter, next.
            opened.push_back(openOrFail(index));
        }
    }
    // None of the names below is in the new list, so they can only come from what was kept at the
    // open.
    useAdapters("script:0");
    std::size_t next = 0;
    for (const char* name : expected) {
        if (name == nullptr) {
            continue;
        }
        char text[ZELPIX_REASON_SIZE];
        ASSERT_EQ(ReadAdapterName(opened[next], text, sizeof text), ZELPIX_OK) << name;
        EXPECT_EQ(std::string(text), name);
        ++next;
    }
    // Cut to the buffer as a failure reason is.
    char cut[8];
    std::fill(std::begin(cut), std::end(cut), 'x');
    // Size 5 leaves four characters and the NUL, so "script:0101" comes back as "scri".
    ASSERT_EQ(ReadAdapterName(opened[1], cut, 5), ZELPIX_OK);
    EXPECT_EQ(std::string(cut), "scri");
    EXPECT_EQ(cut[5], 'x') << "nothing past the size";
    ASSERT_EQ(ReadAdapterName(opened[1], cut, 1), ZELPIX_OK);
    EXPECT_EQ(std::string(cut), "");
    for (const std::uint32_t handle : opened) {
        EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
    }
}

// The failure rules of the two entries, in the order the header gives them; nothing is written.
TEST_F(ZelpixApi, ObservedMarkAndNameRefuseNullArgumentsAndBadHandles) {
    useAdapters("sim");
    const std::uint32_t handle = openOrFail(0);
    // Opened and closed again to get a handle that was once valid, which is a different case from
    // 0 or a value never given out.
    const std::uint32_t closed = openOrFail(0);
    EXPECT_EQ(CloseAdapter(closed), ZELPIX_OK);
    constexpr std::int64_t unwritten = -77;
    // Each call is given both outputs and uses the one its entry needs, so that a single loop can
    // run all the cases.
    const struct {
        const char* what;
        std::int32_t status;
        std::function<std::int32_t(std::int64_t*, char*)> call;
    } cases[] = {
        {"null mark", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::int64_t*, char*) { return ReadLineObservedUpTo(handle, nullptr); }},
        {"null mark of a bad handle", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::int64_t*, char*) { return ReadLineObservedUpTo(0, nullptr); }},
        {"mark of handle 0", ZELPIX_ERR_BAD_HANDLE,
         [&](std::int64_t* ns, char*) { return ReadLineObservedUpTo(0, ns); }},
        {"mark of a closed handle", ZELPIX_ERR_BAD_HANDLE,
         [&](std::int64_t* ns, char*) { return ReadLineObservedUpTo(closed, ns); }},
        {"mark of an unknown handle", ZELPIX_ERR_BAD_HANDLE,
         [&](std::int64_t* ns, char*) { return ReadLineObservedUpTo(0xFFFFFFFFu, ns); }},
        {"null name", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::int64_t*, char*) { return ReadAdapterName(handle, nullptr, 16); }},
        {"name of size 0", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::int64_t*, char* text) { return ReadAdapterName(handle, text, 0); }},
        {"null name of a bad handle", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::int64_t*, char*) { return ReadAdapterName(0, nullptr, 16); }},
        {"name of handle 0", ZELPIX_ERR_BAD_HANDLE,
         [&](std::int64_t*, char* text) { return ReadAdapterName(0, text, 16); }},
        {"name of a closed handle", ZELPIX_ERR_BAD_HANDLE,
         [&](std::int64_t*, char* text) { return ReadAdapterName(closed, text, 16); }},
    };
    // The outputs are set afresh for each case, so a stray write is reported under the case that
    // made it.
    for (const auto& c : cases) {
        std::int64_t mark = unwritten;
        char text[16];
        std::fill(std::begin(text), std::end(text), 'x');
        EXPECT_EQ(c.call(&mark, text), c.status) << c.what;
        EXPECT_EQ(mark, unwritten) << c.what;
        EXPECT_EQ(text[0], 'x') << c.what;
    }
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
}

TEST_F(ZelpixApi, HistoryEntriesRefuseBadArgumentsAndInstantsOutsideTheHistory) {
    useAdapters("sim");
    const std::uint32_t handle = openOrFail(0);
    // Instants of 0 and INT64_MAX lie on either side of any real history: the first is before the
    // opening, the second is never reached by the clock.
    constexpr std::int64_t never = INT64_MAX;
    ZelpixChange changes[2]{};
    const struct {
        const char* what;
        std::int32_t status;
        std::function<std::int32_t(std::uint32_t*, std::int32_t*)> call;
    } cases[] = {
        {"null status", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::uint32_t*, std::int32_t*) { return ReadLineStatusAt(handle, 0, nullptr); }},
        {"closed handle", ZELPIX_ERR_BAD_HANDLE,
         [&](std::uint32_t* s, std::int32_t*) { return ReadLineStatusAt(0, 0, s); }},
        {"before the opening", ZELPIX_ERR_TOO_OLD,
         [&](std::uint32_t* s, std::int32_t*) { return ReadLineStatusAt(handle, 0, s); }},
        {"in the future", ZELPIX_ERR_IN_FUTURE,
         [&](std::uint32_t* s, std::int32_t*) { return ReadLineStatusAt(handle, never, s); }},
        {"null count", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::uint32_t*, std::int32_t*) {
             return ReadLineChanges(handle, 0, changes, 2, nullptr);
         }},
        {"null changes", ZELPIX_ERR_NULL_ARGUMENT,
         [&](std::uint32_t*, std::int32_t* n) {
             // A null array is refused here because the capacity is 1; with a capacity of 0, as at
             // the end of this test, it is accepted.
             return ReadLineChanges(handle, 0, nullptr, 1, n);
         }},
        {"negative capacity", ZELPIX_ERR_BAD_ARGUMENT,
         [&](std::uint32_t*, std::int32_t* n) {
             return ReadLineChanges(handle, 0, changes, -1, n);
         }},
        {"changes of a closed handle", ZELPIX_ERR_BAD_HANDLE,
         [&](std::uint32_t*, std::int32_t* n) { return ReadLineChanges(0, 0, changes, 2, n); }},
        {"changes before the opening", ZELPIX_ERR_TOO_OLD,
         [&](std::uint32_t*, std::int32_t* n) {
             return ReadLineChanges(handle, 0, changes, 2, n);
         }},
        {"changes in the future", ZELPIX_ERR_IN_FUTURE,
         [&](std::uint32_t*, std::int32_t* n) {
             return ReadLineChanges(handle, never, changes, 2, n);
         }},
    };
    for (const auto& c : cases) {
        std::uint32_t status = untouched;
        std::int32_t count = -7;
        EXPECT_EQ(c.call(&status, &count), c.status) << c.what;
        EXPECT_EQ(status, untouched) << c.what;
        EXPECT_EQ(count, -7) << c.what;
    }
    // A capacity of 0 needs no array.
    std::int32_t count = -7;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The instant must be neither before the opening nor in the future, so the clock is read just
    // before the call.
    EXPECT_EQ(ReadLineChanges(handle, std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec,
                              nullptr, 0, &count),
              ZELPIX_OK);
    // The count was preset to -7, so a 0 shows that it was written even though there was nothing
    // to hand over.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(CloseAdapter(handle), ZELPIX_OK);
}

} // namespace
