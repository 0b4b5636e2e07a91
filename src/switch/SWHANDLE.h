// SWHANDLE: the switching logic. Decides every connection between a console
// and a computer that a client, the OSD, a grid member or a macro asks for,
// applies the connection and take-over rules of the configuration record and
// carries the decision out through the connection executors (SWCONNECT).
//
// The operations take record IDs (0 = none) and a mode word; they return 0
// for done (also when there was nothing to do), 1, 2 or 4 for a refused
// request, SW_HANDLE_FAILED when a crosspoint write or the strobe failed, or
// in a grid the grid master's result. The request handlers answer NAK for
// any non-zero result.
//
// With the lock flag 1 an operation brackets itself: '{M' to the I/O boards,
// disconnects, connects, take-over '{L' and the strobe of the chips. With 0
// the caller has opened the bracket and closes it after its last switch.
#pragma once

#include <cstdint>

// Mode word of a switching operation.
constexpr uint32_t SW_MODE_VIDEO = 0x01;     // video only (set by the video requests)
constexpr uint32_t SW_MODE_PRIVATE = 0x02;   // nobody else may view the computer
constexpr uint32_t SW_MODE_LINK2 = 0x10;     // second link of the console's extenders
constexpr uint32_t SW_MODE_KIND = 0x0F;      // request kind as a value:
constexpr uint32_t SW_KIND_FULL = 0;
constexpr uint32_t SW_KIND_VIDEO = 1;
constexpr uint32_t SW_KIND_PRIVATE = 2;
constexpr uint32_t SW_KIND_CPU = 3;
constexpr uint32_t SW_KIND_REFRESH = 4;

// Refusals.
constexpr int32_t SW_HANDLE_NO_CPU = 1;      // unknown / invalid computer, invalid console (swHandleSetCon)
constexpr int32_t SW_HANDLE_NO_CON = 2;      // unknown console (swHandleSetCpuCon)
constexpr int32_t SW_HANDLE_RANGE = 4;       // index out of range
// A crosspoint output could not be written or the chips could not be
// latched: the records keep what the crosspoints hold, the request fails.
constexpr int32_t SW_HANDLE_FAILED = 8;
// A computer-side switch for a console that shows no port of the computer:
// refused before anything changes.
constexpr int32_t SW_HANDLE_NO_PORT = 16;

// Full access (video, keyboard and mouse), private with mode bit 0x02;
// CPU ID 0 disconnects the console. 0, 1, 2, 4, SW_HANDLE_FAILED or grid result.
int32_t swHandleSetCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode, uint32_t lock);
// Video only: the console sees the computer, its owner keeps keyboard and
// mouse; with the video flag the console is marked as viewing only. CPU ID 0
// (or one that names no computer) disconnects. 0, 1, 4, SW_HANDLE_FAILED or grid result.
int32_t swHandleSetCon(uint32_t conId, uint32_t cpuId, uint32_t mode, uint32_t lock, uint32_t video);
// Computer side only: the console takes keyboard and mouse of the computer
// without changing what any console views; CON ID 0 releases them. The
// console's keyboard reaches the computer ports it shows, so a console that
// shows none of them is refused (SW_HANDLE_NO_PORT), and one whose link no
// computer port took fails (SW_HANDLE_FAILED) without becoming the owner.
// 0, 1, 4, SW_HANDLE_FAILED, SW_HANDLE_NO_PORT or grid result.
int32_t swHandleSetCpu(uint32_t cpuId, uint32_t conId, uint32_t mode, uint32_t lock);
// Re-drives the crosspoint outputs of an existing connection without
// changing the records; always brackets itself. 0, SW_HANDLE_FAILED or grid result.
int32_t swHandleRefreshCpuCon(uint32_t cpuId, uint32_t conId, uint32_t mode);

// 1 when the console shows the computer on neither link, else 0.
int32_t swCheckSetCon(uint32_t conId, uint32_t cpuId);
// 1 when the computer's keyboard and mouse are not with the console, else 0.
int32_t swCheckSetCpu(uint32_t cpuId, uint32_t conId);

// After a full-access switch that is not private: the computer and the mode
// go into the record of the user logged in at the console. 0.
int32_t swUpdateUser(uint32_t conId, uint32_t cpuId, uint32_t mode);
// A KVM switch or remote host behind one matrix port shows one of its
// computers at a time: the others of the same host lose their connections.
// Takes a computer index. 0.
int32_t swUpdateCpuSwitchRemote(int cpu);
