// Board USB host: libusb-1.0. The library's context, its hotplug
// registration and one library transfer behind every platform transfer.
#include "PUSB.h"

#include <libusb.h>
#include <new>

namespace {

// Maps the platform's USB calls onto one libusb context shared by the whole file, so platUsbInit
// comes before the calls that use it. Devices and handles are libusb's own pointers under other
// type names, while a transfer is a platform structure paired with a library one. Library
// callbacks land in two trampolines, which translate their arguments and call the platform's
// callbacks.
libusb_context* usbCtx = nullptr;
libusb_hotplug_callback_handle usbHotplug = 0;
bool usbHotplugOn = false;
// The callback and its user data are kept here, not passed to libusb, so there is room for one
// registration at a time.
PlatUsbHotplugFn usbHotplugFn = nullptr;
void* usbHotplugUser = nullptr;

// Only the pointer type changes in these casts; no object is created and no reference is taken.
PlatUsbDevice* dev(libusb_device* d) { return reinterpret_cast<PlatUsbDevice*>(d); }
libusb_device* lib(PlatUsbDevice* d) { return reinterpret_cast<libusb_device*>(d); }
libusb_device_handle* lib(PlatUsbHandle* h) { return reinterpret_cast<libusb_device_handle*>(h); }

int LIBUSB_CALL hotplugTrampoline(libusb_context*, libusb_device* device, libusb_hotplug_event event, void*) {
    // Returning 0 keeps the registration; a return of 1 from the platform's callback would make
    // libusb drop it.
    if (usbHotplugFn == nullptr) return 0;
    int e = event == LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED ? PLAT_USB_ARRIVED : PLAT_USB_LEFT;
    return usbHotplugFn(dev(device), e, usbHotplugUser);
}

void LIBUSB_CALL transferTrampoline(libusb_transfer* t) {
    auto* p = static_cast<PlatUsbTransfer*>(t->user_data);
    // The cast needs no table because the platform's transfer states have the same numbers as
    // libusb's.
    p->status = static_cast<int>(t->status);
    p->actualLength = t->actual_length;
    // Results are stored first because the callback reads them from the transfer. Nothing touches
    // the transfer afterwards, so the callback may submit it again or free it.
    if (p->callback != nullptr) p->callback(p);
}

}  // namespace

int platUsbInit() { return libusb_init(&usbCtx); }

void platUsbExit() {
    // libusb takes a null context to mean its default one, so without this test an exit with no
    // context would act on that instead.
    if (usbCtx != nullptr) libusb_exit(usbCtx);
    usbCtx = nullptr;
}

bool platUsbHasHotplug() { return libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG) != 0; }

int platUsbHotplugRegister(PlatUsbHotplugFn fn, void* userData) {
    // Set before registering, because the trampoline finds the callback only through these
    // variables.
    usbHotplugFn = fn;
    usbHotplugUser = userData;
    int r = libusb_hotplug_register_callback(
        usbCtx,
        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED | LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
        LIBUSB_HOTPLUG_ENUMERATE, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY, LIBUSB_HOTPLUG_MATCH_ANY,
        hotplugTrampoline, nullptr, &usbHotplug);
    // Remembers whether the handle is valid, so that platUsbHotplugDeregister never passes on one
    // from a failed registration.
    usbHotplugOn = r == LIBUSB_SUCCESS;
    return r;
}

void platUsbHotplugDeregister() {
    if (usbHotplugOn) libusb_hotplug_deregister_callback(usbCtx, usbHotplug);
    usbHotplugOn = false;
    usbHotplugFn = nullptr;
}

int platUsbHandleEvents(int ms, int* completed) {
    // Splits the wait into seconds and microseconds: 1500 ms becomes 1 s and 500000 us.
    timeval tv{ms / 1000, (ms % 1000) * 1000};
    if (completed != nullptr) return libusb_handle_events_timeout_completed(usbCtx, &tv, completed);
    return libusb_handle_events_timeout(usbCtx, &tv);
}

