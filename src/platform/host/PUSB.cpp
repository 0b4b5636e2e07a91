// Host USB host: the simulated bus of the chassis (sim/USB.h) behind the
// same calls as the board's library. A device reference is the bus's id of
// the device; interrupt transfers wait in a table until the device has a
// report for their endpoint, the device is gone or they are cancelled.
// Everything runs on the thread that handles the events, as with the
// library: hotplug and transfer callbacks come only from there.
#include "PUSB.h"

#include <cstdint>
#include <new>

#include "PLAT.h"
#include "USB.h"

// A handle holds only the bus id, not a pointer to the device, so it stays valid memory after the
// device is gone; the calls that use it look the id up on the bus each time.
struct PlatUsbHandle {
    uint32_t id;
};

namespace {

// Also the limit on transfers in flight: with 16 waiting, a further submit gets
// PLAT_USB_ERROR_NO_MEM.
constexpr int USB_PENDING = 16;
constexpr int USB_ROUNDS = 16;   // completions of one transfer in one handling

// The id is copied at submit, so processing a waiting transfer never reads its handle. The
// cancelled flag counts only while pending is set, and the next submit clears it.
struct HostTransfer {
    bool pending;
    bool cancelled;
    uint32_t id;                 // the device it was submitted to
};

// Does not own the transfers; a null slot is free.
PlatUsbTransfer* usbPending[USB_PENDING];
PlatUsbHotplugFn usbHotplugFn = nullptr;
void* usbHotplugUser = nullptr;

// The device pointer is the id itself in pointer form and must never be dereferenced.
uint32_t idOf(PlatUsbDevice* d) { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(d)); }
PlatUsbDevice* deviceOf(uint32_t id) { return reinterpret_cast<PlatUsbDevice*>(static_cast<uintptr_t>(id)); }
HostTransfer* host(PlatUsbTransfer* t) { return static_cast<HostTransfer*>(t->impl); }

void unpend(PlatUsbTransfer* t) {
    for (PlatUsbTransfer*& p : usbPending)
        if (p == t) p = nullptr;
    host(t)->pending = false;
}

// The transfer leaves the table before its callback runs, so the callback may submit it again or
// free it. For the same reason nothing here may touch t after the callback.
void complete(PlatUsbTransfer* t, int status, int length) {
    unpend(t);
    t->status = status;
    t->actualLength = length;
    if (t->callback != nullptr) t->callback(t);
}

// Delivers hotplug events and completes what can complete; the number of
// callbacks made.
int usbProcess() {
    int n = 0;
    uint32_t id;
    int event;
    // The function is tested before each event is taken, so a callback that deregisters ends the
    // loop and the remaining events stay with the bus.
    while (usbHotplugFn != nullptr && simUsbNextEvent(&id, &event)) {
        ++n;
        usbHotplugFn(deviceOf(id), event, usbHotplugUser);
    }
    // A callback that at once resubmits its transfer gets the first free slot, which is the
    // current one or a lower one, so the transfer is looked at again in the next round. The limit
    // keeps a device that always has a report from holding the caller: 16 slots times 16 rounds
    // give at most 256 completions.
    for (int round = 0; round < USB_ROUNDS; ++round) {
        bool progress = false;
        for (int i = 0; i < USB_PENDING; ++i) {
            PlatUsbTransfer* t = usbPending[i];
            if (t == nullptr) continue;
            HostTransfer* h = host(t);
            // Cancellation is tested first, so a cancelled transfer whose device has also gone
            // reports CANCELLED.
            if (h->cancelled) {
                complete(t, PLAT_USB_TRANSFER_CANCELLED, 0);
            } else if (!simUsbPresent(h->id)) {
                complete(t, PLAT_USB_TRANSFER_NO_DEVICE, 0);
            } else {
                int r = simUsbTakeReport(h->id, t->endpoint, t->buffer, t->length);
                // Without a report the transfer keeps its slot and does not count as progress.
                if (r <= 0) continue;
                complete(t, PLAT_USB_TRANSFER_COMPLETED, r);
            }
            ++n;
            progress = true;
        }
        if (!progress) break;
    }
    return n;
}

}  // namespace

int platUsbInit() {
    for (PlatUsbTransfer*& p : usbPending) p = nullptr;
    return PLAT_USB_SUCCESS;
}

void platUsbExit() {
    usbHotplugFn = nullptr;
    for (PlatUsbTransfer*& p : usbPending) p = nullptr;
}

bool platUsbHasHotplug() { return true; }

int platUsbHotplugRegister(PlatUsbHotplugFn fn, void* userData) {
    usbHotplugFn = fn;
    usbHotplugUser = userData;
    simUsbEnumerate();
    return PLAT_USB_SUCCESS;
}

void platUsbHotplugDeregister() { usbHotplugFn = nullptr; }

// Waits at most once, and gives success even when nothing happened in that time. The generation is
// read before the first pass, because one read after it would already include a change that the
// pass missed.
int platUsbHandleEvents(int ms, int* completed) {
    uint64_t seen = simUsbGeneration();
    // Any callback made, or a flag already set by the caller, returns without waiting; completed
    // may be null and is only read.
    if (usbProcess() != 0 || (completed != nullptr && *completed != 0)) return PLAT_USB_SUCCESS;
    simUsbWait(seen, platRealMs(ms));
    usbProcess();
    return PLAT_USB_SUCCESS;
}

