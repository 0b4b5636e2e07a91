// SIM: the simulated chassis core. It reads the chassis file, serves the
// control socket <root>/sim/control and lets each simulated device add its
// own chassis keys, control commands and state lines.
#pragma once

#include <cstddef>

// Loads a chassis description from a file (nullptr: sim/chassis/default.conf
// next to the program's sources is not assumed; the caller passes a path) or
// from a text. 0 on success; an unreadable file or a bad line gives non-zero
// with the reason on standard error.
int simLoadFile(const char* path);
int simLoadText(const char* text);

// Values of the chassis description. A line is "key value...". simValue gives
// the rest of the first line with that key (nullptr when absent); simEach
// calls fn for every line with that key, in file order.
const char* simValue(const char* key);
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
// answer lines; an unknown command or bad arguments answer "error: ...".
using SimCommandFn = void (*)(int argc, char** argv, SimReply* reply);
void simAddCommand(const char* name, SimCommandFn fn);
// A provider of lines for the "state" command.
using SimStateFn = void (*)(SimReply* reply);
void simAddState(SimStateFn fn);

// Runs one control command line as the control socket would (tests use it
// in process). The answer goes into reply.
void simCommand(const char* line, SimReply* reply);

// Starts the simulated devices and the control socket under the file root
// (after platSetRoot and simLoad*). 0 on success.
int simStart();
// Ends the control socket and takes every simulated device away.
void simStop();
