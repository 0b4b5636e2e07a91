// The virtual device pages driven directly: the two modes, the frames of
// Okay and Delete, the page's own update of the editing copy and its reload
// after the switching task has handled (or refused) the frame.
#include "AssignPageFixture.h"

namespace {

constexpr int USED = 4001, FREE = 4002, EDIT = 4101, DELETE = 4102, CANCEL = 4103, OKAY = 4104;

class VirtualPageTest : public AssignPageFixture {
protected:
    void SetUp() override {
        AssignPageFixture::SetUp();
        addCpu(3, 2003, "VirtA", CFG_CPU_VIRTUAL);
        addCpu(4, 2004, "VirtB", CFG_CPU_VIRTUAL);
        addCpu(5, 1005, "RealE");
        addCpu(7, 1007, "RealG");
        addCpu(8, 1008, "Switch", CFG_CPU_SWITCH);
        cfgData.cpu[2].realCpu = 5u;   // virtual 3 on real 5
        cfgData.cpu[4].realCpu = 1u;   // real 5 has one virtual CPU
    }
    int indexOf(int id, int record) {
        auto e = entries(id);
        for (size_t i = 0; i < e.size(); ++i)
            if (e[i] == record) return static_cast<int>(i);
        return -1;
    }
    // Edit on the virtual CPU, the real CPU picked.
    void pick(int virtualCpu, int realCpu) {
        scrSetItemInputOnID(&d, USED, indexOf(USED, virtualCpu));
        press(EDIT);
        ASSERT_EQ(d.inFocus, scrGetInputOnID(&d, FREE));
        scrSetItemInputOnID(&d, FREE, indexOf(FREE, realCpu));
    }
};

TEST_F(VirtualPageTest, OkaySendsBothIdsAndRecountsTheRealCpus) {
    show(&osdPAssignVCpu);
    EXPECT_EQ(entries(USED), (std::vector<int>{3, 4}));
    EXPECT_EQ(entries(FREE), (std::vector<int>{5, 7}));   // no switch CPU
    EXPECT_EQ(scrGetInputOnID(&d, OKAY)->state, OSD_DISABLED);
    settle();
    EXPECT_EQ(cells(7, 4, 47), " 02003 VirtA            01005 RealE            ");
    pick(3, 7);
    EXPECT_EQ(scrGetInputOnID(&d, USED)->state, OSD_DISABLED);
    EXPECT_EQ(scrGetInputOnID(&d, OKAY)->bit, 7);
    press(OKAY);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][1], '[');
    EXPECT_EQ(f[0][2], 'W');
    EXPECT_EQ(u16(f[0], 3), 9u);
    EXPECT_EQ(u16(f[0], 5), 2003u);
    EXPECT_EQ(u16(f[0], 7), 1007u);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[2].realCpu), 7u);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[6].realCpu), 1u);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[4].realCpu), 0u);
    // Back to browsing.
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, USED));
    EXPECT_EQ(scrGetInputOnID(&d, FREE)->state, OSD_DISABLED);
    EXPECT_EQ(scrGetInputOnID(&d, OKAY)->state, OSD_DISABLED);
    EXPECT_EQ(apply(), (std::vector<int>{BIN_ACK}));
    EXPECT_EQ(uint32_t(cfgData.cpu[2].realCpu), 7u);
}

TEST_F(VirtualPageTest, ARefusedFrameTakesTheRecordsBackFromTheLiveConfiguration) {
    show(&osdPAssignVCpu);
    pick(3, 7);
    press(OKAY);
    ASSERT_EQ(uint32_t(cfgEdit.cpu[2].realCpu), 7u);
    cfgData.cpu[6].flags = uint32_t(cfgData.cpu[6].flags) | CFG_CPU_VIRTUAL;   // 7 is no longer real
    EXPECT_EQ(apply(), (std::vector<int>{BIN_NAK}));
    scrUpdatePage(&d, OSD_EV_REFRESH);   // after the hand-off
    EXPECT_EQ(uint32_t(cfgEdit.cpu[2].realCpu), 5u);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[4].realCpu), uint32_t(cfgData.cpu[4].realCpu));
    // The lists as the live configuration has them: 7 is now a virtual CPU.
    EXPECT_EQ(entries(FREE), (std::vector<int>{5}));
    int line = indexOf(USED, 3);
    ASSERT_GE(line, 0);
    settle();
    EXPECT_EQ(cells(7 + line, 4, 30), " 02003 VirtA            01005 ");
}

TEST_F(VirtualPageTest, DeleteAndEditFollowTheSelectionAndCancelChangesNothing) {
    show(&osdPAssignVCpu);
    EXPECT_EQ(scrGetInputOnID(&d, DELETE)->state, OSD_ENABLED);   // 3 has a real CPU
    scrSetItemInputOnID(&d, USED, indexOf(USED, 4));
    EXPECT_EQ(scrGetInputOnID(&d, DELETE)->state, OSD_DISABLED);
    EXPECT_EQ(scrGetInputOnID(&d, EDIT)->state, OSD_ENABLED);
    // Cancel in the editing mode: browsing again, nothing sent or changed.
    pick(3, 7);
    key(KEY_ESC);
    EXPECT_TRUE(frames().empty());
    EXPECT_EQ(uint32_t(cfgEdit.cpu[2].realCpu), 5u);
    EXPECT_EQ(d.inFocus, scrGetInputOnID(&d, USED));
    EXPECT_EQ(scrGetInputOnID(&d, CANCEL)->state, OSD_DISABLED);
    // Delete sends the virtual CPU with 0 and recounts its old real CPU.
    scrSetItemInputOnID(&d, USED, indexOf(USED, 3));
    press(DELETE);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(u16(f[0], 5), 2003u);
    EXPECT_EQ(u16(f[0], 7), 0u);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[2].realCpu), 0u);
    EXPECT_EQ(uint32_t(cfgEdit.cpu[4].realCpu), 0u);
}

TEST_F(VirtualPageTest, WithoutRealCpusEditAndOkayStayDisabled) {
    cfgData.cpu[4].flags = 0u;
    cfgData.cpu[6].flags = 0u;
    show(&osdPAssignVCpu);
    EXPECT_EQ(scrGetInputOnID(&d, EDIT)->index, 0);
    EXPECT_EQ(scrGetInputOnID(&d, EDIT)->state, OSD_DISABLED);
    EXPECT_EQ(scrGetInputOnID(&d, OKAY)->index, 0);
    press(EDIT);
    EXPECT_EQ(scrGetInputOnID(&d, FREE)->state, OSD_DISABLED);
    EXPECT_TRUE(frames().empty());
}

TEST_F(VirtualPageTest, TheConPageAssignsAVirtualConToARealCon) {
    addCon(1, 3001, "Desk");
    addCon(2, 4002, "VDesk", CFG_CON_VIRTUAL);
    show(&osdPAssignVCon);
    EXPECT_EQ(entries(USED), (std::vector<int>{1}));
    EXPECT_EQ(entries(FREE), (std::vector<int>{2}));
    press(EDIT);
    press(OKAY);
    auto f = frames();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0][2], 'U');
    EXPECT_EQ(u16(f[0], 5), 3001u);
    EXPECT_EQ(u16(f[0], 7), 4002u);
    EXPECT_EQ(uint32_t(cfgEdit.con[0].vCon), 2u);
    EXPECT_EQ(apply(), (std::vector<int>{BIN_ACK}));
    EXPECT_EQ(uint32_t(cfgData.con[0].vCon), 2u);
}

}  // namespace
