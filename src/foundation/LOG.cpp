// LOG: the ring of the last 512 messages, its trace file and the system log.
#include "LOG.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <syslog.h>

#include "MAIN.h"
#include "PLAT.h"
#include "PLOG.h"
#include "RTC.h"
#include "UTIL.h"
#include "config/CFG.h"

const char* const logMSGID[8] = {"DEB", "INF", "NOT", "WAR", "ERR", "CRI", "ALE", "EME"};

LogHead logHead;
LogRecord logFile[LOG_RING_SIZE];
std::mutex logMutex;

namespace {
// Copy of the ring that logWrite writes from, so that messages logged while
// the file is written do not disturb it.
LogRecord logTemp[LOG_RING_SIZE];
thread_local char logScratch[128];

constexpr int LOG_RECORD_BYTES = 76;

bool logLevelValid(int level) { return level >= 0 && level <= 7; }
bool logInMask(uint32_t mask, int level) { return (mask >> level) & 1u; }

// Line prefix by the board's role, tested in this order.
const char* logRolePrefix() {
    if (g_nMasterCpu) return "[CPUm]: %s";
    if (g_nSlaveCpu) return "[CPUs]: %s";
    if (g_nPrimaryCpu) return "[CPU1]: %s";
    if (g_nSecondaryCpu) return "[CPU2]: %s";
    return "[CPU]: %s";
}

// Sends a line of this board (role prefix and text) at priority 7 - level,
// cut to LOG_TEXT_MAX characters in all.
void logSendOwn(int level, const char* text) {
    char line[LOG_TEXT_MAX + 1];
    snprintf(line, sizeof(line), logRolePrefix(), text);
    platLogLine(7 - level, line);
}

// The same for a line of the I/O board in slot.
void logSendIo(int slot, int level, const char* text) {
    char line[LOG_TEXT_MAX + 1];
    snprintf(line, sizeof(line), "[IO%i]: %s", slot, text);
    platLogLine(7 - level, line);
}

void logEncode(uint8_t* out, const LogRecord& r) {
    putLE32(out, r.level);
    putLE32(out + 4, r.date);
    putLE32(out + 8, r.time);
    memcpy(out + 12, r.text, sizeof(r.text));
}

// A record of a trace file is outside input: its level must be 0..7 and its
// text must end within its 64 bytes. 1 when it may go into the ring.
int logDecode(LogRecord* r, const uint8_t* in) {
    r->level = getLE32(in);
    r->date = getLE32(in + 4);
    r->time = getLE32(in + 8);
    memcpy(r->text, in + 12, sizeof(r->text));
    if (r->level > 7) return 0;
    if (memchr(r->text, 0, sizeof(r->text)) == nullptr) return 0;
    return 1;
}
}  // namespace

int logInit() {
    {
        std::lock_guard<std::mutex> lock(logMutex);
        memset(&logHead, 0, sizeof(logHead));
        memset(logFile, 0, sizeof(logFile));
    }
    platLogOpen("ZEMRCPU", LOG_CONS | LOG_NDELAY, LOG_LOCAL0);
    logAdd(2, "logInit(): log initialized");
    return 0;
}

int logAdd(int level, const char* text) {
    if (!logLevelValid(level)) return 0;
    if (text == nullptr) text = "";
    uint32_t traceMask = cfgData.sys.traceMask;
    uint32_t syslogMask = cfgData.sys.syslogMask;
    if (logInMask(traceMask, level)) {
        uint32_t date = rtcGetDate();
        uint32_t time = rtcGetTime();
        std::lock_guard<std::mutex> lock(logMutex);
        LogRecord& r = logFile[logHead.nextSlot];
        r.level = static_cast<uint32_t>(level);
        r.date = date;
        r.time = time;
        memset(r.text, 0, sizeof(r.text));
        strncpy(r.text, text, sizeof(r.text) - 1);
        if (logHead.recordCount < LOG_RING_SIZE) logHead.recordCount++;
        logHead.nextSlot = (logHead.nextSlot + 1) % LOG_RING_SIZE;
    }
    if (logInMask(traceMask | syslogMask, level)) logSendOwn(level, text);
    return 0;
}

