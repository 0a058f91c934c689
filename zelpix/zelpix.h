/* zelpix: direct access to the modem-status lines of USB-to-serial adapters. (Stub: being written.) */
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

#define ZELPIX_OK 0

/* Modem-status bits, laid out as in the Windows modem-status word. */
#define ZELPIX_CTS_ON 0x10u
#define ZELPIX_DSR_ON 0x20u

ZELPIX_API int32_t OpenByIndex(int32_t index, uint32_t* handle);
ZELPIX_API int32_t CloseAdapter(uint32_t handle);
ZELPIX_API int32_t ReadLineStatus(uint32_t handle, uint32_t* status);

#ifdef __cplusplus
}
#endif

#endif
