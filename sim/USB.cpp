// The simulated USB keyboards and mice and the keystroke injector (see
// USB.h). Chassis key "usb": "keyboard", "mouse" or "combo", one device a
// line.
//
// The injector sends through the first keyboard (or mouse) interface on the
// bus. Before each report it waits, bounded, until the host has taken the
// reports before it and the OSD's queue has room, so that a line typed
// while the OSD is busy is neither lost nor reordered. A press and its
// release go together and are completed in one event handling of the host,
// so that the key repeat never starts between them.
#include "USB.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <mqueue.h>
#include <mutex>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CFG.h"
#include "KEY.h"
#include "MSG.h"
#include "PLAT.h"
#include "SIM.h"

namespace {

// Slot numbers shown to the user run from 1 to USB_SLOTS. The report and event limits are ring
// sizes, and every ring index is taken modulo them.
constexpr int USB_SLOTS = 8;
constexpr int USB_REPORTS = 64;
constexpr int USB_EVENTS = 32;
constexpr int USB_ROOM_WAIT_MS = 3000;   // real ms the injector waits for room
constexpr const char* USB_BLANK_DEVICE = "/dev/monblank";

// The values index usbKindNames, and kindOf hands back such an index as the kind, so both lists
// must keep the same order.
enum UsbKind { USB_KEYBOARD, USB_MOUSE, USB_COMBO };
constexpr const char* usbKindNames[] = {"keyboard", "mouse", "combo"};

// The length is the bytes really used, 8 for a keyboard report and 3 for a mouse report;
// simUsbTakeReport copies no more than that.
struct UsbReport {
    uint8_t length;
    uint8_t bytes[8];
};

// One interface of a device, with the state both sides share: the host claims it, sets its
// protocol and takes from the fifo, while the injector keeps its held keys here and adds to the
// fifo. claimed and driverBound are never both true, because claiming is refused while the driver
// is bound and binding is refused while it is claimed.
struct UsbIface {
    uint8_t number;
    uint8_t function;      // interface protocol: 1 keyboard, 2 mouse
    uint8_t endpoint;
    uint8_t packet;
    bool claimed;
    bool driverBound;
    uint8_t protocol;      // 0 boot, 1 report
    uint8_t leds;
    // What the injector holds down on it.
    uint8_t heldMods;
    uint8_t heldKeys[6];
    uint8_t buttons;
    UsbReport fifo[USB_REPORTS];
    // The ring's oldest report is at head and the next free place at (head + count) % USB_REPORTS;
    // with head 62 and count 3 the next report goes to index 1.
    int head, count;
};

// A slot on the bus. The id alone tells whether it is in use, so detaching just zeroes it and the
// other fields stay stale until attachLocked clears them.
struct UsbDev {
    uint32_t id;           // 0 free slot
    int kind;
    int ifaces;
    UsbIface iface[2];
};

struct UsbEvent {
    uint32_t id;
    int event;
};

// Guards the devices, the event ring and the counters below. It is not recursive, so a function
// whose name ends in Locked expects it held, and code holding it must not call the simUsb
// functions, which take it themselves.
std::mutex usbMutex;
std::condition_variable usbCv;
UsbDev usbDevs[USB_SLOTS];
// Raised before use, so the first device gets 0x1001. simUsbInit does not reset it, so an id from
// before a restart does not match a new device in the same slot.
uint32_t usbNextId = 0x1000;
UsbEvent usbEvents[USB_EVENTS];
int usbEventHead = 0, usbEventCount = 0;
// Counts changes so that a waiter can tell a real change from a chance wake-up; see
// simUsbGeneration and simUsbWait.
uint64_t usbGeneration = 0;
int usbFreedPending = 0;
// Set once the commands and the state lines are registered, so that a second simUsbInit does not
// add them again.
bool usbAdded = false;

// Caller holds usbMutex.
void changedLocked() {
    ++usbGeneration;
    usbCv.notify_all();
}

void pushEventLocked(uint32_t id, int event) {
    // A full ring gives up its oldest event for the new one: with head 5 and 32 events, head
    // becomes 6 and the new event lands at (6 + 31) % 32 = 5.
    if (usbEventCount == USB_EVENTS) {
        usbEventHead = (usbEventHead + 1) % USB_EVENTS;
        --usbEventCount;
    }
    usbEvents[(usbEventHead + usbEventCount) % USB_EVENTS] = {id, event};
    ++usbEventCount;
    changedLocked();
}

// Refuses id 0 first, since it would otherwise match the first free slot and pass that off as a
// device.
UsbDev* findLocked(uint32_t id) {
    if (id == 0) return nullptr;
    for (UsbDev& d : usbDevs)
        if (d.id == id) return &d;
    return nullptr;
}

// Gives nullptr both for a missing device and for a missing interface; callers that must tell the
// two apart ask findLocked again.
UsbIface* ifaceLocked(uint32_t id, int number) {
    UsbDev* d = findLocked(id);
    if (d == nullptr) return nullptr;
    for (int i = 0; i < d->ifaces; ++i)
        if (d->iface[i].number == number) return &d->iface[i];
    return nullptr;
}

// Resets an interface to its state just after plugging in: nothing held, LEDs off, an empty fifo,
// and the driver bound, so the host has to unbind the driver before its claim succeeds.
void setIface(UsbIface& f, uint8_t number, uint8_t function, uint8_t endpoint) {
    memset(&f, 0, sizeof(f));
    f.number = number;
    f.function = function;
    f.endpoint = endpoint;
    f.packet = function == 1 ? 8 : 4;
    f.driverBound = true;
    // Both start in the report protocol; a keyboard's reports then lead
    // with a report id (a mouse's look the same in both).
    f.protocol = 1;
}

// The slot number (1-based) of the new device, 0 when the bus is full.
int attachLocked(int kind) {
    for (int s = 0; s < USB_SLOTS; ++s) {
        UsbDev& d = usbDevs[s];
        // The lowest free slot is taken, so a slot freed by a detach is filled again before higher
        // ones.
        if (d.id != 0) continue;
        memset(&d, 0, sizeof(d));
        d.id = ++usbNextId;
        d.kind = kind;
        if (kind == USB_KEYBOARD) {
            d.ifaces = 1;
            setIface(d.iface[0], 0, 1, 0x81);
        } else if (kind == USB_MOUSE) {
            d.ifaces = 1;
            setIface(d.iface[0], 0, 2, 0x81);
        } else {
            d.ifaces = 2;
            setIface(d.iface[0], 0, 1, 0x81);
            // Each interface of a combo needs its own endpoint, as simUsbTakeReport finds the
            // interface by endpoint address. Bit 7 of 0x81 and 0x82 marks the direction towards
            // the host.
            setIface(d.iface[1], 1, 2, 0x82);
        }
        // The device is filled in completely before its arrival is announced.
        pushEventLocked(d.id, PLAT_USB_ARRIVED);
        return s + 1;
    }
    return 0;
}

// The match is exact and case-sensitive, unlike that of the key names; -1 for an unknown name.
int kindOf(const char* name) {
    for (int k = 0; k < 3; ++k)
        if (strcmp(name, usbKindNames[k]) == 0) return k;
    return -1;
}

// The injector's interface: the first keyboard (function 1) or mouse
// (function 2) interface on the bus.
UsbIface* injectorLocked(int function) {
    // First means the lowest slot, not the longest attached: a keyboard plugged into a freed slot
    // 1 takes over from one in slot 2.
    for (UsbDev& d : usbDevs) {
        if (d.id == 0) continue;
        for (int i = 0; i < d.ifaces; ++i)
            if (d.iface[i].function == function) return &d.iface[i];
    }
    return nullptr;
}

// True when the OSD's queue has room for a message (or is not there).
bool queueHasRoom() {
    // Opened just to read the queue's attributes; no message is taken from it.
    mqd_t q = mq_open(msgHidName, O_RDONLY | O_NONBLOCK);
    if (q == static_cast<mqd_t>(-1)) return true;
    mq_attr a{};
    // When the attributes cannot be read the queue counts as having room, so the injector is not
    // held up by it.
    bool room = mq_getattr(q, &a) != 0 || a.mq_curmsgs < a.mq_maxmsg;
    mq_close(q);
    return room;
}

// Waits until the host has taken every report of the interface and the
// OSD's queue has room; the error text, or nullptr. Caller holds the lock.
const char* waitRoomLocked(std::unique_lock<std::mutex>& lock, UsbIface*& f, int function) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(USB_ROOM_WAIT_MS);
    for (;;) {
        // Looked up afresh in each round because the wait below releases the lock, and the device
        // may be detached or replaced meanwhile. The pointer handed back is good while the caller
        // keeps the lock.
        f = injectorLocked(function);
        if (f == nullptr) return function == 1 ? "no keyboard attached" : "no mouse attached";
        bool taken = f->count == 0;
        if (taken && queueHasRoom()) return nullptr;
        // Tested after the room check, so room that appears just at the deadline still counts.
        if (std::chrono::steady_clock::now() >= until)
            return taken ? "the OSD does not read its queue" : "the device's reports are not read";
        // Taking a report signals usbCv, so 50 ms is merely a fallback there. Nothing here signals
        // when the OSD empties its queue, so that case is polled every 5 ms.
        usbCv.wait_for(lock, std::chrono::milliseconds(taken ? 5 : 50));
    }
}

