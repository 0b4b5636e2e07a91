// The USB keyboard and mouse task. Hotplug and transfer callbacks run on
// this thread inside the USB event handling, so they share the records with
// the loop without a lock; the only output to the OSD thread is the queue.
//
// Two things the reports are read for hold at every report on its own:
// a command carries that report's own modifiers, and the hotkey counts
// presses of Left Shift (down after up), so that Shift held while another
// key goes down starts nothing. Keyboards are set to the boot protocol, as
// mice are, because their reports are read as boot reports. A transfer that
// is still pending when its device goes is cancelled and freed only once
// its cancellation has completed; that late completion finds the transfer
// no longer its record's and changes nothing else.
#include "HID.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "LOG.h"
#include "MAIN.h"
#include "MSG.h"
#include "PLAT.h"
#include "PTIMER.h"
#include "SCR.h"
#include "TSK.h"
#include "UTIL.h"

// Turns USB keyboard and mouse reports into OSD commands on a queue, and drives key repeat,
// keyboard LEDs and screen blanking. The loop in taskHID handles USB events, polls the timers and
// then runs hidKeyboardPass. The transfer callbacks run in the first step: they queue commands but
// leave LED work as flags in the device record, which the pass carries out. A record is claimed
// before its transfer starts, and torn down in the order timers, transfer, interface, reset; a
// null device marks it free. Whether the OSD page is up decides if keys are forwarded or merely
// watched for the hotkey.
HidDevice hidDevices[HID_DEVICES];
// Counts records, hence interfaces: a device with a keyboard and a mouse interface adds two.
int hid_opendevs = 0;

