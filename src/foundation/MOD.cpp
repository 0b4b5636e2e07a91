// The module list. Plain process-wide records without a lock: taskSWITCH
// changes them, other tasks read them. Row 0 and this board's own status
// word are the exception: taskMAIN writes them too, so their words change
// in atomic steps.
#include "MOD.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "EEPROM.h"
#include "LOG.h"
#include "MAIN.h"
#include "PLAT.h"
#include "UTIL.h"

// Holds one row per slot with kind, version text and status word, and recognises modules by
// searching their texts for the names in modFile. Two bit maps, modStatus and modError, summarise
// the slots from g_nFirstModul to g_nLastModul; slots outside that range are ignored by the
// functions that work on them. modUpdateStatusBit derives the status map from the status words,
// while the NAK counter kept inside each status word drives the error map. Version texts have
// fixed columns, on which modGetInfo, modVersionCompare and modVersionChecksum all depend. modInit
// has to run before the own record is filled.
ModListEntry modList[MOD_LIST_SIZE];
ModListEntry modTemp[MOD_LIST_SIZE];
ModListEntry modMyData;
ModListEntry modTmpData;
char modOSVersion[32];
// Two words make 64 bits, numbered by modPosition, so the slot range must not span more than 64
// slots.
uint32_t modStatus[2];
uint32_t modError[2];

// The module kinds with their own update files: the images of this board,
// the I/O boards (eight ports) and the two families of extender modules
// (computer side ZXCP, console side ZXCN; one link, or two for the dual and
// redundant kinds). Names have one length per family, so no name is part of
// another.
#define MOD_ROW(n, p) {n, n ".UPD", p}
// Adjacent literals join, so MOD_IO("DVI") yields ZIO8DVIA, ZIO8DVIB and ZIO8DVIC with files such
// as ZIO8DVIA.UPD.
#define MOD_IO(s) MOD_ROW("ZIO8" s "A", 8), MOD_ROW("ZIO8" s "B", 8), MOD_ROW("ZIO8" s "C", 8)
#define MOD_EXT(f, s) MOD_ROW(f s "S", 1), MOD_ROW(f s "D", 2), MOD_ROW(f s "R", 2), MOD_ROW(f s "U", 1)
#define MOD_EXTS(f)                                                                                            \
    MOD_EXT(f, "DVI"), MOD_EXT(f, "HDM"), MOD_EXT(f, "DPT"), MOD_EXT(f, "VGA"), MOD_EXT(f, "FIB"),            \
        MOD_EXT(f, "CAT"), MOD_EXT(f, "USB"), MOD_EXT(f, "SDI")

// The list gives 3 image rows, 8 x 3 = 24 I/O rows and 2 x 8 x 4 = 64 extender rows, 91 in all,
// and modFileCount has to match. Rows left over by a larger constant would have null names, which
// modFind hands to strstr. The image rows must stay first, because modVersionChecksum knows them
// by index.
const ModFileEntry modFile[modFileCount] = {
    MOD_ROW("ZEMROS", 1), MOD_ROW("ZEMRCPU", 1), MOD_ROW("ZEMRPXP", 1),
    MOD_IO("DVI"), MOD_IO("HDM"), MOD_IO("DPT"), MOD_IO("VGA"), MOD_IO("FIB"), MOD_IO("CAT"), MOD_IO("USB"),
    MOD_IO("SDI"),
    MOD_EXTS("ZXCP"),
    MOD_EXTS("ZXCN"),
};

