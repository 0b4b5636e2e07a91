// SETTINGS: field handlers and buttons of the settings pages.
#include "SETTINGS.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "BIN.h"
#include "BUTTON.h"
#include "CFG.h"
#include "COMMIT.h"
#include "KEY.h"
#include "OSD.h"
#include "RTC.h"
#include "SYS.h"

// Clock fields in BCD, one per element: seconds, minutes, hours, day of the week, date, month,
// two-digit year. rtcLoad fills it and clockField uses these same positions, so the order must
// match the index each clock handler passes.
uint32_t rtcTime[7];
// The time to be set, in the same order and coding as rtcTime. rtcLoad starts it as a copy, the
// clock fields overwrite single elements on Okay, and the set-time button sends all seven, so a
// field nobody typed goes out with the value last loaded.
uint32_t rtcPreset[7];

namespace {

constexpr uint32_t SET_FLAG_SEND_IO = 0x40000000;   // system flags: to be sent to the I/O boards
constexpr uint32_t SET_NET_SYSLOG = 0x40;           // network flags and syslog records: syslog on
// Both lengths include the header: five bytes before the system section, nine before the matrix
// table. The static_assert stops the build when a record changes size, because the frame layout
// would change with it.
constexpr int SET_SYS_FRAME = 5 + static_cast<int>(sizeof(CfgSystem));                  // 665
constexpr int SET_MAT_FRAME = 9 + static_cast<int>(sizeof(CfgMatRecord)) * CFG_MAT_MAX;  // 1449
static_assert(SET_SYS_FRAME == 665 && SET_MAT_FRAME == 1449);
// It can't collide with a real result, since numField clamps to lo..hi and the lowest lo passed in
// this code is -1.
constexpr int SET_NONE = INT_MIN;   // numField: nothing to store

// Sized for the longer matrix frame and shared by both builders, so a frame has to be handed to
// osd1AddRequest before the next one is started.
uint8_t setFrame[SET_MAT_FRAME];    // the frame being built (one at a time)
// Set by the Okay button for its own event 11: the scan's rows had changes.
bool setSend = false;

// The record the page works on: the display's own one when it has one, else the shared cfgEdit.
// Handlers go through here or sys() so that loading, storing and sending all use the same record.
CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
CfgSystem& sys(ScrDisplay* d) { return edit(d).sys; }

// True just for a key event whose first byte is 4 once its top bit is masked off, whose second
// byte is zero and whose third is one of the two Enter keys. A null cmd gives false, so callers
// may pass on what they got.
bool keyEnter(int event, const uint8_t* cmd) {
    return event == OSD_EV_KEY && cmd != nullptr && (cmd[0] & 0x7F) == 4 && cmd[1] == 0 &&
           (cmd[2] == KEY_ENTER || cmd[2] == KEY_PAD_ENTER);
}
// Events on which a field is filled from the stored value. Cancel is one of them, which is how
// typed but unsaved input is replaced by the stored setting.
bool isLoad(int event) { return event == OSD_EV_SHOW || event == OSD_EV_REDRAW || event == OSD_EV_CANCEL; }

// ---------------------------------------------------------------------------
// Text fields.
// ---------------------------------------------------------------------------
// Puts a stored text of at most max bytes into the field, cut to its width.
void fieldPut(OsdInputRow* row, const char* s, size_t max) { editPut(row, s, max); }
// The entered characters (at most out size - 1).
void fieldGet(OsdInputRow* row, char* out, size_t size) { editGet(row, out, size); }

// Shared body of the text settings: a load copies the stored bytes into the field, Okay copies a
// changed field back, and every event then passes through commitWidget with editText as the
// editor. Okay answers 1 whatever the widget says.
int textField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, uint8_t* stored,
              size_t size) {
    if (isLoad(event)) fieldPut(row, reinterpret_cast<const char*>(stored), size);
    if (event == OSD_EV_OKAY && commitTake(d, row)) {
        char text[128];
        // The read is limited to the smaller of the buffer and the stored field. As at most size -
        // 1 characters come back, the stored text keeps at least one zero byte at its end.
        fieldGet(row, text, sizeof(text) < size ? sizeof(text) : size);
        // The whole field is cleared first so that a shorter text leaves no tail of the old one:
        // "AB" over "MATRIX" would otherwise read "ABTRIX".
        memset(stored, 0, size);
        memcpy(stored, text, strlen(text));
    }
    int answer = commitWidget(d, row, event, value, cmd, arg, editText);
    return event == OSD_EV_OKAY ? 1 : answer;
}