void queueLocked(UsbIface* f, const uint8_t* bytes, int length) {
    // A full ring drops the new report. The injector does not come to this, since waitRoomLocked
    // returns with an empty fifo and at most two reports follow under the same lock.
    if (f->count == USB_REPORTS) return;
    UsbReport& r = f->fifo[(f->head + f->count) % USB_REPORTS];
    r.length = static_cast<uint8_t>(length);
    memcpy(r.bytes, bytes, static_cast<size_t>(length));
    ++f->count;
    changedLocked();
}

// A keyboard report of the modifiers and keys, in the interface's protocol:
// the boot report, or in the report protocol with a leading report id (and
// so one key fewer).
void keyboardReportLocked(UsbIface* f, uint8_t mods, const uint8_t keys[6]) {
    // Unused bytes stay 0. Left shift with "a" (usage 0x04) gives 02 00 04 00 00 00 00 00 in the
    // boot protocol and 01 02 00 04 00 00 00 00 in the report protocol.
    uint8_t r[8] = {};
    if (f->protocol == 0) {
        r[0] = mods;
        memcpy(r + 2, keys, 6);
    } else {
        r[0] = 1;
        r[1] = mods;
        // With the id in front five key bytes are left, so a key held in the sixth place is not
        // reported in this protocol.
        memcpy(r + 3, keys, 5);
    }
    queueLocked(f, r, 8);
}

