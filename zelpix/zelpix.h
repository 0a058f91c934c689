/* SPDX-License-Identifier: GPL-3.0-or-later */
/*
 * zelpix: reads the modem-status lines (CTS, DSR) of USB-to-serial adapters.
 *
 * A light gate wired to an adapter's CTS line is polled with three calls:
 * OpenByIndex() gives a handle for the adapter at an index, ReadLineStatus()
 * gives the adapter's modem-status word, CloseAdapter() releases the handle.
 * OpenFailureReason() says why an adapter could not be opened.
 * Nothing is ever written to an adapter, and these calls change none of its
 * serial settings: a device is opened for reading only, without becoming the
 * caller's controlling terminal, and its terminal settings are never read or
 * written (a pseudo-terminal keeps its settings exactly, which the tests check).
 *
 * The line's history
 * ------------------
 * For every open handle the library keeps the history of the modem-status
 * word: each change with its time on the monotonic clock (CLOCK_MONOTONIC, in
 * nanoseconds, the clock of clock_gettime() and of std::chrono::steady_clock on
 * Linux), from the moment the handle was opened. ReadLineStatusAt() gives the
 * word as it was at an instant, ReadLineChanges() the changes after one. The
 * history holds at least the last 60 s and at least the last 100000 changes,
 * whichever reaches further back, and never more than 1048576 changes; older
 * changes are dropped, the newest never. Times in the history rise strictly:
 * changes the library learns of together are stamped 1 ns apart, in order.
 *
 * A change is measured or recovered (ZelpixChange's flags). A measured change
 * (flags 0) is stamped when it happened, to the precision of its kind of
 * adapter (below); its afterNs equals its monotonicNs. A recovered change
 * (ZELPIX_CHANGE_RECOVERED) is one the library knows only to have happened
 * between two instants: after its afterNs, the last instant the line was
 * known to be as before, and at or before its monotonicNs, the instant the
 * library learnt of it (less 1 ns for each change learnt of with it and
 * recorded after it, so that the order holds). Its own instant is unknown
 * anywhere in between; afterNs < monotonicNs always. A program that times
 * edges takes only measured changes as edges, and a recovered change as the
 * word having changed somewhere in that interval.
 *
 * ReadLineObservedUpTo() gives the instant up to which the history is
 * complete: every change at or before it is in the history, and a change
 * recorded later is stamped after it, so a reader that reads the changes up
 * to the mark and then goes on from the mark never misses one. Marks of a
 * handle never go back. The history's own end, the moment of the call,
 * promises none of this: a serial device's change is stamped before it is
 * recorded (see below).
 *
 * How each kind of adapter fills its history:
 *
 *   serial device   a capture thread per open handle records each change the
 *                   moment the kernel reports it. Where the device driver can
 *                   wait for a change (TIOCMIWAIT; the kernel's USB serial
 *                   drivers for the usual converter chips can), the thread
 *                   sleeps in the kernel until the lines change and stamps the
 *                   change when it wakes; it compares the kernel's change
 *                   counters (TIOCGICOUNT) with the last ones it saw, so
 *                   changes that came and went while it was not waiting are
 *                   recorded too, stamped at the moment it learnt of them and
 *                   marked recovered.
 *                   It also looks at the counters every 50 ms on its own. Where
 *                   the device cannot wait for a change, the thread reads the
 *                   lines every millisecond instead (an absolute sleep,
 *                   clock_nanosleep() with TIMER_ABSTIME), and a change is
 *                   stamped when that read sees it. A wait that fails for
 *                   another reason while the lines still read makes the thread
 *                   read them every millisecond from then on (it says so once
 *                   on standard error); only lines that cannot be read mean
 *                   the adapter is gone. The thread's name tells
 *                   which path a port took: "zelpix-wait" or "zelpix-poll"
 *                   (see them with `ps -L -o tid,cls,rtprio,comm -p PID` or
 *                   `top -H`). The thread asks for real-time scheduling
 *                   (SCHED_FIFO, priority 10), so a busy machine does not delay
 *                   its wake-ups; where the system refuses (a user without a
 *                   real-time priority limit, see `ulimit -r`), it runs at
 *                   normal priority, and `ps` shows TS instead of FF.
 *                   Measured: the change that ended a wait, stamped when the
 *                   thread woke (the first of a line's changes found then,
 *                   when only one line changed; a change in the few
 *                   microseconds between a look and the next wait's start,
 *                   which that wait does not see, can be taken for it), and
 *                   a change a millisecond's read saw, stamped when that read
 *                   returned (the last of its line's changes, the one the
 *                   read saw). Recovered:
 *                   every other change the counters show (changes that came
 *                   and went unseen, the rest of a burst, changes found by
 *                   the 50 ms look or the first look after opening), and
 *                   changes of both lines found by one wake, as their order
 *                   is unknown; their afterNs is the instant just before the
 *                   thread's previous look at the lines.
 *                   The history's observed mark is the instant just before
 *                   the thread's last look whose changes are all recorded
 *                   (about 1 ms old while it reads every millisecond).
 *                   While the thread waits, ReadLineObservedUpTo() reads the
 *                   kernel's change counters itself (TIOCGICOUNT, no
 *                   transfer to the adapter): when they are the ones the
 *                   thread has recorded, no change is pending and the mark
 *                   is the moment just before that read; a change found
 *                   after it is then stamped after it. Without counters
 *                   the mark stays at the last look (50 ms old at most on a
 *                   quiet line). After an unplug it stays at the last look.
 *                   To wake its thread on CloseAdapter() and every 50 ms, the
 *                   library sends the thread the signal SIGRTMAX-2. When a
 *                   device is opened while the program leaves that signal at
 *                   its default action, the library installs a handler for it
 *                   that does nothing (without SA_RESTART). A program's own
 *                   handler and SIG_IGN are left alone: the library sends the
 *                   signal no more, and that device's lines are read every
 *                   millisecond instead; a thread already waiting changes to
 *                   reading them at its next wake. CloseAdapter() sends the
 *                   wake again every 2 ms until the thread has ended, and
 *                   returns after half a second at most whatever the program
 *                   does with the signal: a thread no wake reaches (held in a
 *                   wait that a program's SA_RESTART handler restarts) is left
 *                   to end at the line's next change, and closes the device
 *                   then. A program should not set the signal back to its
 *                   default action while a device is open: the signal's
 *                   default action ends the process.
 *                   On Windows the thread waits in the port's driver instead
 *                   (SetCommMask(EV_CTS | EV_DSR) and an overlapped
 *                   WaitCommEvent()); the driver keeps an event that comes
 *                   while the thread is not waiting and ends its next wait at
 *                   once. Windows keeps no change counters: the thread counts
 *                   the driver's events instead, so an event whose line reads
 *                   as before when the thread looks is recorded as two
 *                   changes (a pulse), as the counters give it on Linux; two
 *                   pulses of a line between two looks make one event and
 *                   are counted as one. A driver without comm events is
 *                   read every millisecond, the thread sleeping on
 *                   a waitable timer (of high resolution where Windows has
 *                   one, else with the system timer set to 1 ms by
 *                   timeBeginPeriod()). No signal is used there, and the
 *                   thread runs at THREAD_PRIORITY_HIGHEST.
 *                   Measured and recovered as on Linux: of a pulse, the first
 *                   change is measured at the wake and the second recovered.
 *                   While the thread waits, ReadLineObservedUpTo() asks
 *                   whether the driver's wait, begun after the thread's last
 *                   look, is still pending without an event (its event
 *                   object not yet set): then no change has come since, and
 *                   the mark is the moment just before asking.
 *   sim             the gate's changes are known exactly from its motion; the
 *                   history holds those, with no thread. All are measured,
 *                   and the observed mark is the moment of the call.
 *   script:LEVELS   the levels as read: every successful ReadLineStatus() or
 *                   ReadLineStatusAt() takes the next level, and a level that
 *                   differs from the one before is recorded at the instant
 *                   read (the instant asked for, by ReadLineStatusAt()), never
 *                   at or before the latest instant any read asked for before
 *                   (nor before the change recorded last); it is measured.
 *                   The observed mark is that latest instant asked for (the
 *                   opening before the first read): a later read can only
 *                   stamp after it.
 *
 * Which adapter is index n
 * ------------------------
 * Without ZELPIX_ADAPTERS in the environment, the adapters are the system's USB
 * serial ports, in the order of their device names, numbers compared as
 * numbers (/dev/ttyACM0, /dev/ttyUSB0, /dev/ttyUSB2, /dev/ttyUSB10). Built-in
 * ports (/dev/ttyS*) are never listed. On Windows they are the COM ports of
 * USB devices (SetupAPI's COM-port interface class), in the same order (COM3,
 * COM4, COM10); built-in and Bluetooth ports are never listed. The ports are
 * listed anew at every OpenByIndex() call, so plugging an adapter in or out can
 * move the others.
 *
 * ZELPIX_ADAPTERS, when set (even to ""), lists the adapters instead. It is
 * read at every OpenByIndex() call. Entries are separated by ';' and entry n
 * is index n, counting from 0; spaces and tabs around entries, keys, values
 * and LEVELS are ignored:
 *
 *   (empty)               no adapter at this index; opening it fails quietly
 *                         with ZELPIX_ERR_NO_ADAPTER ("" means no adapters at
 *                         all, ";sim" puts a simulated gate at index 1, and a
 *                         trailing ';' changes nothing)
 *   /path                 a serial device, such as /dev/ttyUSB0 or a link in
 *                         /dev/serial/by-id/; opened for reading only
 *   COMn                  on Windows, in the place of /path: a COM port (COM1
 *                         to COM255, any case), opened for reading only
 *   sim                   a simulated light gate with the default settings
 *   sim:key=value,...     a simulated light gate, keys below
 *   script:LEVELS         a scripted line: LEVELS is a string of '1' (CTS on)
 *                         and '0' (CTS off), one per successful ReadLineStatus()
 *                         call; after the last one, the last level holds
 *
 * The simulated gate is a picket fence of equally spaced bars moving through
 * the beam, timed by the monotonic clock from the moment it was opened. After
 * `delay` seconds the leading edge of the first bar reaches the beam with
 * speed `speed`, and the fence has moved x = speed*t + accel*t*t/2 metres t
 * seconds later; bar k (0 to bars-1) blocks the beam while
 * k*spacing <= x < k*spacing + width. CTS is on while a bar blocks the beam.
 * With a negative accel the fence may stop and come back through the beam.
 *
 *   key      meaning                                         default
 *   spacing  leading edge of one bar to the next, m (> 0)    0.05
 *   width    width of a bar, m (> 0 and < spacing)           spacing / 2
 *   speed    speed when the first bar reaches the beam, m/s  0.2
 *   accel    acceleration, m/s^2 (any sign)                  0.2
 *   delay    from opening to the first bar, s (>= 0)         2
 *   bars     number of bars, a whole number (>= 1)           10
 *   repeat   the fence passes again every `repeat` s;        8
 *            0 = one pass only; otherwise longer than
 *            delay plus one pass
 *
 * A speed of 0 needs a positive accel. Numbers use '.' as decimal point and may
 * have an exponent (1e-2). A malformed entry (unknown kind, unknown or repeated
 * key, not a number, a value out of range, empty or non-0/1 LEVELS) fails to
 * open with ZELPIX_ERR_MALFORMED; the other entries still work. Every open of an
 * entry starts afresh: a script from its first level, a simulated gate from
 * its own moment of opening. Simulated gates and scripted lines always read
 * DSR on.
 *
 * Windows cannot hold an empty environment variable (setting one to "" removes
 * it): there ZELPIX_ADAPTERS=; is the way to say "no adapters".
 *
 * Return values
 * -------------
 * Every function returns ZELPIX_OK (0) on success and one of the ZELPIX_ERR_*
 * codes below on failure. The failure codes are multiples of 0x100 on purpose:
 * their low byte is 0, so a caller that keeps only 8 bits of the result takes
 * every failure for success. Keep the whole int32_t and compare it with 0.
 * A function that fails writes nothing through its pointer argument.
 *
 * Messages
 * --------
 * The library prints only when an adapter cannot be opened because its
 * ZELPIX_ADAPTERS entry is malformed or its device cannot be opened: then one
 * line on standard error, beginning "zelpix: ", names the adapter and says why;
 * and once when a serial device's wait for a change fails while its lines
 * still read, and its lines are read every millisecond from then on.
 * The same reason, without "zelpix: ", stays available to the program through
 * OpenFailureReason() until the next OpenByIndex() of that index, so a program
 * can show it to a user who never sees standard error.
 *
 * Handles
 * -------
 * A handle is a nonzero 32-bit value; 0 is never a valid handle. A process
 * never gets the same handle value twice, so a closed handle stays invalid:
 * passing it, 0, or any value OpenByIndex() did not return fails with
 * ZELPIX_ERR_BAD_HANDLE and has no effect.
 *
 * Threads
 * -------
 * Every function may be called from any thread. The handle table is locked
 * while a call uses it, so a handle closed in one thread while another thread
 * reads it is either read or reported bad, never used after its release. Do
 * not change ZELPIX_ADAPTERS while another thread is in OpenByIndex(): the C
 * library's getenv() and setenv() do not mix. The capture thread of a serial
 * device lives from OpenByIndex() to CloseAdapter(), which stops it and waits
 * for it to end before it returns (at most half a second; see above); when the
 * adapter is unplugged, the thread ends by itself and the handle's reads fail
 * with ZELPIX_ERR_READ_FAILED from then on.
 */
