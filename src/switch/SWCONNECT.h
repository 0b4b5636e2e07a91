// SWCONNECT: the connection executors. Each carries out one decision of the
// switching logic on the crosspoint: for one computer, one console and one
// link it walks the eight extender slots, picks the ports to join, sets the
// crosspoint outputs through msSetOutputPort, records each port's new input
// in the port table and broadcasts every changed port, computer and console
// record to the I/O boards at once. They never lock the I/O boards or strobe
// the chips: the caller brackets them.
//
// All take record indices (1-based, 0 none); an index out of range changes
// nothing. A crosspoint output the driver refuses by design (a port outside
// the matrix, a join the network cannot make) is handled as the executor
// says; an output whose chip write failed keeps its previous input in the
// port record, so the records say what the crosspoints hold, and counts in
// swConnectFailures. The connect executors record the owner (ownerCon) and
// the computer shown (cpu, cpu2) only for a direction of the link whose
// outputs were set, or had none to set; a disconnect whose output could
// not be switched off also leaves the owner (swDisconnectCpu) or the
// computers shown (swDisconnectCon) recorded. The plain executors return
// 0, or SW_CONNECT_FAILED when one of their chip writes failed.
#pragma once

#include <cstdint>

constexpr int SW_CONNECT_FAILED = 3;
// swConnectCpu: no computer port of the link takes the console's signal.
constexpr int SW_CONNECT_NO_PATH = 1;

// Chip writes of the executors that failed since start; the switching logic
// compares it before and after an operation.
extern int32_t swConnectFailures;

// Both directions per slot: the computer takes keyboard and mouse, the
// console video; ownerCon, private bits, the console's cpu (link 1) or cpu2.
int swConnectCpuCon(int cpu, int con, int priv, int link);
// Console side per slot (video); with update the console's cpu or cpu2.
int swConnectCon(int con, int cpu, int update, int link);
// Computer side per slot (keyboard and mouse): the computer ports that the
// console's link shows take the console; ownerCon only when one of them
// does, else SW_CONNECT_NO_PATH and no record changes.
int swConnectCpu(int cpu, int con, int link);
// 1 when the console's link shows a port of the computer's extenders, the
// port a computer-side connection joins; else 0.
int swCpuPortShown(int cpu, int con, int link);
// Re-drive the console outputs that are off; the console's cpu or cpu2.
int swRefreshCon(int con, int cpu, int link);
// Re-drive the computer outputs that are off; no record changes.
int swRefreshCpu(int cpu, int con, int link);
// Computer outputs off; ownerCon 0, private cleared.
int swDisconnectCpu(int cpu);
// Outputs of the computer's USB extender ports off; no record changes.
int swDisconnectCpuUsb(int cpu);
// Console outputs off, console bits private and video-only cleared; with
// update cpu and cpu2 0.
int swDisconnectCon(int con, int update);

// Extender links. One console port takes one computer port: 0 done, 1 not.
int swConnectConExt(int conExt, int cpuExt, int link);
// One slot (1 to 8) of the console gets its console-level connection again.
int swRefreshConExt(int con, int cpu, int slot, int link);
// Both ports of a console extender off: 0 when one was switched off, else 1.
int swDisconnectConExt(int conExt);

// After a virtual computer's realCpu changed: the consoles that show it and
// the extender links to the previous real computer follow the new one.
int swUpdateCon(int vcpu, int prevReal);
