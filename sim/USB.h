// USB: the simulated keyboards and mice of the CPU board and the keystroke
// injector. Devices sit on slots 1 to 8 of a simulated bus; each has one
// interface per function (a combo device a keyboard and a mouse interface),
// boot-class descriptors, a protocol per interface (keyboards start in the
// report protocol, whose reports lead with a report id, until they are set
// to the boot protocol), the keyboard's LED byte from the output report, and
// a queue of input reports that the host side of the bus (the platform's USB
// host, host/PUSB.cpp) completes interrupt transfers with.
//
// Chassis lines: "usb keyboard|mouse|combo", one device each (the default
// chassis has a keyboard and a mouse). Control commands: "usb attach
// keyboard|mouse|combo", "usb detach N", "key ...", "type TEXT", "mouse ...".
// "/dev/monblank" under the root is a plain file: the last byte written
// ('4' blank, '0' unblank) gives "monitor blanked|unblanked" in "state".
#pragma once

#include <cstdint>

#include "PUSB.h"

// Starts the bus with the devices of the chassis description, the monitor
// blanking file and the commands. 0, or non-zero for a faulty line.
int simUsbInit();
// Takes every device away.
void simUsbStop();

// The host side of the bus. A device goes by its id, new for every
// attachment (never 0).
// Hotplug: after simUsbEnumerate, every present device arrives once and
// every later attachment and detachment is one event, in order.
void simUsbEnumerate();
bool simUsbNextEvent(uint32_t* id, int* event);
// A count that moves with every change the host may act on (an event, a
// report, a claim); simUsbWait waits up to realMs until it differs from seen.
uint64_t simUsbGeneration();
bool simUsbWait(uint64_t seen, int realMs);
// Moves the count, so that the host's event handling returns now (a test
// that has moved the clock lets the timers be looked at at once).
void simUsbKick();
// True when the host has taken every report of every claimed interface.
bool simUsbTaken();
bool simUsbPresent(uint32_t id);
int simUsbConfig(uint32_t id, PlatUsbConfig* config);
// Kernel driver of an interface: op 0 query (1 bound, 0 not), 1 detach,
// 2 attach. Claim: claim true/false.
int simUsbDriver(uint32_t id, int interface, int op);
int simUsbClaim(uint32_t id, int interface, bool claim);
int simUsbControl(uint32_t id, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                  const uint8_t* data, uint16_t length);
// The next input report of the endpoint into buffer: its length, 0 when none
// waits, PLAT_USB_ERROR_NO_DEVICE when the device is gone.
int simUsbTakeReport(uint32_t id, uint8_t endpoint, uint8_t* buffer, int length);
// A transfer freed while still pending: counted (the library would then
// complete freed memory).
void simUsbFreedPending();
int simUsbFreedPendingCount();
