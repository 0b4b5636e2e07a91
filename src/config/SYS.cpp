// Configuration files: the marker file, the ten configuration files and the
// list of their names. Every file is written whole beside its old form and
// then put in its place, so that a power loss or a kill during a save leaves
// the old or the new file, never a part of one. The formats are in SYSREAD.
#include "SYS.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "CFG.h"
#include "CFGCHECK.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "PLAT.h"

SysHead sysHead;
const char sysMarkerText[29] = "Orvan Kelt FileSystem V 2.00";
CfgEntry cfgEntry[CFG_ENTRY_COUNT];

// The reader of a version word (SYSREAD), null for a version none reads.
using SysReader = int (*)(FILE*, CfgRecord*);
SysReader sysReaderOf(uint32_t version);

namespace {

constexpr const char* SYS_FOLDER = "/home/orvan/config";
constexpr const char* SYS_MARKER = "/home/orvan/config/orvan.txt";
constexpr int SYS_FILE_FIRST = -1, SYS_FILE_LAST = 8;

// Path of configuration file n: -1 the active file, 0 the default file,
// 1 to 8 the numbered files. nullptr for any other number.
const char* sysFileName(int file, char* buf, size_t size) {
    if (file == -1) return "/home/orvan/config/config.okc";
    if (file == 0) return "/home/orvan/config/default.okc";
    if (file >= 1 && file <= 8) {
        snprintf(buf, size, "/home/orvan/config/config%02i.okc", file);
        return buf;
    }
    return nullptr;
}

void sysMakeFolders() {
    static const char* const folders[] = {"/home", "/home/orvan", "/home/orvan/config", "/home/orvan/log",
                                          "/home/orvan/bin", "/home/orvan/update"};
    for (const char* f : folders) {
        PlatPath p(f);
        mkdir(p, 0755);
    }
}

// A file written beside its final place (name with ".tmp" appended).
struct SysNewFile {
    FILE* stream = nullptr;
    char temp[sizeof(PlatPath::s) + 8];
};

bool sysNewOpen(SysNewFile* nf, const char* name) {
    PlatPath p(name);
    snprintf(nf->temp, sizeof(nf->temp), "%s.tmp", p.c_str());
    nf->stream = fopen(nf->temp, "w");
    return nf->stream != nullptr;
}

// Flushes, syncs and closes the new file and renames it over name, then
// syncs the folder. written false: the content is incomplete. 0 when the
// new file is in place and on disk; otherwise non-zero, and unless only the
// folder sync failed, the temporary file is gone and name is as it was.
int sysNewCommit(SysNewFile* nf, bool written, const char* name) {
    bool ok = written && fflush(nf->stream) == 0 && fsync(fileno(nf->stream)) == 0;
    if (fclose(nf->stream) != 0) ok = false;
    nf->stream = nullptr;
    PlatPath target(name);
    if (!ok || rename(nf->temp, target) != 0) {
        unlink(nf->temp);
        return 1;
    }
    PlatPath folder(SYS_FOLDER);
    int fd = open(folder, O_RDONLY | O_DIRECTORY);
    if (fd < 0) return 1;
    int synced = fsync(fd);
    close(fd);
    return synced == 0 ? 0 : 1;
}

// Writes the record whole as configuration file n; 0, 2 not opened, 3 not
// written (the old file stays).
int sysWriteFile(int file, CfgRecord* record) {
    char buf[64];
    const char* name = sysFileName(file, buf, sizeof(buf));
    SysNewFile nf;
    if (!sysNewOpen(&nf, name)) return 2;
    int written = sysWriteConfig(nf.stream, record);
    return sysNewCommit(&nf, written == 0, name) == 0 ? 0 : SYS_SAVE_WRITE_FAILED;
}

// Reads an open configuration file into the record: 0, a reader code or
// SYS_ERR_FORMAT.
int sysLoad(FILE* f, CfgRecord* record) {
    memset(record, 0, sizeof(*record));
    record->sys.traceMask = 252;
    record->sys.syslogMask = 252;
    if (fread(&record->head.version, 1, 4, f) != 4) return SYS_ERR_FORMAT;
    uint32_t version = uint32_t(record->head.version) & 0xFFFFFFu;
    SysReader reader = sysReaderOf(version);
    if (reader == nullptr) return SYS_ERR_FORMAT;
    int code = reader(f, record);
    if ((version >= 0x10000 && version <= 0x10005) || version == 0x30000 || version == 0x30001)
        sysConvertFKey(record);
    record->head = cfgHead;
    return code;
}

// True when configuration file n opens and loads without an error.
bool sysFileLoads(int file, CfgRecord* scratch) {
    char buf[64];
    PlatPath p(sysFileName(file, buf, sizeof(buf)));
    FILE* f = fopen(p, "r");
    if (f == nullptr) return false;
    int code = sysLoad(f, scratch);
    fclose(f);
    return code == 0;
}

// What every load ends with, the factory record included.
void sysLoaded(CfgRecord* record) {
    cfgCheck(record, 1);
    uint32_t options = record->sys.options;
    record->sys.options = (options & 0x7FFFFFFFu) | ((uint32_t(sysHead.startFlags) & 1u) << 31);
    record->grid.savePending = 0;
    record->grid.saveCountdown = 0;
}

void sysWriteMarker() {
    memcpy(sysHead.marker, sysMarkerText, sizeof(sysMarkerText));
    sysHead.restartPending = 0;
    sysHead.reserved = 0;
    sysHead.startFlags = 0;
    SysNewFile nf;
    if (!sysNewOpen(&nf, SYS_MARKER)) return;
    bool written = fwrite(&sysHead, 1, sizeof(sysHead), nf.stream) == sizeof(sysHead);
    sysNewCommit(&nf, written, SYS_MARKER);
}

}  // namespace

