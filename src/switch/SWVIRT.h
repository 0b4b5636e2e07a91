// SWVIRT: the mappings besides plain console-to-computer switches: a real
// console joins a virtual console, a virtual computer is assigned to a real
// computer, a computer joins a group computer, and one console extender is
// linked to one computer extender.
//
// All take record IDs (0 = none / leave / remove; an ID that names no record
// counts as 0) and return 0 for done or a refusal code; nothing changes on a
// refused request. The lock flag has the meaning of the switching logic
// (SWHANDLE): 1 brackets the operation with the I/O-board lock, take-over
// and strobe, 0 leaves that to the caller. As there, an operation on the
// crosspoint whose chip write failed or whose chips did not latch fails with
// SW_HANDLE_FAILED ("<name>(): crosspoint not set"), its records keeping
// what the crosspoints hold.
#pragma once

#include <cstdint>

// A real console joins the virtual console (0 = leaves it). Records only.
// 0, 1 "RCON not real", 2 "VCON not virtual".
int32_t swHandleSetVCon(uint32_t realConId, uint32_t virtualConId);
// A virtual computer is assigned to a real computer (0 = none); its owner
// and every console viewing it follow at once. 0, 1 "VCPU not virtual",
// 2 "RCPU not real", SW_HANDLE_FAILED; in a grid or on the second board of
// a pair the grid request's result.
int32_t swHandleSetRCpu(uint32_t virtualCpuId, uint32_t realCpuId, uint32_t lock);
// A computer joins the group computer (0 = leaves its group); CPU ID 0
// empties the group. Records only. 0, 1 or 2 "GCPU invalid", 4 "RCPU
// invalid", 8 "RCPU and GCPU invalid".
int32_t swHandleSetGCpu(uint32_t cpuId, uint32_t groupCpuId);
// One console extender slot (1 to 8) is linked to the extender of the
// computer's slot (1 to 8) on the given link (1 or 2, both with redundancy),
// or with CPU ID 0 the link of that slot (or, for a slot outside 1 to 8, of
// every slot) is removed. 0, 1 (also when the I/O boards refused the lock,
// and for a removal that found no link), SW_HANDLE_FAILED or the grid
// request's result.
int32_t swHandleSetConExt(uint32_t conId, uint32_t conSlot, uint32_t cpuId, uint32_t cpuSlot, uint32_t link,
                          uint32_t lock);
