// LAN: the network tasks (API server, grid links).
#pragma once

void* taskLAN(void*);
void* taskLANAPI(void*);
void* taskLANGRID(void*);