namespace {

constexpr int MOD_IMAGE_ROWS = 3;               // rows 0-2: operating system and application images
constexpr const char* MOD_EXT_FAMILY[2] = {"ZXCP", "ZXCN"};
// Extender firmware accepts checksummed frames from this date on (year,
// month, day).
constexpr int MOD_CHECKSUM_SINCE = 150101;

// The list bound is tested as well as the board's range, so a wrong range cannot lead outside
// modList. While both limits are still 0, slot 0 alone passes.
bool modInRange(int slot) {
    return slot >= 0 && slot < MOD_LIST_SIZE && slot >= g_nFirstModul && slot <= g_nLastModul;
}
// Positions start at 1: with a first slot of 9, slot 12 has position 4.
int modPosition(int slot) { return slot - g_nFirstModul + 1; }

uint32_t modNak(int slot) { return (modList[slot].status & MOD_NAK_MASK) >> MOD_NAK_SHIFT; }
void modSetNak(int slot, uint32_t count) {
    // The count is masked after the shift, so a value too large for its field cannot spill into
    // neighbouring status bits.
    modStatusMerge(modList[slot], ~MOD_NAK_MASK, (count << MOD_NAK_SHIFT) & MOD_NAK_MASK);
}

// Two decimal digits at a position of a text; a position past its end or a
// character that is no digit counts as 0.
int modDec2(const char* text, int pos) {
    size_t len = strnlen(text, 32);
    int value = 0;
    for (int i = pos; i < pos + 2; ++i) {
        int c = static_cast<size_t>(i) < len ? text[i] : 0;
        // A bad character still takes up its decimal place: "07" gives 7, "x5" gives 5, and a "5"
        // at the very end of the text gives 50.
        value = value * 10 + ((c >= '0' && c <= '9') ? c - '0' : 0);
    }
    return value;
}

// The first row of the kinds table whose name the text contains.
int modFind(const char* text) {
    if (text == nullptr) return -1;
    char buf[33];
    // A version field may fill its 32 bytes without a final zero, so the search runs on a bounded
    // copy that has one.
    snprintf(buf, sizeof(buf), "%.32s", text);
    for (int i = 0; i < modFileCount; ++i)
        if (strstr(buf, modFile[i].name) != nullptr) return i;
    return -1;
}

char modCharAt(const char* text, int pos) {
    return static_cast<size_t>(pos) < strnlen(text, 32) ? text[pos] : 0;
}

}  // namespace

int modInit() {
    // Plain memset on words that are otherwise changed atomically: taskMAIN calls this before it
    // starts the workers.
    memset(modList, 0, sizeof(modList));
    memset(&modMyData, 0, sizeof(modMyData));
    memset(&modTmpData, 0, sizeof(modTmpData));
    memset(modOSVersion, 0, sizeof(modOSVersion));
    modStatus[0] = modStatus[1] = 0;
    modError[0] = modError[1] = 0;
    return 0;
}

int modGetVersion(const char* name, char* text) {
    if (name == nullptr || text == nullptr) return 0;
    char path[128];
    snprintf(path, sizeof(path), "/home/orvan/bin/%s.UPD", name);
    PlatPath p(path);
    FILE* f = fopen(p, "rb");
    if (f == nullptr) return 0;
    char buf[MOD_VERSION_LEN];
    int n = 0;
    if (fseek(f, 5, SEEK_SET) == 0) n = static_cast<int>(fread(buf, 1, sizeof(buf), f));
    fclose(f);
    // All or nothing: a file too short for a whole version text leaves the caller's buffer
    // unchanged.
    if (n != MOD_VERSION_LEN) return 0;
    memcpy(text, buf, MOD_VERSION_LEN);
    return MOD_VERSION_LEN;
}

int modGetOSVersion(char* text) {
    if (text == nullptr) return 0;
    int r = eepromReadOSVersion();
    if (r != 0) return r;
    r = eepromReadOSDate();
    if (r != 0) return r;
    uint32_t date = eepromOSDate;
    char buf[64];
    // Builds the common column layout: name at 0, image at 9, field at 13, version at 15, then
    // day, month and year at 22, 25 and 28. The date is a decimal number with the day last, so
    // 20240315 is printed as 15.03.24.
    snprintf(buf, sizeof(buf), "ZEMROS   SYS 1 F%02u.%02u %02u.%02u.%02u", eepromOSVersion[3], eepromOSVersion[2],
             date % 100, (date / 100) % 100, (date / 10000) % 100);
    memset(text, 0, 32);
    memcpy(text, buf, strnlen(buf, 31));
    return 0;
}

int modGetInfo(ModInfo* info, int slot) {
    if (info == nullptr) return 0;
    const char* src = nullptr;
    if (slot >= 0 && slot < MOD_LIST_SIZE) src = modList[slot].version;
    else if (slot == -1) src = modMyData.version;
    else if (slot == -2) src = modTmpData.version;
    memset(info->text, 0, sizeof(info->text));
    // The last byte stays zero so that the last field always ends.
    if (src != nullptr) memcpy(info->text, src, strnlen(src, sizeof(info->text) - 1));
    // Turning blanks into zeros cuts the copy into separate strings, one at each field pointer set
    // below.
    for (char& c : info->text)
        if (c == ' ') c = 0;
    // The pointers refer to the text inside this same record, so a plain copy of a ModInfo would
    // still point into the original.
    info->name = info->text;
    info->image = info->text + 9;
    info->field = info->text + 13;
    info->version = info->text + 15;
    info->date = info->text + 22;
    if (src == nullptr) info->image = info->field = info->version = info->date = info->text;
    return 1;
}

