#include "zelpix.h"

int32_t OpenByIndex(int32_t, uint32_t*) { return 1; }
int32_t CloseAdapter(uint32_t) { return 1; }
int32_t ReadLineStatus(uint32_t, uint32_t*) { return 1; }
