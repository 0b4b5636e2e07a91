// HID: the USB keyboard and mouse task. It owns the OSD's command queue
// msgHidData: created and opened at its start, removed at its end. In this
// form no USB device is read; commands come only through the queue.
#pragma once

void* taskHID(void*);