int modGetNakCount(int slot) { return modInRange(slot) ? static_cast<int>(modNak(slot)) : 0; }

// Counts one more failed exchange and returns the count. The error bit and the message come once,
// on the step that reaches MOD_NAK_LIMIT; later calls return the limit unchanged, so the counter
// cannot overflow. Reading and writing back are two steps, so two tasks counting the same slot at
// once could lose a count.
int modSetNakCount(int slot) {
    if (!modInRange(slot)) return 0;
    uint32_t count = modNak(slot);
    if (count >= MOD_NAK_LIMIT) return MOD_NAK_LIMIT;
    ++count;
    modSetNak(slot, count);
    if (count == MOD_NAK_LIMIT) {
        logPrint(4, "modSetNakCount(): SLOT=%i disabled", slot);
        modSetErrorBit(slot);
    }
    return static_cast<int>(count);
}

int modClearNakCount(int slot) {
    if (!modInRange(slot)) return 0;
    if (modNak(slot) != 0) {
        // A slot marked MOD_NO_ANSWER keeps its error bit even though its count goes back to 0.
        if (modGetErrorBit(slot) && (modList[slot].status & MOD_NO_ANSWER) == 0) {
            logPrint(3, "modClearNakCount(): SLOT=%i enabled", slot);
            modClearErrorBit(slot);
        }
    }
    modSetNak(slot, 0);
    return 0;
}

int modUpdateStatusBit() {
    for (int slot = g_nFirstModul; slot <= g_nLastModul; ++slot) {
        if (!modInRange(slot)) continue;
        int n = modPosition(slot);
        // A row with nothing set besides the grid mark counts as empty and loses its error bit
        // too. For an occupied row the error bit is left to the NAK functions.
        if ((modList[slot].status & ~MOD_CHANGED_GRID) == 0) {
            CLRBIT64(n, &modStatus[0], &modStatus[1]);
            CLRBIT64(n, &modError[0], &modError[1]);
        } else {
            SETBIT64(n, &modStatus[0], &modStatus[1]);
        }
    }
    return 0;
}

// Like the five functions after it, does nothing and returns 0 for a slot outside the range.
uint32_t modSetStatusBit(int slot) {
    return modInRange(slot) ? SETBIT64(modPosition(slot), &modStatus[0], &modStatus[1]) : 0;
}
uint32_t modClearStatusBit(int slot) {
    return modInRange(slot) ? CLRBIT64(modPosition(slot), &modStatus[0], &modStatus[1]) : 0;
}
uint32_t modGetStatusBit(int slot) {
    return modInRange(slot) ? ISBIT64(modPosition(slot), modStatus[0], modStatus[1]) : 0;
}
uint32_t modSetErrorBit(int slot) {
    return modInRange(slot) ? SETBIT64(modPosition(slot), &modError[0], &modError[1]) : 0;
}
uint32_t modClearErrorBit(int slot) {
    return modInRange(slot) ? CLRBIT64(modPosition(slot), &modError[0], &modError[1]) : 0;
}
uint32_t modGetErrorBit(int slot) {
    return modInRange(slot) ? ISBIT64(modPosition(slot), modError[0], modError[1]) : 0;
}

uint32_t modReady(int slot) {
    // Slot 255 asks about the whole board: the result is non-zero when at least one status bit is
    // set.
    if (slot == 255) return modStatus[0] | modStatus[1];
    if (!modInRange(slot)) return 0;
    return modList[slot].status & ~(MOD_NO_ANSWER | MOD_CHANGED_GRID);
}

uint32_t modStatusMerge(ModListEntry& row, uint32_t keep, uint32_t bits) {
    std::atomic_ref<uint32_t> word = modStatusWord(row);
    uint32_t old = word.load();
    // When another task changed the word in between, the exchange fails and loads the current
    // value into old, so the merge is repeated on fresh bits. For example, 0x9 with keep ~0x8 and
    // bits 0x4 becomes 0x5.
    while (!word.compare_exchange_weak(old, (old & keep) | bits)) {
    }
    return (old & keep) | bits;
}

int modUpdate(ModListEntry* rows, int count, uint32_t bits) {
    if (rows == nullptr) return 0;
    for (int i = 0; i < count; ++i) modStatusWord(rows[i]).fetch_or(bits);
    return 0;
}