// ---------------------------------------------------------------------------
// Key names.
// ---------------------------------------------------------------------------
struct UsbName {
    const char* name;
    uint8_t code;
};
// The codes are the bits of a HID report's modifier byte, so several modifiers can simply be ORed
// together. The short names ctrl, shift and alt mean the left key.
constexpr UsbName usbModifiers[] = {
    {"lctrl", 0x01}, {"ctrl", 0x01}, {"lshift", 0x02}, {"shift", 0x02}, {"lalt", 0x04}, {"alt", 0x04},
    {"lgui", 0x08}, {"rctrl", 0x10}, {"rshift", 0x20}, {"ralt", 0x40},  {"altgr", 0x40}, {"rgui", 0x80},
};
// HID usage codes by name; keyCode computes the letters, digits, function keys and keypad digits
// instead.
constexpr UsbName usbKeys[] = {
    {"enter", 0x28},     {"esc", 0x29},       {"backspace", 0x2A}, {"tab", 0x2B},      {"space", 0x2C},
    {"minus", 0x2D},     {"equal", 0x2E},     {"lbracket", 0x2F},  {"rbracket", 0x30}, {"backslash", 0x31},
    {"hash", 0x32},      {"semicolon", 0x33}, {"apostrophe", 0x34}, {"grave", 0x35},   {"comma", 0x36},
    {"period", 0x37},    {"slash", 0x38},     {"capslock", 0x39},  {"printscreen", 0x46}, {"scrolllock", 0x47},
    {"pause", 0x48},     {"insert", 0x49},    {"home", 0x4A},      {"pgup", 0x4B},     {"delete", 0x4C},
    {"end", 0x4D},       {"pgdn", 0x4E},      {"right", 0x4F},     {"left", 0x50},     {"down", 0x51},
    {"up", 0x52},        {"numlock", 0x53},   {"kp-slash", 0x54},  {"kp-star", 0x55},  {"kp-minus", 0x56},
    {"kp-plus", 0x57},   {"kp-enter", 0x58},  {"kp-point", 0x63},  {"nonus-backslash", 0x64},
};

int findName(const UsbName* table, size_t n, const char* name) {
    for (size_t i = 0; i < n; ++i)
        if (strcasecmp(table[i].name, name) == 0) return table[i].code;
    return -1;
}