// Copies the fields it needs out of libusb's descriptor, so the result stays usable after that is
// freed. On an error the caller's structure is left untouched.
int platUsbGetConfig(PlatUsbDevice* device, PlatUsbConfig* config) {
    libusb_config_descriptor* cd = nullptr;
    int r = libusb_get_active_config_descriptor(lib(device), &cd);
    if (r != LIBUSB_SUCCESS) return r;
    config->interfaces = 0;
    // Interfaces beyond the eighth entry are left out without an error.
    for (int i = 0; i < cd->bNumInterfaces && config->interfaces < PLAT_USB_INTERFACES; ++i) {
        const libusb_interface& itf = cd->interface[i];
        // Skipped interfaces take up no entry, so an index in the result can differ from the
        // interface number; use the number field for claiming.
        if (itf.num_altsetting < 1) continue;
        const libusb_interface_descriptor& alt = itf.altsetting[0];
        PlatUsbInterface& out = config->interface[config->interfaces++];
        out.number = alt.bInterfaceNumber;
        out.interfaceClass = alt.bInterfaceClass;
        out.subClass = alt.bInterfaceSubClass;
        out.protocol = alt.bInterfaceProtocol;
        out.endpoints = alt.bNumEndpoints;
        // Without endpoints there is no first element to read, so address and packet size are 0.
        out.endpoint = alt.bNumEndpoints > 0 ? alt.endpoint[0].bEndpointAddress : 0;
        out.packetSize = alt.bNumEndpoints > 0 ? alt.endpoint[0].wMaxPacketSize : 0;
    }
    libusb_free_config_descriptor(cd);
    return LIBUSB_SUCCESS;
}

int platUsbOpen(PlatUsbDevice* device, PlatUsbHandle** handle) {
    libusb_device_handle* h = nullptr;
    // On failure h is still null, so the caller's handle becomes null too and platUsbClose accepts
    // it.
    int r = libusb_open(lib(device), &h);
    *handle = reinterpret_cast<PlatUsbHandle*>(h);
    return r;
}
void platUsbClose(PlatUsbHandle* handle) {
    if (handle != nullptr) libusb_close(lib(handle));
}
int platUsbKernelDriverActive(PlatUsbHandle* h, int i) { return libusb_kernel_driver_active(lib(h), i); }
int platUsbDetachKernelDriver(PlatUsbHandle* h, int i) { return libusb_detach_kernel_driver(lib(h), i); }
int platUsbAttachKernelDriver(PlatUsbHandle* h, int i) { return libusb_attach_kernel_driver(lib(h), i); }
int platUsbClaimInterface(PlatUsbHandle* h, int i) { return libusb_claim_interface(lib(h), i); }
int platUsbReleaseInterface(PlatUsbHandle* h, int i) { return libusb_release_interface(lib(h), i); }

int platUsbControlTransfer(PlatUsbHandle* h, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                           uint8_t* data, uint16_t length, unsigned timeoutMs) {
    return libusb_control_transfer(lib(h), requestType, request, value, index, data, length, timeoutMs);
}

PlatUsbTransfer* platUsbAllocTransfer() {
    // Zero isochronous packets, since these transfers are filled as interrupt transfers.
    libusb_transfer* t = libusb_alloc_transfer(0);
    if (t == nullptr) return nullptr;
    auto* p = new (std::nothrow) PlatUsbTransfer{};
    if (p == nullptr) {
        // Both halves exist or neither does: the library's transfer is given back when the
        // platform's cannot be allocated.
        libusb_free_transfer(t);
        return nullptr;
    }
    p->impl = t;
    return p;
}

void platUsbFillInterrupt(PlatUsbTransfer* p, PlatUsbHandle* handle, uint8_t endpoint, uint8_t* buffer, int length,
                          PlatUsbTransferFn callback, void* userData, unsigned timeoutMs) {
    p->handle = handle;
    p->endpoint = endpoint;
    p->buffer = buffer;
    p->length = length;
    p->callback = callback;
    p->userData = userData;
    p->timeoutMs = timeoutMs;
    // The library's user data is the platform transfer itself, which is how transferTrampoline
    // finds it again; the caller's own pointer stays in userData. The buffer is not copied, so it
    // must last until completion.
    libusb_fill_interrupt_transfer(static_cast<libusb_transfer*>(p->impl), lib(handle), endpoint, buffer, length,
                                   transferTrampoline, p, timeoutMs);
}

int platUsbSubmitTransfer(PlatUsbTransfer* p) { return libusb_submit_transfer(static_cast<libusb_transfer*>(p->impl)); }
int platUsbCancelTransfer(PlatUsbTransfer* p) { return libusb_cancel_transfer(static_cast<libusb_transfer*>(p->impl)); }

void platUsbFreeTransfer(PlatUsbTransfer* p) {
    if (p == nullptr) return;
    // The library's half goes first, while impl can still be read. Both halves must be idle, as a
    // pending transfer would complete into freed memory.
    libusb_free_transfer(static_cast<libusb_transfer*>(p->impl));
    delete p;
}

const char* platUsbErrorName(int error) { return libusb_error_name(error); }
