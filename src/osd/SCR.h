// SCR: the OSD screen and its texts.
#pragma once

int scrRead();