int logPrint(int level, const char* format, ...) {
    if (!logLevelValid(level) || format == nullptr || format[0] == 0) return 0;
    uint32_t masks = cfgData.sys.traceMask | cfgData.sys.syslogMask;
    if (!logInMask(masks, level)) return 0;
    char text[LOG_TEXT_MAX + 1];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    if (n <= 0) return 0;
    if (n > LOG_TEXT_MAX) n = LOG_TEXT_MAX;
    logAdd(level, text);
    return n;
}

int logSyslog(int slot, int level, uint32_t, uint32_t, const char* text) {
    if (!logLevelValid(level)) return 0;
    if (text == nullptr) text = "";
    if (slot == 0) {
        if (logInMask(cfgData.sys.syslogMask, level)) logSendOwn(level, text);
    } else {
        if (logInMask(cfgData.sys.traceMask, level)) logSendIo(slot, level, text);
    }
    return 0;
}

int logDate(uint32_t date) {
    int n = snprintf(logScratch, sizeof(logScratch), "%04X/%02X/%02X", (date >> 16) & 0xFFFF, (date >> 8) & 0xFF,
                     date & 0xFF);
    return n < 0 ? 0 : n;
}

int logTime(uint32_t time) {
    int n = snprintf(logScratch, sizeof(logScratch), "%02X:%02X:%02X.%02X", (time >> 24) & 0xFF, (time >> 16) & 0xFF,
                     (time >> 8) & 0xFF, time & 0xFF);
    return n < 0 ? 0 : n;
}

const char* logText() { return logScratch; }

int logRead(const char* path) {
    if (path == nullptr) return 0;
    PlatPath p(path);
    FILE* f = fopen(p, "rb");
    if (f == nullptr) return 0;
    uint8_t head[8];
    if (fread(head, 1, sizeof(head), f) != sizeof(head) || getLE32(head) != LOG_FILE_MAGIC) {
        fclose(f);
        return 0;
    }
    uint32_t count = getLE32(head + 4);
    // The file is newest first: each record goes into the slot just before
    // the oldest one in the ring, so nextSlot stays and the file's records
    // end up behind what was logged since logInit, in their right order.
    for (uint32_t taken = 0; taken < count; ++taken) {
        uint8_t raw[LOG_RECORD_BYTES];
        if (fread(raw, 1, sizeof(raw), f) != sizeof(raw)) break;
        LogRecord r;
        if (!logDecode(&r, raw)) continue;
        std::lock_guard<std::mutex> lock(logMutex);
        if (logHead.recordCount >= LOG_RING_SIZE) break;
        int slot = static_cast<int>(logHead.nextSlot) - static_cast<int>(logHead.recordCount) - 1;
        while (slot < 0) slot += LOG_RING_SIZE;
        logFile[slot] = r;
        logHead.recordCount++;
    }
    fclose(f);
    return 0;
}

int logWrite(const char* path) {
    if (path == nullptr) return 0;
    PlatPath p(path);
    FILE* f = fopen(p, "wb");
    if (f == nullptr) return 0;
    uint32_t nextSlot, count;
    {
        std::lock_guard<std::mutex> lock(logMutex);
        memcpy(logTemp, logFile, sizeof(logTemp));
        nextSlot = logHead.nextSlot;
        count = logHead.recordCount;
    }
    uint8_t head[8];
    putLE32(head, LOG_FILE_MAGIC);
    putLE32(head + 4, count);
    fwrite(head, 1, sizeof(head), f);
    int slot = static_cast<int>(nextSlot);
    for (uint32_t i = 0; i < count; ++i) {
        if (--slot < 0) slot = LOG_RING_SIZE - 1;
        uint8_t raw[LOG_RECORD_BYTES];
        logEncode(raw, logTemp[slot]);
        fwrite(raw, 1, sizeof(raw), f);
    }
    fclose(f);
    return 0;
}