// A number field: shows `shown` on a load; on Okay of a changed row reads
// the number ("%d"; no number reads as 0), clamps it to lo..hi, prints it
// back and answers it in *out (else SET_NONE).
int numField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int shown, int lo, int hi,
             const char* showFmt, const char* backFmt, int* out) {
    *out = SET_NONE;
    char text[32];
    if (isLoad(event)) {
        snprintf(text, sizeof(text), showFmt, shown);
        fieldPut(row, text, sizeof(text));
    }
    if (event == OSD_EV_OKAY && commitTake(d, row)) {
        fieldGet(row, text, sizeof(text));
        // Input too long for a long comes back from strtol as its largest or smallest value, so
        // the clamp on the next line still gives hi or lo.
        long v = strtol(text, nullptr, 10);
        v = v < lo ? lo : v > hi ? hi : v;
        *out = static_cast<int>(v);
        // The field is rewritten with the value really taken, before the widget sees the event.
        // With the range 0..255 and "%03i", typing 300 leaves 255 and typing 7 leaves 007.
        snprintf(text, sizeof(text), backFmt, *out);
        fieldPut(row, text, sizeof(text));
    }
    int answer = commitWidget(d, row, event, value, cmd, arg, editText);
    return event == OSD_EV_OKAY ? 1 : answer;
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// A number field over one word of cfgEdit.
int wordField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32& word, int lo, int hi,
              const char* showFmt = "%i", const char* backFmt = "%i") {
    // The word is read as signed so that a stored 0xFFFFFFFF shows as -1, which the logout timeout
    // allows. Storing casts back the same way.
    int v;
    int answer = numField(d, row, event, value, cmd, arg, static_cast<int32_t>(uint32_t(word)), lo, hi, showFmt,
                          backFmt, &v);
    // The word is written just when Okay took a changed row; on other events it keeps its value,
    // even one outside lo..hi.
    if (v != SET_NONE) word = static_cast<uint32_t>(v);
    return answer;
}

// An octet of an address, the row's index (3 first on screen).
int octetField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32* octets,
               const char* backFmt = "%03i") {
    // The mask keeps the index inside the four words of an address. The field loads with three
    // digits, while backFmt decides how the number looks after Okay.
    return wordField(d, row, event, value, cmd, arg, octets[row->index & 3], 0, 255, "%03i", backFmt);
}

// ---------------------------------------------------------------------------
// Options.
// ---------------------------------------------------------------------------
int optField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32& word) {
    // The row's data is the option's working value: row->bit when on, 0 when off. The setting
    // itself is not touched until Okay.
    auto* v = static_cast<int32_t*>(row->data);
    uint32_t bit = static_cast<uint32_t>(row->bit);
    if (isLoad(event)) *v = (uint32_t(word) & bit) != 0 ? row->bit : 0;
    if (event == OSD_EV_OKAY) {
        // Just this row's bit is replaced, so several option rows can share one word. With word
        // 0x41 and bit 0x40, switching off gives 0x01 and leaves the other option alone.
        if (commitTake(d, row)) word = (uint32_t(word) & ~bit) | (*v != 0 ? bit : 0);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inOption);
}

// ---------------------------------------------------------------------------
// One-line choosers.
// ---------------------------------------------------------------------------
OsdListState* listState(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }


// Answers the raw entry, flag bits included, or -1 for an index outside the list. The record
// number has to be cut out with LST_RECORD.
int listEntry(OsdInputRow* row, int index) {
    OsdListState* l = listState(row);
    if (index < 0 || static_cast<uint32_t>(index) >= l->count) return -1;
    return lstEntries(l)[index];
}

// The colour of a chooser's entry.
void listColor(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = listState(row);
    // The order of the tests is the priority: the selected entry of a selected row wins over a
    // marked entry, and a mark wins over the disabled colour.
    if (row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected) scrSelectColor(d, 21);
    else if ((listEntry(row, index) & LST_MARKED) != 0) scrSelectColor(d, 24);
    else scrSelectColor(d, row->state == OSD_DISABLED ? 25 : 23);
}

