#include "SyncPair.h"

#include <fstream>

#include "CFG.h"
#include "CfgFixture.h"
#include "LAN.h"
#include "net/LanPeer.h"
#include "PLAT.h"
#include "SYS.h"

namespace {

const char* const syncPairDefault[2] = {
    "board 1\nboard 2\nextender 1 cpu\nextender 9 con\n",
    "board 37\nboard 38\nextender 289 cpu\nextender 297 con\n",
};

std::string syncPairChassis(int side, const std::string& serial, const std::string& wire, const std::string& boards) {
    std::string text = side == 0 ? "matrix 576 first\n" : "matrix 576 second\n";
    text += "loopback off\njumpers none\nfront-switch off\nversion ZEMRPXP  PLD 1 F01.02 17.12.26\n";
    text += "serial /dev/ttyS5 " + serial + "\n";
    text += "partner-wire " + wire + (side == 0 ? " first\n" : " second\n");
    text += boards.empty() ? syncPairDefault[side] : boards;
    return text;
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
        offset[side] = lanFreePortOffset();
        const std::string& boards = side == 0 ? options.firstChassis : options.secondChassis;
        std::ofstream f(chassisPath(static_cast<Side>(side)));
        f << syncPairChassis(side, relay.slave(side == 0 ? SyncRelay::A : SyncRelay::B), wirePath(), boards);
        if (!f) {
            why = "cannot write " + chassisPath(static_cast<Side>(side));
            return false;
        }
        if (options.edit) {
            static CfgRecord rec;
            cfgFxFactory(&rec, 576);
            options.edit(side, &rec);
            roots[side]->write("/home/orvan/config/.keep", "");
            std::string before = platRoot();
            platSetRoot(roots[side]->dir.c_str());
            int saved = sysSave(-1, &rec);
            platSetRoot(before.c_str());
            if (saved != 0) {
                why = "cannot save the configuration of side " + std::to_string(side);
                return false;
            }
        }
    }
    return true;
}

bool SyncPair::start(Side side, const std::vector<std::string>& extra) {
    std::vector<std::string> args{"--root", root(side), "--chassis", chassisPath(side), "--time-scale",
                                  std::to_string(options.timeScale), "--port-offset", std::to_string(offset[side])};
    args.insert(args.end(), extra.begin(), extra.end());
    return fw[side].startArgs(root(side), args);
}

bool SyncPair::startBoth() { return start(FIRST) && start(SECOND); }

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
