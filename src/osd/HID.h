// HID: the USB keyboard and mouse task. It reads the keyboards and mice on
// the board's USB host (platform seam PUSB.h) and turns their reports into
// OSD commands on the queue msgHidData, which it creates at its start and
// removes at its end. While the OSD is closed it watches the keyboards only
// for the hotkey (Left Shift twice within 500 ms, then O) and keeps the
// video output blanked through "/dev/monblank"; while the OSD is up it
// forwards every new key (with key repeat) and every mouse report and blinks
// CapsLock and ScrollLock.
#pragma once

#include <cstdint>
#include <poll.h>

#include "OSD.h"
#include "PUSB.h"

constexpr int HID_DEVICES = 4;
constexpr int HID_POLL_SLOTS = 2 * HID_DEVICES;

constexpr uint8_t HID_KIND_KEYBOARD = 1;
constexpr uint8_t HID_KIND_MOUSE = 2;

// Record flags.
constexpr uint32_t HID_NEW_KEYBOARD = 0x1;     // copy the NumLock LED from the others
constexpr uint32_t HID_HOTKEY_ON = 0x2;        // hotkey-on request
constexpr uint32_t HID_HOTKEY_OFF = 0x4;       // hotkey-off request
constexpr uint32_t HID_NUMLOCK = 0x8;          // NumLock toggle request
constexpr uint32_t HID_HOTKEY_ACTIVE = 0x40000000;
constexpr uint32_t HID_OSD_WAS_UP = 0x80000000;

// LED bits of the keyboard output report.
constexpr uint8_t HID_LED_NUMLOCK = 0x1, HID_LED_CAPSLOCK = 0x2, HID_LED_SCROLLLOCK = 0x4;

// One claimed interface: a record is free while device is nullptr.
struct HidDevice {
    uint8_t kind;                  // 1 keyboard, 2 mouse
    uint32_t flags;
    OsdCommand command;            // the last command built; the key repeat sends it again
    uint8_t previousKeys[6];       // key usages of the previous keyboard report
    uint8_t previousModifiers;     // modifiers of the previous keyboard report
    uint8_t ledState;              // HID_LED_* bits
    struct pollfd* repeatTimer;    // poll slot 2i: first expiry 500 ms, then every 100 ms
    struct pollfd* blinkTimer;     // poll slot 2i + 1: every 500 ms
    int64_t lastShift;             // clockMS of the last Left Shift press, 0 none
    PlatUsbDevice* device;
    PlatUsbHandle* handle;
    uint8_t interface;
    PlatUsbTransfer* transfer;
    PlatUsbTransferFn callback;
    uint8_t endpoint;
    uint16_t packetSize;
    uint8_t* buffer;
};

// The task's records and poll slots (owned by taskHID's thread).
extern HidDevice hidDevices[HID_DEVICES];
extern int hid_opendevs;

void* taskHID(void*);

int hidInit(HidDevice* records, struct pollfd* slots);
void hidClose(HidDevice* records);
int hidHotplug_Callback(PlatUsbDevice* device, int event, void* records);
int hidClaimDevice(HidDevice* d);
void hidReleaseDevice(HidDevice* d);
void hidResetDevice(HidDevice* d);
int hidInitInterruptTransfer(HidDevice* d);
void hidDeinitInterruptTransfer(HidDevice* d);
void hidKBDTransfer_Callback(PlatUsbTransfer* transfer);
void hidMouseTransfer_Callback(PlatUsbTransfer* transfer);
int hidHotkeyOn(HidDevice* d);
int hidHotkeyOff(HidDevice* d);
int hidLedOn(HidDevice* d, uint8_t bits);
int hidLedOff(HidDevice* d, uint8_t bits);
int hidLedToggle(HidDevice* d, uint8_t bits);
void hidUnblank();
void hidBlank();