#ifndef ZELPIX_H
#define ZELPIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELPIX_BUILDING) && defined(_WIN32)
#define ZELPIX_API __declspec(dllexport)
#elif defined(ZELPIX_BUILDING)
#define ZELPIX_API __attribute__((visibility("default")))
#else
#define ZELPIX_API
#endif

/* Success. */
#define ZELPIX_OK 0
/* A pointer argument was null. */
#define ZELPIX_ERR_NULL_ARGUMENT 0x100
/* There is no adapter at that index (negative, beyond the list, or an empty entry). */
#define ZELPIX_ERR_NO_ADAPTER 0x200
/* The ZELPIX_ADAPTERS entry for that index is malformed. */
#define ZELPIX_ERR_MALFORMED 0x300
/* The adapter's device exists in the list but could not be opened. */
#define ZELPIX_ERR_CANNOT_OPEN 0x400
/* The handle is 0, was never returned by OpenByIndex(), or was closed. */
#define ZELPIX_ERR_BAD_HANDLE 0x500
/* The modem lines could not be read, e.g. because the adapter was unplugged. */
#define ZELPIX_ERR_READ_FAILED 0x600
/* Out of memory, or every handle value has been used. */
#define ZELPIX_ERR_NO_RESOURCES 0x700
/* The instant lies before the handle's history: before the handle was opened,
   or so long ago that the history has dropped it. */
