// The checks of a 1-based row index of the configuration tables: each holds
// for 1 up to the table's size and for no other value, whether the index
// comes as a signed count or as an unsigned record word. Included by the
// source files that check indices, not by other headers.
#pragma once

#include <cstdint>

#include "CFG.h"

inline bool cpuOk(int i) { return i >= 1 && i <= CFG_CPU_MAX; }
inline bool conOk(int i) { return i >= 1 && i <= CFG_CON_MAX; }
inline bool extOk(int i) { return i >= 1 && i <= CFG_EXT_MAX; }
inline bool portOk(int i) { return i >= 1 && i <= CFG_PORT_MAX; }
inline bool userOk(int i) { return i >= 1 && i <= CFG_USER_MAX; }
inline bool matOk(int i) { return i >= 1 && i <= CFG_MAT_MAX; }

inline bool cpuOk(uint32_t i) { return i >= 1 && i <= static_cast<uint32_t>(CFG_CPU_MAX); }
inline bool conOk(uint32_t i) { return i >= 1 && i <= static_cast<uint32_t>(CFG_CON_MAX); }
inline bool extOk(uint32_t i) { return i >= 1 && i <= static_cast<uint32_t>(CFG_EXT_MAX); }
inline bool portOk(uint32_t i) { return i >= 1 && i <= static_cast<uint32_t>(CFG_PORT_MAX); }
inline bool userOk(uint32_t i) { return i >= 1 && i <= static_cast<uint32_t>(CFG_USER_MAX); }
inline bool matOk(uint32_t i) { return i >= 1 && i <= static_cast<uint32_t>(CFG_MAT_MAX); }