namespace {

// Upper bound asked for one wait in the event handling, so timers and flags are looked at about
// this often when no USB event comes.
constexpr int HID_EVENT_MS = 5;
constexpr int HID_CLOSE_WAIT_MS = 2000;   // for taskOSD1 to leave the queue
constexpr int HID_CLOSE_STEP_MS = 100;
constexpr int HID_REPEAT_FIRST_MS = 500, HID_REPEAT_MS = 100;
constexpr int HID_BLINK_MS = 500;
constexpr int HID_HOTKEY_MS = 500;
constexpr unsigned HID_CONTROL_MS = 1000;
constexpr uint8_t HID_LSHIFT = 0x02;
constexpr uint8_t HID_KEY_O = 0x12, HID_KEY_ESC = 0x29, HID_KEY_NUMLOCK = 0x53;
constexpr const char* HID_BLANK_DEVICE = "/dev/monblank";

// Record i owns slots 2 * i (repeat) and 2 * i + 1 (blink) and reaches them through pointers set
// in hidInit. An fd of -1 means closed, and poll skips such a slot.
struct pollfd hidPoll[HID_POLL_SLOTS];
int hid_blankfd = -1;

// Transfers whose cancellation is still pending, with the device they
// belonged to (for the log line when they are freed).
constexpr int HID_ORPHANS = 2 * HID_DEVICES;
struct HidOrphan {
    PlatUsbTransfer* transfer;
    PlatUsbDevice* device;
};
HidOrphan hidOrphans[HID_ORPHANS];
// Raised when an orphan has been freed; hidClose passes it to the event handling as the sign that
// a wait has met its purpose.
int hidOrphanFreed = 0;

// Keeps the low 32 bits of the pointer, enough to tell devices apart in the log but not usable as
// an address.
unsigned devId(const void* device) { return static_cast<unsigned>(reinterpret_cast<uintptr_t>(device)); }

bool osdUp() { return (scrFlags(&scrDisplay).load() & SCR_PAGE_UP) != 0; }

void hidSend(const OsdCommand& c) {
    OsdCommand m = c;
    m.code &= OSD_CMD_CODE;   // bit 7 is never set here
    msgSend(&msgHidData, &m, sizeof(m));   // a full queue drops it
}

// Clearing revents matters because the slot is reused: a stale expiry would otherwise count for
// the next keyboard's timer.
void timerClose(struct pollfd* slot) {
    if (slot == nullptr || slot->fd < 0) return;
    platTimerClose(slot->fd);
    slot->fd = -1;
    slot->revents = 0;
}

// Zero for both times stops the timer without closing it.
void timerSet(struct pollfd* slot, int firstMs, int periodMs) {
    if (slot != nullptr && slot->fd >= 0) platTimerSet(slot->fd, firstMs, periodMs);
}

// Reports an expiry once: revents is cleared and the timer is read, so it does not stay readable
// on the next poll.
bool timerExpired(struct pollfd* slot) {
    if (slot == nullptr || slot->fd < 0 || (slot->revents & POLLIN) == 0) return false;
    slot->revents = 0;
    return platTimerRead(slot->fd) != 0;
}

// The buffer is reached through the transfer, because callers have already cleared the record's
// own pointer to it.
void freeTransfer(PlatUsbTransfer* t, PlatUsbDevice* device) {
    free(t->buffer);
    platUsbFreeTransfer(t);
    logPrint(1, "%s(): Device=0x%08X Transfer closed", "hidDeinitInterruptTransfer", devId(device));
}

// A completion of a transfer that is no longer its record's: frees it when
// it is an orphan; true when it was not the record's.
bool hidOrphanCompleted(PlatUsbTransfer* t) {
    // The record may be free by now or serve another device, so its address proves nothing. Being
    // its current transfer is what makes the completion a live one.
    auto* d = static_cast<HidDevice*>(t->userData);
    if (d != nullptr && d->transfer == t) return false;
    for (HidOrphan& o : hidOrphans) {
        if (o.transfer != t) continue;
        PlatUsbDevice* device = o.device;
        o = {nullptr, nullptr};
        freeTransfer(t, device);
        hidOrphanFreed = 1;
        return true;
    }
    return true;   // unknown: left alone
}

bool hidOrphansLeft() {
    for (const HidOrphan& o : hidOrphans)
        if (o.transfer != nullptr) return true;
    return false;
}

// Resubmits after a completion or time-out; otherwise logs and ends the
// transfer.
void hidResubmit(HidDevice* d, PlatUsbTransfer* t, const char* caller, const char* kind) {
    // A time-out brings no report, but the transfer has to be submitted again or the device would
    // fall silent.
    if (t->status == PLAT_USB_TRANSFER_COMPLETED || t->status == PLAT_USB_TRANSFER_TIMED_OUT) {
        int r = platUsbSubmitTransfer(t);
        // The transfer stays with the record, to be ended by hidDeinitInterruptTransfer when the
        // device goes.
        if (r != PLAT_USB_SUCCESS) logPrint(4, "%s(): Submit transfer failed (%s)", caller, platUsbErrorName(r));
        return;
    }
    logPrint(t->status == PLAT_USB_TRANSFER_NO_DEVICE ? 1 : 4, "%s(): %s transfer failed (Status=%i)", caller, kind,
             t->status);
    // It has completed: nothing is pending, it can go at once.
    d->transfer = nullptr;
    d->buffer = nullptr;
    freeTransfer(t, d->device);
}

}  // namespace

// ---------------------------------------------------------------------------
// Blanking and LEDs.
// ---------------------------------------------------------------------------
void hidUnblank() {
    // Without an open blanking device this does nothing, so callers need not check.
    if (hid_blankfd < 0) return;
    ssize_t n = write(hid_blankfd, "0", 1);
    (void)n;
}

void hidBlank() {
    if (hid_blankfd < 0) return;
    ssize_t n = write(hid_blankfd, "4", 1);
    (void)n;
}

namespace {

// The keyboard takes all its LEDs as one byte, so ledState remembers them and the callers combine
// their bits with it. State 0x01 with bits 0x06 switched on sends 0x07; switching them off sends
// 0x01 again. The new state is stored before the transfer and stays stored if that fails.
int hidLedSet(HidDevice* d, uint8_t state, const char* caller) {
    if (d == nullptr || d->kind != HID_KIND_KEYBOARD) {
        logPrint(4, "%s(): Invalid device", caller);
        return 1;
    }
    d->ledState = state;
    uint8_t data = state;
    // HID Set_Report to the interface: 0x0200 selects the output report with ID 0, and the data is
    // the LED byte. A negative result is an error, otherwise it is a byte count.
    int r = platUsbControlTransfer(d->handle, 0x21, 0x09, 0x0200, d->interface, &data, 1, HID_CONTROL_MS);
    if (r < 0) {
        logPrint(4, "%s(): Set LED state failed (%s)", caller, platUsbErrorName(r));
        return 1;
    }
    return 0;
}

}  // namespace