// ---------------------------------------------------------------------------
// Okay and Cancel.
// ---------------------------------------------------------------------------
// Rows whose changes go into the frames: all but the clock fields, which
// write the clock preset.
bool setIsClock(const OsdInputRow* r) {
    return r->handler == inSeconds || r->handler == inMinutes || r->handler == inHours || r->handler == inDay ||
           r->handler == inDate || r->handler == inMonth || r->handler == inYear;
}
// Counts the changed rows that need a configuration frame. The row table ends at the first row of
// type 0, and a page without rows counts as 0. A new clock handler has to be added to setIsClock,
// or its edits would count here and cause a configuration frame.
int setPending(const ScrDisplay* d) {
    int n = 0;
    for (const OsdInputRow* r = d->inFirst; r != nullptr && r->type != 0; ++r)
        if (!setIsClock(r) && commitEdited(d, r)) ++n;
    return n;
}

// Enter on an Okay button: the live system section (and matrix table) taken
// into cfgEdit, the changed rows stored over it by the Okay scan, which ends
// at the button's own event 11 (the frames); the edited flag cleared.
int setOkay(ScrDisplay* d, OsdInputRow* row, bool grid) {
    // Counted before the scan, because the scan is what takes the changes from the rows.
    setSend = setPending(d) > 0;
    CfgRecord& e = edit(d);
    // Starting from the live section means that settings not changed on this page go out with
    // their current values instead of those held since the page was loaded. It must come before
    // the scan, which would otherwise have its results overwritten.
    memcpy(static_cast<void*>(&e.sys), &cfgData.sys, sizeof(CfgSystem));
    if (grid) memcpy(static_cast<void*>(e.mat), cfgData.mat, sizeof(cfgData.mat));
    // The scan sends the Okay event through the page's rows. The fields store themselves, and the
    // button's own handler, setOkayButton, then builds the frames, so the button has to stand
    // after the fields in the row table.
    int answer = d->inFirst != nullptr ? scrUpdateInput(d, d->inFirst, OSD_EV_OKAY, row->index) : 1;
    // Cleared here as well, so that a scan that did not reach the button leaves no permission to
    // send for a later Okay event.
    setSend = false;
    scrFlags(d).fetch_and(~SCR_EDITED);
    return answer;
}

// Writes the five header bytes; the length counts the whole frame, header included, low byte
// first. For 665 (0x0299) the bytes are 0x99, 0x02.
void setPutHead(char request, int length) {
    setFrame[0] = BIN_ESC;
    setFrame[1] = '(';
    setFrame[2] = static_cast<uint8_t>(request);
    setFrame[3] = static_cast<uint8_t>(length & 0xFF);
    setFrame[4] = static_cast<uint8_t>(length >> 8);
}

// The '( D' frame of the system section of cfgEdit.
void setSendSys(ScrDisplay* d) {
    CfgSystem& s = sys(d);
    // The flag is set in the edited record itself, not just in the frame, and has to be set before
    // the copy below.
    s.flags = uint32_t(s.flags) | SET_FLAG_SEND_IO;
    setPutHead('D', SET_SYS_FRAME);
    memcpy(setFrame + 5, &s, sizeof(CfgSystem));
    osd1AddRequest(setFrame, SET_SYS_FRAME);
}

// The '( f' frame of the whole matrix table of cfgEdit.
void setSendMat(ScrDisplay* d) {
    setPutHead('f', SET_MAT_FRAME);
    // Four bytes stand between the header and the table: two zeros, then the record count
    // CFG_MAT_MAX and its zero high byte. The whole table is sent, even if one row changed.
    setFrame[5] = setFrame[6] = 0;
    setFrame[7] = CFG_MAT_MAX;
    setFrame[8] = 0;
    memcpy(setFrame + 9, edit(d).mat, sizeof(CfgMatRecord) * CFG_MAT_MAX);
    osd1AddRequest(setFrame, SET_MAT_FRAME);
}

// Shared by both Okay buttons and entered twice per press. The Enter key runs setOkay, whose scan
// comes back here as the Okay event, and that second pass queues the frames. Keys other than Enter
// are swallowed; events that are neither go to cmdButton.
int setOkayButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, bool grid) {
    if (event == OSD_EV_OKAY) {
        // An Okay event without changed configuration rows sends nothing, for instance when just
        // clock fields were typed.
        if (!setSend) return 0;
        setSend = false;
        CfgSystem& s = sys(d);
        // A 255 in octet 3 means broadcast, so the other three follow. It is done here, after the
        // scan, because each octet row stores its own value and could overwrite a 255 set earlier.
        if (!grid && uint32_t(s.multicastIp[3]) == 255) s.multicastIp[0] = s.multicastIp[1] = s.multicastIp[2] = 255u;
        setSendSys(d);
        if (grid) setSendMat(d);
        scrShowMessage(d, 1, "Updating configuration...");
        return 0;
    }
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!keyEnter(event, cmd)) return 0;
    return setOkay(d, row, grid);
}

