// The firmware's module state as a fresh process holds it, put back before
// every test.
//
// The firmware keeps its state in module globals that a board sets once at
// power-on: the request tables with their enable flags and handlers, the task
// table, the configuration records, the module list, the bus and grid state.
// ctest runs each test in a process of its own; the test binary run whole runs
// them all in one. So that a test starts from the same state either way (and
// in any order), a listener copies the plain module state once before the
// first test and writes it back before each test.
//
// Only plain data is restored. What holds a resource (pipes, serial channels,
// sockets, devices, files, threads, locks) stays with the test that opens it,
// which closes it again; so does the simulated chassis, which tests start and
// stop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mqueue.h>
#include <unistd.h>
#include <cstring>
#include <ctime>
#include <functional>
#include <type_traits>
#include <vector>

#include "BIN.h"
#include "BINCFG.h"
#include "CFG.h"
#include "ECHO.h"
#include "EEPROM.h"
#include "GRID.h"
#include "INT.h"
#include "LAN.h"
#include "LDAP.h"
#include "LDAPIMPORT.h"
#include "LDAPINT.h"
#include "LOG.h"
#include "MAIN.h"
#include "MOD.h"
#include "MS.h"
#include "MSG.h"
#include "PIO.h"
#include "PLAT.h"
#include "SCR.h"
#include "SNMPTRAP.h"
#include "STX.h"
#include "SWBUS.h"
#include "SWCFG.h"
#include "SWCONNECT.h"
#include "SWEXT.h"
#include "SWITCH.h"
#include "SYNC.h"
#include "SYS.h"
#include "TSK.h"
#include "UART.h"
#include "UTIL.h"
#include "mySPI.h"