int hidLedOn(HidDevice* d, uint8_t bits) {
    // The null test protects the read of ledState; hidLedSet then refuses the null device and
    // returns 1.
    return hidLedSet(d, static_cast<uint8_t>((d != nullptr ? d->ledState : 0) | bits), "hidLedOn");
}
int hidLedOff(HidDevice* d, uint8_t bits) {
    return hidLedSet(d, static_cast<uint8_t>((d != nullptr ? d->ledState : 0) & ~bits), "hidLedOff");
}
int hidLedToggle(HidDevice* d, uint8_t bits) {
    return hidLedSet(d, static_cast<uint8_t>((d != nullptr ? d->ledState : 0) ^ bits), "hidLedToggle");
}

// Both LEDs are lit together first, so the toggles of the blink timer keep them in step.
int hidHotkeyOn(HidDevice* d) {
    if (d == nullptr) return 1;
    hidLedOn(d, HID_LED_CAPSLOCK | HID_LED_SCROLLLOCK);
    timerSet(d->blinkTimer, HID_BLINK_MS, HID_BLINK_MS);
    // The request flag is traded for the active flag, so the next pass does not start the hotkey
    // again.
    d->flags = (d->flags | HID_HOTKEY_ACTIVE) & ~HID_HOTKEY_ON;
    return 0;
}

int hidHotkeyOff(HidDevice* d) {
    if (d == nullptr) return 1;
    timerSet(d->blinkTimer, 0, 0);
    // Switched off rather than toggled, so they end dark whichever blink phase they were in.
    hidLedOff(d, HID_LED_CAPSLOCK | HID_LED_SCROLLLOCK);
    d->flags &= ~(HID_HOTKEY_ACTIVE | HID_HOTKEY_OFF);
    return 0;
}

// ---------------------------------------------------------------------------
// Reports.
// ---------------------------------------------------------------------------
void hidKBDTransfer_Callback(PlatUsbTransfer* t) {
    if (hidOrphanCompleted(t)) return;
    auto* d = static_cast<HidDevice*>(t->userData);
    if (t->status == PLAT_USB_TRANSFER_COMPLETED && t->actualLength <= t->length) {
        // A report shorter than eight bytes leaves zeros behind, which read as no key.
        uint8_t report[8] = {};
        memcpy(report, t->buffer, static_cast<size_t>(t->actualLength < 8 ? t->actualLength : 8));
        uint8_t mods = report[0];
        bool up = osdUp();
        d->command.p1 = mods;
        // Counts the moment Shift goes down, and just while the page is down and no hotkey is
        // running.
        if ((mods & HID_LSHIFT) != 0 && (d->previousModifiers & HID_LSHIFT) == 0 && !up &&
            (d->flags & HID_HOTKEY_ACTIVE) == 0) {
            int64_t now = clockMS();
            // Presses at 1000 and 1400 ms are 400 ms apart and start the hotkey. At 1000 and 1500
            // ms they are not under 500, so the second becomes the first of a new pair. A
            // lastShift of 0 means no press is waiting, and the first comparison also discards a
            // clock that went backwards.
            if (d->lastShift != 0 && now >= d->lastShift && now - d->lastShift < HID_HOTKEY_MS) {
                d->flags |= HID_HOTKEY_ON;
                // Forgotten at once, so a third press cannot pair with the second.
                d->lastShift = 0;
            } else {
                d->lastShift = now;
            }
        }
        d->previousModifiers = mods;
        // After the loop, p2 tells whether this report brought a key to repeat, so the previous
        // key must be cleared first.
        d->command.p2 = 0;
        for (int i = 2; i < 8; ++i) {
            uint8_t u = report[i];
            // In the HID tables usages 0 to 3 are no key or error codes. A usage also present in
            // the last report is a key still held, not a new press.
            if (u <= 3 || memchr(d->previousKeys, u, sizeof(d->previousKeys)) != nullptr) continue;
            if (!up) {
                // With the page down, keys are dropped unless the hotkey is active; then O asks
                // for the page and Esc gives up.
                if ((d->flags & HID_HOTKEY_ACTIVE) == 0) continue;
                if (u == HID_KEY_O) {
                    hidUnblank();
                    // With p2 at 0 this command does not start the repeat timer.
                    d->command = {3, mods, 0, 0};
                    hidSend(d->command);
                } else if (u == HID_KEY_ESC) {
                    d->flags |= HID_HOTKEY_OFF;
                }
            } else if (u == HID_KEY_ESC && (mods & HID_LSHIFT) != 0) {
                // Left Shift with Esc goes out as code 5 in place of a key command and, with p2 at
                // 0, is not repeated.
                d->command = {5, mods, 0, 0};
                hidSend(d->command);
            } else {
                // If two keys go down in one report both are sent, and the later one stays in the
                // record as the command to repeat.
                d->command = {4, mods, u, 0};
                hidSend(d->command);
                // The LEDs of all keyboards have to change, so that is left to hidKeyboardPass.
                if (u == HID_KEY_NUMLOCK) d->flags |= HID_NUMLOCK;
            }
        }
        // Must follow the loop, which still compares with the keys of the report before.
        memcpy(d->previousKeys, report + 2, sizeof(d->previousKeys));
        // A report without a new key stops the repeat, be it a release or a modifier pressed while
        // a key is held. A new key restarts it: first after 500 ms, then every 100 ms.
        if (d->command.p2 == 0) timerSet(d->repeatTimer, 0, 0);
        else timerSet(d->repeatTimer, HID_REPEAT_FIRST_MS, HID_REPEAT_MS);
    }
    hidResubmit(d, t, "hidKBDTransfer_Callback", "KBD");
}

