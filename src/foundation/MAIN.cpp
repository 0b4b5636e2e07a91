// The main task: start-up of every subsystem in its order, the release wait,
// the worker start, the 500 ms supervisor loop with LEDs and watchdog, and
// every stop of the board.
#include "MAIN.h"

#include <cstdio>
#include <cstring>

#include "CFG.h"
#include "COM.h"
#include "ECHO.h"
#include "EEPROM.h"
#include "I2C.h"
#include "LOG.h"
#include "MOD.h"
#include "MS.h"
#include "PIO.h"
#include "PLAT.h"
#include "SCR.h"
#include "SYS.h"
#include "TSK.h"
#include "UTIL.h"

// Resets the board's values, brings the subsystems up, waits for the release, starts the workers
// and then polls twice a second for a reason to stop. A stop is a handshake over shared atomics: a
// non-zero g_nRestart or nSwitchValue makes mainRunning false, and nSwitchEvent at -1 marks the
// closing work as pending. The supervisor loop then calls mainStopped on every pass until the
// listed worker rows are stopped. That call does the closing work and puts nSwitchEvent back to 0,
// which lets a restart go on. Once the release wait is reached, every way out leads through
// mainEnd, which joins the workers before the thread returns.
std::atomic<int32_t> g_nRestart{0};
std::atomic<int32_t> nSwitchValue{0};
std::atomic<int32_t> nSwitchTimer{0};
std::atomic<int32_t> nSwitchEvent{0};
std::atomic<int32_t> g_nPrimaryCpu{0}, g_nSecondaryCpu{0}, g_nMasterCpu{0}, g_nSlaveCpu{0};
std::atomic<int32_t> g_nFirstModul{0}, g_nLastModul{0}, g_nModulCount{0};
std::atomic<int32_t> g_nFirstPort{0}, g_nLastPort{0}, g_nPortCount{0};
std::atomic<int32_t> g_nCpuWithOsd{0}, g_nModul{0};
std::atomic<int32_t> g_nLevel{0};
std::atomic<int32_t> g_nSerial{0};

namespace {

constexpr const char* TRACE_FILE = "/home/orvan/log/trace.log";

// Stops the CPU board on a fault of the start-up or at the front switch.
void mainLedsStopped() {
    pioLEDOff();
    pioLEDUREDOn();
    pioLEDLREDOn();
}

// Set while row 0 holds the handle of a started thread not yet joined.
bool mainJoinable = false;

// End of taskMAIN's thread: joins the workers, closes the crosspoint bus
// (the matrix-type probe opened it on every path that ran it) and marks
// row 0 stopped.
void* mainEnd() {
    logAdd(3, "taskMAIN: stopping");
    // The workers end before the bus is closed, because a transfer made after i2cClose would open
    // the node again through i2cSetDevice.
    taskWaitExit();
    i2cClose();
    logAdd(3, "taskMAIN: stopped");
    taskData[TASK_MAIN].state = TASK_STOPPED;
    taskData[TASK_MAIN].ready = 0;
    return nullptr;
}

// Completes this board's version text with the port count and its role.
void mainCompleteVersion() {
    char* v = modMyData.version;
    char digits[8];
    snprintf(digits, sizeof(digits), "%03i", static_cast<int>(g_nPortCount % 1000));
    // Read before the text is changed: with a 'c' in column 7 the port count is still filled in,
    // but the role columns stay as they are.
    bool brisa = v[7] == 'c';
    // Columns 4 to 6 take the three digits, so "ZEMRCPU" with 576 ports becomes "ZEMR576" and 48
    // ports give "048".
    memcpy(v + 4, digits, 3);
    if (!brisa) {
        v[7] = ' ';
        if (g_nMasterCpu) v[7] = 'm';
        if (g_nSlaveCpu) v[7] = 's';
        if (g_nPrimaryCpu) v[13] = '1';
        if (g_nSecondaryCpu) v[13] = '2';
    }
    // Zero bytes inside the text would end it early for string functions, so the first 30 columns
    // are filled with blanks and the last two bytes end it.
    for (int i = 0; i < 30; ++i)
        if (v[i] == 0) v[i] = ' ';
    v[30] = v[31] = 0;
}

}  // namespace

void mainJoin() {
    // Joining the same handle twice is undefined, so the flag allows one join for each started
    // thread.
    if (mainJoinable) pthread_join(taskData[TASK_MAIN].thread, nullptr);
    mainJoinable = false;
}

int mainStart() {
    mainJoin();
    int result = taskCreate(TASK_MAIN);
    // A failed taskCreate leaves no thread to join, so the flag stays false.
    if (result == 0) mainJoinable = true;
    return result;
}