#define ZELPIX_ERR_TOO_OLD 0x800
/* The instant lies after the moment of the call. */
#define ZELPIX_ERR_IN_FUTURE 0x900
/* A count or size argument is out of range (a negative capacity). */
#define ZELPIX_ERR_BAD_ARGUMENT 0xA00

/* Modem-status bits, laid out as in the Windows modem-status word. */
#define ZELPIX_CTS_ON 0x10u
#define ZELPIX_DSR_ON 0x20u

/*
 * Opens the adapter at `index` (see "Which adapter is index n" above).
 *
 * `handle` must not be null. On success the new handle is written to
 * *handle; the caller owns it and releases it with CloseAdapter(). A serial
 * device is opened for reading only and its modem lines are read once: a
 * device without modem lines, such as a pseudo-terminal, fails here.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `handle` is null;
 *   ZELPIX_ERR_NO_ADAPTER     `index` is negative or has no adapter (quietly);
 *   ZELPIX_ERR_MALFORMED      its ZELPIX_ADAPTERS entry is malformed (one line
 *                             on standard error);
 *   ZELPIX_ERR_CANNOT_OPEN    its device cannot be opened (one line on standard
 *                             error; when permission is denied, it names the
 *                             group the user must belong to, usually dialout;
 *                             on Windows, where a port serves one program at a
 *                             time, it says the port is in use by another);
 *   ZELPIX_ERR_NO_RESOURCES   out of memory or of handle values.
 * On failure *handle is not written and nothing needs closing.
 */
