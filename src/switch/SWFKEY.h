// SWFKEY: running a function-key macro. The steps of one macro (owner, key)
// are taken from the macro table in step order and each runs the switching
// logic as the single request of the same effect would; a step that is
// carried out records the user's computer, is echoed to the clients and is
// announced as the switch trap. A step that cannot run (no console or
// computer where one is needed, rights refused, its operation refused) is
// skipped without a trace and the next step follows.
//
// Outside a grid and without the single-step option the whole macro is one
// bracket of the I/O boards ('{M' before the first step, '{L' and the strobe
// after the last), so its crosspoint changes show together; with single step
// each step brackets itself.
#pragma once

#include <cstdint>

#include "BIN.h"

// System option: each macro step brackets itself.
constexpr uint32_t SW_OPT_MACRO_SINGLE_STEP = 0x8000;
// System option: a step echoes as '[P' / '[I' instead of '[b' with its mode.
constexpr uint32_t SW_OPT_OLD_ECHOES = 0x8000000;

// The login frame a macro step sends to the grid master on a grid member.
extern BinRequestBuffer swGridRequest;

// Runs the macro of the key word (owner in bits 0-15, key - 1 in bits 16-20,
// bit 29 for a console owner) for the pressing console (index 0..1024; 0:
// none, the steps that need it are skipped). 0 in every case.
int swHandleFKey(uint32_t key, int pressingCon);
