// EDLIST: the extender lists of the CPU and CON editors.
#include "EDLIST.h"

#include <cstdio>
#include <cstring>

#include "BIN.h"
#include "CFG.h"
#include "COMMIT.h"
#include "KEY.h"
#include "LIST.h"
#include "OSD.h"
#include "PAGE.h"

namespace {

// Moves extenders between a free list and the eight slots of the record being edited, then turns
// the outcome into request frames. The row handlers rebuild their list from the edit record on
// show, cancel and tick, and offer a key to inListView first; one it leaves unanswered may reach
// assign, remove or move. These change slots, count and owner in the edit record, then patch both
// lists on screen by row ID, so the next rebuild finds the same state. Later edListSendChanges
// compares live with edited slots and sends an extender record for a difference. The frames share
// one buffer, edFrame.
constexpr int ED_SLOTS = 8;
// Of the 105 bytes, 9 are header and 96 the record; the assertion stops the build if the structure
// changes size and with it the frame.
constexpr int ED_EXT_FRAME = 9 + static_cast<int>(sizeof(CfgExtRecord));   // 105
static_assert(ED_EXT_FRAME == 105);
constexpr int ED_LIST_COLOR_MARK = 24, ED_LIST_COLOR_OFF = 25, ED_LIST_COLOR_FOCUS = 21, ED_LIST_COLOR = 23;
constexpr uint32_t ED_IN_USE = 0x80000000u;
// Keyboard usages. The letters go through the layout lookup in isChar, while the keypad keys are
// compared as they are.
constexpr int ED_USAGE_A = 0x04, ED_USAGE_R = 0x15, ED_PAD_MINUS = 0x56, ED_PAD_PLUS = 0x57;

// A display can carry its own edit record; without one the shared cfgEdit is changed.
CfgRecord& edit(ScrDisplay* d) { return d->edit != nullptr ? *d->edit : cfgEdit; }
OsdListState* state(OsdInputRow* row) { return static_cast<OsdListState*>(row->data); }

// Bit 7 of the code is ignored. A held modifier makes cmd[1] nonzero, so Shift with a letter does
// not trigger a list action.
bool plainKey(const uint8_t* cmd) { return cmd != nullptr && (cmd[0] & 0x7F) == 4 && cmd[1] == 0; }
// The key stands for the character of the usage in the configured layout.
bool isChar(const ScrDisplay* d, const uint8_t* cmd, int usage) {
    int c = scrKeyCode(d, 0, cmd[2]);
    // A key without a character in the layout gives 0 and must not match, even if the wanted usage
    // gives 0 too.
    return c != 0 && c == scrKeyCode(d, 0, usage);
}

// Entries are record numbers counted from 1, so that 0 can mean an empty entry. Matches beyond the
// row's capacity are not listed.
void freeFill(ScrDisplay* d, OsdInputRow* row, const EdListSpec& spec) {
    OsdListState* l = state(row);
    CfgRecord& e = edit(d);
    int cap = lstCapacity(row, 2);
    uint16_t* out = lstEntries(l);
    int n = 0;
    for (int i = 0; i < CFG_EXT_MAX && n < cap; ++i) {
        const CfgExtRecord& x = e.ext[i];
        if ((uint32_t(x.flags) & ED_IN_USE) == 0 || uint32_t(x.owner) != 0) continue;
        if ((uint32_t(x.type) & spec.typeMask) == 0) continue;
        out[n++] = static_cast<uint16_t>(i + 1);
    }
    // Clears what a longer previous list left behind: going from 5 entries to 3 zeroes entries 3
    // and 4.
    for (int i = n; i < static_cast<int>(l->count) && i < cap; ++i) out[i] = 0;
    l->count = static_cast<uint32_t>(n);
    // Keeps the selection on an entry: with 3 left, a selection of 4 becomes 2, and an empty list
    // gives 0. The top line then follows, so the selection is not above the window.
    if (l->selected >= l->count) l->selected = l->count == 0 ? 0 : l->count - 1;
    if (l->top > l->selected) l->top = l->selected;
    // The scan gathers in record order, so each rebuild has to sort again.
    lstSort(l, static_cast<int>(l->direction), static_cast<int>(l->key), LST_EXT, &e);
}

// Slots are shown in place, holes included, so a list position is also the slot index; remove and
// move depend on that. Row index 0 means no record: the spec is not asked and the list is empty.
void usedFill(ScrDisplay* d, OsdInputRow* row, const EdListSpec& spec) {
    OsdListState* l = state(row);
    EdListSlots s = row->index != 0 ? spec.slots(d, row->index) : EdListSlots{};
    uint16_t* out = lstEntries(l);
    for (int k = 0; k < ED_SLOTS; ++k)
        out[k] = s.slot != nullptr ? static_cast<uint16_t>(uint32_t(s.slot[k]) & spec.slotMask & LST_RECORD) : 0;
    l->count = s.slot != nullptr ? ED_SLOTS : 0;
    if (l->selected >= ED_SLOTS) l->selected = 0;
}

// Wipes the whole data block, entries and selection included, so the caller has to fill the list
// afterwards.
void setUp(ScrDisplay* d, OsdInputRow* row, uint32_t flags) {
    OsdListState* l = state(row);
    memset(static_cast<void*>(l), 0, static_cast<size_t>(row->dataSize));
    l->flags = flags;
    l->print = edListPrint;
    l->direction = (d->listPrefs & LST_PREF_DESCENDING) != 0 ? LST_DESCENDING : LST_ASCENDING;
    l->key = (d->listPrefs & LST_PREF_BY_ID) != 0 ? LST_BY_ID : LST_BY_NAME;
}

// The used row takes the mark even when the key was pressed in the free list, so one row stands
// for the whole change.
void changed(ScrDisplay* d, const EdListSpec& spec) {
    if (OsdInputRow* used = scrGetInputOnID(d, spec.usedId)) commitMark(d, used);
    scrFlags(d).fetch_or(SCR_EDITED);
}

// 'a' in the free list: the selected extender into the first empty slot.
int assign(ScrDisplay* d, OsdInputRow* row, const EdListSpec& spec) {
    OsdListState* l = state(row);
    if (l->count == 0) return 1;
    // Position and extender are read before anything changes, because the removal below alters
    // this same list.
    int pos = static_cast<int>(l->selected);
    int ext = lstEntries(l)[pos] & LST_RECORD;
    EdListSlots s = spec.slots(d, row->index);
    if (ext == 0 || s.slot == nullptr) return 1;
    int k = 0;
    while (k < ED_SLOTS && (uint32_t(s.slot[k]) & spec.slotMask) != 0) ++k;
    // All slots taken: the key counts as handled and nothing changes.
    if (k == ED_SLOTS) return 1;
    // Bits outside the mask survive: with mask 0xFFFF, a word of 0x00010000 and extender 5 give
    // 0x00010005.
    s.slot[k] = (uint32_t(s.slot[k]) & ~spec.slotMask) | static_cast<uint32_t>(ext);
    *s.count = uint32_t(*s.count) + 1;
    // A nonzero owner keeps the extender out of the next freeFill.
    edit(d).ext[ext - 1].owner = static_cast<uint32_t>(s.owner);
    changed(d, spec);
    scrRemoveItemInputOnID(d, spec.freeId, pos);
    scrSetItemValueInputOnID(d, spec.usedId, k, ext);
    scrSetItemInputOnID(d, spec.usedId, k);
    // If that was the last free extender, the focus moves on to the used list, since nothing is
    // left to assign here.
    if (l->count == 0) {
        row->state = OSD_ENABLED;
        if (OsdInputRow* used = scrGetInputOnID(d, spec.usedId)) scrFocusInput(d, used);
    }
    return 1;
}

int remove(ScrDisplay* d, OsdInputRow* row, const EdListSpec& spec) {
    OsdListState* l = state(row);
    int p = static_cast<int>(l->selected);
    // An empty slot, or a selection past the count, gives 0 and ends the key without a change.
    int ext = p < static_cast<int>(l->count) ? lstEntries(l)[p] & LST_RECORD : 0;
    EdListSlots s = spec.slots(d, row->index);
    if (ext == 0 || s.slot == nullptr) return 1;
    edit(d).ext[ext - 1].owner = 0u;
    // Later slots do not move up: 5, 7, 9 without the middle one is 5, 0, 9, and the next assign
    // fills that hole first.
    s.slot[p] = 0u;
    // The count is unsigned, so taking one from zero would wrap to a huge value.
    if (uint32_t(*s.count) > 0) *s.count = uint32_t(*s.count) - 1;
    changed(d, spec);
    // The place in the list is provisional; the next tick collects and sorts again.
    scrInsertItemInputOnID(d, spec.freeId, 999, ext);
    scrSetItemValueInputOnID(d, spec.usedId, p, 0);
    // With no extender left in the record, the focus returns to the free list, which may have been
    // disabled while it was empty.
    if (uint32_t(*s.count) == 0) {
        row->state = OSD_ENABLED;
        if (OsdInputRow* free = scrGetInputOnID(d, spec.freeId)) {
            if (free->state == OSD_DISABLED) free->state = OSD_ENABLED;
            scrFocusInput(d, free);
        }
    }
    return 1;
}

// Swaps the selected slot with its neighbour; step -1 goes towards slot 0. The neighbour may be
// empty, so an extender can cross holes, but the ends do not wrap. Count and owners stay as they
// are.
int move(ScrDisplay* d, OsdInputRow* row, const EdListSpec& spec, int step) {
    OsdListState* l = state(row);
    int p = static_cast<int>(l->selected), q = p + step;
    int n = static_cast<int>(l->count);
    if (p >= n || (lstEntries(l)[p] & LST_RECORD) == 0 || q < 0 || q >= n) return 1;
    EdListSlots s = spec.slots(d, row->index);
    if (s.slot == nullptr) return 1;
    // Whole words change places, so bits outside the mask travel with their extender; the lists
    // get the masked value.
    uint32_t a = uint32_t(s.slot[p]);
    s.slot[p] = uint32_t(s.slot[q]);
    s.slot[q] = a;
    changed(d, spec);
    scrSetItemValueInputOnID(d, spec.usedId, p, static_cast<int>(uint32_t(s.slot[p]) & spec.slotMask));
    scrSetItemValueInputOnID(d, spec.usedId, q, static_cast<int>(uint32_t(s.slot[q]) & spec.slotMask));
    // The selection follows the extender, so repeated presses carry it further.
    scrSetItemInputOnID(d, spec.usedId, q);
    return 1;
}

uint8_t edFrame[ED_EXT_FRAME];

bool holds(const le32* slots, uint32_t mask, uint32_t ext) {
    for (int k = 0; k < ED_SLOTS; ++k)
        if ((uint32_t(slots[k]) & mask) == ext) return true;
    return false;
}

// Starting from the live record keeps other pending edits of the extender out of the frame.
// Numbers out of range are dropped before they index the arrays.
void sendOwner(uint32_t ext) {
    if (ext < 1 || ext > static_cast<uint32_t>(CFG_EXT_MAX)) return;
    CfgExtRecord r = cfgData.ext[ext - 1];
    r.owner = cfgEdit.ext[ext - 1].owner;
    edListSendExt(static_cast<int>(ext), r);
}

}  // namespace