// The key goes to scrCancel, which does the cancelling; the Cancel event arriving here just adds
// the message. The fields put their stored values back themselves, as isLoad counts that event as
// a load.
int setCancelButton(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event == OSD_EV_CANCEL) {
        // The message appears just when the display is flagged as edited, so leaving an untouched
        // page stays quiet.
        if ((scrFlags(d).load() & SCR_EDITED) != 0) scrShowMessage(d, 1, "Restoring configuration...");
        return 0;
    }
    if (event == OSD_EV_KEY) return scrCancel(d, row, event, value, cmd, arg);
    return cmdButton(d, row, event, value, cmd, arg);
}

// ---------------------------------------------------------------------------
// Clock.
// ---------------------------------------------------------------------------
int bcdToInt(uint32_t v) { return static_cast<int>((v >> 4 & 0xF) * 10 + (v & 0xF)); }
// Holds two digits: 45 becomes 0x45. Hundreds are dropped, so callers must stay within 0..99, as
// the clock ranges do.
uint32_t intToBcd(int v) { return static_cast<uint32_t>((v / 10 % 10) << 4 | v % 10); }

// Shared body of the seven clock fields. It shows rtcTime but stores into rtcPreset, so typing
// never changes the time that was read; index is the position in both arrays.
int clockField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, int index, int lo,
               int hi) {
    int v;
    // Bytes that are not proper BCD can decode to more than 99: 0xFF gives 15 * 10 + 15 = 165. The
    // clamp turns that into hi, so the field still shows a legal value.
    int shown = clampInt(bcdToInt(rtcTime[index] & 0xFF), lo, hi);
    int answer = numField(d, row, event, value, cmd, arg, shown, lo, hi, "%02i", "%02i", &v);
    if (v != SET_NONE) rtcPreset[index] = intToBcd(v);
    return answer;
}

}  // namespace

// ---------------------------------------------------------------------------
// System page.
// ---------------------------------------------------------------------------
int inForceBit(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return optField(d, row, event, value, cmd, arg, sys(d).options);
}
int inConfigDevice(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return textField(d, row, event, value, cmd, arg, sys(d).device, sizeof(sys(d).device));
}
int inConfigName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return textField(d, row, event, value, cmd, arg, sys(d).name, sizeof(sys(d).name));
}
int inConfigInfo(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return textField(d, row, event, value, cmd, arg, sys(d).info, sizeof(sys(d).info));
}
int inIPMaster(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).masterIp, "%i");
}
int inAutoID(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The order of this table is tied to the index of the page's rows: index 0 edits the first
    // word, index 3 the last. All four share the range 1..32000.
    le32* ids[4] = {&sys(d).firstCpuId, &sys(d).firstVCpuId, &sys(d).firstConId, &sys(d).firstVConId};
    return wordField(d, row, event, value, cmd, arg, *ids[row->index & 3], 1, 32000);
}
int inDisplayTimeout(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).osdTimeout, 0, 999);
}
int inLogoutTimeout(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).autoLogout, -1, 999);
}
int inDisconnectTimeout(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).cpuTimeout, 0, 999);
}
int inShareTimeout(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).releaseTime, 0, 999);
}

namespace {
// Differs from wordField in clamping what is shown: a stored 0 appears as 1. The stored word stays
// as it is until the row is changed and confirmed.
int speedField(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg, le32& word) {
    int v;
    int answer = numField(d, row, event, value, cmd, arg, clampInt(static_cast<int32_t>(uint32_t(word)), 1, 9), 1, 9,
                          "%i", "%i", &v);
    if (v != SET_NONE) word = static_cast<uint32_t>(v);
    return answer;
}
}  // namespace

