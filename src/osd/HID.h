// HID: the USB keyboard and mouse task.
#pragma once

void* taskHID(void*);