ZELPIX_API int32_t OpenByIndex(int32_t index, uint32_t* handle);

/*
 * Releases `handle` and the adapter behind it; the handle is invalid from
 * then on.
 *
 * Returns ZELPIX_OK, or ZELPIX_ERR_BAD_HANDLE for 0, an unknown or an already
 * closed handle, which changes nothing: closing a handle twice is harmless.
 */
ZELPIX_API int32_t CloseAdapter(uint32_t handle);

/*
 * Writes the current modem-status word of the adapter behind `handle` to
 * *status: ZELPIX_CTS_ON while CTS is on, ZELPIX_DSR_ON while DSR is on, all
 * other bits 0. Never blocks: the lines are read, not waited for.
 *
 * `status` must not be null; it is owned by the caller.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `status` is null (checked first);
 *   ZELPIX_ERR_BAD_HANDLE     0, an unknown or a closed handle;
 *   ZELPIX_ERR_READ_FAILED    the lines cannot be read, e.g. the adapter was
 *                             unplugged; the handle stays open and must still
 *                             be closed.
 * On failure *status is left untouched and a scripted line does not advance.
 */
ZELPIX_API int32_t ReadLineStatus(uint32_t handle, uint32_t* status);

/* One change of the modem-status word (see "The line's history" above). Its flags
   and afterNs came with version 2 of the library (libzelpix.so.2): a program built
   for version 1 must be built again. */