int edListPrint(ScrDisplay* d, OsdInputRow* row, int index) {
    OsdListState* l = state(row);
    int line = row->row + index - static_cast<int>(l->top);
    if (line < row->row || line >= row->row + (row->height > 0 ? row->height : 1)) return 0;
    uint16_t entry = lstEntries(l)[index];
    int ext = entry & LST_RECORD;
    char text[64];
    if (ext >= 1 && ext <= CFG_EXT_MAX) {
        const CfgExtRecord& x = edit(d).ext[ext - 1];
        char name[CFG_NAME_LEN + 1];
        cfgTextGet(name, sizeof(name), x.name, CFG_NAME_LEN);
        // Cut to 16 so that 9 + 1 + 4 + 1 + 16 gives the 31 columns that a blank line also fills,
        // which lets either overwrite the other.
        name[16] = 0;
        snprintf(text, sizeof(text), "%09i %04i %-16s", static_cast<int32_t>(uint32_t(x.id)), scrGetExtPort(d, ext),
                 name);
    } else {
        snprintf(text, sizeof(text), "%-31s", "");
    }
    text[31] = 0;
    // The first match wins: a marked entry keeps its colour even in a disabled row.
    int color = (entry & LST_MARKED) != 0                                          ? ED_LIST_COLOR_MARK
              : row->state == OSD_DISABLED                                         ? ED_LIST_COLOR_OFF
              : row->state == OSD_SELECTED && static_cast<uint32_t>(index) == l->selected ? ED_LIST_COLOR_FOCUS
                                                                                   : ED_LIST_COLOR;
    scrSelectColor(d, color);
    scrPrintAt(d, line, row->column, text);
    return 0;
}

int edListFreeRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg,
                  const EdListSpec& spec) {
    if (row->data == nullptr) return 0;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL: {
            uint32_t flags = LST_MARK | LST_NO_BAR | ((d->listPrefs & LST_PREF_PREFIX) != 0 ? LST_PREFIX : 0);
            setUp(d, row, flags);
            freeFill(d, row, spec);
            return inListView(d, row, event, value, cmd, arg);
        }
        case OSD_EV_TICK:
            // Picks up changes made to the edit record since the last tick.
            freeFill(d, row, spec);
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_FOCUS:
            if (row->state == OSD_SELECTED) scrShowMessage(d, 1, "Use key <a> to assign EXT");
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_KEY: {
            int answer = inListView(d, row, event, value, cmd, arg);
            // The list's own keys come first; assigning needs an unanswered key, a chosen record
            // and no modifier.
            if (answer != 0 || row->index == 0 || !plainKey(cmd)) return answer;
            if (isChar(d, cmd, ED_USAGE_A)) return assign(d, row, spec);
            return 0;
        }
        default: return inListView(d, row, event, value, cmd, arg);
    }
}

int edListUsedRow(ScrDisplay* d, OsdInputRow* row, int event, int value, uint8_t* cmd, int arg,
                  const EdListSpec& spec) {
    if (row->data == nullptr) return 0;
    switch (event) {
        case OSD_EV_SHOW:
        case OSD_EV_CANCEL:
            commitClear(d, row);
            setUp(d, row, LST_NO_BAR);
            usedFill(d, row, spec);
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_TICK:
            usedFill(d, row, spec);
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_FOCUS:
            if (row->state == OSD_SELECTED) scrShowMessage(d, 1, "Use keys <+-> to move EXT, use key <r> to remove EXT");
            return inListView(d, row, event, value, cmd, arg);
        case OSD_EV_KEY: {
            int answer = inListView(d, row, event, value, cmd, arg);
            if (answer != 0 || row->index == 0 || !plainKey(cmd)) return answer;
            // Plus moves up, towards slot 0, and minus moves down.
            if (cmd[2] == ED_PAD_PLUS) return move(d, row, spec, -1);
            if (cmd[2] == ED_PAD_MINUS) return move(d, row, spec, 1);
            if (isChar(d, cmd, ED_USAGE_R)) return remove(d, row, spec);
            return 0;
        }
        default: return inListView(d, row, event, value, cmd, arg);
    }
}