int inConfigHSpeed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return speedField(d, row, event, value, cmd, arg, sys(d).keyMouse[1]);
}
int inConfigVSpeed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return speedField(d, row, event, value, cmd, arg, sys(d).keyMouse[2]);
}
int inConfigCSpeed(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    le32& word = sys(d).keyMouse[3];
    // The word holds a tenth of the number on screen. It is limited to 0..1000 before the
    // multiplication so that a wild value can't overflow; the result is then held to 100..800 for
    // display.
    int shown = static_cast<int>(clampInt(static_cast<int32_t>(uint32_t(word)), 0, 1000) * 10);
    int v;
    int answer = numField(d, row, event, value, cmd, arg, clampInt(shown, 100, 800), 100, 800, "%i", "%i", &v);
    // The last digit is lost in the division: 455 is stored as 45 and appears as 450 at the next
    // load.
    if (v != SET_NONE) word = static_cast<uint32_t>(v / 10);
    return answer;
}

// Entries are layout numbers counted from 1, so entry 1 is lngList[0]. The name is padded to 16
// columns to cover a longer one drawn there before.
int inConfigExtCountryPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int entry = listEntry(row, index) & LST_RECORD;
    if (entry < 1 || entry > LNG_LAYOUTS) return 0;
    char text[32];
    snprintf(text, sizeof(text), "%-16s", lngList[entry - 1].name);
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

int inConfigCountry(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    le32& word = sys(d).keyMouse[0];
    // The list is filled again on ticks too, so the chooser follows the stored word while the page
    // is open.
    if (isLoad(event) || event == OSD_EV_TICK) {
        uint16_t entries[LNG_LAYOUTS];
        // Just the low byte is the layout code. Values above 8 are treated as 8, and a code
        // without a match leaves the first entry selected.
        int code = static_cast<int>(uint32_t(word) & 0xFF);
        if (code > 8) code = 8;
        int selected = 0;
        for (int i = 0; i < LNG_LAYOUTS; ++i) {
            entries[i] = static_cast<uint16_t>(i + 1);
            if (lngList[i].code == code && selected == 0) selected = i;
        }
        lstFill(row, inConfigExtCountryPrint, entries, LNG_LAYOUTS, selected);
    }
    if (event == OSD_EV_OKAY) {
        int entry = lstValue(row);
        // Needs both a changed row and a real entry, since the entry indexes lngList. The upper
        // three bytes of the word are kept.
        if (commitTake(d, row) && entry >= 1 && entry <= LNG_LAYOUTS)
            word = (uint32_t(word) & ~0xFFu) | static_cast<uint32_t>(lngList[entry - 1].code);
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}

int cmdConfigSystemOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return setOkayButton(d, row, event, value, cmd, arg, false);
}
int cmdConfigSystemCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return setCancelButton(d, row, event, value, cmd, arg);
}

