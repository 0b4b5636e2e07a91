// PLOG: the system log. The board build hands every line to syslog; the host
// build also shows it on standard error, as the system log would show it
// ("ident: line"), so a run on the simulated chassis can be followed at once.
#pragma once

// Opens the system log (openlog). ident must stay valid for the process.
void platLogOpen(const char* ident, int option, int facility);
// Sends one finished line at the given syslog priority. The line is passed as
// a plain argument, never as a format.
void platLogLine(int priority, const char* line);

// Sees every line after it went to the system log (tests capture lines with
// it). nullptr removes it.
using PlatLogHook = void (*)(int priority, const char* line);
void platSetLogHook(PlatLogHook hook);