// A key: a name, a letter or digit, f1 to f12, kp0 to kp9, or a usage 0xNN.
int keyCode(const char* name) {
    int c = findName(usbKeys, sizeof(usbKeys) / sizeof(usbKeys[0]), name);
    if (c >= 0) return c;
    size_t n = strlen(name);
    // Setting bit 0x20 folds capitals to small letters, so "c" and "C" both give 0x04 + 2 = 0x06.
    // A capital does not add shift.
    if (n == 1 && ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z')))
        return 0x04 + ((name[0] | 0x20) - 'a');
    if (n == 1 && name[0] >= '1' && name[0] <= '9') return 0x1E + (name[0] - '1');
    // HID places 0 after 9, so it does not fit the run that starts with 1 at 0x1E.
    if (n == 1 && name[0] == '0') return 0x27;
    if ((name[0] == 'f' || name[0] == 'F') && n >= 2 && n <= 3) {
        char* end = nullptr;
        long f = strtol(name + 1, &end, 10);
        // f1 is 0x3A and f12 is 0x3A + 11 = 0x45. The single letter "f" was already handled as a
        // letter above.
        if (*end == 0 && f >= 1 && f <= 12) return 0x3A + static_cast<int>(f) - 1;
    }
    if (strncasecmp(name, "kp", 2) == 0 && n == 3 && name[2] >= '0' && name[2] <= '9')
        return name[2] == '0' ? 0x62 : 0x59 + (name[2] - '1');
    if (strncasecmp(name, "0x", 2) == 0 && n > 2 && n <= 4) {
        char* end = nullptr;
        long u = strtol(name + 2, &end, 16);
        // Usage 0 is refused because 0 stands for "no key" in the reports and in the held keys.
        if (*end == 0 && u > 0 && u <= 0xFF) return static_cast<int>(u);
    }
    return -1;
}

// "[MOD+...]NAME": the modifiers and the key (0 when NAME is itself a
// modifier, which then goes into the modifiers). false for a bad name.
bool parseKeyForm(const char* form, uint8_t* mods, uint8_t* key, char* bad, size_t badSize) {
    *mods = 0;
    *key = 0;
    char buf[128];
    snprintf(buf, sizeof(buf), "%s", form);
    char* save = nullptr;
    char* parts[8];
    int n = 0;
    // strtok_r skips empty parts, so "ctrl++a" reads as ctrl and a, and a form of nothing but plus
    // signs has no parts and is refused below.
    for (char* t = strtok_r(buf, "+", &save); t != nullptr && n < 8; t = strtok_r(nullptr, "+", &save)) parts[n++] = t;
    if (n == 0) {
        snprintf(bad, badSize, "%s", form);
        return false;
    }
    for (int i = 0; i < n; ++i) {
        int m = findName(usbModifiers, sizeof(usbModifiers) / sizeof(usbModifiers[0]), parts[i]);
        if (m >= 0) {
            *mods |= static_cast<uint8_t>(m);
            continue;
        }
        // Just the last part may be a key: "ctrl+shift+a" gives modifiers 0x01 | 0x02 = 0x03 and
        // key 0x04, while "a+ctrl" fails at "a".
        int k = i == n - 1 ? keyCode(parts[i]) : -1;
        if (k < 0) {
            snprintf(bad, badSize, "%s", parts[i]);
            return false;
        }
        *key = static_cast<uint8_t>(k);
    }
    return true;
}

// The keys held plus one more (0 none), as a report's six key bytes.
void keysWith(const UsbIface* f, uint8_t extra, uint8_t out[6]) {
    memcpy(out, f->heldKeys, 6);
    if (extra == 0) return;
    // A key already held is not entered twice. Below, the first free byte takes the new key; with
    // all six in use it is left out.
    for (int i = 0; i < 6; ++i)
        if (out[i] == extra) return;
    for (int i = 0; i < 6; ++i)
        if (out[i] == 0) {
            out[i] = extra;
            return;
        }
}

// One press and release (with the held keys kept), or with hold one down
// (1) or up (2). The error text, or nullptr.
const char* sendKey(uint8_t mods, uint8_t key, int hold) {
    std::unique_lock<std::mutex> lock(usbMutex);
    UsbIface* f = nullptr;
    // f is set under the lock, which stays held to the end of the function, so the device cannot
    // go away while its reports are built.
    if (const char* e = waitRoomLocked(lock, f, 1)) return e;
    uint8_t keys[6];
    if (hold == 1) {
        f->heldMods |= mods;
        keysWith(f, key, f->heldKeys);
        keyboardReportLocked(f, f->heldMods, f->heldKeys);
    } else if (hold == 2) {
        f->heldMods &= static_cast<uint8_t>(~mods);
        // Clears the key wherever it sits and frees that place for the next one. For a form of
        // modifiers alone key is 0 and the held keys stay.
        for (uint8_t& k : f->heldKeys)
            if (key != 0 && k == key) k = 0;
        keyboardReportLocked(f, f->heldMods, f->heldKeys);
    } else {
        // The extra key goes into a local copy, so the second report falls back to what was held
        // before. With shift held, "key a" sends modifiers 0x02 with key 0x04, then 0x02 with no
        // key. Both are queued under one lock, so the host cannot see the press without the
        // release behind it.
        keysWith(f, key, keys);
        keyboardReportLocked(f, static_cast<uint8_t>(f->heldMods | mods), keys);
        keyboardReportLocked(f, f->heldMods, f->heldKeys);
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Characters: the inverse of the configured layout's key table.
// ---------------------------------------------------------------------------
struct UsbStroke {
    uint8_t mods, key;
};

// The HID usages of the keypad, from num lock at 0x53 to the point at 0x63; 0x64 is the extra key
// of the main block.
bool isPadUsage(int usage) { return usage >= 0x53 && usage <= 0x63; }

// The code page byte of a Unicode character in the layout's code page; -1
// when it has none. The apostrophe is coded 0xB9 in every key table.
int codePageByte(const char* utf8, size_t n, bool cyrillic) {
    if (n == 1 && utf8[0] == '\'') return 0xB9;
    if (n == 1) return static_cast<unsigned char>(utf8[0]);
    // Used for characters of two to four bytes; ASCII was answered above without a conversion. A c
    // with cedilla, C3 A7 in UTF-8, becomes 0xE7 in WINDOWS-1252.
    iconv_t cd = iconv_open(cyrillic ? "WINDOWS-1251" : "WINDOWS-1252", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return -1;
    char in[8], out[4];
    memcpy(in, utf8, n);
    char* ip = in;
    char* op = out;
    size_t il = n, ol = sizeof(out);
    size_t r = iconv(cd, &ip, &il, &op, &ol);
    iconv_close(cd);
    // The result counts when the whole character was consumed and gave exactly one byte; iconv has
    // advanced op past what it wrote.
    if (r == static_cast<size_t>(-1) || il != 0 || op - out != 1) return -1;
    return static_cast<unsigned char>(out[0]);
}

// The stroke of a code page byte: plain, shifted, then AltGr keys, the main
// block before the keypad. false when the layout has no key for it.
bool strokeOf(const LngKey* keys, int code, UsbStroke* s) {
    // Code 0 would match any column of the table that holds 0.
    if (code == 0) return false;
    // The block is the outermost loop, so a character the main block has only with shift or AltGr
    // is still taken from there before a plain keypad key.
    for (int pad = 0; pad < 2; ++pad)
        for (int column = 0; column < 3; ++column)
            for (const LngKey* k = keys; k->usage != 0; ++k) {
                if (isPadUsage(k->usage) != (pad == 1)) continue;
                int c = column == 0 ? k->plain : column == 1 ? k->shifted : k->altGr;
                if (c != code) continue;
                s->key = static_cast<uint8_t>(k->usage);
                // 0x02 is left shift and 0x40 is right alt, the AltGr key.
                s->mods = column == 0 ? 0 : column == 1 ? 0x02 : 0x40;
                return true;
            }
    return false;
}

// The low byte of the first keyMouse word selects the layout. The list ends at the entry without
// keys; nullptr when no entry has the code.
const LngLayout* configuredLayout() {
    int code = static_cast<int>(uint32_t(cfgData.sys.keyMouse[0]) & 0xFF);
    for (const LngLayout* l = lngList; l->keys != nullptr; ++l)
        if (l->code == code) return l;
    return nullptr;
}

void typeCommand(int argc, char** argv, SimReply* reply) {
    const char* text = argc > 1 ? argv[1] : "";
    const LngLayout* layout = configuredLayout();
    if (layout == nullptr) {
        simReplyf(reply, "error: the configured keyboard layout is not known (nothing sent)\n");
        return;
    }
    char name[32];
    snprintf(name, sizeof(name), "%s", layout->name);
    // Trims trailing spaces from the copy so that the name reads well in the error text.
    for (char* e = name + strlen(name); e > name && e[-1] == ' ';) *--e = 0;
    // The whole text is turned into strokes before the first is sent, so a character the layout
    // lacks leaves nothing half typed. Every character takes at least one byte and gives one
    // stroke, so the array holds a text of SIM_COMMAND_MAX bytes. Being static it is shared
    // between calls, which must not overlap.
    static UsbStroke strokes[SIM_COMMAND_MAX];
    int count = 0;
    for (size_t i = 0; text[i] != 0;) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the character's length: 0xC3 >> 5 is 6, so two bytes; 0xE2 >> 4 is
        // 14, so three. A stray continuation byte gives 0 and is refused.
        size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool whole = n != 0;
        // The terminating zero is no continuation byte, so a character cut off at the end of the
        // text stops this loop before it reads past the end.
        for (size_t j = 1; whole && j < n; ++j)
            whole = (static_cast<unsigned char>(text[i + j]) & 0xC0) == 0x80;
        if (!whole) {
            simReplyf(reply, "error: the text is not UTF-8 at byte %zu (nothing sent)\n", i + 1);
            return;
        }
        int code = codePageByte(text + i, n, layout->code == 8);
        UsbStroke s{};
        // Space is sent directly, without a search in the layout's table. The test below 0x20
        // refuses control characters and also the -1 of a failed conversion.
        if (c == ' ') s = {0, 0x2C};
        else if (code < 0x20 || !strokeOf(layout->keys, code, &s)) {
            simReplyf(reply, "error: '%.*s' cannot be typed in the layout %s (nothing sent)\n", static_cast<int>(n),
                      text + i, name);
            return;
        }
        strokes[count++] = s;
        i += n;
    }
    // Each stroke waits for room on its own, so a failure can come midway: if the fourth of ten
    // fails, the reply says 3 of 10 characters were sent.
    for (int i = 0; i < count; ++i) {
        if (const char* e = sendKey(strokes[i].mods, strokes[i].key, 0)) {
            simReplyf(reply, "error: %s (%i of %i characters sent)\n", e, i, count);
            return;
        }
    }
}

constexpr char USB_KEY_USAGE[] =
    "key [MOD+...]NAME  (MOD lshift rshift lctrl rctrl lalt altgr lgui rgui; NAME a-z 0-9 f1-f12 enter esc ... "
    "or 0xNN)\nkey down|up [MOD+...]NAME\n";
constexpr char USB_TYPE_USAGE[] = "type TEXT\n";
constexpr char USB_MOUSE_USAGE[] = "mouse move DX DY\nmouse click|double|right\nmouse down|up left|right|middle\n";
constexpr char USB_BUS_USAGE[] = "usb attach keyboard|mouse|combo\nusb detach N\n";

void keyCommand(int argc, char** argv, SimReply* reply) {
    int hold = 0;
    int at = 1;
    // "down" and "up" are verbs just when a key follows; "key down" alone presses the down arrow.
    if (argc == 3 && strcmp(argv[1], "down") == 0) hold = 1;
    else if (argc == 3 && strcmp(argv[1], "up") == 0) hold = 2;
    else if (argc != 2) {
        simReplyUsage(reply, USB_KEY_USAGE);
        return;
    }
    if (hold != 0) at = 2;
    uint8_t mods = 0, key = 0;
    char bad[128];
    if (!parseKeyForm(argv[at], &mods, &key, bad, sizeof(bad))) {
        simReplyf(reply, "error: \"%s\" is not a key or modifier name\n", bad);
        return;
    }
    if (const char* e = sendKey(mods, key, hold)) simReplyf(reply, "error: %s\n", e);
}

// Mouse reports: buttons, X, Y. The error text, or nullptr.
const char* sendMouse(int buttons, int dx, int dy) {
    std::unique_lock<std::mutex> lock(usbMutex);
    UsbIface* f = nullptr;
    if (const char* e = waitRoomLocked(lock, f, 2)) return e;
    // The movements are signed bytes in two's complement, so -5 goes out as 0xFB. Callers keep
    // them within -127 to 127.
    uint8_t r[3] = {static_cast<uint8_t>(buttons), static_cast<uint8_t>(static_cast<int8_t>(dx)),
                    static_cast<uint8_t>(static_cast<int8_t>(dy))};
    queueLocked(f, r, 3);
    return nullptr;
}

// Takes and releases the lock itself, because sendMouse locks again. Without a mouse it gives 0,
// and the sendMouse that follows reports the error.
uint8_t heldButtons() {
    std::lock_guard<std::mutex> lock(usbMutex);
    UsbIface* f = injectorLocked(2);
    return f != nullptr ? f->buttons : 0;
}

void setHeldButtons(uint8_t b) {
    std::lock_guard<std::mutex> lock(usbMutex);
    if (UsbIface* f = injectorLocked(2)) f->buttons = b;
}

void mouseCommand(int argc, char** argv, SimReply* reply) {
    const char* e = nullptr;
    if (argc == 4 && strcmp(argv[1], "move") == 0) {
        char* end1 = nullptr;
        char* end2 = nullptr;
        long dx = strtol(argv[2], &end1, 10), dy = strtol(argv[3], &end2, 10);
        if (*end1 != 0 || *end2 != 0 || dx < -100000 || dx > 100000 || dy < -100000 || dy > 100000) {
            simReplyUsage(reply, USB_MOUSE_USAGE);
            return;
        }
        uint8_t b = heldButtons();
        // Splits a long move into steps a signed byte can carry: 300 and -10 go out as (127, -10),
        // (127, 0) and (46, 0). The body runs at least once, so "move 0 0" still sends a report.
        do {
            int sx = dx > 127 ? 127 : dx < -127 ? -127 : static_cast<int>(dx);
            int sy = dy > 127 ? 127 : dy < -127 ? -127 : static_cast<int>(dy);
            e = sendMouse(b, sx, sy);
            dx -= sx;
            dy -= sy;
        } while (e == nullptr && (dx != 0 || dy != 0));
    } else if (argc == 2 && (strcmp(argv[1], "click") == 0 || strcmp(argv[1], "double") == 0 ||
                             strcmp(argv[1], "right") == 0)) {
        uint8_t b = heldButtons();
        // Button bits: 1 left, 2 right and, for down and up below, 4 middle. Buttons held by
        // "mouse down" stay set in each report of a click or move.
        uint8_t press = argv[1][0] == 'r' ? 2 : 1;
        int times = argv[1][0] == 'd' ? 2 : 1;
        for (int i = 0; i < times && e == nullptr; ++i) {
            e = sendMouse(b | press, 0, 0);
            if (e == nullptr) e = sendMouse(b, 0, 0);
        }
    } else if (argc == 3 && (strcmp(argv[1], "down") == 0 || strcmp(argv[1], "up") == 0)) {
        uint8_t bit = strcmp(argv[2], "left") == 0 ? 1 : strcmp(argv[2], "right") == 0 ? 2
                      : strcmp(argv[2], "middle") == 0 ? 4 : 0;
        if (bit == 0) {
            simReplyUsage(reply, USB_MOUSE_USAGE);
            return;
        }
        uint8_t b = heldButtons();
        b = argv[1][0] == 'd' ? static_cast<uint8_t>(b | bit) : static_cast<uint8_t>(b & ~bit);
        e = sendMouse(b, 0, 0);
        // Recorded after the report was queued, so a failed "down" or "up" leaves the held buttons
        // as they were.
        if (e == nullptr) setHeldButtons(b);
    } else {
        simReplyUsage(reply, USB_MOUSE_USAGE);
        return;
    }
    if (e != nullptr) simReplyf(reply, "error: %s\n", e);
}

void busCommand(int argc, char** argv, SimReply* reply) {
    if (argc == 3 && strcmp(argv[1], "attach") == 0) {
        int kind = kindOf(argv[2]);
        if (kind < 0) {
            simReplyUsage(reply, USB_BUS_USAGE);
            return;
        }
        std::lock_guard<std::mutex> lock(usbMutex);
        int slot = attachLocked(kind);
        if (slot == 0) simReplyf(reply, "error: every one of the %i USB slots is taken\n", USB_SLOTS);
        else simReplyf(reply, "usb %i %s attached\n", slot, usbKindNames[kind]);
        return;
    }
    if (argc == 3 && strcmp(argv[1], "detach") == 0) {
        char* end = nullptr;
        long n = strtol(argv[2], &end, 10);
        if (*end != 0 || n < 1 || n > USB_SLOTS) {
            simReplyf(reply, "error: N is a USB slot from 1 to %i\n", USB_SLOTS);
            return;
        }
        std::lock_guard<std::mutex> lock(usbMutex);
        UsbDev& d = usbDevs[n - 1];
        if (d.id == 0) {
            simReplyf(reply, "error: no device in USB slot %li\n", n);
            return;
        }
        // The event must be pushed while the slot still has its id. The waiters it wakes cannot
        // run on before the lock is released, and by then the slot is free.
        pushEventLocked(d.id, PLAT_USB_LEFT);
        d.id = 0;
        simReplyf(reply, "usb %li detached\n", n);
        return;
    }
    simReplyUsage(reply, USB_BUS_USAGE);
}

void usbState(SimReply* reply) {
    {
        // The lock covers just the bus part; the inner block ends before the monitor's file is
        // opened and read.
        std::lock_guard<std::mutex> lock(usbMutex);
        for (int s = 0; s < USB_SLOTS; ++s) {
            const UsbDev& d = usbDevs[s];
            if (d.id == 0) continue;
            for (int i = 0; i < d.ifaces; ++i) {
                const UsbIface& f = d.iface[i];
                simReplyf(reply, "usb %i %s%s%s %s protocol %s", s + 1, usbKindNames[d.kind], d.kind == USB_COMBO ? " " : "",
                          d.kind == USB_COMBO ? (f.function == 1 ? "keyboard" : "mouse") : "",
                          f.claimed ? "claimed" : "free", f.protocol == 0 ? "boot" : "report");
                if (f.function == 1) simReplyf(reply, " leds 0x%02X", f.leds);
                simReplyf(reply, "\n");
            }
        }
        if (usbFreedPending != 0) simReplyf(reply, "usb transfers freed while pending %i\n", usbFreedPending);
    }
    PlatPath p(USB_BLANK_DEVICE);
    int fd = open(p, O_RDONLY | O_CLOEXEC);
    char last = 0;
    // Only the last byte of the file counts: "4" means blanked. A missing, empty or unreadable
    // file leaves last at 0 and so shows as unblanked.
    if (fd >= 0) {
        off_t size = lseek(fd, 0, SEEK_END);
        if (size > 0 && pread(fd, &last, 1, size - 1) != 1) last = 0;
        close(fd);
    }
    simReplyf(reply, "monitor %s\n", last == '4' ? "blanked" : "unblanked");
}

// Called by simEach while simUsbInit holds usbMutex, hence attachLocked without locking here. A
// bad line sets the fault flag behind ctx and does not stop the lines after it.
void chassisLine(const char* value, void* ctx) {
    int kind = kindOf(value);
    if (kind < 0) {
        simValueFault(value, "usb: \"%s\" is not keyboard, mouse or combo", value);
        *static_cast<int*>(ctx) = 1;
        return;
    }
    if (attachLocked(kind) == 0) {
        simValueFault(value, "usb: more than %i devices", USB_SLOTS);
        *static_cast<int*>(ctx) = 1;
    }
}

}  // namespace

int simUsbInit() {
    int fault = 0;
    {
        std::lock_guard<std::mutex> lock(usbMutex);
        memset(usbDevs, 0, sizeof(usbDevs));
        usbEventHead = usbEventCount = 0;
        usbFreedPending = 0;
        simEach("usb", chassisLine, &fault);
        changedLocked();
    }
    if (fault != 0) {
        // Called after the block above has released usbMutex, since simUsbStop takes it again. It
        // removes the devices of the good lines too, so a failed start leaves an empty bus.
        simUsbStop();
        return 1;
    }
    PlatPath dev("/dev");
    mkdir(dev, 0755);
    PlatPath blank(USB_BLANK_DEVICE);
    // Truncating clears what an earlier run left, so the monitor starts out as unblanked.
    int fd = open(blank, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    if (!usbAdded) {
        simAddCommand("usb", busCommand, USB_BUS_USAGE);
        simAddCommand("key", keyCommand, USB_KEY_USAGE);
        simAddLineCommand("type", typeCommand, USB_TYPE_USAGE);
        simAddCommand("mouse", mouseCommand, USB_MOUSE_USAGE);
        simAddState(usbState);
        usbAdded = true;
    }
    return 0;
}

// Announces every device as gone before the slots are cleared, because the events need the ids.
// The queued events stay for simUsbNextEvent to fetch.
void simUsbStop() {
    std::lock_guard<std::mutex> lock(usbMutex);
    for (UsbDev& d : usbDevs)
        if (d.id != 0) pushEventLocked(d.id, PLAT_USB_LEFT);
    memset(usbDevs, 0, sizeof(usbDevs));
    changedLocked();
}

void simUsbEnumerate() {
    std::lock_guard<std::mutex> lock(usbMutex);
    // Events still queued are dropped first; otherwise a device attached before the enumeration
    // would be announced twice.
    usbEventHead = usbEventCount = 0;
    for (UsbDev& d : usbDevs)
        if (d.id != 0) pushEventLocked(d.id, PLAT_USB_ARRIVED);
    changedLocked();
}

// Does not wait: false at once when no event is queued, with id and event left untouched.
bool simUsbNextEvent(uint32_t* id, int* event) {
    std::lock_guard<std::mutex> lock(usbMutex);
    if (usbEventCount == 0) return false;
    *id = usbEvents[usbEventHead].id;
    *event = usbEvents[usbEventHead].event;
    usbEventHead = (usbEventHead + 1) % USB_EVENTS;
    --usbEventCount;
    return true;
}

// A host reads this before it looks at the bus and passes it to simUsbWait afterwards; a change in
// between then ends the wait at once instead of being missed.
uint64_t simUsbGeneration() {
    std::lock_guard<std::mutex> lock(usbMutex);
    return usbGeneration;
}

bool simUsbWait(uint64_t seen, int realMs) {
    std::unique_lock<std::mutex> lock(usbMutex);
    // True when the generation has moved on from seen, even before the call; false when realMs
    // pass without a change.
    return usbCv.wait_for(lock, std::chrono::milliseconds(realMs), [seen] { return usbGeneration != seen; });
}

// Raises the generation with nothing changed on the bus, so that a thread in simUsbWait returns
// early.
void simUsbKick() {
    std::lock_guard<std::mutex> lock(usbMutex);
    changedLocked();
}

bool simUsbTaken() {
    std::lock_guard<std::mutex> lock(usbMutex);
    for (const UsbDev& d : usbDevs) {
        if (d.id == 0) continue;
        for (int i = 0; i < d.ifaces; ++i)
            if (d.iface[i].claimed && d.iface[i].count != 0) return false;
    }
    return true;
}

bool simUsbPresent(uint32_t id) {
    std::lock_guard<std::mutex> lock(usbMutex);
    return findLocked(id) != nullptr;
}

int simUsbConfig(uint32_t id, PlatUsbConfig* config) {
    std::lock_guard<std::mutex> lock(usbMutex);
    UsbDev* d = findLocked(id);
    if (d == nullptr) return PLAT_USB_ERROR_NO_DEVICE;
    config->interfaces = d->ifaces;
    for (int i = 0; i < d->ifaces; ++i) {
        const UsbIface& f = d->iface[i];
        // Class 3 with subclass 1 is how USB marks a HID boot interface; the protocol after them,
        // 1 or 2, tells keyboard from mouse.
        config->interface[i] = {f.number, 3, 1, f.function, 1, f.endpoint, f.packet};
    }
    return PLAT_USB_SUCCESS;
}

// op 0 asks whether the driver is bound (1 or 0), op 1 unbinds it, any other value binds it again.
// A host unbinds the driver, claims the interface, and releases it before binding the driver back.
int simUsbDriver(uint32_t id, int interface, int op) {
    std::lock_guard<std::mutex> lock(usbMutex);
    UsbIface* f = ifaceLocked(id, interface);
    if (f == nullptr) return findLocked(id) == nullptr ? PLAT_USB_ERROR_NO_DEVICE : PLAT_USB_ERROR_NOT_FOUND;
    if (op == 0) return f->driverBound ? 1 : 0;
    if (op == 1) {
        if (!f->driverBound) return PLAT_USB_ERROR_NOT_FOUND;
        f->driverBound = false;
        return PLAT_USB_SUCCESS;
    }
    if (f->claimed) return PLAT_USB_ERROR_BUSY;
    f->driverBound = true;
    return PLAT_USB_SUCCESS;
}

int simUsbClaim(uint32_t id, int interface, bool claim) {
    std::lock_guard<std::mutex> lock(usbMutex);
    UsbIface* f = ifaceLocked(id, interface);
    if (f == nullptr) return findLocked(id) == nullptr ? PLAT_USB_ERROR_NO_DEVICE : PLAT_USB_ERROR_NOT_FOUND;
    if (claim && f->driverBound) return PLAT_USB_ERROR_BUSY;
    if (!claim && !f->claimed) return PLAT_USB_ERROR_NOT_FOUND;
    f->claimed = claim;
    // Releasing throws away unread reports, so the next claim does not get old keystrokes. It also
    // empties the fifo that an injector may be waiting on, and changedLocked wakes it.
    if (!claim) f->count = 0;
    changedLocked();
    return PLAT_USB_SUCCESS;
}

int simUsbControl(uint32_t id, uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                  const uint8_t* data, uint16_t length) {
    constexpr int PLAT_USB_ERROR_PIPE = -9;
    std::lock_guard<std::mutex> lock(usbMutex);
    UsbIface* f = ifaceLocked(id, index);
    if (f == nullptr) return findLocked(id) == nullptr ? PLAT_USB_ERROR_NO_DEVICE : PLAT_USB_ERROR_PIPE;
    // The HID class request SET_PROTOCOL: value 0 is boot, 1 is report. It changes how later
    // keyboard reports are laid out; those already queued keep their form.
    if (requestType == 0x21 && request == 0x0B && length == 0 && value <= 1) {
        f->protocol = static_cast<uint8_t>(value);
        return 0;
    }
    // The HID class request SET_REPORT for an output report with id 0: one byte of LED bits, taken
    // by keyboards alone. The result is the number of data bytes accepted.
    if (requestType == 0x21 && request == 0x09 && value == 0x0200 && length == 1 && f->function == 1) {
        f->leds = data[0];
        return 1;
    }
    // Any other request is answered like a stalled control endpoint, the way a device refuses what
    // it does not support.
    return PLAT_USB_ERROR_PIPE;
}

int simUsbTakeReport(uint32_t id, uint8_t endpoint, uint8_t* buffer, int length) {
    std::lock_guard<std::mutex> lock(usbMutex);
    UsbDev* d = findLocked(id);
    if (d == nullptr) return PLAT_USB_ERROR_NO_DEVICE;
    for (int i = 0; i < d->ifaces; ++i) {
        UsbIface& f = d->iface[i];
        if (f.endpoint != endpoint || !f.claimed || f.count == 0) continue;
        const UsbReport& r = f.fifo[f.head];
        // A buffer shorter than the report gets its first bytes, and the rest goes with the
        // report.
        int n = r.length < length ? r.length : length;
        memcpy(buffer, r.bytes, static_cast<size_t>(n));
        f.head = (f.head + 1) % USB_REPORTS;
        --f.count;
        // Wakes an injector in waitRoomLocked. The generation is left alone, so a host in
        // simUsbWait does not take its own reading for a change on the bus.
        usbCv.notify_all();
        return n;
    }
    // 0 means that nothing is waiting on this endpoint or that its interface is not claimed.
    return 0;
}

// Counts transfers freed while still pending; usbState shows the number when it is not 0, and
// simUsbInit sets it back.
void simUsbFreedPending() {
    std::lock_guard<std::mutex> lock(usbMutex);
    ++usbFreedPending;
}

int simUsbFreedPendingCount() {
    std::lock_guard<std::mutex> lock(usbMutex);
    return usbFreedPending;
}
