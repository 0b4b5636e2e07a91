// LAN: the network tasks (API server, grid links), the request table of the
// LAN connections and the network address globals.
#pragma once

#include <atomic>
#include <cstdint>

#include "BIN.h"

void* taskLAN(void*);
void* taskLANAPI(void*);
void* taskLANGRID(void*);

// Request table of the LAN connections (closing row without a next table).
// Every row starts disabled; the switching task enables them.
extern BinListEntry lanBinList[];

// Network addresses: IPv4 in one word, first octet in the low byte, 0 for
// none. ipSyslog and ipSnmp hold two addresses each.
extern std::atomic<uint32_t> ipHost;        // this board
extern std::atomic<uint32_t> ipMaster;
extern std::atomic<uint32_t> ipGrid;        // the matrix's address in a grid
extern std::atomic<uint32_t> ipGridMaster;  // the present grid master
extern std::atomic<uint32_t> ipSyslog[2];
extern std::atomic<uint32_t> ipSnmp[2];
extern std::atomic<uint32_t> ipSntp;
extern std::atomic<uint32_t> ipLdap;        // directory server, 0 while the service is off
extern std::atomic<uint32_t> ipMulticast;   // grid broadcast address
// Enabled network services, and the LAN service bits (0x20: SNMP running).
extern std::atomic<uint32_t> netServices;
extern std::atomic<uint32_t> lanStatus;
