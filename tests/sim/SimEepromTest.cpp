// The simulated board EEPROM behind the host platform's EEPROM calls.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "../../sim/EEPROM.h"
#include "ChassisBench.h"
#include "PEEPROM.h"
#include "PIO.h"
#include "PLAT.h"

namespace {

// Writes, reads and reopens the simulated EEPROM through the platform calls, and compares the
// stored bytes with the bench's view of the contents. The steps build on each other: bytes written
// at offset 1000 must survive a refused write, then a restart, before the device is stopped and
// can no longer be opened.
TEST(SimEeprom, BlankFileKeptAcrossRestartsAndWriteProtected) {
    ChassisBench bench;
    bench.start("matrix 48\n");
    EXPECT_EQ(bench.eeprom(), std::string(65536, '\xFF'));
    int fd = platEepromOpen(PlatPath("/dev/eeprom0"));
    ASSERT_GE(fd, 0);
    ASSERT_EQ(platEepromSeek(fd, 1000), 0);
    EXPECT_EQ(platEepromWrite(fd, "abc", 3), 3);
    EXPECT_EQ(platEepromWrite(fd, "de", 2), 2);             // the offset moved on
    // Switching this output on blocks writing.
    pioOutOn(PIO_OUT_EEPROM_WRITE);
    errno = 0;
    EXPECT_EQ(platEepromWrite(fd, "zz", 2), -1);
    EXPECT_EQ(errno, EROFS);
    EXPECT_EQ(simEepromRefusedWrites(), 1);
    char buf[16] = {0};
    ASSERT_EQ(platEepromSeek(fd, 1000), 0);
    EXPECT_EQ(platEepromRead(fd, buf, 6), 6);
    // The refused "zz" would have landed at 1005, which still holds the blank 0xFF.
    EXPECT_EQ(std::string(buf, 6), "abcde\xFF");
    // The device ends at 65536 bytes.
    ASSERT_EQ(platEepromSeek(fd, 65530), 0);
    // Only 6 bytes remain from 65530, so the read is cut short and the next returns 0.
    EXPECT_EQ(platEepromRead(fd, buf, 10), 6);
    EXPECT_EQ(platEepromRead(fd, buf, 10), 0);
    platEepromClose(fd);

    bench.restart("matrix 48\n");
    EXPECT_EQ(bench.eeprom().substr(1000, 6), "abcde\xFF");
    EXPECT_EQ(bench.eeprom().size(), 65536u);

    simEepromStop();
    errno = 0;
    EXPECT_EQ(platEepromOpen(PlatPath("/dev/eeprom0")), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(platEepromOpen(PlatPath("/dev/eeprom1")), -1);
}

}  // namespace