uint32_t modMyStatus() { return modStatusWord(modMyData).load(); }
// fetch_or gives the value before the change, so the bits are applied once more to return the new
// one; modMyStatusClear does the same with its mask.
uint32_t modMyStatusSet(uint32_t bits) { return modStatusWord(modMyData).fetch_or(bits) | bits; }
uint32_t modMyStatusClear(uint32_t bits) { return modStatusWord(modMyData).fetch_and(~bits) & ~bits; }
void modMyStatusStore(uint32_t value) { modStatusWord(modMyData).store(value); }

// Mirrors the own status into row 0 but keeps the two change marks already there. They are also
// masked out of the own word, so a mark set there is not carried over.
void modCopyMyStatus() {
    constexpr uint32_t marks = MOD_CHANGED_GRID | MOD_CHANGED_IO;
    modStatusMerge(modList[0], marks, modMyStatus() & ~marks);
}

void modCopyMyData() {
    modList[0].kind = modMyData.kind;
    modList[0].second = modMyData.second;
    memcpy(modList[0].version, modMyData.version, sizeof(modList[0].version));
    // The status comes last, so that kind and version are already in place when the row shows its
    // new status.
    modCopyMyStatus();
}

int modReload(ModListEntry* rows, int count) { return modUpdate(rows, count, MOD_CHANGED_IO); }

int modVersionValid(const char* text) {
    if (text == nullptr) return 0;
    for (int i = 0; i < MOD_VERSION_LEN && text[i] != 0; ++i)
        if (text[i] != ' ') return 1;
    return 0;
}

// Returns 1 when newText carries the same eight-character name and is strictly newer; equal
// versions give 0. The first differing field decides: from F04.02 15.03.24 to F04.02 01.04.24 the
// month settles it with 4 over 3, and the smaller day is not looked at.
int modVersionCompare(const char* oldText, const char* newText, int nameOnly) {
    if (oldText == nullptr || newText == nullptr) return 0;
    if (strncmp(oldText, newText, 8) != 0) return 0;
    if (nameOnly) return 1;
    static const int fields[5] = {16, 19, 28, 25, 22};   // major, minor, year, month, day
    for (int pos : fields) {
        int a = modDec2(oldText, pos), b = modDec2(newText, pos);
        if (b != a) return b > a ? 1 : 0;
    }
    return 0;
}

int modVersionChecksum(const char* name, const char* version) {
    int row = modFind(name);
    if (row >= 0 && row < MOD_IMAGE_ROWS) return 0;
    // An unknown name counts as accepting checksums, as do the I/O boards, which match neither
    // extender family below and reach the final return.
    if (row < 0) return 1;
    for (const char* family : MOD_EXT_FAMILY) {
        if (strncmp(modFile[row].name, family, strlen(family)) != 0) continue;
        if (version == nullptr) return 0;
        // Year, month and day form one comparable number: 01.01.15 gives 150101 and passes,
        // 31.12.14 gives 141231 and does not.
        int date = modDec2(version, 28) * 10000 + modDec2(version, 25) * 100 + modDec2(version, 22);
        return date >= MOD_CHECKSUM_SINCE ? 1 : 0;
    }
    return 1;
}

int modVersionUpdate(const char* text) { return modFind(text) >= 0 ? 1 : 0; }

int modGetFileName(char* file, const char* text) {
    int row = modFind(text);
    if (row < 0 || file == nullptr) return 0;
    // The caller's buffer needs at least 13 bytes, for names such as ZIO8DVIA.UPD and the final
    // zero. It stays untouched when no kind matches.
    strcpy(file, modFile[row].file);
    return 1;
}

int modGetPortCount(const char* text) {
    int row = modFind(text);
    return row < 0 ? 0 : modFile[row].ports;
}

int modGetSecondaryPort(const char* text) {
    int row = modFind(text);
    // Column 13 is the field where mainCompleteVersion also puts '1' or '2'; a text too short to
    // reach it gives 0 here.
    return (row >= 0 && modFile[row].ports == 2 && modCharAt(text, 13) == '2') ? 1 : 0;
}

int modGetLocalKVM(const char* text) {
    int row = modFind(text);
    // Column 11 is the third character of the image field that starts at column 9.
    return (row >= 0 && modFile[row].ports == 2 && modCharAt(text, 11) == 'R') ? 1 : 0;
}