int sysFactorySettings(CfgRecord* record) {
    cfgInit(record);
    return 0;
}

int sysInit(int force) {
    memset(&sysHead, 0, sizeof(sysHead));
    sysMakeFolders();
    // What a save cut short left beside its file (file -2: the marker).
    char buf[64];
    for (int file = SYS_FILE_FIRST - 1; file <= SYS_FILE_LAST; ++file) {
        SysNewFile nf;
        PlatPath p(file < SYS_FILE_FIRST ? SYS_MARKER : sysFileName(file, buf, sizeof(buf)));
        snprintf(nf.temp, sizeof(nf.temp), "%s.tmp", p.c_str());
        unlink(nf.temp);
    }

    bool full = force != 0;
    bool markerBad = false;
    if (pioJP3()) {
        logAdd(3, "sysInit(): factory settings (JP3)");
        full = true;
    } else {
        PlatPath p(SYS_MARKER);
        FILE* f = fopen(p, "r");
        if (f != nullptr) {
            size_t n = fread(&sysHead, 1, sizeof(sysHead), f);
            fclose(f);
            if (n < sizeof(sysMarkerText) || memcmp(sysHead.marker, sysMarkerText, sizeof(sysMarkerText)) != 0)
                markerBad = true;
        } else {
            markerBad = true;
        }
    }
    if (!full && !markerBad) return 0;

    logAdd(3, "sysInit(): creating config files");
    sysFactorySettings(&cfgData);
    if (full) {
        platCommand("rm /home/orvan/config/*.okc");
        platCommand("rm /home/orvan/update/*.UPD");
    }
    for (int file = SYS_FILE_FIRST; file <= SYS_FILE_LAST; ++file) {
        // Without the marker only the files that do not load are replaced;
        // the check loads into cfgTemp, which nothing else uses this early.
        if (!full && sysFileLoads(file, &cfgTemp)) continue;
        sysWriteFile(file, &cfgData);
    }
    sysWriteMarker();
    return 0;
}