void mainStop() {
    pioLEDOff();
    nSwitchEvent = -1;
}

// Called again on each pass of the supervisor loop. It returns early while a listed worker still
// runs, does the closing work once, and does nothing more until nSwitchEvent is set to -1 again.
void mainStopped(int save, int stopCpu) {
    static const int rows[] = {TASK_LAN, TASK_LANAPI, TASK_LANGRID, TASK_UART, TASK_SWITCH,
                               TASK_SYNC, TASK_INT, TASK_OSD1, TASK_LDAP};
    for (int row : rows) {
        if (taskData[row].state != TASK_STOPPED) {
            pioLEDUGREENOff();
            return;
        }
    }
    if (nSwitchEvent == 0) return;
    pioLEDOff();
    pioLEDUGREENOn();
    pioLEDUREDOn();
    // The output is inverted: mainWaitSwitch activates the CPU-ready line by switching it off, so
    // switching it on here withdraws it, after the workers have stopped.
    if (g_nPrimaryCpu || g_nSecondaryCpu) pioOutOn(PIO_OUT_CPU_READY);
    if (save == 1) {
        memcpy(&cfgTemp, &cfgData, sizeof(CfgRecord));
        sysSave(-1, &cfgTemp);
    }
    // Written after the save, so that messages logged during the save reach the file; the next
    // start reads it back with logRead.
    logWrite(TRACE_FILE);
    // Row 0 is left out because modCopyMyStatus refreshes it from this board's own status word.
    for (int slot = 1; slot <= 254; ++slot) modStatusWord(modList[slot]).store(0);
    modStatus[0] = modStatus[1] = 0;
    modError[0] = modError[1] = 0;
    if (stopCpu == 1) sysUpdateOS(5, 1);
    pioLEDOff();
    pioLEDUGREENOn();
    // Cleared last, since the restart branch of taskMAIN takes 0 as proof that everything above is
    // done.
    nSwitchEvent = 0;
}

// Bit 0x8 of the own status is set while the LAN, switch and INT tasks are ready together; one of
// them dropping out clears it on the next pass.
void mainSetModulStatus() {
    if (taskData[TASK_LAN].ready && taskData[TASK_SWITCH].ready && taskData[TASK_INT].ready)
        modMyStatusSet(0x8);
    else
        modMyStatusClear(0x8);
    modCopyMyStatus();
}

int mainWaitSwitch() {
    g_nPrimaryCpu = pioMSPrimary();
    g_nSecondaryCpu = pioMSSecondary();
    // The secondary board starts two seconds later, so that two boards started together do not
    // claim the CPU-ready line at the same moment.
    if (g_nSecondaryCpu) sleepS(2);
    while (nSwitchValue != 0 || nSwitchTimer != 0) {
        pioLEDLREDToggle();
        sleepS(1);
        pioSwitchUpdate();
        int front = pioSWITCH();
        // The front switch ends the wait before the own CPU-ready line is activated; taskMAIN then
        // stops the CPU.
        if (front) return front;
    }
    pioOutOff(PIO_OUT_CPU_READY);   // own CPU-ready line active
    pioWDToggle();
    sleepS(2);
    pioWDToggle();
    pioLEDLREDOff();
    return 0;
}