void hidMouseTransfer_Callback(PlatUsbTransfer* t) {
    if (hidOrphanCompleted(t)) return;
    auto* d = static_cast<HidDevice*>(t->userData);
    if (t->status == PLAT_USB_TRANSFER_COMPLETED && t->actualLength <= t->length) {
        uint8_t report[3] = {};
        memcpy(report, t->buffer, static_cast<size_t>(t->actualLength < 3 ? t->actualLength : 3));
        // The low three bits are the buttons, and the movement bytes pass unchanged: button 1 with
        // an x step of -1 gives 6, 1, 255, 0.
        d->command = {6, static_cast<uint8_t>(report[0] & 7), report[1], report[2]};
        // With the page down the report is dropped, but the transfer is still resubmitted below so
        // reading goes on.
        if (osdUp()) hidSend(d->command);
    }
    hidResubmit(d, t, "hidMouseTransfer_Callback", "Mouse");
}

// ---------------------------------------------------------------------------
// Devices.
// ---------------------------------------------------------------------------
void hidResetDevice(HidDevice* d) {
    // The timer slots belong to the record for good and are assigned just once in hidInit, so they
    // must survive the wipe. Clearing the device field is what frees the record.
    struct pollfd* repeat = d->repeatTimer;
    struct pollfd* blink = d->blinkTimer;
    memset(static_cast<void*>(d), 0, sizeof(*d));
    d->repeatTimer = repeat;
    d->blinkTimer = blink;
}

