/*
 * Turns the options into two root folders, two port offsets and two chassis files, and runs one
 * firmware process on each. up() comes first: the path helpers, start() and renew() read the roots
 * and offsets it makes. Both chassis files name the same wire file and one relay slave each, which
 * is how the two boards meet.
 */
#include "SyncPair.h"

#include <fstream>
#include <iterator>

#include "CFG.h"
#include "CfgFixture.h"
#include "LAN.h"
#include "Loopback.h"
#include "PLAT.h"
#include "SYS.h"

namespace {

// With eight ports to a board, board 37 begins at port 36 * 8 + 1 = 289 and board 38 at 297, so
// the second side mirrors ports 1 and 9 of the first.
const char* const syncPairDefault[2] = {
    "board 1\nboard 2\nextender 1 cpu\nextender 9 con\n",
    "board 37\nboard 38\nextender 289 cpu\nextender 297 con\n",
};

// A non-empty boards text replaces the default lines altogether and is appended as it stands, so
// it has to bring its own line ends.
std::string syncPairChassis(int side, const std::string& serial, const std::string& wire, const std::string& boards) {
    std::string text = side == 0 ? "matrix 576 first\n" : "matrix 576 second\n";
    text += "loopback off\njumpers none\nfront-switch off\nversion ZEMRPXP  PLD 1 F01.02 17.12.26\n";
    text += "serial /dev/ttyS5 " + serial + "\n";
    text += "partner-wire " + wire + (side == 0 ? " first\n" : " second\n");
    text += boards.empty() ? syncPairDefault[side] : boards;
    return text;
}

// A factory record of 576 ports with the edit, saved as the active file
// under dir. 0 when saved.
int syncPairSave(const std::string& dir, const std::function<void(CfgRecord*)>& edit) {
    // One static record serves every call, so two threads must not save at the same time.
    static CfgRecord rec;
    cfgFxFactory(&rec, 576);
    edit(&rec);
    // The save goes through the platform root of the test process itself, so the caller's root is
    // kept here and put back afterwards.
    std::string before = platRoot();
    platSetRoot(dir.c_str());
    int saved = sysSave(-1, &rec);
    platSetRoot(before.c_str());
    return saved;
}

}  // namespace

bool SyncPair::up(const SyncPairOptions& opts) {
    options = opts;
    if (!relay.ok()) {
        why = "the relay's pseudo-terminals cannot be opened";
        return false;
    }
    folder = std::make_unique<TempRoot>(false);
    for (int side = 0; side < 2; ++side) {
        roots[side] = std::make_unique<TempRoot>(false);
        // A free port of 25555 with the API port 5555 gives the offset 20000, and apiPort() adds
        // the two up to 25555 again.
        offset[side] = loopbackFreePort() - LAN_PORT_API;   // the API port is free now
        const std::string& boards = side == 0 ? options.firstChassis : options.secondChassis;
        std::ofstream f(chassisPath(static_cast<Side>(side)));
        f << syncPairChassis(side, relay.slave(side == 0 ? SyncRelay::A : SyncRelay::B), wirePath(), boards);
        if (!f) {
            why = "cannot write " + chassisPath(static_cast<Side>(side));
            return false;
        }
        if (options.edit) {
            // Writing this empty file creates the config folder before the save needs it.
            roots[side]->write("/home/orvan/config/.keep", "");
            if (syncPairSave(roots[side]->dir, [&](CfgRecord* r) { options.edit(side, r); }) != 0) {
                why = "cannot save the configuration of side " + std::to_string(side);
                return false;
            }
        }
    }
    return true;
}

bool SyncPair::renew(Side side, const std::function<void(CfgRecord* record)>& edit) {
    std::string chassis;
    {
        // The text is read first because replacing the root below deletes the old folder. It stays
        // valid in the new one, since the wire file and the relay's slaves lie outside the roots.
        std::ifstream in(chassisPath(side));
        chassis.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    roots[side] = std::make_unique<TempRoot>(false);
    roots[side]->write("/chassis.conf", chassis);
    roots[side]->write("/home/orvan/config/.keep", "");
    if (syncPairSave(roots[side]->dir, edit) != 0) {
        why = "cannot save the configuration of side " + std::to_string(side);
        return false;
    }
    return true;
}

bool SyncPair::start(Side side, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--root", root(side), "--chassis", chassisPath(side), "--time-scale",
                                  std::to_string(options.timeScale), "--port-offset", std::to_string(offset[side])};
    args.insert(args.end(), extra.begin(), extra.end());
    return fw[side].startArgs(root(side), args);
}

// The second board is not started when the first fails. True means both were forked, not that they
// are ready.
bool SyncPair::startBoth() { return start(FIRST) && start(SECOND); }

// After an explicit call the destructor calls this again; with the boards ended and the lines
// closed, that finds nothing left to do.
void SyncPair::down() {
    fw[FIRST].kill();
    fw[SECOND].kill();
    relay.stop();
}

std::string SyncPair::chassisPath(Side side) const { return roots[side]->dir + "/chassis.conf"; }
std::string SyncPair::wirePath() const { return folder->dir + "/partner.wire"; }
int SyncPair::apiPort(Side side) const { return LAN_PORT_API + offset[side]; }

std::string SyncPair::outputs() const {
    return "\n--- first board:\n" + fw[FIRST].output() + "\n--- second board:\n" + fw[SECOND].output();
}
