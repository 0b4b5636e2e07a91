// LOG: the one logging interface (ring of the last 512 messages, trace file,
// system log) and the texts of the date and time words of the log records.
#pragma once

#include <cstdint>
#include <mutex>

#include "RTC.h"

// Levels 0..7: "DEB", "INF", "NOT", "WAR", "ERR", "CRI", "ALE", "EME".
extern const char* const logMSGID[8];

#pragma pack(push, 1)
struct LogRecord {              // 76 bytes, the same in memory and in the trace file
    uint32_t level;
    uint32_t date;              // BCD 0x20YYMMDD, local time
    uint32_t time;              // BCD 0xHHMMSS00, local time
    char text[64];              // at most 63 characters, the rest zero
};
#pragma pack(pop)
static_assert(sizeof(LogRecord) == 76);

constexpr int LOG_RING_SIZE = 512;
constexpr int LOG_TEXT_MAX = 127;          // formatted text and system log line
constexpr uint32_t LOG_FILE_MAGIC = 0x00010000;

struct LogHead {
    uint32_t unused;
    uint32_t nextSlot;          // slot of the next record (0..511)
    uint32_t recordCount;       // valid records (0..512), the ones before nextSlot
    char text[128];             // scratch text (cleared; logDate/logTime use logText())
};
extern LogHead logHead;
extern LogRecord logFile[LOG_RING_SIZE];
extern std::mutex logMutex;     // guards the ring update

int logInit();
// Levels outside 0..7 are not logged.
int logAdd(int level, const char* text);
int logPrint(int level, const char* format, ...) __attribute__((format(printf, 2, 3)));
int logSyslog(int slot, int level, uint32_t date, uint32_t time, const char* text);
int logDate(uint32_t date);     // text in logText()
int logTime(uint32_t time);     // text in logText()
const char* logText();          // the calling thread's scratch text
// Trace files at absolute system paths ("/home/orvan/log/trace.log").
int logRead(const char* path);
int logWrite(const char* path);
