/*
 * zelpix: reads the modem-status lines (CTS, DSR) of USB-to-serial adapters.
 *
 * A light gate wired to an adapter's CTS line is polled with three calls:
 * OpenByIndex() gives a handle for the adapter at an index, ReadLineStatus()
 * gives the adapter's modem-status word, CloseAdapter() releases the handle.
 * OpenFailureReason() says why an adapter could not be opened.
 * Nothing is ever written to an adapter, and these calls change none of its
 * serial settings.
 *
 * Which adapter is index n
 * ------------------------
 * Without ZELPIX_ADAPTERS in the environment, the adapters are the system's USB
 * serial ports, in the order of their device names, numbers compared as
 * numbers (/dev/ttyACM0, /dev/ttyUSB0, /dev/ttyUSB2, /dev/ttyUSB10). Built-in
 * ports (/dev/ttyS*) are never listed. The ports are listed anew at every
 * OpenByIndex() call, so plugging an adapter in or out can move the others.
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
 * line on standard error, beginning "zelpix: ", names the adapter and says why.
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
 * library's getenv() and setenv() do not mix.
 */
#ifndef ZELPIX_H
#define ZELPIX_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ZELPIX_BUILDING)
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
 *                             group the user must belong to, usually dialout);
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