// ---------------------------------------------------------------------------
// Network page.
// ---------------------------------------------------------------------------
int inIPStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgSystem& s = sys(d);
    // Rows for other bits work on the network flags directly. The syslog row works on the flag of
    // one server, picked by its index, and the network bit is then derived from both.
    if (static_cast<uint32_t>(row->bit) != SET_NET_SYSLOG) return optField(d, row, event, value, cmd, arg, s.net.flags);
    int answer = optField(d, row, event, value, cmd, arg, s.syslog[row->index & 1].flags);
    // Runs for both server rows even if unchanged. When both are changed in one Okay, the first
    // pass still sees the old second server, and the second pass sets the final result.
    if (event == OSD_EV_OKAY) {
        // The summary bit: on exactly when at least one server is on.
        bool on = ((uint32_t(s.syslog[0].flags) | uint32_t(s.syslog[1].flags)) & SET_NET_SYSLOG) != 0;
        s.net.flags = (uint32_t(s.net.flags) & ~SET_NET_SYSLOG) | (on ? SET_NET_SYSLOG : 0);
    }
    return answer;
}
int inIPStatus2(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return optField(d, row, event, value, cmd, arg, sys(d).net2.flags);
}
int inIPAddress(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).net.ip);
}
int inIPSubnet(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).net.mask);
}
int inIPGateway(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).net.gateway);
}
int inIPAddress2(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).net2.ip);
}
int inIPSubnet2(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).net2.mask);
}
int inIPGateway2(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).net2.gateway);
}
int inIPMulticast(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    le32& word = sys(d).multicastIp[row->index & 3];
    int v;
    int answer = numField(d, row, event, value, cmd, arg, static_cast<int32_t>(uint32_t(word)), 0, 255, "%03i",
                          "%03i", &v);
    // Nothing was taken from the field, so neither the broadcast rule nor the store below applies.
    if (v == SET_NONE) return answer;
    // The first octet outside the multicast range 224..239 means broadcast.
    if ((row->index & 3) == 3 && (v < 224 || v > 239)) {
        // Typing 192 in the first octet gives 255, while 239 is kept. The other three octets are
        // set later by the Okay button.
        v = 255;
        char text[8];
        snprintf(text, sizeof(text), "%03i", v);
        fieldPut(row, text, sizeof(text));
        // numField has already run the editor for this event with the typed number, so it is run
        // once more for the replaced text.
        editText(d, row, OSD_EV_OKAY, value, nullptr, arg);
    }
    word = static_cast<uint32_t>(v);
    return answer;
}
int inIPSyslog(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The index is already used for the octet, so the server number comes from the row's bit. The
    // port and trap address rows pick their record the same way.
    return octetField(d, row, event, value, cmd, arg, sys(d).syslog[row->bit & 1].ip);
}
int inPortSyslog(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).syslog[row->bit & 1].port, 0, 65535);
}
int inIPSnmp(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).trap[row->bit & 1].ip);
}
int inPortSnmp(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).trap[row->bit & 1].port, 0, 65535);
}
int inIPSnmpStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return optField(d, row, event, value, cmd, arg, sys(d).trap[row->index & 1].flags);
}
int inIPLdap(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).ldap.ip);
}
int inPortLdap(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, sys(d).ldap.port, 0, 65535);
}
int inIPLdapStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return optField(d, row, event, value, cmd, arg, sys(d).ldap.flags);
}
int inLdapBase(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return textField(d, row, event, value, cmd, arg, sys(d).ldap.baseDn, sizeof(sys(d).ldap.baseDn));
}
int inLogLevel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return optField(d, row, event, value, cmd, arg, sys(d).traceMask);
}
int inSysLevel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgSystem& s = sys(d);
    // Asked before optField runs, as that call takes the change from the row.
    bool changed = event == OSD_EV_OKAY && commitEdited(d, row);
    int answer = optField(d, row, event, value, cmd, arg, s.syslog[row->index & 1].levels);
    // The live syslog mask follows the level rows at once.
    if (changed) cfgData.sys.syslogMask = uint32_t(s.syslog[0].levels) | uint32_t(s.syslog[1].levels);
    return answer;
}

// ---------------------------------------------------------------------------
// Date and time page.
// ---------------------------------------------------------------------------
int inIPSntp(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return octetField(d, row, event, value, cmd, arg, sys(d).sntp.ip, "%i");
}

// Zone z stands as entry 13 + z (1 .. 25, +12 first): entry 0 is no entry
// for a chooser, which would leave -12 undrawn.
int inTimezonePrint(ScrDisplay* d, OsdInputRow* row, int index) {
    int entry = listEntry(row, index);
    if (entry < 0) return 0;
    int zone = (entry & LST_RECORD) - 13;
    char text[16];
    // The sign is part of the format, so the number is printed without one: entry 5 is zone -8 and
    // gives " GMT-08 ".
    snprintf(text, sizeof(text), zone >= 0 ? " GMT+%02i " : " GMT-%02i ", zone >= 0 ? zone : -zone);
    listColor(d, row, index);
    scrPrintAt(d, row->row, row->column, text);
    return 0;
}

int inTimezone(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    les32& zone = sys(d).sntp.zone;
    if (isLoad(event) || event == OSD_EV_TICK) {
        uint16_t entries[25];
        for (int i = 0; i < 25; ++i) entries[i] = static_cast<uint16_t>(25 - i);
        // The list runs from +12 down to -12, so zone z stands at position 12 - z: zone 0 at
        // position 12, where the entry is 25 - 12 = 13. A stored zone out of range is clamped to
        // keep the position inside the 25 entries.
        lstFill(row, inTimezonePrint, entries, 25, 12 - clampInt(int32_t(zone), -12, 12));
    }
    if (event == OSD_EV_OKAY) {
        int entry = lstValue(row);
        // Undoes the offset of the entries: 20 gives zone +7 and 1 gives -12. An entry of 0 stands
        // for no choice and leaves the zone alone.
        if (commitTake(d, row) && entry >= 1) zone = entry - 13;
        return 1;
    }
    return commitWidget(d, row, event, value, cmd, arg, inListLine);
}

int inSeconds(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 0, 0, 59);
}
int inMinutes(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 1, 0, 59);
}
int inHours(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 2, 0, 23);
}
int inDay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 3, 1, 7);
}
int inDate(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 4, 1, 31);
}
int inMonth(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 5, 1, 12);
}
int inYear(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return clockField(d, row, event, value, cmd, arg, 6, 0, 99);
}

