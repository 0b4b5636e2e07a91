// SYSOS: the operating system's settings files written from a copy of the
// configuration, and the board commands of every stop.
#pragma once

#include <cstdint>

// Rewrites the settings files whose settings changed (reload 1: from the
// stored configuration file, 0: from the live record) and carries out the
// board command for what: 1 and 2 reboot, 4 power off, 5 stop the CPU board,
// any other value reboots or restarts services only as the changes require.
// 0.
int sysUpdateOS(int what, int reload);
// 1 when the file at path must be written (missing, or its stamp line does
// not hold crc), 0 when its stamp matches.
int sysCheckOS(const char* path, uint32_t crc);

// The build settings the files are written with.
extern const char* const sysSnmpCommunity;
extern const char* const sysSnmpPassPhrase;