int edListSendExt(int ext, const CfgExtRecord& record) {
    // The frame counts records from 0, low byte first: extender 300 becomes 299, or 0x012B, sent
    // as 0x2B, 0x01.
    uint32_t first = static_cast<uint32_t>(ext - 1);
    edFrame[0] = BIN_ESC;
    edFrame[1] = '(';
    edFrame[2] = 'L';
    edFrame[3] = ED_EXT_FRAME & 0xFF;
    edFrame[4] = ED_EXT_FRAME >> 8;
    edFrame[5] = static_cast<uint8_t>(first & 0xFF);
    edFrame[6] = static_cast<uint8_t>(first >> 8 & 0xFF);
    edFrame[7] = 1;
    edFrame[8] = 0;
    memcpy(edFrame + 9, &record, sizeof(CfgExtRecord));
    return osd1AddRequest(edFrame, ED_EXT_FRAME);
}

// Position does not matter, so a mere move sends nothing. Live slots 5, 7 and edited slots 7, 9
// send 5, which left, then 9, which joined; 7 is in both.
int edListSendChanges(const le32* live, const le32* edited, uint32_t slotMask) {
    int frames = 0;
    for (int k = 0; k < ED_SLOTS; ++k) {
        uint32_t a = uint32_t(live[k]) & slotMask, b = uint32_t(edited[k]) & slotMask;
        if (a != 0 && !holds(edited, slotMask, a)) {
            sendOwner(a);
            ++frames;
        }
        if (b != 0 && !holds(live, slotMask, b)) {
            sendOwner(b);
            ++frames;
        }
    }
    return frames;
}
