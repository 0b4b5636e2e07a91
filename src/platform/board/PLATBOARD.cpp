// Board build of the platform core: the real clock and the system shell.
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <sys/wait.h>
#include <unistd.h>

#include "PLAT.h"

bool platSimulated() { return false; }

void platLdapEnvironment() {}

void platTimeOfDay(struct timeval* tv) { gettimeofday(tv, nullptr); }

void platSleepUs(int64_t us) {
    if (us <= 0) return;
    timespec ts{static_cast<time_t>(us / 1000000), static_cast<long>((us % 1000000) * 1000)};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
}

int platRealMs(int ms) { return ms; }
void platClockScale(double) {}
double platClockGetScale() { return 1.0; }
void platClockAdvance(int64_t) {}
void platClockSet(int64_t) {}

namespace {
PlatCommandHook commandHook = nullptr;
}

void platSetCommandHook(PlatCommandHook hook) { commandHook = hook; }
void platSetArgs(int, char**) {}
// The shell carries out a reboot; the process ends by the operating
// system's own stop.
void platSetStopRecord(const std::atomic<int>*) {}

int platCommand(const char* command) {
    if (command == nullptr) return -1;
    if (commandHook != nullptr) return commandHook(command);
    int status = system(command);
    if (status == -1) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int platExec(const char* const argv[], const char* const env[]) {
    if (argv == nullptr || argv[0] == nullptr) return -1;
    pid_t pid = fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        for (int i = 0; env != nullptr && env[i] != nullptr; ++i) putenv(const_cast<char*>(env[i]));
        execvp(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

#include <cstdio>
#include <cstring>

// The board's image has the settings folders.
int platSettingsFolders() { return 0; }

int platInit(int argc, char** argv) {
    platSetArgs(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--root") == 0 && i + 1 < argc) {
            if (platSetRoot(argv[++i]) != 0) {
                fprintf(stderr, "zemrcpu: bad root %s\n", argv[i]);
                return 2;
            }
        } else {
            fprintf(stderr, "usage: %s [--root DIR]\n", argv[0]);
            return 2;
        }
    }
    return 0;
}

void platExit() {}

// The board's ports are the protocol's own numbers.
int platPort(int port) { return port; }
int platSetPortOffset(int offset) { return offset == 0 ? 0 : 1; }

// The board listens on every interface.
uint32_t platListenAddress() { return htonl(INADDR_ANY); }
int platSetListenAddress(const char* text) { return text != nullptr && strcmp(text, "any") == 0 ? 0 : 1; }

// The board's subagent uses the master agent's default socket.
const char* platAgentXSocket() { return nullptr; }
int platSetAgentXSocket(const char* socket) { return socket == nullptr || socket[0] == 0 ? 0 : 1; }
