// SWEXT: three small services of the switching core.
// - Extender discovery: a port whose link comes up with an extender gets its
//   extender record (a stored one, or a new one named "EXT_"/"UNI_" with,
//   under automatic configuration, a new CPU or CON record that owns it); a
//   port whose link goes down lets its extender go. The port-status handler
//   '}D' drives both from the port status words an I/O board reports.
// - Switch echoes: a switch or login the clients are to see is written into
//   the echo buffers as the request frame of the same effect.
// - Traps: each sender stores its values in the trap variables (also while
//   its trap is not enabled, so that they hold the last event) and, when its
//   gate is open (lanTrapEnabled), sends the trap (snmpSendTrap).
#pragma once

#include <cstdint>

#include "BIN.h"
#include "CFG.h"

// --- Extender discovery --------------------------------------------------
// Port index k is the port number - 1. The extender index is the I/O board's:
// 1..2048 a record of the extender table, -1..-8 a record in the new-extender
// holding area, 0 none.
// Above 0 when the port now has an extender record, else 0.
int swHandleInsertExtender(int portIndex, int extIndex);
// Creates the records of an extender seen for the first time: the new
// extender index (1-based), or 0.
int swHandleNewExtender(int portIndex, const CfgExtRecord* record);
// The port's extender went away. 0.
int swHandleRemoveExtender(int portIndex);

// '}D': a board's port status (76 bytes). Answers nothing.
constexpr int SW_PORT_STATUS_SIZE = 76;
int swBinRetPortStatus(BinRequestBuffer* request);
// Copy of the last '}D' received.
extern uint8_t swPortStatus[SW_PORT_STATUS_SIZE];

// --- Switch echoes: each returns the result of echoAddData ---------------
int swEchoSetCpuCon(uint32_t cpuId, uint32_t conId);                 // '[P'
int swEchoSetCon(uint32_t conId, uint32_t cpuId);                    // '[I'
int swEchoSetCpu(uint32_t cpuId, uint32_t conId);                    // '[M'
int swEchoSetCpuConEx(uint32_t cpuId, uint32_t conId, uint32_t mode);   // '[b'
int swEchoSetCpuConInt(uint32_t user, uint32_t fromConId, uint32_t cpuId, uint32_t conId,
                       uint32_t mode);                               // '[c'
int swEchoSetVCon(uint32_t realConId, uint32_t virtualConId);        // '[U'
int swEchoSetRCpu(uint32_t virtualCpuId, uint32_t realCpuId);        // '[W'
int swEchoSetLogin(uint32_t user, uint32_t conId);                   // '[e' (CON ID, user)

// --- Traps ------------------------------------------------------------
// Gate bits of the trap kinds (the trap-kind bits of the two trap
// receivers of the system settings).
constexpr uint32_t SW_TRAP_INSERT_SLOT = 0x8;
constexpr uint32_t SW_TRAP_REMOVE_SLOT = 0x10;
constexpr uint32_t SW_TRAP_INVALID_SLOT = 0x20;
constexpr uint32_t SW_TRAP_INSERT_EXTENDER = 0x40;
constexpr uint32_t SW_TRAP_REMOVE_EXTENDER = 0x80;
constexpr uint32_t SW_TRAP_SWITCH = 0x100;

// Trap variables, written without a lock and read by the SNMP agent.
extern uint32_t mibTrapInsertSlot;
extern uint32_t mibTrapRemoveSlot;
extern uint32_t mibTrapInvalidSlot;
extern uint32_t mibTrapInsertExtender;
extern uint32_t mibTrapRemoveExtender;
extern uint32_t mibTrapSwitchFromUser;
extern uint32_t mibTrapSwitchFromCon;
extern uint32_t mibTrapSwitchCpu;
extern uint32_t mibTrapSwitchCon;
extern uint32_t mibTrapSwitchMode;

// Each returns 0.
int swDoTrapInsertSlot(uint32_t slot);
int swDoTrapRemoveSlot(uint32_t slot);
int swDoTrapInvalidSlot(uint32_t slot);
int swDoTrapInsertExtender(uint32_t id);
int swDoTrapRemoveExtender(uint32_t id);
int swDoTrapSwitch(uint32_t user, uint32_t fromCon, uint32_t cpu, uint32_t con, uint32_t mode);