namespace {

// One piece of module state: its load-time copy and how to put it back.
struct Kept {
    std::function<void()> restore;
};

std::vector<Kept>& kept() {
    static std::vector<Kept> list;
    return list;
}

void keepBytes(void* object, size_t size) {
    auto* at = static_cast<uint8_t*>(object);
    std::vector<uint8_t> copy(at, at + size);
    kept().push_back({[at, copy] { memcpy(at, copy.data(), copy.size()); }});
}

template <typename T>
void keep(T& object) {
    static_assert(std::is_trivially_copyable_v<T>, "only plain data is restored");
    keepBytes(&object, sizeof(T));
}

template <typename T>
void keep(std::atomic<T>& object) {
    T value = object.load();
    kept().push_back({[&object, value] { object.store(value); }});
}

template <typename T, size_t N>
void keep(std::atomic<T> (&objects)[N]) {
    for (auto& object : objects) keep(object);
}

// A request table up to and with its closing row.
void keepTable(BinListEntry* table) {
    size_t rows = 1;
    while (table[rows - 1].server != 0) ++rows;
    keepBytes(table, rows * sizeof(BinListEntry));
}

// A chip table up to and with its closing row.
void keepChips(MsChipEntry* chips) {
    size_t rows = 1;
    while (chips[rows - 1].address != -1) ++rows;
    keepBytes(chips, rows * sizeof(MsChipEntry));
}

void keepTasks() {
    TaskFunction entries[TASK_COUNT];
    for (int row = 0; row < TASK_COUNT; ++row) entries[row] = taskData[row].entry;
    std::vector<TaskFunction> saved(entries, entries + TASK_COUNT);
    kept().push_back({[saved] {
        for (int row = 0; row < TASK_COUNT; ++row) {
            TaskEntry& t = taskData[row];
            t.ready = 0;
            t.state = TASK_STOPPED;
            t.count = 0;
            t.meanBusy = 0;
            t.lastActive = 0;
            t.thread = pthread_t{};
            t.entry = saved[static_cast<size_t>(row)];
        }
    }});
}

void keepAll() {
    // Request tables.
    for (BinListEntry* table : {binList, swBinList, lanBinList, uartBinList, syncBinList, ldapBinList})
        keepTable(table);
    keepBytes(stxList, static_cast<size_t>(stxSize) * sizeof(StxListEntry));
    keepTasks();

    // Main task and board roles.
    keep(g_nRestart);
    keep(nSwitchValue);
    keep(nSwitchTimer);
    keep(nSwitchEvent);
    keep(g_nPrimaryCpu);
    keep(g_nSecondaryCpu);
    keep(g_nMasterCpu);
    keep(g_nSlaveCpu);
    keep(g_nFirstModul);
    keep(g_nLastModul);
    keep(g_nModulCount);
    keep(g_nFirstPort);
    keep(g_nLastPort);
    keep(g_nPortCount);
    keep(g_nCpuWithOsd);
    keep(g_nModul);
    keep(g_nLevel);
    keep(g_nSerial);

    // Configuration.
    keep(cfgData);
    keep(cfgTemp);
    keep(cfgEdit);
    keep(scrDefault);
    keep(osdDefault);
    keep(cfgNewExtender);
    keep(cfgMyTimeStamp);
    keep(cfgTimeStamp);
    keep(ldapImportChanged);   // records an import left for the switching task
    keep(cfgFKeySend);
    keep(cfgSessionUser);
    keep(glData);
    keep(cfgEntry);
    keep(sysHead);
    keep(cfgEntry);

    // Foundation.
    keep(modList);
    keep(modTemp);
    keep(modMyData);
    keep(modTmpData);
    keep(modOSVersion);
    keep(modStatus);
    keep(modError);
    keep(logHead);
    keep(logFile);
    keep(echoList);
    keep(echoCount);
    keep(echoStatus);
    keep(syncEchoStatus);
    keep(echoGridRequest);
    keep(eepromHead);
    keep(macID);
    keep(eepromOSDate);
    keep(eepromOSVersion);
    keep(eepromFrame);
    keep(eepromStart);
    keep(nOutPio);
    keep(nCtsPio);
    keep(nInPio);
    keep(nRtsPio);
    keep(nRdyPio);
    keep(spiOUT);
    keep(spiCTS1);
    keep(spiCTS2);
    keep(crcTable);
    // Queue names are system-wide and ctest runs tests side by side: every
    // test process takes a queue name of its own, removed at its end.
    snprintf(msgHidName, sizeof(msgHidName), "/zemrcpu-test-%d", static_cast<int>(getpid()));
    atexit([] { mq_unlink(msgHidName); });
    keep(msgHidName);

    // Crosspoint chips and chassis units.
    keep(msType);
    keep(msChip);
    keep(msChipCount);
    keep(msPort);
    keep(msTemp);
    keep(msFanPreset);
    keep(msInMux);
    keep(msOutMux);
    keep(msStatus);
    keep(msTempMax);
    keep(msTempTime);
    keep(msID);
    keep(intPreset);
    keep(mibTrapType);
    keep(mibTrapStatus);
    keep(mibTrapTemp);
    keep(mibTrapPowerStatus);
    keep(mibTrapFanStatus);
    keep(mibTrapFanSpeed);
    keep(intPort);
    keep(intType);
    keep(intMode);
    keep(intTime);
    keep(intStatus);
    keep(intValue);
    for (MsChipEntry* chips : {msChip048c, msChip048, msChip080c, msChip080, msChip160, msChip288, msChip576s, msChip576})
        keepChips(chips);

    // Switching.
    keep(swIORequestsLocked);
    keep(swModulSpeed);
    keep(swIOSpeedLocked);
    keep(swIOUpdatesLocked);
    keep(swHeldFKey);
    keep(swModulCount);
    keep(swModulLoop);
    keep(swModulReady);
    keep(swModulDelay);
    keep(swModulTime);
    keep(swLdapTime);
    keep(swGridSize);
    keep(swVersion);
    keep(swFileMode);
    keep(swPeriodicTime);
    keep(swPeriodicCount);
    keep(rbSwitchIntRequest);
    keep(rbSwitchLdapRequest);
    keep(swRequest);
    keep(swOsdRequest);
    keep(swConnectFailures);
    keep(swPortStatus);
    keep(mibTrapInsertSlot);
    keep(mibTrapRemoveSlot);
    keep(mibTrapInvalidSlot);
    keep(mibTrapInsertExtender);
    keep(mibTrapRemoveExtender);
    keep(mibTrapSwitchFromUser);
    keep(mibTrapSwitchFromCon);
    keep(mibTrapSwitchCpu);
    keep(mibTrapSwitchCon);
    keep(mibTrapSwitchMode);
    // The trap queue starts empty.
    kept().push_back({[] { snmpTrapClear(); }});

    // Network, grid and partner board.
    keep(ipHost);
    keep(ipMaster);
    keep(ipGrid);
    keep(ipGridMaster);
    keep(ipSyslog);
    keep(ipSnmp);
    keep(ipSntp);
    keep(ipLdap);
    keep(ldapSession);
    keep(ldapTopEntry);
    keep(ldapTopType);
    keep(ipMulticast);
    keep(netServices);
    keep(lanStatus);
    keep(lanApiSockets);
    keep(lanGridSockets);
    keep(lanGridRestart);
    keep(lanApiListener);
    keep(uartLevel);
    keep(uartEcho);
    keep(rbUartRequest);
    keep(lanTXBList);
    keep(swGridStatus);
    keep(swGridMasterIndex);
    keep(swGridMasterDate);
    keep(swGridMasterTime);
    keep(swGridTime);
    keep(swGridPoll.time);
    keep(syncConfigRequest);
    keep(syncActive);
}

class ModuleStateListener : public ::testing::EmptyTestEventListener {
    void OnTestProgramStart(const ::testing::UnitTest&) override { keepAll(); }
    void OnTestStart(const ::testing::TestInfo&) override {
        for (const Kept& k : kept()) k.restore();
        // The platform's test hooks and clock as a fresh process has them: no
        // command hook, time at the real rate from the real time of day.
        platSetCommandHook(nullptr);
        platSetAgentXSocket(nullptr);
        platClockScale(1.0);
        timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        platClockSet(static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000);
    }
};

// Installed before main runs the tests.
[[maybe_unused]] const bool installed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new ModuleStateListener);
    return true;
}();

}  // namespace
