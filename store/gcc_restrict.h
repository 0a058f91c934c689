// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// GCC 12 at -O3 warns, wrongly, of an overlapping copy when a short literal is joined to a
// std::string (GCC bug 105329). The few statements where it does are put between these two.

#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#define RUNVELA_GCC_BUG_105329_BEGIN                                                               \
    _Pragma("GCC diagnostic push") _Pragma("GCC diagnostic ignored \"-Wrestrict\"")
#define RUNVELA_GCC_BUG_105329_END _Pragma("GCC diagnostic pop")
#else
#define RUNVELA_GCC_BUG_105329_BEGIN
#define RUNVELA_GCC_BUG_105329_END
#endif