int sysOpen(int file, CfgRecord* record) {
    char buf[64];
    const char* name = sysFileName(file, buf, sizeof(buf));
    if (name == nullptr || record == nullptr) {
        logPrint(4, "sysOpen(%i): invalid file number", file);
        return 1;
    }
    PlatPath p(name);
    FILE* f = fopen(p, "r");
    if (f == nullptr) {
        logPrint(4, "sysOpen(%i): file open failed", file);
        logAdd(3, "sysOpen(): using factory settings");
        sysFactorySettings(record);
        sysLoaded(record);
        return 2;
    }
    logPrint(1, "sysOpen(%i): reading config %s", file, name);
    int code = sysLoad(f, record);
    fclose(f);
    if (code != 0) {
        logAdd(4, code == SYS_ERR_FORMAT ? "sysOpen(): unknown file format" : "sysOpen(): invalid configuration");
        logAdd(3, "sysOpen(): using factory settings");
        sysFactorySettings(record);
    }
    sysLoaded(record);
    return code;
}

int sysSave(int file, CfgRecord* record) {
    char buf[64];
    const char* name = sysFileName(file, buf, sizeof(buf));
    if (name == nullptr || record == nullptr) {
        logPrint(4, "sysSave(%i): invalid file number", file);
        return 1;
    }
    SysNewFile nf;
    if (!sysNewOpen(&nf, name)) {
        logPrint(4, "sysSave(%i): file open failed", file);
        return 2;
    }
    logPrint(1, "sysSave(%i): writing config %s", file, name);
    record->sys.flags = uint32_t(record->sys.flags) | 1u;
    int written = sysWriteConfig(nf.stream, record);
    if (sysNewCommit(&nf, written == 0, name) != 0) {
        logPrint(4, "sysSave(%i): file write failed", file);
        return SYS_SAVE_WRITE_FAILED;
    }
    if (file == -1) {
        uint32_t start = sysHead.startFlags;
        sysHead.startFlags = (start & ~1u) | (uint32_t(record->sys.options) >> 31);
        record->grid.savePending = 0;
        record->grid.saveCountdown = 0;
    } else {
        CfgEntry& e = cfgEntry[file];
        memcpy(&e, &record->sys, sizeof(e));
        e.flags = uint32_t(e.flags) | CFG_FLAG_IO;
    }
    logPrint(1, "sysSave(%i): writing config %s done", file, name);
    return 0;
}

int sysReadCfgEntry() {
    int result = 0;
    char buf[64];
    for (int file = 0; file <= SYS_FILE_LAST; ++file) {
        PlatPath p(sysFileName(file, buf, sizeof(buf)));
        FILE* f = fopen(p, "r");
        if (f == nullptr) {
            logPrint(4, "sysReadCfgEntry(): file open failed file #%i", file);
            result += 2;
            continue;
        }
        le32 word;
        CfgEntry entry;
        bool ok = fread(&word, 1, sizeof(word), f) == sizeof(word);
        uint32_t version = uint32_t(word) & 0xFFFFFFu;
        long skip = -1;
        if (version >= 0x10000 && version <= 0x10005) skip = 76;
        else if (version >= 0x30000 && version <= 0x30005) skip = 88;
        else if (version == CFG_VERSION) skip = 100;
        ok = ok && skip >= 0 && fseek(f, skip, SEEK_CUR) == 0 && fread(&entry, 1, sizeof(entry), f) == sizeof(entry);
        fclose(f);
        if (ok) {
            cfgEntry[file] = entry;
        } else {
            logPrint(4, "sysReadCfgEntry(): unknown file format file #%i", file);
            logAdd(3, "sysReadCfgEntry(): using factory settings");
            memset(&cfgEntry[file], 0, sizeof(CfgEntry));
            cfgTextSet(cfgEntry[file].name, CFG_NAME_LEN, "Standard");
            cfgTextSet(cfgEntry[file].info, CFG_INFO_LEN, "Factory settings");
        }
    }
    return result;
}

int sysUpdate() {
    CfgGridState& g = cfgData.grid;
    if ((uint32_t(cfgData.sys.options) & CFG_OPT_AUTO_SAVE) == 0 || uint32_t(g.saveCountdown) == 0) return 0;
    g.saveCountdown = uint32_t(g.saveCountdown) - 1;
    if (uint32_t(g.saveCountdown) == 0 && uint32_t(g.savePending) != 0) {
        memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
        sysSave(-1, &cfgTemp);
    }
    return 0;
}

int sysWatchdog() {
    pioWDToggle();
    pioLED2Toggle();
    return 0;
}