void rtcLoad() {
    // Each byte of the two words is one BCD field. A time of 0x14305900 gives seconds 0x59,
    // minutes 0x30 and hours 0x14; the lowest byte is not used. A date of 0x00240229 gives date
    // 0x29, month 0x02 and year 0x24.
    uint32_t date = rtcGetDate(), time = rtcGetTime();
    rtcTime[0] = time >> 8 & 0xFF;
    rtcTime[1] = time >> 16 & 0xFF;
    rtcTime[2] = time >> 24 & 0xFF;
    rtcTime[4] = date & 0xFF;
    rtcTime[5] = date >> 8 & 0xFF;
    rtcTime[6] = date >> 16 & 0xFF;
    // The day of the week of the date (1 Monday .. 7 Sunday).
    tm t{};
    // tm counts years from 1900 and months from 0, so year 24 becomes 124, which is 2024, and
    // February becomes 1.
    t.tm_year = 100 + bcdToInt(rtcTime[6]);
    t.tm_mon = bcdToInt(rtcTime[5]) - 1;
    t.tm_mday = bcdToInt(rtcTime[4]);
    // timegm and gmtime_r both work in UTC, so the local time zone can't move the day. For 29
    // February 2024 the result is Thursday, stored as 4.
    t.tm_hour = 12;
    time_t at = timegm(&t);
    tm out{};
    gmtime_r(&at, &out);
    rtcTime[3] = intToBcd(out.tm_wday == 0 ? 7 : out.tm_wday);
    // Loading also resets the preset, which drops values that were taken from the fields but not
    // sent.
    memcpy(rtcPreset, rtcTime, sizeof(rtcPreset));
}

// Has to run before the clock rows are loaded, since they show what rtcLoad puts into rtcTime.
int setDateTimeShow(ScrDisplay*) {
    rtcLoad();
    return 1;
}

int cmdConfigDateTimeRtc(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The hint is shown just when the button gains the focus, not when it is redrawn after losing
    // it.
    if (event == OSD_EV_FOCUS && row->state == OSD_SELECTED) {
        scrShowMessage(d, 1, "Set the system time ...");
        return cmdButton(d, row, event, value, cmd, arg);
    }
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!keyEnter(event, cmd)) return 0;
    // Only typed clock fields make a time to set; the other rows' changes
    // stay pending for Okay.
    int typed = 0;
    for (const OsdInputRow* r = d->inFirst; r != nullptr && r->type != 0; ++r)
        if (setIsClock(r) && commitEdited(d, r)) ++typed;
    if (typed == 0) return 0;
    // The clock rows get the Okay event directly instead of through the page scan, which would
    // also store the configuration fields. The list needs no null test here, because a typed field
    // was found in it.
    for (OsdInputRow* r = d->inFirst; r->type != 0; ++r)
        if (setIsClock(r)) r->handler(d, r, OSD_EV_OKAY, d->pageCopy.subPage, nullptr, 0);
    // Runs after the clock rows have given up their changes, so the display's edited state matches
    // the rows that are still pending.
    commitSyncEdited(d);
    uint8_t frame[12] = {BIN_ESC, '(', 'T', 12, 0};
    // Five header bytes and seven clock bytes make the length of 12. The values go out in BCD, in
    // the order of rtcPreset.
    for (int i = 0; i < 7; ++i) frame[5 + i] = static_cast<uint8_t>(rtcPreset[i]);
    osd1AddRequest(frame, sizeof(frame));
    scrShowMessage(d, 1, "Setting system time...");
    return 1;
}

// ---------------------------------------------------------------------------
// Grid page.
// ---------------------------------------------------------------------------
int inConfigMatStatus(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    // The modulo keeps the index inside the matrix table; the name and port rows of the page find
    // their record the same way.
    return optField(d, row, event, value, cmd, arg, edit(d).mat[row->index % CFG_MAT_MAX].flags);
}
int inConfigMatName(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    CfgMatRecord& m = edit(d).mat[row->index % CFG_MAT_MAX];
    return textField(d, row, event, value, cmd, arg, m.name, sizeof(m.name));
}
int inConfigMatPorts(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return wordField(d, row, event, value, cmd, arg, edit(d).mat[row->index % CFG_MAT_MAX].ports, 0, 576);
}
int cmdConfigGridOkay(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return setOkayButton(d, row, event, value, cmd, arg, true);
}
int cmdConfigGridCancel(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    return setCancelButton(d, row, event, value, cmd, arg);
}

