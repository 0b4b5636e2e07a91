// SIM: the simulated chassis core. It reads the chassis file, serves the
// control socket <root>/sim/control and lets each simulated device add its
// own chassis keys, control commands and state lines.
#pragma once

#include <cstddef>

// Loads a chassis description from a file (the caller passes the path) or
// from a text. A line is "key value..." with a key of the chassis
// vocabulary; '#' starts a comment, blank lines are skipped. Refused, with
// the file, the line and the fault on standard error: a line longer than
// 1023 bytes, a NUL or control byte, a key that is not in the vocabulary, a
// second line of a key that stands once, a value longer than 255 bytes; a
// file that is a folder, unreadable, or names no matrix. The values
// themselves are checked by the devices that read them (simValueFault).
// 0 on success.
int simLoadFile(const char* path);
int simLoadText(const char* text);

// Values of the chassis description. A line is "key value...". simValue gives
// the rest of the first line with that key (nullptr when absent); simEach
// calls fn for every line with that key, in file order.
const char* simValue(const char* key);
// A device's fault in a value that simValue or simEach gave: printed with the
// file and the line it stands on.
void simValueFault(const char* value, const char* format, ...) __attribute__((format(printf, 2, 3)));
int simValueInt(const char* key, int fallback);
bool simValueOn(const char* key, bool fallback);   // on/off, yes/no, 1/0
using SimEachFn = void (*)(const char* value, void* ctx);
int simEach(const char* key, SimEachFn fn, void* ctx);

// Answer of one control command: lines of text.
struct SimReply {
    char text[16384];
    size_t len;
};
void simReplyf(SimReply* reply, const char* format, ...) __attribute__((format(printf, 2, 3)));

// A control command: argv[0] is the command word. The handler writes its
// answer lines; an unknown command or bad arguments answer one line
// "error: ..." and change nothing. usage holds the command's forms with
// their arguments, one a line; "help" lists them.
using SimCommandFn = void (*)(int argc, char** argv, SimReply* reply);
void simAddCommand(const char* name, SimCommandFn fn, const char* usage);
// A command that takes the rest of its line as it stands (argv[1], after the
// command word and one blank; "" when none): argc is 2.
void simAddLineCommand(const char* name, SimCommandFn fn, const char* usage);
// The one-line answer to bad arguments: "error: usage: " and the forms.
void simReplyUsage(SimReply* reply, const char* usage);
// A provider of lines for the "state" command.
using SimStateFn = void (*)(SimReply* reply);
void simAddState(SimStateFn fn);

// Runs one control command line as the control socket would (tests use it
// in process). The answer goes into reply. A line holds at most
// SIM_COMMAND_MAX characters and 32 words; "state" and "help" take no
// arguments.
constexpr int SIM_COMMAND_MAX = 1023;
void simCommand(const char* line, SimReply* reply);

// Starts the simulated devices, the relay of the serial control port
// <root>/sim/serial0 (SERIALRELAY.h) and the control socket
// <root>/sim/control under the file root (after platSetRoot and simLoad*). The socket serves
// up to eight clients at once; every line gets its answer. 0 on success.
int simStart();
// Ends the control socket and takes every simulated device away.
void simStop();