int platUsbGetConfig(PlatUsbDevice* device, PlatUsbConfig* config) { return simUsbConfig(idOf(device), config); }

int platUsbOpen(PlatUsbDevice* device, PlatUsbHandle** handle) {
    *handle = nullptr;
    if (!simUsbPresent(idOf(device))) return PLAT_USB_ERROR_NO_DEVICE;
    *handle = new (std::nothrow) PlatUsbHandle{idOf(device)};
    return *handle != nullptr ? PLAT_USB_SUCCESS : PLAT_USB_ERROR_NO_MEM;
}

void platUsbClose(PlatUsbHandle* handle) { delete handle; }

// The last argument selects the operation: 0 asks, 1 detaches, 2 attaches.
int platUsbKernelDriverActive(PlatUsbHandle* h, int i) { return simUsbDriver(h->id, i, 0); }
int platUsbDetachKernelDriver(PlatUsbHandle* h, int i) { return simUsbDriver(h->id, i, 1); }
int platUsbAttachKernelDriver(PlatUsbHandle* h, int i) { return simUsbDriver(h->id, i, 2); }
int platUsbClaimInterface(PlatUsbHandle* h, int i) { return simUsbClaim(h->id, i, true); }
int platUsbReleaseInterface(PlatUsbHandle* h, int i) { return simUsbClaim(h->id, i, false); }

int platUsbControlTransfer(PlatUsbHandle* h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                           uint8_t* data, uint16_t length, unsigned) {
    return simUsbControl(h->id, requestType, request, value, index, data, length);
}

PlatUsbTransfer* platUsbAllocTransfer() {
    auto* t = new (std::nothrow) PlatUsbTransfer{};
    if (t == nullptr) return nullptr;
    // The empty braces zero the flags, so the first submit does not find the transfer busy.
    t->impl = new (std::nothrow) HostTransfer{};
    if (t->impl == nullptr) {
        delete t;
        return nullptr;
    }
    return t;
}

// Only stores the values. The buffer must live until the callback, since the report is written to
// it during event handling.
void platUsbFillInterrupt(PlatUsbTransfer* t, PlatUsbHandle* handle, uint8_t endpoint, uint8_t* buffer, int length,
                          PlatUsbTransferFn callback, void* userData, unsigned timeoutMs) {
    t->handle = handle;
    t->endpoint = endpoint;
    t->buffer = buffer;
    t->length = length;
    t->callback = callback;
    t->userData = userData;
    t->timeoutMs = timeoutMs;
}

int platUsbSubmitTransfer(PlatUsbTransfer* t) {
    HostTransfer* h = host(t);
    if (h->pending) return PLAT_USB_ERROR_BUSY;
    if (t->handle == nullptr || !simUsbPresent(t->handle->id)) return PLAT_USB_ERROR_NO_DEVICE;
    for (PlatUsbTransfer*& p : usbPending) {
        if (p != nullptr) continue;
        p = t;
        *h = {true, false, t->handle->id};
        return PLAT_USB_SUCCESS;
    }
    return PLAT_USB_ERROR_NO_MEM;
}

// Only marks the transfer; its callback comes from a later pass of usbProcess, so it must not be
// freed before then. A second cancel gets NOT_FOUND.
int platUsbCancelTransfer(PlatUsbTransfer* t) {
    HostTransfer* h = host(t);
    if (!h->pending || h->cancelled) return PLAT_USB_ERROR_NOT_FOUND;
    h->cancelled = true;
    return PLAT_USB_SUCCESS;
}

void platUsbFreeTransfer(PlatUsbTransfer* t) {
    if (t == nullptr) return;
    HostTransfer* h = host(t);
    if (h->pending) {
        // The library would complete freed memory later: counted, and the
        // transfer taken out so that the simulation goes on.
        simUsbFreedPending();
        // Clears the slot before the memory goes, without calling the callback.
        unpend(t);
    }
    delete h;
    delete t;
}

const char* platUsbErrorName(int error) {
    switch (error) {
    case 0: return "LIBUSB_SUCCESS";
    case -1: return "LIBUSB_ERROR_IO";
    case -2: return "LIBUSB_ERROR_INVALID_PARAM";
    case -3: return "LIBUSB_ERROR_ACCESS";
    case -4: return "LIBUSB_ERROR_NO_DEVICE";
    case -5: return "LIBUSB_ERROR_NOT_FOUND";
    case -6: return "LIBUSB_ERROR_BUSY";
    case -7: return "LIBUSB_ERROR_TIMEOUT";
    case -8: return "LIBUSB_ERROR_OVERFLOW";
    case -9: return "LIBUSB_ERROR_PIPE";
    case -10: return "LIBUSB_ERROR_INTERRUPTED";
    case -11: return "LIBUSB_ERROR_NO_MEM";
    case -12: return "LIBUSB_ERROR_NOT_SUPPORTED";
    default: return "LIBUSB_ERROR_OTHER";
    }
}
