// PEEPROM: the board EEPROM node of the platform, a plain byte file of the
// kernel's EEPROM driver. The board build opens the real node; the host build
// hands every access to the simulated EEPROM.
#pragma once

// Opens the node at the (already resolved) path for reading and writing: a
// descriptor, or -1 with errno set (ENOENT for a missing device).
int platEepromOpen(const char* path);
// Moves to a byte offset: 0, or -1 with errno set.
int platEepromSeek(int fd, long offset);
// Reads or writes up to len bytes at the present offset and moves on: the
// bytes done (fewer at the end of the device), or -1 with errno set (EROFS
// for a write while the device is write protected).
int platEepromRead(int fd, void* buffer, int len);
int platEepromWrite(int fd, const void* buffer, int len);
int platEepromClose(int fd);