int hidClaimDevice(HidDevice* d) {
    int r = platUsbOpen(d->device, &d->handle);
    if (r != PLAT_USB_SUCCESS) {
        logPrint(4, "%s(): Open device failed (%s)", __func__, platUsbErrorName(r));
        d->handle = nullptr;
        return 1;
    }
    // These note how far the claim got, so that a failure undoes the completed steps alone, in
    // reverse order.
    bool detached = false, claimed = false;
    const char* failed = nullptr;
    // The interface cannot be claimed while a kernel driver is bound to it.
    if (platUsbKernelDriverActive(d->handle, d->interface) == 1) {
        r = platUsbDetachKernelDriver(d->handle, d->interface);
        if (r != PLAT_USB_SUCCESS) failed = "%s(): Detach driver failed (%s)";
        else detached = true;
    }
    if (failed == nullptr) {
        r = platUsbClaimInterface(d->handle, d->interface);
        if (r != PLAT_USB_SUCCESS) failed = "%s(): Claim interface failed (%s)";
        else claimed = true;
    }
    if (failed == nullptr) {
        // Keyboards too: their reports are read as boot reports.
        r = platUsbControlTransfer(d->handle, 0x21, 0x0B, 0, d->interface, nullptr, 0, HID_CONTROL_MS);
        // A request without data returns 0 on success, so only a negative value is a failure.
        if (r < 0) failed = "%s(): Set boot protocol failed (%s)";
    }
    if (failed == nullptr) return 0;
    // The chosen text is itself the format, and each variant takes the function name and the error
    // name.
    logPrint(4, failed, __func__, platUsbErrorName(r));
    if (claimed) platUsbReleaseInterface(d->handle, d->interface);
    if (detached) platUsbAttachKernelDriver(d->handle, d->interface);
    platUsbClose(d->handle);
    d->handle = nullptr;
    return 1;
}

void hidReleaseDevice(HidDevice* d) {
    if (d->handle == nullptr) return;
    // The interface has to be released before the kernel driver can bind to it again, and both
    // calls need the handle still open.
    platUsbReleaseInterface(d->handle, d->interface);
    platUsbAttachKernelDriver(d->handle, d->interface);
    platUsbClose(d->handle);
    d->handle = nullptr;
    logPrint(1, "%s(): Device=0x%08X Interface=%i released", __func__, devId(d->device), d->interface);
}

int hidInitInterruptTransfer(HidDevice* d) {
    PlatUsbTransferFn callback = d->kind == HID_KIND_KEYBOARD ? hidKBDTransfer_Callback
                                 : d->kind == HID_KIND_MOUSE  ? hidMouseTransfer_Callback
                                                              : nullptr;
    if (callback == nullptr) {
        logPrint(4, "%s(): Unkown device type", __func__);
        return 1;
    }
    // At least one byte is asked for, because calloc may return null for size 0, which would look
    // like a lack of memory.
    d->buffer = static_cast<uint8_t*>(calloc(d->packetSize > 0 ? d->packetSize : 1, 1));
    if (d->buffer == nullptr) {
        logPrint(4, "%s(): Memory allocation failed", __func__);
        return 1;
    }
    d->transfer = platUsbAllocTransfer();
    if (d->transfer == nullptr) {
        logPrint(4, "%s(): Allocate transfer failed", __func__);
        free(d->buffer);
        d->buffer = nullptr;
        return 1;
    }
    d->callback = callback;
    // The callbacks get the record back as user data, so it must stay at its address while the
    // transfer exists; records are not moved, just reset and reused.
    platUsbFillInterrupt(d->transfer, d->handle, d->endpoint, d->buffer, d->packetSize, callback, d, 0);
    int r = platUsbSubmitTransfer(d->transfer);
    if (r != PLAT_USB_SUCCESS) {
        logPrint(4, "%s(): Submit transfer failed (%s)", __func__, platUsbErrorName(r));
        // The submit failed, so nothing is pending and both parts can be freed without a
        // cancellation.
        platUsbFreeTransfer(d->transfer);
        free(d->buffer);
        d->transfer = nullptr;
        d->buffer = nullptr;
        return 1;
    }
    return 0;
}

void hidDeinitInterruptTransfer(HidDevice* d) {
    PlatUsbTransfer* t = d->transfer;
    if (t == nullptr) return;
    // Taken from the record before the cancel, so a completion from here on fails the match in
    // hidOrphanCompleted and does not touch the record.
    d->transfer = nullptr;
    d->buffer = nullptr;
    if (platUsbCancelTransfer(t) == PLAT_USB_SUCCESS) {
        // Pending: it goes when its cancellation has completed.
        for (HidOrphan& o : hidOrphans)
            if (o.transfer == nullptr) {
                o = {t, d->device};
                return;
            }
        return;   // no place to note it: kept rather than freed while pending
    }
    // The cancel was refused, which is taken to mean that the transfer is not pending.
    freeTransfer(t, d->device);
}