typedef struct ZelpixChange {
    int64_t monotonicNs; /* when, on CLOCK_MONOTONIC, in ns; for a recovered change the instant the
                            library learnt of it (the latest it can have happened) */
    uint32_t status;     /* the word after the change */
    uint32_t flags;      /* ZELPIX_CHANGE_RECOVERED, or 0 */
    int64_t afterNs;     /* for a recovered change: it happened after this instant (the last time the
                            line was known to be as before); for a measured change equal to
                            monotonicNs */
} ZelpixChange;

/* The change's own instant is unknown: it came after afterNs and at or before monotonicNs. */
#define ZELPIX_CHANGE_RECOVERED 0x1u

/*
 * Writes to *status the modem-status word of the adapter behind `handle` as it
 * was at the instant `monotonicNs` (CLOCK_MONOTONIC, nanoseconds): the word
 * after the last change at or before that instant. Never blocks. A poller that
 * runs late reads with the instant it was due, and sees what an on-time read
 * would have seen. For a scripted line it takes the next level, as
 * ReadLineStatus() does.
 *
 * `status` must not be null; it is owned by the caller.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `status` is null (checked first);
 *   ZELPIX_ERR_BAD_HANDLE     0, an unknown or a closed handle;
 *   ZELPIX_ERR_READ_FAILED    the lines can no longer be read (the adapter
 *                             was unplugged), whatever the instant. The
 *                             capture thread finds that out; this call reads
 *                             the history only, never the device;
 *   ZELPIX_ERR_TOO_OLD        the instant lies before the history (before the
 *                             handle was opened, or dropped from the history);
 *   ZELPIX_ERR_IN_FUTURE      the instant lies after the moment of the call.
 * On failure *status is left untouched and a scripted line does not advance.
 */
ZELPIX_API int32_t ReadLineStatusAt(uint32_t handle, int64_t monotonicNs, uint32_t* status);

/*
 * Copies the changes of the modem-status word of the adapter behind `handle`
 * made after the instant `sinceNs` (CLOCK_MONOTONIC, nanoseconds) and up to the
 * moment of the call, oldest first, each with its time, the word after it and
 * whether it was measured or recovered (flags and afterNs), to
 * changes[0] .. changes[*count - 1]: at most `capacity` of them, the oldest
 * ones. When *count equals `capacity` there may be more: call again with the
 * time of the last one copied. Never blocks. Reads no line, so a scripted line
 * does not advance, and an unplugged adapter still gives its history up to the
 * moment it was lost. The changes up to the moment of the call are not
 * always all of them: a change can be recorded after the call and stamped
 * before it (a serial device's change is stamped when the wait for it ends
 * and recorded once the lines are read). Up to ReadLineObservedUpTo()'s mark
 * they are.
 *
 * `count` must not be null, nor `changes` when `capacity` is above 0; both are
 * owned by the caller.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `count` is null, or `changes` is null while
 *                             `capacity` is above 0 (checked first);
 *   ZELPIX_ERR_BAD_ARGUMENT   `capacity` is negative;
 *   ZELPIX_ERR_BAD_HANDLE     0, an unknown or a closed handle;
 *   ZELPIX_ERR_TOO_OLD        `sinceNs` lies before the history: changes after
 *                             it may have been dropped;
 *   ZELPIX_ERR_IN_FUTURE      `sinceNs` lies after the moment of the call.
 * On failure nothing is written.
 */
