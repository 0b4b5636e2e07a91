// SERIALRELAY: the serial control port's far end brought out of the process.
// A second pseudo-terminal, linked under the root at <root>/sim/serial0,
// carries every byte the firmware writes on "/dev/ttyS0" and hands every
// byte written into it to the firmware, so that socat, a terminal program or
// a test in another process speaks to the port.
//
// While the relay runs it owns the channel's far end (simSerialMaster):
// tests in the process that talk to the far end directly stop it first.
#pragma once

// The link of the relayed control port, under the root.
constexpr const char* SIM_SERIAL_RELAY_LINK = "/sim/serial0";

// Opens the second pseudo-terminal, links it and starts the relay thread
// (an earlier relay is stopped first). 0 on success.
int simSerialRelayStart();
// Stops the thread, closes the pseudo-terminal and removes the link.
void simSerialRelayStop();
// True while the relay runs.
bool simSerialRelayRunning();
