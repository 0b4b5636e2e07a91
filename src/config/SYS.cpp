// Configuration files and the operating-system layer in their first form:
// the marker file, a configuration file holding the record as it is laid out
// in memory, and the board commands of a stop. The settings files come later.
#include "SYS.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "CFG.h"
#include "CFGCHECK.h"
#include "LOG.h"
#include "MAIN.h"
#include "PIO.h"
#include "PLAT.h"

SysHead sysHead;
const char sysMarkerText[29] = "Orvan Kelt FileSystem V 2.00";

namespace {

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

// The stored part of the record: everything before the run-time port table
// and grid state.
constexpr size_t SYS_STORED_BYTES = offsetof(CfgRecord, port);

int sysWriteConfig(int file, const CfgRecord* record) {
    char buf[64];
    const char* name = sysFileName(file, buf, sizeof(buf));
    if (name == nullptr) return 1;
    PlatPath p(name);
    FILE* f = fopen(p, "w");
    if (f == nullptr) return 2;
    size_t n = fwrite(record, 1, SYS_STORED_BYTES, f);
    int closed = fclose(f);
    return (n == SYS_STORED_BYTES && closed == 0) ? 0 : 3;
}

}  // namespace

int sysInit(int force) {
    memset(&sysHead, 0, sizeof(sysHead));
    sysMakeFolders();
    bool rebuild = false;
    if (pioJP3()) {
        logAdd(3, "sysInit(): factory settings (JP3)");
        rebuild = true;
    } else {
        PlatPath p("/home/orvan/config/orvan.txt");
        FILE* f = fopen(p, "r");
        if (f != nullptr) {
            size_t n = fread(&sysHead, 1, sizeof(sysHead), f);
            fclose(f);
            if (n < sizeof(sysMarkerText) || memcmp(sysHead.marker, sysMarkerText, sizeof(sysMarkerText)) != 0)
                rebuild = true;
        } else {
            rebuild = true;
        }
    }
    if (!rebuild && force == 0) return 0;

    logAdd(3, "sysInit(): creating config files");
    cfgInit(&cfgData);
    platCommand("rm /home/orvan/config/*.okc");
    platCommand("rm /home/orvan/update/*.UPD");
    sysWriteConfig(-1, &cfgData);
    for (int file = 0; file <= 8; ++file) sysWriteConfig(file, &cfgData);

    PlatPath p("/home/orvan/config/orvan.txt");
    FILE* f = fopen(p, "w");
    if (f == nullptr) return 0;
    memcpy(sysHead.marker, sysMarkerText, sizeof(sysMarkerText));
    sysHead.restartPending = 0;
    sysHead.reserved = 0;
    sysHead.startFlags = 0;
    fwrite(&sysHead, 1, sizeof(sysHead), f);
    fclose(f);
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
        cfgInit(record);
        cfgCheck(record, 1);
        return 2;
    }
    logPrint(1, "sysOpen(%i): reading config %s", file, name);
    // Read into the spare record first so that a short file leaves the
    // target untouched until the factory settings replace it.
    static CfgRecord sysReadBuffer;
    memset(&sysReadBuffer, 0, sizeof(sysReadBuffer));
    size_t n = fread(&sysReadBuffer, 1, SYS_STORED_BYTES, f);
    fclose(f);
    if (n != SYS_STORED_BYTES) {
        logAdd(4, "sysOpen(): invalid configuration");
        logAdd(3, "sysOpen(): using factory settings");
        cfgInit(record);
        cfgCheck(record, 1);
        return 3;
    }
    memcpy(record, &sysReadBuffer, sizeof(CfgRecord));
    cfgCheck(record, 1);
    return 0;
}

int sysSave(int file, CfgRecord* record) {
    if (record == nullptr) return 1;
    int result = sysWriteConfig(file, record);
    if (result == 1) logPrint(4, "sysSave(%i): invalid file number", file);
    if (result >= 2) logPrint(4, "sysSave(%i): file open failed", file);
    return result;
}

int sysWatchdog() {
    pioWDToggle();
    pioLED2Toggle();
    return 0;
}

int sysUpdateOS(int what, int reload) {
    pioLEDOff();
    pioLEDUGREENOn();
    pioLEDUREDOn();
    if (reload) {
        if (sysStartWithDefault()) {
            logAdd(2, "sysUpdateOS(): loading default configuration");
            sysOpen(0, &cfgTemp);
        } else {
            logAdd(2, "sysUpdateOS(): loading active configuration");
            sysOpen(-1, &cfgTemp);
        }
    } else {
        memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
    }
    logAdd(2, "sysUpdateOS(): update done");

    const char* message = nullptr;
    const char* command = nullptr;
    switch (what) {
        case 4: message = "sysUpdateOS(): shutting done cpu"; command = "shutdown -hP now"; break;
        case 5: message = "sysUpdateOS(): stopping cpu"; command = "init 1"; break;
        case 1:
        case 2: message = "sysUpdateOS(): restarting cpu"; command = "shutdown -r now"; break;
        default: break;   // nothing of the settings files changed
    }
    if (command != nullptr) {
        logAdd(2, message);
        g_nRestart = 4;
        sleepMS(200);
        pioLEDOff();
        pioLEDUREDOn();
        pioLEDLREDOn();
        platCommand(command);
    }
    pioLEDOff();
    return 0;
}
