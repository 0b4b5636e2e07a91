#include "SwApiRun.h"

#include <gtest/gtest.h>
#include <mutex>
#include <pthread.h>

#include "BIN.h"
#include "CFG.h"
#include "LAN.h"
#include "MAIN.h"
#include "PLAT.h"
#include "TSK.h"
#include "TestSupport.h"

void SwApiRun::start(int level) {
    echo.flags = ECHO_ON | ECHO_CLASS_LAN;
    ASSERT_EQ(echoAddBuffer(&echo), 0);
    // The API task opens its pipe to the switching task, which then serves
    // it; the listener opens once the switching task is ready.
    ASSERT_EQ(platSetPortOffset(lanFreePortOffset()), 0);
    binEnableRequest(lanBinList, BIN_ALL, BIN_ALL);
    ASSERT_EQ(taskCreate(TASK_LANAPI), 0);
    api = true;
    ASSERT_TRUE(waitUntil([] { return taskData[TASK_LANAPI].ready != 0; }));
    ASSERT_EQ(taskCreate(TASK_SWITCH), 0);
    switching = true;
    ASSERT_TRUE(waitUntil([this] {
        for (int i = 0; i < 3; ++i) {
            cpu[i] = cfgCpuFromPort(&cfgData, 1 + i);
            con[i] = cfgConFromPort(&cfgData, 9 + i);
            if (cfgIDFromCpu(&cfgData, cpu[i]) == 0 || cfgIDFromCon(&cfgData, con[i]) == 0) return false;
        }
        return taskData[TASK_SWITCH].ready != 0 && lanApiListener >= 0;
    }));
    ASSERT_TRUE(client.connect(platPort(LAN_PORT_API)));
    std::vector<uint8_t> raise{BIN_ESC, '(', 'a', 9, 0, static_cast<uint8_t>(level), 0, 0, 0};
    ASSERT_TRUE(client.send(raise));
    takeEcho();
}

void SwApiRun::stop() {
    client.close();
    if (switching || api) g_nRestart = 6;
    if (switching) pthread_join(taskData[TASK_SWITCH].thread, nullptr);
    if (api) pthread_join(taskData[TASK_LANAPI].thread, nullptr);
    switching = api = false;
    echoRemoveBuffer(&echo);
}

std::vector<uint8_t> SwApiRun::takeEcho() {
    std::lock_guard<std::mutex> lock(echoEchoListMutex);
    std::vector<uint8_t> out(echo.data, echo.data + echo.count);
    echoClearData(&echo, 0);
    return out;
}
