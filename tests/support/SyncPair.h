// SyncPair: the two CPU boards of a 576-port chassis as two firmware
// instances on loopback. Each runs under its own root with its own port
// offset; the first board's chassis is "matrix 576 first" (I/O boards in
// slots 1-36), the second's "matrix 576 second" (37-72). Their partner links
// are the two ends of a SyncRelay, and their partner lines one wire file in
// the test's folder ("partner-wire FILE first|second"), so that a board that
// is killed drops its lines at once. Teardown kills both PIDs, then stops
// the relay.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "SyncRelay.h"
#include "TestSupport.h"

struct CfgRecord;

struct SyncPairOptions {
    double timeScale = 10.0;
    // Extra chassis lines of each board (boards, extenders); empty: one I/O
    // board with a computer and a console extender on each side (slots 1
    // and 2, 37 and 38).
    std::string firstChassis;
    std::string secondChassis;
    // When set, the board's stored configuration is written before its
    // start: a factory record of 576 ports with the edits (side 0 first,
    // 1 second); unset, the board starts without one.
    std::function<void(int side, CfgRecord* record)> edit;
};

struct SyncPair {
    enum Side { FIRST = 0, SECOND = 1 };

    SyncPairOptions options;
    std::unique_ptr<TempRoot> folder;   // the wire file
    std::unique_ptr<TempRoot> roots[2];
    FirmwareProcess fw[2];
    int offset[2] = {0, 0};
    SyncRelay relay;
    std::string why;

    SyncPair() = default;
    SyncPair(const SyncPair&) = delete;
    SyncPair& operator=(const SyncPair&) = delete;
    ~SyncPair() { down(); }

    // Makes the roots, writes the configurations (when edit is set) and the
    // chassis files; false (with why) when the relay or a file fails.
    bool up(const SyncPairOptions& opts = {});
    // Gives a stopped board a fresh root (its chassis as before) holding a
    // factory record of 576 ports with the edit: a board that comes back with
    // other settings.
    bool renew(Side side, const std::function<void(CfgRecord* record)>& edit);
    // Starts a board (again, under the same root and offset).
    bool start(Side side, const std::vector<std::string>& extra = {});
    // Starts the first, then the second board.
    bool startBoth();
    void kill(Side side) { fw[side].kill(); }
    // Kills both boards, then stops the relay.
    void down();

    FirmwareProcess& first() { return fw[FIRST]; }
    FirmwareProcess& second() { return fw[SECOND]; }
    const std::string& root(Side side) const { return roots[side]->dir; }
    std::string chassisPath(Side side) const;
    std::string wirePath() const;
    // The API port of a board (5555 + its offset).
    int apiPort(Side side) const;
    std::string outputs() const;
};