namespace {

void hidTimersClose(HidDevice* d) {
    timerClose(d->repeatTimer);
    timerClose(d->blinkTimer);
}

void hidDeviceArrived(HidDevice* records, PlatUsbDevice* device) {
    if (hid_opendevs >= HID_DEVICES) return;
    PlatUsbConfig config{};
    int r = PLAT_USB_ERROR_NOT_FOUND;
    // Only a configuration that is not found yet is worth waiting for: up to five tries with 1 ms
    // between them. Another error ends the loop at once.
    for (int tries = 0; tries < 5; ++tries) {
        r = platUsbGetConfig(device, &config);
        if (r != PLAT_USB_ERROR_NOT_FOUND) break;
        sleepMS(1);
    }
    if (r != PLAT_USB_SUCCESS) {
        logPrint(4, "%s(): Get configuration descriptor failed (%s)", "hidHotplug_Callback", platUsbErrorName(r));
        return;
    }
    for (int i = 0; i < config.interfaces && hid_opendevs < HID_DEVICES; ++i) {
        const PlatUsbInterface& itf = config.interface[i];
        // Class 3 is HID and subclass 1 the boot interface; protocol 1 is a keyboard and 2 a
        // mouse. The protocol number is stored as the record's kind.
        if (itf.interfaceClass != 3 || itf.subClass != 1 || (itf.protocol != 1 && itf.protocol != 2)) continue;
        HidDevice* d = nullptr;
        for (int k = 0; k < HID_DEVICES && d == nullptr; ++k)
            if (records[k].device == nullptr) d = &records[k];
        if (d == nullptr) return;
        hidResetDevice(d);
        d->kind = itf.protocol;
        d->device = device;
        // Each accepted interface gets a record and a handle of its own, so one that fails below
        // is undone without disturbing the others of the same device.
        d->interface = itf.number;
        d->endpoint = itf.endpoint;
        d->packetSize = itf.packetSize;
        if (hidClaimDevice(d) != 0) {
            // The reset clears the device field, which makes the record available to the next
            // interface.
            hidResetDevice(d);
            continue;
        }
        if (hidInitInterruptTransfer(d) != 0) {
            hidReleaseDevice(d);
            hidResetDevice(d);
            continue;
        }
        if (d->kind == HID_KIND_KEYBOARD) {
            d->repeatTimer->fd = platTimerOpen();
            // The second timer is opened only if the first was, so testing the blink timer covers
            // both. On failure hidTimersClose closes whichever one did open.
            d->blinkTimer->fd = d->repeatTimer->fd >= 0 ? platTimerOpen() : -1;
            if (d->blinkTimer->fd < 0) {
                logPrint(4, "%s(): Init key repeate timer failed (%s)", "hidHotplug_Callback", strerror(errno));
                hidTimersClose(d);
                hidDeinitInterruptTransfer(d);
                hidReleaseDevice(d);
                hidResetDevice(d);
                continue;
            }
            // Marks the keyboard for the next pass, which gives it the NumLock state of the
            // others.
            d->flags = HID_NEW_KEYBOARD;
            ++hid_opendevs;
            logPrint(1, "%s(): KBD connected", "hidHotplug_Callback");
        } else {
            ++hid_opendevs;
            logPrint(1, "%s(): Mouse connected", "hidHotplug_Callback");
        }
    }
}

void hidDeviceLeft(HidDevice* records, PlatUsbDevice* device) {
    for (int k = 0; k < HID_DEVICES; ++k) {
        HidDevice* d = &records[k];
        // The search goes on after a match, since one device can hold several records.
        if (d->device == nullptr || d->device != device) continue;
        if (d->kind == HID_KIND_KEYBOARD) {
            hidTimersClose(d);
            logPrint(1, "%s(): KBD disconnected", "hidHotplug_Callback");
        } else {
            logPrint(1, "%s(): Mouse disconnected", "hidHotplug_Callback");
        }
        // The transfer was filled with this handle, so it is cancelled before the handle is
        // closed, and the reset comes last because both steps read the record.
        hidDeinitInterruptTransfer(d);
        hidReleaseDevice(d);
        hidResetDevice(d);
        if (hid_opendevs > 0) --hid_opendevs;
    }
}

}  // namespace

