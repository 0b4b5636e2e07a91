// INT: the chassis units task (fans and power).
#pragma once

void* taskINT(void*);
