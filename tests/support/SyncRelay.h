// SyncRelay: the serial cable between the partner links of two firmware
// instances. Two raw pseudo-terminals, A and B; each instance's chassis key
// "serial /dev/ttyS5 PATH" names one slave. A thread copies what master A
// reads to master B and back, so that what one instance writes on its link
// reaches the other.
//
// The relay keeps both slaves open itself: without that a master reads EIO
// (and drops what waits) whenever an instance has its port closed, for
// instance between a restart and its next open. The link can be cut (bytes
// on it are read and lost, as on an unplugged cable) and joined again, and
// bytes can be injected towards either side. A side that stops reading
// (an instance killed) loses what is sent to it, as a line does whose
// receiver is gone.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The far end of one serial port of a board: a raw pseudo-terminal whose
// slave a chassis key ("serial /dev/ttyS0 PATH") names. The slave is kept
// open, so that the master never reads EIO while the board has the port
// closed; the master does not block.
struct SerialLine {
    int master = -1, keeper = -1;
    std::string slave;
    SerialLine();
    ~SerialLine();
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    bool ok() const { return master >= 0 && keeper >= 0; }
    // Writes the bytes whole; false when the line took fewer.
    bool send(const std::vector<uint8_t>& bytes) const;
    // The first byte that comes back within timeoutMs (real), or -1.
    int answer(int timeoutMs) const;
};

class SyncRelay {
public:
    enum Side { A = 0, B = 1 };

    // Opens both pseudo-terminals and starts the copying thread.
    SyncRelay();
    ~SyncRelay();
    SyncRelay(const SyncRelay&) = delete;
    SyncRelay& operator=(const SyncRelay&) = delete;

    // True when both lines are open and the thread runs.
    bool ok() const { return running_; }
    // The slave path of a side (a chassis key's PATH).
    const std::string& slave(Side side) const { return slave_[side]; }

    // Cuts the link: what either side writes from now on is lost. join()
    // carries bytes again.
    void cut();
    void join();
    bool isCut() const { return cut_; }
    // Bytes that arrive at the side's slave as if the other side had sent
    // them (they are written whether the link is cut or not).
    void inject(Side to, const std::vector<uint8_t>& bytes);
    // Bytes carried so far from the side's slave to the other.
    uint64_t carried(Side from) const { return carried_[from]; }

    // Stops the thread and closes the lines.
    void stop();

private:
    void run();
    // Writes into a side's master; a side that stopped reading loses bytes.
    void writeAll(int side, const uint8_t* data, size_t n);

    int master_[2] = {-1, -1};
    int keeper_[2] = {-1, -1};
    std::string slave_[2];
    std::atomic<bool> running_{false};
    std::atomic<bool> cut_{false};
    std::atomic<uint64_t> carried_[2] = {0, 0};
    std::mutex writeMutex_[2];   // the thread and inject() write the same master
    bool stalled_[2] = {false, false};   // under writeMutex_
    std::thread thread_;
};
