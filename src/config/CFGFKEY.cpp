// The macro steps of the configuration record and the favourite slots.
#include "CFGFKEY.h"

#include <cstdio>

#include "CFG.h"

namespace {

// The key word holds, from bit 0 up, 16 bits of owner, 5 bits of key less one, 4 bits of step less
// one and 4 bits of command; the type bit CFG_FKEY_CON shares the word. Owner 3, key 2, step 1 and
// command 1 without the type bit give 3 | 1 << 16 | 0 << 21 | 1 << 25 = 0x02010003.
constexpr uint32_t OWNER_MASK = 0xFFFF;
constexpr int KEY_SHIFT = 16, POS_SHIFT = 21, CMD_SHIFT = 25;
constexpr uint32_t KEY_BITS = 0x1F, POS_BITS = 0x0F, CMD_BITS = 0x0F;
// The four-bit field can also hold 0 and 13 to 15; validation and the text forms reject those.
constexpr uint32_t CMD_MAX = 12;

// Entry numbers count from 1 and the array from 0, so this test has to come before an access to
// fkey[entry - 1].
bool entryOk(int entry) { return entry >= 1 && entry <= CFG_FKEY_MAX; }
bool inRange(uint32_t v, uint32_t first, uint32_t last) { return v >= first && v <= last; }

// A bad entry reads as a zero word, so getters that only mask or shift need no range test of their
// own.
uint32_t keyWord(const CfgRecord* r, int entry) { return entryOk(entry) ? uint32_t(r->fkey[entry - 1].key) : 0; }
uint32_t paramsWord(const CfgRecord* r, int entry) { return entryOk(entry) ? uint32_t(r->fkey[entry - 1].params) : 0; }

// Replaces the bits of field in the key word (params word): the new word.
uint32_t setKeyBits(CfgRecord* r, int entry, uint32_t field, uint32_t bits) {
    if (!entryOk(entry)) return 0;
    le32& k = r->fkey[entry - 1].key;
    // Masking both sides keeps the other fields and stops an oversized value from spilling into
    // them; the owner and P2 setters pass their value unmasked and rely on this.
    k = (uint32_t(k) & ~field) | (bits & field);
    return k;
}
uint32_t setParamsBits(CfgRecord* r, int entry, uint32_t field, uint32_t bits) {
    if (!entryOk(entry)) return 0;
    le32& p = r->fkey[entry - 1].params;
    p = (uint32_t(p) & ~field) | (bits & field);
    return p;
}

// Writes the text into the buffer, cut to size - 1 characters: its length.
int put(char* text, int size, const char* s) {
    // snprintf returns the length the whole text would have had, so a cut must be corrected:
    // "Disconnect CON" has 14 characters, and with size 8 the result is 7.
    int n = snprintf(text, static_cast<size_t>(size), "%s", s);
    return n < size ? n : size - 1;
}

// "%05i %s" with the ID (or number) and the name of a record.
int putRecord(char* text, int size, uint32_t id, const uint8_t* name) {
    // One byte more than the name field, for the terminator.
    char n[CFG_NAME_LEN + 1];
    cfgTextGet(n, sizeof(n), name, CFG_NAME_LEN);
    int w = snprintf(text, static_cast<size_t>(size), "%05i %s", static_cast<int>(id), n);
    return w < size ? w : size - 1;
}

// The caller must have checked con against 1 to CFG_CON_MAX, as 0 would index before the array.
// The number printed is the ID stored in the record, not con itself.
int putCon(const CfgRecord* r, char* text, int size, uint32_t con) {
    const CfgConRecord& c = r->con[con - 1];
    return putRecord(text, size, c.id, c.name);
}
int putCpu(const CfgRecord* r, char* text, int size, uint32_t cpu) {
    const CfgCpuRecord& c = r->cpu[cpu - 1];
    return putRecord(text, size, c.id, c.name);
}

// The buffer emptied: the command of an entry with a text form, else 0.
uint32_t textCommand(const CfgRecord* r, int entry, char* text, int size) {
    if (!text || size <= 0) return 0;
    // Emptied before the entry is examined, so a caller that returns 0 afterwards leaves an empty
    // string and not old text.
    text[0] = '\0';
    const uint32_t cmd = cfgGetFKeyCMD(r, entry);
    return entryOk(entry) && inRange(cmd, 1, CMD_MAX) ? cmd : 0;
}

// Each word carries two slots: the low halves hold slots 0 to 15, the high halves those from 16
// up. Slot 20 is therefore the high half of word 4, whose low half is slot 4.
uint32_t favourite(const le32* words, int slot) {
    if (slot < 0 || slot >= CFG_FAVOURITES) return 0;
    return slot < 16 ? uint32_t(words[slot]) & 0xFFFF : uint32_t(words[slot - 16]) >> 16;
}

int setFavourite(le32* words, int slot, uint32_t cpu) {
    if (slot < 0 || slot >= CFG_FAVOURITES) return 0;
    le32& w = words[slot % 16];
    const uint32_t v = cpu & 0xFFFF;
    // Only the half belonging to the slot is replaced; the other half is another favourite and
    // must survive.
    w = slot < 16 ? (uint32_t(w) & 0xFFFF0000u) | v : (uint32_t(w) & 0xFFFFu) | v << 16;
    return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Lookup and validation.
// ---------------------------------------------------------------------------
int cfgFKeyFind(const CfgRecord* r, uint32_t type, int step, int key, int owner) {
    const int ownerMax = type == CFG_FKEY_CON ? CFG_CON_MAX : CFG_USER_MAX;
    // The step must be tested before packing: reduced to four bits, step 17 would look like step
    // 1.
    if (owner < 1 || owner > ownerMax || step < 1 || step > CFG_FKEY_STEPS) return 0;
    // The fields are packed as they are stored, so one comparison per entry is enough. Owner 3,
    // key 2 and step 4 give 3 | 1 << 16 | 3 << 21 = 0x00610003, plus the type bit for a console.
    const uint32_t pattern = static_cast<uint32_t>(owner) | (static_cast<uint32_t>(key - 1) & KEY_BITS) << KEY_SHIFT |
                             (static_cast<uint32_t>(step - 1) & POS_BITS) << POS_SHIFT | (type & CFG_FKEY_CON);
    // The lowest matching entry wins. The result counts from 1, which leaves 0 free for "not
    // found".
    for (int i = 0; i < CFG_FKEY_MAX; ++i)
        if ((uint32_t(r->fkey[i].key) & CFG_FKEY_STEP_MASK) == pattern) return i + 1;
    return 0;
}

int cfgFKeyValid(const CfgRecord* r, int entry) {
    // An entry out of range or not in use gives 0, the same as a valid one, so 0 does not prove
    // that a step exists.
    if (!entryOk(entry) || !cfgFKeyUsed(r->fkey[entry - 1])) return 0;
    const uint32_t owner = cfgGetFKeyIndex(r, entry);
    if (cfgGetFKeyType(r, entry) == CFG_FKEY_CON) {
        if (!inRange(owner, 1, CFG_CON_MAX)) return CFG_FKEY_BAD_CON;
    } else if (!inRange(owner, 1, CFG_USER_MAX)) {
        return CFG_FKEY_BAD_USER;
    }
    // The operands are judged only once the owner has passed, and the first fault found decides
    // the code returned.
    const uint32_t cmd = cfgGetFKeyCMD(r, entry), p1 = cfgGetFKeyP1(r, entry), p2 = cfgGetFKeyP2(r, entry);
    if (!inRange(cmd, 1, CMD_MAX)) return CFG_FKEY_BAD_CMD;
    switch (cmd) {
        case CFG_FKEY_CONNECT:
        case CFG_FKEY_CONNECT_VIDEO:
        case CFG_FKEY_CONNECT_PRIVATE:
            // Only the upper limits are tested, because 0 has a meaning in both operands: the
            // current console in P1, a disconnect in P2.
            if (p1 > CFG_CON_MAX) return CFG_FKEY_BAD_P1;
            if (p2 > CFG_CPU_MAX) return CFG_FKEY_BAD_P2;
            return 0;
        case CFG_FKEY_DISCONNECT:
        case CFG_FKEY_PUSH:
        case CFG_FKEY_PUSH_VIDEO:
        case CFG_FKEY_GET:
        case CFG_FKEY_GET_VIDEO:
            return p1 > CFG_CON_MAX ? CFG_FKEY_BAD_P1 : 0;
        case CFG_FKEY_ASSIGN_CPU:
            // P1 must name a real CPU here, so 0 is refused; 0 in P2 is accepted and removes the
            // assignment.
            if (!inRange(p1, 1, CFG_CPU_MAX)) return CFG_FKEY_BAD_P1;
            return p2 > CFG_CPU_MAX ? CFG_FKEY_BAD_P2 : 0;
        case CFG_FKEY_ASSIGN_CON:
            if (p1 > CFG_CON_MAX) return CFG_FKEY_BAD_P1;
            return p2 > CFG_CON_MAX ? CFG_FKEY_BAD_P2 : 0;
        case CFG_FKEY_LOGIN:
            if (p1 > CFG_CON_MAX) return CFG_FKEY_BAD_P1;
            // The current-user value is exempt from the user limit, and 0 passes as a logout.
            return p2 != CFG_FKEY_CURRENT_USER && p2 > CFG_USER_MAX ? CFG_FKEY_BAD_LOGIN : 0;
        default:   // "Logout User"
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Accessors.
// ---------------------------------------------------------------------------
uint32_t cfgGetFKeyIndex(const CfgRecord* r, int entry) { return keyWord(r, entry) & OWNER_MASK; }
uint32_t cfgGetFKeyKey(const CfgRecord* r, int entry) {
    // Without the entry test, the zero word of a bad entry would come out as key 1.
    return entryOk(entry) ? ((keyWord(r, entry) >> KEY_SHIFT) & KEY_BITS) + 1 : 0;
}
uint32_t cfgGetFKeyPos(const CfgRecord* r, int entry) {
    return entryOk(entry) ? ((keyWord(r, entry) >> POS_SHIFT) & POS_BITS) + 1 : 0;
}
uint32_t cfgGetFKeyCMD(const CfgRecord* r, int entry) { return (keyWord(r, entry) >> CMD_SHIFT) & CMD_BITS; }
// Gives the bit in place, not 0 or 1, so it can be compared directly with CFG_FKEY_CON.
uint32_t cfgGetFKeyType(const CfgRecord* r, int entry) { return keyWord(r, entry) & CFG_FKEY_CON; }
uint32_t cfgGetFKeyP1(const CfgRecord* r, int entry) { return paramsWord(r, entry) >> 16; }
uint32_t cfgGetFKeyP2(const CfgRecord* r, int entry) { return paramsWord(r, entry) & 0xFFFF; }

uint32_t cfgSetFKeyIndex(CfgRecord* r, int entry, uint32_t owner) { return setKeyBits(r, entry, OWNER_MASK, owner); }
// Keys count from 1. A key of 0 would wrap to 31 in the field and read back as 32.
uint32_t cfgSetFKeyKey(CfgRecord* r, int entry, uint32_t key) {
    return setKeyBits(r, entry, KEY_BITS << KEY_SHIFT, ((key - 1) & KEY_BITS) << KEY_SHIFT);
}
uint32_t cfgSetFKeyPos(CfgRecord* r, int entry, uint32_t step) {
    return setKeyBits(r, entry, POS_BITS << POS_SHIFT, ((step - 1) & POS_BITS) << POS_SHIFT);
}
// The command is cut to four bits but not checked against CMD_MAX; cfgFKeyValid does that.
uint32_t cfgSetFKeyCMD(CfgRecord* r, int entry, uint32_t command) {
    return setKeyBits(r, entry, CMD_BITS << CMD_SHIFT, (command & CMD_BITS) << CMD_SHIFT);
}
uint32_t cfgSetFKeyType(CfgRecord* r, int entry, uint32_t type) { return setKeyBits(r, entry, CFG_FKEY_CON, type); }
// Like the other setters, it returns the whole word after the change, not the operand; a bad entry
// gives 0.
uint32_t cfgSetFKeyP1(CfgRecord* r, int entry, uint32_t value) {
    return setParamsBits(r, entry, 0xFFFF0000u, (value & 0xFFFF) << 16);
}
uint32_t cfgSetFKeyP2(CfgRecord* r, int entry, uint32_t value) { return setParamsBits(r, entry, 0xFFFFu, value); }

// ---------------------------------------------------------------------------
// Text forms of the operands.
// ---------------------------------------------------------------------------
int cfgGetFKeyStrP1(const CfgRecord* r, int entry, char* text, int size) {
    // This call also empties the buffer, so it has to precede every return.
    const uint32_t cmd = textCommand(r, entry, text, size);
    const uint32_t p1 = cfgGetFKeyP1(r, entry);
    switch (cmd) {
        case 0:
        case CFG_FKEY_LOGOUT:
            return 0;
        case CFG_FKEY_ASSIGN_CPU:
            return inRange(p1, 1, CFG_CPU_MAX) ? putCpu(r, text, size, p1) : put(text, size, "invalid CPU parameter");
        case CFG_FKEY_PUSH:
        case CFG_FKEY_PUSH_VIDEO:
        case CFG_FKEY_GET:
        case CFG_FKEY_GET_VIDEO:
            return inRange(p1, 1, CFG_CON_MAX) ? putCon(r, text, size, p1) : put(text, size, "invalid CON parameter");
        default:   // 1, 2, 3, 6, 7, 12: 0 is the console the macro runs on
            if (p1 == 0) return put(text, size, "Current CON device");
            return inRange(p1, 1, CFG_CON_MAX) ? putCon(r, text, size, p1) : put(text, size, "invalid CON parameter");
    }
}

int cfgGetFKeyStrP2(const CfgRecord* r, int entry, char* text, int size) {
    const uint32_t cmd = textCommand(r, entry, text, size);
    const uint32_t p2 = cfgGetFKeyP2(r, entry);
    switch (cmd) {
        case CFG_FKEY_CONNECT:
        case CFG_FKEY_CONNECT_VIDEO:
        case CFG_FKEY_CONNECT_PRIVATE:
            return inRange(p2, 1, CFG_CPU_MAX) ? putCpu(r, text, size, p2) : put(text, size, "Disconnect CON");
        case CFG_FKEY_ASSIGN_CPU:
            return inRange(p2, 1, CFG_CPU_MAX) ? putCpu(r, text, size, p2) : put(text, size, "Remove Assignment");
        case CFG_FKEY_ASSIGN_CON:
            return inRange(p2, 1, CFG_CON_MAX) ? putCon(r, text, size, p2) : put(text, size, "Remove Assignment");
        case CFG_FKEY_LOGIN:
            // 0 is taken before the range test, which would report it as invalid.
            if (p2 == 0) return put(text, size, "Logout");
            if (p2 == CFG_FKEY_CURRENT_USER) return put(text, size, "Current user");
            if (!inRange(p2, 1, CFG_USER_MAX)) return put(text, size, "invalid USER parameter");
            // Users are shown with their record number, where consoles and CPUs show a stored ID.
            return putRecord(text, size, p2, r->user[p2 - 1].name);
        default:
            return 0;
    }
}

// ---------------------------------------------------------------------------
// Favourites.
// ---------------------------------------------------------------------------
uint32_t cfgGetConFCpu(const CfgConRecord* con, int slot) { return con ? favourite(con->favourites, slot) : 0; }
uint32_t cfgGetUserFCpu(const CfgUserRecord* user, int slot) { return user ? favourite(user->favourites, slot) : 0; }
// The result is 0 whether or not anything was stored: a null record or a slot out of range is
// passed over silently.
int cfgSetConFCpu(CfgConRecord* con, int slot, uint32_t cpu) { return con ? setFavourite(con->favourites, slot, cpu) : 0; }
int cfgSetUserFCpu(CfgUserRecord* user, int slot, uint32_t cpu) {
    return user ? setFavourite(user->favourites, slot, cpu) : 0;
}
