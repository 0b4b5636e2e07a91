// The fixture of the assignment page tests: a display context on the
// simulated video console, a configuration with the records a test adds,
// keys through the engine's key handling, the queued frames and their run
// through the switching task's request table.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "OsdTestSupport.h"
#include "ASSIGN.h"
#include "BIN.h"
#include "CFG.h"
#include "KEY.h"
#include "OSD.h"
#include "OSD_DATA.h"
#include "PAGE.h"
#include "SWITCH.h"
#include "TestSupport.h"
#include "VIDEO.h"

// Lets a test drive one page without real hardware: the test fills the global cfgData, opens the
// page, sends keys and reads back either the screen cells or the frames queued in rbOsd1Request.
// Records are added before show(), so that the page opens on them. Drawing lags behind the output,
// so settle() comes before cells() and cell(). apply() hands the queued frames to the switching
// task's table and then empties the queue. The records and the request table outlive a single
// test, so SetUp clears the former and TearDown switches the enabled requests off again.
class AssignPageFixture : public ::testing::Test {
protected:
    TempRoot root;
    ScrDisplay d{};
    BinRequestBuffer answer{};
    static constexpr char requests[6][2] = {{'(', 'J'}, {'(', 'N'}, {'[', 'W'}, {'[', 'U'}, {'{', 'F'}, {'[', 'c'}};

    void SetUp() override {
        osdTestScreenSetUp();
        // A frame left in the queue by an earlier test would otherwise show up in this test's
        // frames().
        memset(static_cast<void*>(&rbOsd1Request), 0, sizeof(rbOsd1Request));
        memset(static_cast<void*>(cfgData.cpu), 0, sizeof(cfgData.cpu));
        memset(static_cast<void*>(cfgData.con), 0, sizeof(cfgData.con));
        memset(static_cast<void*>(cfgData.ext), 0, sizeof(cfgData.ext));
        memset(static_cast<void*>(cfgData.fkey), 0, sizeof(cfgData.fkey));
        memset(static_cast<void*>(cfgData.port), 0, sizeof(cfgData.port));
        d.rows = SCR_ROWS;
        d.columns = SCR_COLUMNS;
        d.request = &rbOsd1Request;
        d.msgRow = 1;
        d.user = 1;
        snprintf(reinterpret_cast<char*>(cfgData.user[0].name), CFG_NAME_LEN, "%s", "admin");
        cfgData.user[0].flags = CFG_FLAG_USED;
        cfgData.user[0].rights = CFG_RIGHT_ADMIN;
        cfgData.sys.keyMouse[0] = 0u;   // US layout
        osdTestScreenStart(&d);
        for (const auto& r : requests) binEnableRequest(swBinList, r[0], r[1]);
    }
    void TearDown() override {
        for (const auto& r : requests) binDisableRequest(swBinList, r[0], r[1]);
        osdTestPageClose(&d);
        osdTestScreenTearDown();
    }

    // Records of cfgData (1-based).
    void addCpu(int i, uint32_t id, const char* name, uint32_t flags = 0) {
        CfgCpuRecord& c = cfgData.cpu[i - 1];
        snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "%s", name);
        c.flags = CFG_FLAG_USED | flags;
        c.id = id;
        // Virtual CPUs and groups stay at 0. Only the count is set, no extender record is linked
        // here.
        if ((flags & (CFG_CPU_VIRTUAL | CFG_CPU_GROUP)) == 0) c.extCount = 1;   // available
    }
    void addCon(int i, uint32_t id, const char* name, uint32_t flags = 0) {
        CfgConRecord& c = cfgData.con[i - 1];
        snprintf(reinterpret_cast<char*>(c.name), CFG_NAME_LEN, "%s", name);
        c.flags = CFG_FLAG_USED | flags;
        c.id = id;
    }
    // CON con on matrix port through extender ext.
    void plug(int con, int port, int ext) {
        // All arguments are 1-based. plug(2, 5, 7) gives ext[6] owner 2 and port 5, appends 7 to
        // the slots of con[1] and stores 7 in port[4], so the links can be followed from either
        // end.
        CfgExtRecord& e = cfgData.ext[ext - 1];
        e.flags = CFG_FLAG_USED;
        e.type = 0x2;
        e.owner = static_cast<uint32_t>(con);
        e.port = static_cast<uint32_t>(port);
        CfgConRecord& c = cfgData.con[con - 1];
        // The old count is the index of the next slot, so the slot is written before the count
        // goes up.
        c.ext[c.extCount] = static_cast<uint32_t>(ext);
        c.extCount = uint32_t(c.extCount) + 1;
        cfgData.port[port - 1].flags = CFG_PORT_EXTENDER;
        cfgData.port[port - 1].ext = static_cast<uint32_t>(ext);
    }

    void show(const OsdPage* p) { ASSERT_EQ(scrShowPage(&d, p), 0); }
    void settle() { ASSERT_TRUE(simVideoSettle(5000)); }
    int key(int u, int modifiers = 0) { return osdKey(&d, u, modifiers); }
    void focus(int id) {
        OsdInputRow* r = scrGetInputOnID(&d, id);
        ASSERT_NE(r, nullptr) << id;
        scrFocusInput(&d, r);
    }
    void press(int id) {
        focus(id);
        key(KEY_ENTER);
    }
    // The id must belong to a list row of the open page, because the looked-up row is dereferenced
    // without a check.
    OsdListState* list(int id) { return static_cast<OsdListState*>(scrGetInputOnID(&d, id)->data); }
    std::vector<int> entries(int id) {
        OsdListState* l = list(id);
        std::vector<int> out;
        // The mask keeps the record number and drops the other bits of the entry.
        for (uint32_t i = 0; i < l->count; ++i) out.push_back(lstEntries(l)[i] & LST_RECORD);
        return out;
    }
    std::string cells(int row, int column, int n) { return osdCells(row, column, n, '#'); }
    uint32_t cell(int row, int column) {
        SimVideoCell c{0, -1, -1};
        simVideoCell(row, column, &c);
        return c.ch;
    }
    std::vector<std::vector<uint8_t>> frames() const {
        return osdFrames(rbOsd1Request.request);
    }
    // Runs the queued frames through the switching task's table: the
    // answer's first byte of each.
    std::vector<int> apply() {
        std::vector<int> answers;
        for (const auto& f : frames()) {
            // Without clearing, an answer left by the previous frame could be taken for this
            // one's.
            memset(static_cast<void*>(&answer), 0, sizeof(answer));
            memcpy(answer.request.data, f.data(), f.size());
            answer.request.count = static_cast<int>(f.size());
            swDoRequest(swBinList, &answer);
            // -1 stands for a frame that got no answer, which no real byte (0 to 255) can be
            // mistaken for.
            answers.push_back(answer.answer.count > 0 ? answer.answer.data[0] : -1);
        }
        // Empties the queue, so the next frames() holds only what is queued after this call.
        rbOsd1Request.request.count = 0;
        return answers;
    }
    static uint32_t u16(const std::vector<uint8_t>& f, int at) { return f[at] | f[at + 1] << 8; }
    // Little-endian. The top byte is cast before the shift because a byte of 0x80 or more shifted
    // by 24 does not fit a signed int.
    static uint32_t u32(const std::vector<uint8_t>& f, int at) {
        return f[at] | f[at + 1] << 8 | f[at + 2] << 16 | static_cast<uint32_t>(f[at + 3]) << 24;
    }
};
