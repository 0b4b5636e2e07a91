// The simulated far ends of the serial channels: one pseudo-terminal per
// channel, its slave linked at the channel's device node under the root.
//
// The simulation keeps one slave descriptor of its own open for the life of
// each channel. Without it the master reports a hang-up (and loses what was
// written) whenever the firmware has the port closed; with it bytes written
// by the far end before the firmware opens the port wait in the line, as
// they would in a real UART's buffer. The slave is set raw at creation, so
// nothing is echoed back to the far end before the firmware sets it up.
//
// Chassis key:
//   serial /dev/ttyS5 PATH     the partner link's node is linked to PATH (a
//                              line another process or a test provides, for
//                              instance the slave of a relay between two
//                              instances); the simulation keeps no far end
//                              for the channel.
//   serial /dev/ttyS0 PATH     the same for the serial control port (a line
//                              a test writes requests on). One line per
//                              channel at most; no other channel is linked.
#include "SERIAL.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "PLAT.h"
#include "SIM.h"

namespace {

struct SimSerialPort {
    const char* device;          // the channel's system path
    int master;                  // far end, -1 while closed
    int keeper;                  // the simulation's own slave descriptor
    dev_t rdev;                  // device number of the slave
    char slave[64];              // system path of the slave
    serial_struct info;          // driver settings in place of the driver
    int setCount;                // driver setting writes
    bool paced;                  // the far end takes bytes at the line's rate
    bool linked;                 // the node points at an outside line (slave), no far end here
};

SimSerialPort simSerialPorts[SIM_SERIAL_COUNT] = {
    {"/dev/ttyS0", -1, -1, 0, {}, {}, 0, false, false},
    {"/dev/ttyS1", -1, -1, 0, {}, {}, 0, false, false},
    {"/dev/ttyS2", -1, -1, 0, {}, {}, 0, false, false},
    {"/dev/ttyS5", -1, -1, 0, {}, {}, 0, false, false},
};
std::mutex simSerialMutex;
bool simSerialStateAdded = false;

// Number of the standard terminal speed codes.
int simSerialSpeedValue(speed_t code) {
    static const struct { speed_t code; int baud; } speeds[] = {
        {B50, 50}, {B75, 75}, {B110, 110}, {B134, 134}, {B150, 150}, {B200, 200}, {B300, 300},
        {B600, 600}, {B1200, 1200}, {B1800, 1800}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600},
        {B19200, 19200}, {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
        {B460800, 460800}, {B500000, 500000}, {B576000, 576000}, {B921600, 921600},
        {B1000000, 1000000}, {B1152000, 1152000}, {B1500000, 1500000}, {B2000000, 2000000},
        {B2500000, 2500000}, {B3000000, 3000000}, {B3500000, 3500000}, {B4000000, 4000000},
    };
    for (const auto& s : speeds)
        if (s.code == code) return s.baud;
    return 0;
}

void simSerialResetInfo(SimSerialPort& p, int line) {
    memset(&p.info, 0, sizeof(p.info));
    p.info.type = PORT_16550A;
    p.info.line = line;
    p.info.baud_base = SIM_SERIAL_BASE_RATE;
    p.info.xmit_fifo_size = 64;
    p.setCount = 0;
    p.paced = false;
}

void simSerialCloseLocked(SimSerialPort& p) {
    if (p.master >= 0) close(p.master);
    if (p.keeper >= 0) close(p.keeper);
    p.master = p.keeper = -1;
    p.rdev = 0;
    p.slave[0] = 0;
    p.linked = false;
}

// The channel whose slave the descriptor has open, or -1. Caller holds the
// mutex.
int simSerialOfFdLocked(int fd) {
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return -1;
    for (int i = 0; i < SIM_SERIAL_COUNT; ++i)
        if (simSerialPorts[i].keeper >= 0 && simSerialPorts[i].rdev == st.st_rdev) return i;
    return -1;
}

int simSerialRateLocked(int channel) {
    const SimSerialPort& p = simSerialPorts[channel];
    if (p.master < 0) return 0;
    termios tio;
    if (tcgetattr(p.master, &tio) != 0) return 0;
    speed_t speed = cfgetospeed(&tio);
    if (speed == B38400 && (p.info.flags & ASYNC_SPD_MASK) == ASYNC_SPD_CUST && p.info.custom_divisor > 0)
        return p.info.baud_base / p.info.custom_divisor;
    return simSerialSpeedValue(speed);
}

void simSerialState(SimReply* reply) {
    std::lock_guard<std::mutex> lock(simSerialMutex);
    for (int i = 0; i < SIM_SERIAL_COUNT; ++i) {
        const SimSerialPort& p = simSerialPorts[i];
        if (p.linked) simReplyf(reply, "serial %s: linked to %s\n", p.device, p.slave);
        if (p.master < 0) continue;
        simReplyf(reply, "serial %s: %s rate %i\n", p.device, p.slave, simSerialRateLocked(i));
    }
}

// Opens one pseudo-terminal and links its slave at the channel's node.
int simSerialOpenLocked(SimSerialPort& p) {
    p.master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (p.master < 0) return 1;
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0 || ptsname_r(p.master, p.slave, sizeof(p.slave)) != 0)
        return 2;
    p.keeper = open(p.slave, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (p.keeper < 0) return 3;
    termios tio;
    if (tcgetattr(p.keeper, &tio) == 0) {
        cfmakeraw(&tio);
        tcsetattr(p.keeper, TCSANOW, &tio);
    }
    struct stat st;
    if (fstat(p.keeper, &st) != 0) return 4;
    p.rdev = st.st_rdev;
    int flags = fcntl(p.master, F_GETFL);
    if (flags >= 0) fcntl(p.master, F_SETFL, flags | O_NONBLOCK);
    PlatPath link(p.device);
    if (link.s[0] == 0) return 5;
    unlink(link);
    if (symlink(p.slave, link) != 0) return 6;
    return 0;
}

// Links the channel's node to an outside line; no far end is kept.
int simSerialLinkLocked(SimSerialPort& p, const char* target) {
    snprintf(p.slave, sizeof(p.slave), "%s", target);
    p.linked = true;
    PlatPath link(p.device);
    if (link.s[0] == 0) return 5;
    unlink(link);
    if (symlink(target, link) != 0) return 6;
    return 0;
}

// The "serial DEVICE PATH" lines: the outside line of each channel ("" for
// none); faults counted.
struct SimSerialKeys {
    char target[SIM_SERIAL_COUNT][64];
    int errors;
};

void simSerialKeyLine(const char* value, void* ctx) {
    SimSerialKeys* keys = static_cast<SimSerialKeys*>(ctx);
    char device[64] = {}, target[128] = {}, extra[8] = {};
    int n = sscanf(value, "%63s %127s %7s", device, target, extra);
    if (n != 2) {
        simValueFault(value, "serial: \"%s\" is not \"/dev/ttyS5 PATH\"", value);
        ++keys->errors;
        return;
    }
    int channel = strncmp(device, "/dev/", 5) == 0 ? simSerialFind(device) : -1;
    if (channel != SIM_SERIAL_S5 && channel != SIM_SERIAL_S0) {
        simValueFault(value, "serial: only /dev/ttyS5 and /dev/ttyS0 may be linked, not \"%s\"", device);
        ++keys->errors;
        return;
    }
    if (target[0] != '/' || strlen(target) >= sizeof(keys->target[0])) {
        simValueFault(value, "serial: \"%s\" is not an absolute path of at most %zu bytes", target,
                      sizeof(keys->target[0]) - 1);
        ++keys->errors;
        return;
    }
    if (keys->target[channel][0] != 0) {
        simValueFault(value, "serial: %s is linked twice", device);
        ++keys->errors;
        return;
    }
    snprintf(keys->target[channel], sizeof(keys->target[channel]), "%s", target);
}

}  // namespace

int simSerialInit() {
    if (strcmp(platRoot(), "/") == 0) {
        fprintf(stderr, "sim: serial: no file root set\n");
        return 1;
    }
    simSerialExit();
    SimSerialKeys keys{};
    simEach("serial", simSerialKeyLine, &keys);
    if (keys.errors != 0) return 3;
    PlatPath dev("/dev");
    mkdir(dev, 0755);
    int result = 0;
    {
        std::lock_guard<std::mutex> lock(simSerialMutex);
        for (int i = 0; i < SIM_SERIAL_COUNT; ++i) {
            SimSerialPort& p = simSerialPorts[i];
            simSerialResetInfo(p, i);
            int r = keys.target[i][0] != 0 ? simSerialLinkLocked(p, keys.target[i]) : simSerialOpenLocked(p);
            if (r != 0) {
                fprintf(stderr, "sim: serial: %s: step %i failed (%s)\n", p.device, r, strerror(errno));
                simSerialCloseLocked(p);
                result = 2;
            }
        }
    }
    if (!simSerialStateAdded) {
        simAddState(simSerialState);
        simSerialStateAdded = true;
    }
    return result;
}

void simSerialExit() {
    std::lock_guard<std::mutex> lock(simSerialMutex);
    for (SimSerialPort& p : simSerialPorts) {
        if (p.master < 0 && p.keeper < 0 && !p.linked) continue;
        simSerialCloseLocked(p);
        PlatPath link(p.device);
        if (link.s[0] != 0) unlink(link);
    }
}

int simSerialFind(const char* name) {
    if (name == nullptr) return -1;
    const char* base = strrchr(name, '/');
    base = base ? base + 1 : name;
    for (int i = 0; i < SIM_SERIAL_COUNT; ++i)
        if (strcmp(simSerialPorts[i].device + 5, base) == 0) return i;
    return -1;
}

int simSerialMaster(int channel) {
    if (channel < 0 || channel >= SIM_SERIAL_COUNT) return -1;
    std::lock_guard<std::mutex> lock(simSerialMutex);
    return simSerialPorts[channel].master;
}

const char* simSerialSlave(int channel) {
    if (channel < 0 || channel >= SIM_SERIAL_COUNT) return "";
    return simSerialPorts[channel].slave;
}

int simSerialRate(int channel) {
    if (channel < 0 || channel >= SIM_SERIAL_COUNT) return 0;
    std::lock_guard<std::mutex> lock(simSerialMutex);
    return simSerialRateLocked(channel);
}

int simSerialSetCount(int channel) {
    if (channel < 0 || channel >= SIM_SERIAL_COUNT) return 0;
    std::lock_guard<std::mutex> lock(simSerialMutex);
    return simSerialPorts[channel].setCount;
}

void simSerialSetPaced(int channel, bool paced) {
    if (channel < 0 || channel >= SIM_SERIAL_COUNT) return;
    std::lock_guard<std::mutex> lock(simSerialMutex);
    simSerialPorts[channel].paced = paced;
}

int simSerialWireUs(int fd, int bytes, int rate) {
    if (bytes <= 0 || rate <= 0) return 0;
    std::lock_guard<std::mutex> lock(simSerialMutex);
    int i = simSerialOfFdLocked(fd);
    if (i < 0 || !simSerialPorts[i].paced) return 0;
    return static_cast<int>(static_cast<int64_t>(bytes) * 10 * 1000000 / rate);
}

int simSerialGetInfo(int fd, struct serial_struct* info) {
    std::lock_guard<std::mutex> lock(simSerialMutex);
    int i = simSerialOfFdLocked(fd);
    if (i < 0 || info == nullptr) {
        errno = ENOTTY;
        return -1;
    }
    *info = simSerialPorts[i].info;
    return 0;
}

int simSerialSetInfo(int fd, const struct serial_struct* info) {
    std::lock_guard<std::mutex> lock(simSerialMutex);
    int i = simSerialOfFdLocked(fd);
    if (i < 0 || info == nullptr) {
        errno = ENOTTY;
        return -1;
    }
    // The flags and the divisor are taken; the port's identity and base rate
    // stay as the simulated driver has them.
    SimSerialPort& p = simSerialPorts[i];
    p.info.flags = info->flags;
    p.info.custom_divisor = info->custom_divisor;
    p.setCount++;
    return 0;
}

int64_t simSerialNowUs() {
    timeval tv;
    platTimeOfDay(&tv);
    return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

void simSerialPaceBytes(SimLinePace* pace, bool on, int channel, int n) {
    if (!on || n <= 0) return;
    int rate = simSerialRate(channel);
    if (rate <= 0) return;
    int64_t now = simSerialNowUs();
    if (pace->wireFree < now) pace->wireFree = now;
    pace->wireFree += static_cast<int64_t>(n) * 10 * 1000000 / rate;
    int64_t wait = pace->wireFree - simSerialNowUs();
    if (wait > 0) platSleepUs(wait);
}

int simSerialWriteAll(SimLinePace* pace, bool on, int channel, int fd, const uint8_t* data, int n) {
    simSerialPaceBytes(pace, on, channel, n);
    int off = 0, idle = 0;
    while (off < n && idle < 100) {
        ssize_t w = write(fd, data + off, static_cast<size_t>(n - off));
        if (w > 0) {
            off += static_cast<int>(w);
            idle = 0;
            continue;
        }
        if (w < 0 && errno != EAGAIN && errno != EINTR) return off;
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 10);
        ++idle;
    }
    return off;
}