int hidHotplug_Callback(PlatUsbDevice* device, int event, void* records) {
    auto* r = static_cast<HidDevice*>(records);
    if (event == PLAT_USB_ARRIVED) hidDeviceArrived(r, device);
    else if (event == PLAT_USB_LEFT) hidDeviceLeft(r, device);
    return 0;
}

int hidInit(HidDevice* records, struct pollfd* slots) {
    // Done before the hotplug registration, because the callback looks for free records and relies
    // on their timer slots.
    for (int i = 0; i < HID_DEVICES; ++i) {
        memset(static_cast<void*>(&records[i]), 0, sizeof(records[i]));
        records[i].repeatTimer = &slots[2 * i];
        records[i].blinkTimer = &slots[2 * i + 1];
        slots[2 * i] = {-1, POLLIN, 0};
        slots[2 * i + 1] = {-1, POLLIN, 0};
    }
    for (HidOrphan& o : hidOrphans) o = {nullptr, nullptr};
    hid_opendevs = 0;
    int r = platUsbInit();
    if (r != PLAT_USB_SUCCESS) {
        logPrint(4, "%s(): Init libusb failed (%s)", __func__, platUsbErrorName(r));
        return 1;
    }
    if (!platUsbHasHotplug()) {
        logPrint(4, "%s(): Hotplug event capability not supported", __func__);
        // From here on a failure has to undo platUsbInit, as the task skips hidClose when this
        // function fails.
        platUsbExit();
        return 1;
    }
    r = platUsbHotplugRegister(hidHotplug_Callback, records);
    if (r != PLAT_USB_SUCCESS) {
        logPrint(4, "%s(): Init hotplug event failed (%s)", __func__, platUsbErrorName(r));
        platUsbExit();
        return 1;
    }
    return 0;
}

void hidClose(HidDevice* records) {
    // Comes first, so that no device can arrive in a record already closed.
    platUsbHotplugDeregister();
    for (int k = 0; k < HID_DEVICES; ++k) {
        HidDevice* d = &records[k];
        if (d->device == nullptr) continue;
        hidTimersClose(d);
        hidDeinitInterruptTransfer(d);
        hidReleaseDevice(d);
        hidResetDevice(d);
    }
    hid_opendevs = 0;
    // The cancellations complete in the event handling.
    for (int tries = 0; tries < 4 && hidOrphansLeft(); ++tries) {
        // Reset for each of the at most four rounds, so a wait can end early once an orphan has
        // gone; the loop condition then checks whether others are left.
        hidOrphanFreed = 0;
        platUsbHandleEvents(HID_EVENT_MS, &hidOrphanFreed);
    }
    platUsbExit();
}

