// PUSB: the USB host of the platform, at the boundary of the USB library.
// The board build calls libusb-1.0; the host build talks to the simulated
// bus of the chassis (hotplug, descriptors, claim and detach, control and
// interrupt transfers), with the same calls and results. Hotplug and
// transfer callbacks run only inside platUsbHandleEvents, on the thread
// that calls it.
#pragma once

#include <cstdint>

// Results as the USB library numbers them.
constexpr int PLAT_USB_SUCCESS = 0;
constexpr int PLAT_USB_ERROR_IO = -1;
constexpr int PLAT_USB_ERROR_INVALID_PARAM = -2;
constexpr int PLAT_USB_ERROR_NO_DEVICE = -4;
constexpr int PLAT_USB_ERROR_NOT_FOUND = -5;
constexpr int PLAT_USB_ERROR_BUSY = -6;
constexpr int PLAT_USB_ERROR_NO_MEM = -11;
constexpr int PLAT_USB_ERROR_NOT_SUPPORTED = -12;

// Transfer states at completion.
constexpr int PLAT_USB_TRANSFER_COMPLETED = 0;
constexpr int PLAT_USB_TRANSFER_ERROR = 1;
constexpr int PLAT_USB_TRANSFER_TIMED_OUT = 2;
constexpr int PLAT_USB_TRANSFER_CANCELLED = 3;
constexpr int PLAT_USB_TRANSFER_STALL = 4;
constexpr int PLAT_USB_TRANSFER_NO_DEVICE = 5;
constexpr int PLAT_USB_TRANSFER_OVERFLOW = 6;

constexpr int PLAT_USB_ARRIVED = 1;
constexpr int PLAT_USB_LEFT = 2;

struct PlatUsbDevice;   // a device on the bus (the library's reference)
struct PlatUsbHandle;   // an open device

// One interface of the active configuration, its first alternate setting.
struct PlatUsbInterface {
    uint8_t number;
    uint8_t interfaceClass, subClass, protocol;
    uint8_t endpoints;        // number of endpoints
    uint8_t endpoint;         // address of the first endpoint
    uint16_t packetSize;      // its maximum packet size
};
constexpr int PLAT_USB_INTERFACES = 8;
struct PlatUsbConfig {
    int interfaces;
    PlatUsbInterface interface[PLAT_USB_INTERFACES];
};

struct PlatUsbTransfer;
using PlatUsbTransferFn = void (*)(PlatUsbTransfer* transfer);
// An interrupt transfer; status and actualLength are set at completion.
struct PlatUsbTransfer {
    PlatUsbHandle* handle;
    uint8_t endpoint;
    uint8_t* buffer;
    int length;
    int actualLength;
    int status;
    unsigned timeoutMs;
    PlatUsbTransferFn callback;
    void* userData;
    void* impl;               // the platform's own transfer
};

using PlatUsbHotplugFn = int (*)(PlatUsbDevice* device, int event, void* userData);

int platUsbInit();
void platUsbExit();
bool platUsbHasHotplug();
// Registers for arrivals and departures of every device; the devices
// already present arrive at the next event handling.
int platUsbHotplugRegister(PlatUsbHotplugFn fn, void* userData);
void platUsbHotplugDeregister();
// Handles pending events, waiting up to ms for one; completed (when given)
// ends the wait early once it is non-zero.
int platUsbHandleEvents(int ms, int* completed = nullptr);

// The active configuration's interfaces.
int platUsbGetConfig(PlatUsbDevice* device, PlatUsbConfig* config);
int platUsbOpen(PlatUsbDevice* device, PlatUsbHandle** handle);
void platUsbClose(PlatUsbHandle* handle);
// 1 when a kernel driver is bound to the interface, 0 when not, else an error.
int platUsbKernelDriverActive(PlatUsbHandle* handle, int interface);
int platUsbDetachKernelDriver(PlatUsbHandle* handle, int interface);
int platUsbAttachKernelDriver(PlatUsbHandle* handle, int interface);
int platUsbClaimInterface(PlatUsbHandle* handle, int interface);
int platUsbReleaseInterface(PlatUsbHandle* handle, int interface);
// A control transfer: the bytes moved, or an error.
int platUsbControlTransfer(PlatUsbHandle* handle, uint8_t requestType, uint8_t request, uint16_t value,
                           uint16_t index, uint8_t* data, uint16_t length, unsigned timeoutMs);

PlatUsbTransfer* platUsbAllocTransfer();
void platUsbFillInterrupt(PlatUsbTransfer* transfer, PlatUsbHandle* handle, uint8_t endpoint, uint8_t* buffer,
                          int length, PlatUsbTransferFn callback, void* userData, unsigned timeoutMs);
int platUsbSubmitTransfer(PlatUsbTransfer* transfer);
// Asks a pending transfer to end: it completes later with status cancelled.
// PLAT_USB_ERROR_NOT_FOUND when it is not pending.
int platUsbCancelTransfer(PlatUsbTransfer* transfer);
// Frees a transfer that is not pending (not its buffer).
void platUsbFreeTransfer(PlatUsbTransfer* transfer);
const char* platUsbErrorName(int error);