void* taskMAIN(void*) {
    TaskEntry& self = taskData[TASK_MAIN];
    self.state = TASK_STARTING;
    // mainStart can run this function again in the same process, so the static initialisers are
    // not enough. A stop request left from the last run would keep mainRunning false.
    g_nRestart = 0;
    g_nSerial = 0;
    g_nLevel = 0;
    g_nModul = 0;
    g_nFirstModul = 0;
    g_nLastModul = 0;
    g_nModulCount = 0;
    g_nFirstPort = 0;
    g_nLastPort = 0;
    g_nPortCount = 0;
    g_nCpuWithOsd = 0;
    g_nPrimaryCpu = 0;
    g_nSecondaryCpu = 0;
    g_nMasterCpu = 0;
    g_nSlaveCpu = 0;

    // Comes before the first message, because logAdd takes its level masks from cfgData.
    cfgInit(&cfgData);
    memset(cfgTimeStamp, 0, sizeof(cfgTimeStamp));
    memset(cfgMyTimeStamp, 0, sizeof(cfgMyTimeStamp));

    crcInit();
    pioInit();
    pioLEDOff();
    pioLEDUBLUEOn();

    // The roles are read before logInit, whose first message already takes its line prefix from
    // them.
    g_nPrimaryCpu = pioMSPrimary();
    g_nSecondaryCpu = pioMSSecondary();
    g_nMasterCpu = pioMSMaster();
    g_nSlaveCpu = pioMSSlave();

    logInit();
    logAdd(2, "taskMAIN: starting");
    self.state = TASK_STARTING;
    g_nRestart = 0;
    g_nModul = 0;

    // Clears modMyData too, so the own kind, status and version are filled in afterwards.
    modInit();
    modMyData.kind = 258;
    modMyData.second = 0;
    modMyStatusStore(1);
    modGetVersion("ZEMRCPU", modMyData.version);
    modGetOSVersion(modOSVersion);

    echoInit();
    sysInit(0);
    // Needs logInit first, which empties the ring; the old records are placed behind the messages
    // already logged in this run.
    logRead(TRACE_FILE);
    comInit();
    eepromInit();
    scrRead();
    g_nSerial = static_cast<int32_t>(BCD2BIN(eepromReadSerial()));

    sysUpdateOS(3, 1);
    // A stop requested during the start-up above ends the thread before the release wait. No
    // worker has been started, so row 0 is marked stopped directly.
    if (g_nRestart != 0) {
        logAdd(3, "taskMAIN: stopped");
        self.state = TASK_STOPPED;
        self.ready = 0;
        return nullptr;
    }

    logAdd(2, "taskMAIN: waiting for release ...");
    mainWaitSwitch();
    if (pioSWITCH()) {
        logAdd(3, "taskMAIN: stopping cpu");
        mainLedsStopped();
        platCommand("init 1");
        return mainEnd();
    }

    logAdd(2, "taskMAIN: ... release active");
    msInit();
    if (msType == 0) {
        logAdd(7, "taskMAIN: restarting cpu");
        mainLedsStopped();
        platCommand("shutdown -r now");
        return mainEnd();
    }

    g_nLevel = 1;
    if (sysStartWithDefault()) {
        logAdd(2, "taskMAIN: loading default configuration");
        sysOpen(0, &cfgData);
    } else {
        sysOpen(-1, &cfgData);
    }
    sysUpdateOS(3, 0);

    mainCompleteVersion();
    modCopyMyData();

    pioLEDUBLUEOff();
    if (taskInit() == 1) {
        logAdd(3, "taskMAIN: stopping cpu");
        mainLedsStopped();
        platCommand("init 1");
        return mainEnd();
    }

    logAdd(2, "taskMAIN: ready");
    self.ready = -1;

    // Phase 0 means no request taken, 1 that the workers are winding down, -1 that the stop is
    // complete. Request 2, for example, sets phase 1 on its first pass, repeats mainStopped until
    // nSwitchEvent is 0, then runs sysInit(1) and leaves. Request 6 leaves the loop without
    // mainStopped, so neither configuration nor trace file is written here.
    int phase = 0;
    while (g_nRestart != 6 && phase != -1) {
        taskSetWaiting(TASK_MAIN);
        sleepMS(500);
        taskSetActive(TASK_MAIN);
        // Read once, so that every test in this pass sees the same request.
        int restart = g_nRestart;
        if (restart == 0) {
            if (pioSwitchUpdate() && nSwitchValue != 0) mainStop();
            if (nSwitchValue != 0) {
                pioLED1Toggle();
                pioLEDLREDToggle();
                mainStopped(1, 1);
            } else {
                pioLED1Toggle();
                pioLEDUGREENToggle();
                if (pioJP3()) pioLEDLREDToggle();
                sysWatchdog();
            }
        } else if (restart == 1 || restart == 2 || restart == 4) {
            if (phase == 0) {
                pioLEDOff();
                pioLEDUGREENOn();
                if (restart == 4)
                    pioLEDLREDOn();
                else
                    pioLEDUREDOn();
                // Must be set before phase 1: with a 0 left here, mainStopped would skip its work
                // and the test after it would succeed while workers still run.
                nSwitchEvent = -1;
                phase = 1;
            } else {
                sysWatchdog();
                // The configuration is saved for request 4 alone, so the running one is not
                // written back just before request 2 sets the factory settings.
                mainStopped(restart == 4 ? 1 : 0, 0);
                if (nSwitchEvent == 0) {
                    if (restart == 1) {
                        sysUpdateOS(1, 1);
                    } else if (restart == 2) {
                        sysInit(1);
                        sysUpdateOS(2, 0);
                    } else {
                        sysUpdateOS(4, 0);
                    }
                    phase = -1;
                }
            }
        }
        mainSetModulStatus();
    }
    return mainEnd();
}