// ---------------------------------------------------------------------------
// The task.
// ---------------------------------------------------------------------------
namespace {

// One pass over the keyboard records after the event handling.
void hidKeyboardPass(HidDevice* records) {
    // Read once, so that all keyboards in this pass act on the same page state.
    bool up = osdUp();
    for (int k = 0; k < HID_DEVICES; ++k) {
        HidDevice* d = &records[k];
        if (d->device == nullptr || d->kind != HID_KIND_KEYBOARD) continue;
        // A new keyboard lights NumLock if another connected one has it lit; one such is enough,
        // hence the break.
        if ((d->flags & HID_NEW_KEYBOARD) != 0) {
            for (int o = 0; o < HID_DEVICES; ++o)
                if (o != k && records[o].device != nullptr && records[o].kind == HID_KIND_KEYBOARD &&
                    (records[o].ledState & HID_LED_NUMLOCK) != 0) {
                    hidLedOn(d, HID_LED_NUMLOCK);
                    break;
                }
            d->flags &= ~HID_NEW_KEYBOARD;
        }
        // Sends the stored command again, modifiers included.
        if (timerExpired(d->repeatTimer)) hidSend(d->command);
        if (timerExpired(d->blinkTimer)) hidLedToggle(d, HID_LED_CAPSLOCK | HID_LED_SCROLLLOCK);
        // Requests left by the report callback. They come before the page check, so a hotkey
        // started here is already active there and is not started twice.
        if ((d->flags & HID_HOTKEY_ON) != 0) hidHotkeyOn(d);
        if ((d->flags & HID_HOTKEY_OFF) != 0) hidHotkeyOff(d);
        // HID_OSD_WAS_UP remembers the page state this keyboard last acted on, so each opening or
        // closing is handled once. The page can also open without the hotkey, so the active flag
        // is tested before starting it.
        if (up && (d->flags & HID_OSD_WAS_UP) == 0) {
            d->flags |= HID_OSD_WAS_UP;
            if ((d->flags & HID_HOTKEY_ACTIVE) == 0) hidHotkeyOn(d);
            hidUnblank();
        } else if (!up && (d->flags & HID_OSD_WAS_UP) != 0) {
            d->flags &= ~HID_OSD_WAS_UP;
            // Closing the page ends the hotkey mode too, so the next opening needs a new double
            // press of Shift.
            if ((d->flags & HID_HOTKEY_ACTIVE) != 0) hidHotkeyOff(d);
            hidLedOff(d, HID_LED_NUMLOCK);
            hidBlank();
        }
        if ((d->flags & HID_NUMLOCK) != 0) {
            for (int o = 0; o < HID_DEVICES; ++o) {
                HidDevice* e = &records[o];
                if (e->device == nullptr || e->kind != HID_KIND_KEYBOARD) continue;
                // The request is cleared on all keyboards while their LEDs are toggled. If two
                // have NumLock pressed in the same pass, the first handles both, and the LEDs flip
                // once instead of twice.
                e->flags &= ~HID_NUMLOCK;
                hidLedToggle(e, HID_LED_NUMLOCK);
            }
        }
    }
}

}  // namespace

void* taskHID(void*) {
    TaskEntry& t = taskData[TASK_HID];
    logPrint(2, "taskHID: starting");
    t.state = TASK_STARTING;
    bool open = false, usb = false;
    // The queue has to be open before USB starts, since a report can lead to a send as soon as a
    // transfer runs.
    if (msgInit(&msgHidData, msgHidName, MSG_HID_MESSAGES, MSG_HID_SIZE) != 0) {
        logPrint(4, "%s(): Message queue initialization failed", "taskHID");
    } else if (msgOpen(&msgHidData) != 0) {
        logPrint(4, "%s(): Message queue open failed", "taskHID");
    } else {
        open = true;
        usb = hidInit(hidDevices, hidPoll) == 0;
        if (!usb) logPrint(4, "%s(): HID initialization failed", "taskHID");
    }
    if (usb) {
        logPrint(2, "taskHID: ready");
        t.ready = -1;
        PlatPath blank(HID_BLANK_DEVICE);
        // A failed open leaves -1, and the blanking calls then do nothing while the keyboard and
        // mouse work on.
        hid_blankfd = ::open(blank, O_WRONLY | O_CLOEXEC);
        hidBlank();
        while (mainRunning()) {
            taskSetWaiting(TASK_HID);
            platUsbHandleEvents(HID_EVENT_MS);
            taskSetActive(TASK_HID);
            // The order matters: reports may set or stop timers, the poll then collects expiries,
            // and the pass acts on both.
            platTimerPoll(hidPoll, HID_POLL_SLOTS);
            hidKeyboardPass(hidDevices);
        }
    }
    if (hid_blankfd >= 0) close(hid_blankfd);
    hid_blankfd = -1;
    // Devices are closed while the queue is still open, because hidClose handles USB events as
    // well.
    if (usb) hidClose(hidDevices);
    if (open) {
        // The OSD task waits on the queue until it has seen the stop.
        for (int waited = 0; waited < HID_CLOSE_WAIT_MS && taskData[TASK_OSD1].state != TASK_STOPPED;
             waited += HID_CLOSE_STEP_MS)
            sleepMS(HID_CLOSE_STEP_MS);
        // Reached after at most 20 waits of 100 ms, even if the OSD task has not stopped by then.
        msgClose(&msgHidData);
    }
    logPrint(3, "taskHID: stopped");
    t.ready = 0;
    t.state = TASK_STOPPED;
    return nullptr;
}