// ---------------------------------------------------------------------------
// Open page.
// ---------------------------------------------------------------------------
int outConfigInfo(ScrDisplay* d, OsdOutputRow* row, int, int) {
    const uint8_t* name;
    const uint8_t* info;
    // A negative index shows the live system's name and info, others an entry of cfgEntry. An
    // index past the table draws nothing.
    if (row->index < 0) {
        name = cfgData.sys.name;
        info = cfgData.sys.info;
    } else if (row->index < CFG_ENTRY_COUNT) {
        name = cfgEntry[row->index].name;
        info = cfgEntry[row->index].info;
    } else {
        return 0;
    }
    char text[CFG_INFO_LEN + 1];
    char line[80];
    scrSelectColor(d, 34);
    // The stored texts may fill their fields without a closing zero, so each is copied and
    // terminated before printing. Padding to 16 and 64 columns wipes what a longer text left on
    // the screen.
    memcpy(text, name, CFG_NAME_LEN);
    text[CFG_NAME_LEN] = 0;
    snprintf(line, sizeof(line), "%-16s", text);
    scrPrintAt(d, row->row, row->column, line);
    memcpy(text, info, CFG_INFO_LEN);
    text[CFG_INFO_LEN] = 0;
    snprintf(line, sizeof(line), "%-64s", text);
    scrPrintAt(d, row->row + 1, row->column, line);
    return 0;
}

int cmdConfigOpen(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    if (!keyEnter(event, cmd)) return 0;
    int sub = d->pageCopy.subPage;
    // Choosing a file locks the rows of the file list. Each handler is called with the focus event
    // after its state was changed, so it acts on the new state; ids missing from the page are
    // skipped.
    for (int id = 4001; id <= 4009; ++id) {
        OsdInputRow* r = scrGetInputOnID(d, id);
        if (r == nullptr) continue;
        r->state = OSD_DISABLED;
        r->handler(d, r, OSD_EV_FOCUS, sub, nullptr, 0);
    }
    // Both buttons receive the index of the chosen row. This is how cmdConfigOpenSave learns which
    // file is meant.
    scrSetIndexInputOnID(d, 4101, row->index);
    scrSetIndexInputOnID(d, 4102, row->index);
    scrSelectInputOnID(d, 4101, sub, OSD_SELECTED);
    scrSetStatusInputOnID(d, 4102, OSD_ENABLED);
    if (OsdInputRow* okay = scrGetInputOnID(d, 4102)) okay->handler(d, okay, OSD_EV_FOCUS, sub, nullptr, 0);
    char text[SCR_MESSAGE_MAX + 1];
    // No blanks stand around the inserted label, so the label has to bring its own. A text that is
    // too long is cut to SCR_MESSAGE_MAX characters.
    snprintf(text, sizeof(text), "To restart configuration%spress the Okay button.", row->label);
    scrShowMessage(d, 4, text);
    return 0;
}

int cmdConfigOpenSave(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg) {
    if (event != OSD_EV_KEY) return cmdButton(d, row, event, value, cmd, arg);
    // Index 0 sends nothing. Otherwise the file number is one less than the index.
    if (!keyEnter(event, cmd) || row->index == 0) return 0;
    uint32_t file = static_cast<uint32_t>(row->index - 1);
    uint8_t frame[17] = {BIN_ESC, '{', 'G', 17, 0, 5, 0, 0, 0};
    // The number goes out low byte first: index 3 is file 2 and gives the bytes 2, 0. The rest of
    // the 17 bytes stays zero through the initializer.
    frame[9] = static_cast<uint8_t>(file & 0xFF);
    frame[10] = static_cast<uint8_t>(file >> 8 & 0xFF);
    osd1AddRequest(frame, sizeof(frame));
    int sub = d->pageCopy.subPage;
    // Both buttons are disabled once the request is queued, and their handlers are told so through
    // the focus event.
    for (int id : {4101, 4102}) {
        OsdInputRow* r = scrGetInputOnID(d, id);
        if (r == nullptr) continue;
        r->state = OSD_DISABLED;
        r->handler(d, r, OSD_EV_FOCUS, sub, nullptr, 0);
    }
    // The file button's note stands at level 4, which would keep this one
    // out: it is taken away first.
    scrClearMessage(d);
    scrShowMessage(d, 2, "Restarting matrix...");
    return 0;
}
