// Child processes of the tests (peer servers, command-line tools): started
// with posix_spawn, as the test process has threads, with their output in a
// file of the test's folder; waited for and stopped.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// The environment of this process with each of the extra "NAME=value"
// entries in place of the entry of the same name, the extra entries last.
std::vector<std::string> childEnvWith(const std::vector<std::string>& extra);
// Starts args[0] (a bare name is looked for in /usr/sbin, /usr/bin, /sbin
// and /bin) with the environment env, standard input from /dev/null,
// standard output and error into outFile (appended to or begun anew); its
// PID, -1 when it could not be started.
pid_t childStart(const std::vector<std::string>& args, const std::vector<std::string>& env, const std::string& outFile,
                 bool append);
// Waits for a child within timeoutMs; true when it has ended (and is reaped).
bool childReap(pid_t pid, int timeoutMs);
// Ends a child: SIGTERM, 5 s for it to end, then SIGKILL; pid -1 after.
void childStop(pid_t& pid);
