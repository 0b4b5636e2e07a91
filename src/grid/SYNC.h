// SYNC: the partner board task of a 576-port pair.
#pragma once

void* taskSYNC(void*);
