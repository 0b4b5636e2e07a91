// PLAT: what the firmware asks of the machine it runs on. The board build
// uses the real devices and shell; the host build stands on the simulated
// chassis under a file root. No firmware module outside src/platform/ knows
// which of the two it runs on.
#pragma once

#include <atomic>
#include <cstddef>
#include <csignal>
#include <cstdint>
#include <sys/time.h>

// ---------------------------------------------------------------------------
// File root. Every absolute path of the system ("/home/orvan/...", "/etc/...",
// "/dev/...") is resolved under it. "/" on the board.
// ---------------------------------------------------------------------------
// Sets the root; the host build refuses "/" (and an empty or relative root
// that resolves to "/"). 0 on success.
int platSetRoot(const char* dir);
const char* platRoot();
// Writes the resolved form of an absolute system path into out. 0 on success,
// non-zero when it does not fit or the path is not absolute.
int platPath(char* out, size_t size, const char* path);

// A resolved path held on the caller's stack: PlatPath p("/home/orvan/x");
struct PlatPath {
    char s[512];
    explicit PlatPath(const char* path);
    operator const char*() const { return s; }
    const char* c_str() const { return s; }
};

// ---------------------------------------------------------------------------
// Board commands ("init 1", "shutdown -r now", "shutdown -hP now", clock,
// service restarts, deletes). The one way the firmware runs a command of the
// operating system. The board build runs it through the shell; the host
// build appends it to <root>/sim/commands.log and acts it out on the process:
// a reboot re-executes the process with its arguments, "init 1" and power-off
// end it with status 0, deletes act only under the root, everything else is
// only recorded. Returns the command's exit status (0 when only recorded).
// ---------------------------------------------------------------------------
int platCommand(const char* command);
// Runs a program directly with its arguments (no shell), as platCommand does
// for shell lines; env (null or "NAME=value" entries) is added to the
// program's environment. argv and env end with nullptr. The host build
// records the environment entries' names and the arguments, never the
// values of the environment entries.
int platExec(const char* const argv[], const char* const env[] = nullptr);

// Makes the folders of the operating system's settings files ("/etc",
// "/etc/network", "/etc/snmp", "/etc/openldap", "/home/orvan/bin") under
// the root as a board has them. The board build has them already. 0, or
// non-zero when one could not be made.
int platSettingsFolders();

// Keeps the directory client library to what the firmware sets on its
// sessions. The host build turns off the library's reading of configuration
// files and LDAP* environment variables (the host's own settings, which
// would otherwise apply to the firmware's sessions); the board's library
// reads the board's own files. Called before the library's first call in
// the process; later calls do nothing.
void platLdapEnvironment();

// What the acting-out does with a command, so tests can keep it off the
// test runner: the hook sees every command after it is logged and returns
// the status to report. Passing nullptr restores the default acting-out.
using PlatCommandHook = int (*)(const char* command);
void platSetCommandHook(PlatCommandHook hook);

// The program's arguments, kept for a reboot in the host build.
void platSetArgs(int argc, char** argv);

// The word in which main's signal handler records a stop signal (SIGINT,
// SIGQUIT, SIGTERM; 0 while none came). A signalled stop ends the process
// also when it comes before or during a reboot: the host build's reboot,
// which re-executes the process, ends it instead when the word is set, and
// from its start a stop signal ends the process at once.
// A lock-free atomic word: written in the handler, read by other threads.
void platSetStopRecord(const std::atomic<int>* recorded);

// ---------------------------------------------------------------------------
// Time. Every wait and every reading of the system clock goes through here,
// so the simulation can scale time (scale 10: a 500 ms sleep takes 50 ms of
// real time and the clock runs ten times as fast) and tests can move it.
// ---------------------------------------------------------------------------
void platTimeOfDay(struct timeval* tv);
void platSleepUs(int64_t us);
// Converts a firmware time-out in milliseconds into real milliseconds for
// select and poll (at least 1 for a positive time-out).
int platRealMs(int ms);
void platClockScale(double scale);
double platClockGetScale();
// Moves the clock by the given microseconds (negative moves it back).
void platClockAdvance(int64_t us);
// Sets the clock so that it reads the given microseconds since the epoch now.
void platClockSet(int64_t epochUs);

// True in the host build (simulated chassis).
bool platSimulated();

// Reads the program's options (--root DIR, and in the host build
// --chassis FILE, --time-scale N (0.01 to 1000), --port-offset N,
// --listen ADDR|any, --agentx SOCKET and the OSD's display of PDISPLAY.h:
// --osd-device PATH, --osd-term TYPE, --osd-tty PTY; --hid-queue NAME, the
// OSD's command queue, default "/msgq_hid"), checks that the root
// is a folder it can write in, sets the root and, in the host build, starts
// the simulated chassis. 0 to go on; otherwise the process should end with
// that status (the reason is on standard error).
int platInit(int argc, char** argv);
// Ends the simulated chassis (host build).
void platExit();

// ---------------------------------------------------------------------------
// Network ports. Every port the firmware listens on or connects to goes
// through platPort. The host build adds the offset given by --port-offset N
// (or set in a test's own process), so that several instances and tests run
// side by side on one machine; the board build uses the port as it is.
// ---------------------------------------------------------------------------
int platPort(int port);
// The local address every listening and receiving socket of the firmware
// binds (network byte order). The board build listens on every interface;
// the host build on the loopback address 127.0.0.1, unless --listen names
// another address or "any".
uint32_t platListenAddress();
// Sets it from a dotted IPv4 address or "any": 0, or 1 when the text is
// neither (the board build takes only "any").
int platSetListenAddress(const char* text);
// Sets the offset; 0 when it is taken, 1 when a port would leave 1..65535.
int platSetPortOffset(int offset);
// The master agent's AgentX socket the SNMP subagent connects to, in the
// library's address form ("tcp:127.0.0.1:705", "unix:/path"); null for
// the agent's default socket (under the file root). The host build takes
// it from --agentx SOCKET (or a test's own process sets it); the board
// build always uses the default.
const char* platAgentXSocket();
// Sets it (null or empty: the default); 0, or 1 when it is too long or
// (board build) not the default.
int platSetAgentXSocket(const char* socket);
