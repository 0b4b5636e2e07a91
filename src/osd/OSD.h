// OSD: the on-screen display task.
#pragma once

void* taskOSD1(void*);
