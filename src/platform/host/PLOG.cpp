// Host build of the system log. The simulated board keeps off the host's own
// system log: every line goes to standard error as syslog would show it.
#include "PLOG.h"

#include <atomic>
#include <cstdio>

namespace {
std::atomic<const char*> plogIdent{nullptr};
std::atomic<PlatLogHook> plogHook{nullptr};
}  // namespace

void platLogOpen(const char* ident, int, int) { plogIdent = ident; }

void platLogLine(int priority, const char* line) {
    if (line == nullptr) line = "";
    const char* ident = plogIdent;
    if (ident != nullptr)
        fprintf(stderr, "%s: %s\n", ident, line);
    else
        fprintf(stderr, "%s\n", line);
    PlatLogHook hook = plogHook;
    if (hook != nullptr) hook(priority, line);
}

void platSetLogHook(PlatLogHook hook) { plogHook = hook; }
