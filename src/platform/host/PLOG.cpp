// Host build of the system log: syslog, and the same line on standard error.
#include "PLOG.h"

#include <atomic>
#include <cstdio>
#include <syslog.h>

namespace {
std::atomic<const char*> plogIdent{nullptr};
std::atomic<PlatLogHook> plogHook{nullptr};
}  // namespace

void platLogOpen(const char* ident, int option, int facility) {
    plogIdent = ident;
    openlog(ident, option, facility);
}

void platLogLine(int priority, const char* line) {
    if (line == nullptr) line = "";
    syslog(priority, "%s", line);
    const char* ident = plogIdent;
    if (ident != nullptr)
        fprintf(stderr, "%s: %s\n", ident, line);
    else
        fprintf(stderr, "%s\n", line);
    PlatLogHook hook = plogHook;
    if (hook != nullptr) hook(priority, line);
}

void platSetLogHook(PlatLogHook hook) { plogHook = hook; }