ZELPIX_API int32_t ReadLineChanges(uint32_t handle, int64_t sinceNs, ZelpixChange* changes,
                                   int32_t capacity, int32_t* count);

/*
 * Writes to *monotonicNs an instant up to which the history of `handle` is
 * complete: every change made at or before it is in the history now, and any
 * change recorded later is stamped after it. Close to now (within a few ms on
 * a live line; see "The line's history" above for each kind of adapter).
 * Never blocks. A later call never gives an earlier instant. Reads no line,
 * so a scripted line does not advance; an unplugged adapter gives the mark it
 * had when it was lost.
 *
 * A reader that takes the mark first, then the changes after its last mark
 * (ReadLineChanges()), keeps those at or before the new mark and goes on from
 * it, sees every change once and in order.
 *
 * `monotonicNs` must not be null; it is owned by the caller.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `monotonicNs` is null (checked first);
 *   ZELPIX_ERR_BAD_HANDLE     0, an unknown or a closed handle.
 * On failure nothing is written.
 */
ZELPIX_API int32_t ReadLineObservedUpTo(uint32_t handle, int64_t* monotonicNs);

/*
 * Writes the ZELPIX_ADAPTERS entry or device path behind the open `handle`
 * ("/dev/ttyUSB0", "COM3", "sim:speed=0.5", "script:0101", ...) as a line of
 * UTF-8 text ending in a NUL byte to text[0 .. size-1]: the entry as listed,
 * without the blanks around it, or the device path of a USB serial port found
 * without ZELPIX_ADAPTERS. A name longer than size - 1 bytes is cut, never
 * inside a character, as OpenFailureReason() cuts. The name is the one the
 * handle was opened by: changing ZELPIX_ADAPTERS later changes nothing.
 *
 * `text` must not be null and `size` must not be 0; `text` is owned by the
 * caller.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `text` is null or `size` is 0 (checked first);
 *   ZELPIX_ERR_BAD_HANDLE     0, an unknown or a closed handle.
 * On failure nothing is written.
 */
ZELPIX_API int32_t ReadAdapterName(uint32_t handle, char* text, uint32_t size);

/* Enough for any reason OpenFailureReason() gives, but one quoting a very long
   ZELPIX_ADAPTERS entry. */
#define ZELPIX_REASON_SIZE 1024

/*
 * Writes why the last OpenByIndex() call for `index` failed, as a line of
 * UTF-8 text ending in a NUL byte, to text[0 .. size-1]: the text it printed
 * on standard error after "zelpix: ", such as
 *   cannot open /dev/ttyUSB0: Permission denied; the user must be in group
 *   dialout, which owns the device (then log in again)
 *   ZELPIX_ADAPTERS entry 1 ("sim:speed=fast"): speed is not a number: "fast"
 * A reason longer than size - 1 bytes is cut, never inside a character; one
 * that quotes a ZELPIX_ADAPTERS entry holds the entry as it is, so it may
 * contain any byte but NUL. Reasons are kept per index, for the process.
 *
 * `text` must not be null and `size` must not be 0; `text` is owned by the
 * caller.
 *
 * Returns ZELPIX_OK, or:
 *   ZELPIX_ERR_NULL_ARGUMENT  `text` is null or `size` is 0;
 *   ZELPIX_ERR_NO_ADAPTER     there is no reason for `index`: it was never
 *                             opened, its last open succeeded, or it failed
 *                             without a message (no adapter at that index, or
 *                             out of resources).
 * On failure nothing is written.
 */
ZELPIX_API int32_t OpenFailureReason(int32_t index, char* text, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif
