// LanPeer: what the LAN tests stand on: control-software clients on
// 127.0.0.1, a stand-in for the switching task on the API pipe, frame
// builders, and the API task run in the test's own process on a free port.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "BIN.h"

using Bytes = std::vector<uint8_t>;

// A frame ESC srv req [u16 length] payload [CRC for '/' and '\'].
Bytes lanFrame(uint8_t server, uint8_t request, const Bytes& payload = {}, bool withLength = true);
// '[ P': connect console conId to computer cpuId.
Bytes lanSwitchFrame(uint16_t cpuId, uint16_t conId);
// A free offset for the firmware's ports (5555 + offset is free now).
int lanFreePortOffset();

// A client of the API port.
struct LanClient {
    int fd = -1;
    ~LanClient();
    // Connects to 127.0.0.1:port; false when refused or timed out.
    bool connect(int port, int timeoutMs = 2000);
    bool send(const Bytes& bytes);
    // Receives exactly n bytes within timeoutMs (real time); fewer when the
    // time runs out or the peer closes.
    Bytes receive(size_t n, int timeoutMs = 3000);
    // Everything that arrives within timeoutMs.
    Bytes receiveFor(int timeoutMs);
    // One complete answer: a single byte, or a frame with its length field
    // (and CRC for '\' and '/').
    Bytes answer(int timeoutMs = 3000);
    // True when the peer closed the connection within timeoutMs.
    bool closedWithin(int timeoutMs);
    void close();
};

// Stands in for the switching task on the API pipe: '[ P' and '/ P' are
// accepted (ACK) and echoed, '[ H' / '/ H' answer ']H' / '\H' with the
// request's payload, '[ R' answers a ']R' list, anything else ACK. Every
// request is recorded.
struct LanSwitchStub {
    struct Seen {
        Bytes frame;
        uint32_t user;
        uint32_t channel;
    };
    std::mutex m;
    std::vector<Seen> seen;
    std::atomic<bool> serving{true};
    std::atomic<bool> paused{false};
    // Real time each request takes; the frame is recorded at its end, as
    // the buffer holds it then.
    std::atomic<int> delayMs{0};
    std::atomic<bool> stop{false};
    std::thread thread;
    void start();
    void halt();
    // Stops serving (returns once the stand-in waits no more on the pipe),
    // and serves again.
    void pause();
    void resume();
    std::vector<Seen> requests();
    ~LanSwitchStub() { halt(); }
};

// The API task on a free port with the request table open and the
// switching task's row ready, as taskSWITCH leaves them.
struct LanApiRun {
    int offset = 0;
    int port = 0;
    bool started = false;
    bool start() { return start(lanFreePortOffset()); }
    // On the ports of this offset (5555 + offset and the TLS port above it).
    bool start(int portOffset);
    void stop();
};

// The factory configuration with the traces on and the system log off, as
// the LAN tests start from it.
void lanTestConfig();

// The reads the tests use as probes ('[H', '[R', '/H', '/R') go through the
// hand-off to the stand-in of the switching task, not to the LAN thread's
// own answer; lanProbesRestore puts the LAN thread's answers back.
void lanProbesToStub();
void lanProbesRestore();
