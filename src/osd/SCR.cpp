// The OSD texts in their first form: the built-in defaults stay.
#include "SCR.h"

int scrRead() { return 0; }
