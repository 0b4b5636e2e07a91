// Board build of the system log: syslog only.
#include "PLOG.h"

#include <atomic>
#include <syslog.h>

namespace {
// Hands each line to syslog, then to an optional hook held atomically.
std::atomic<PlatLogHook> plogHook{nullptr};
}  // namespace

void platLogOpen(const char* ident, int option, int facility) { openlog(ident, option, facility); }

void platLogLine(int priority, const char* line) {
    if (line == nullptr) line = "";
    syslog(priority, "%s", line);
    // One copy serves both test and call, so a concurrent removal cannot null it between them.
    PlatLogHook hook = plogHook;
    if (hook != nullptr) hook(priority, line);
}

void platSetLogHook(PlatLogHook hook) { plogHook = hook; }
