// ECHO: the echo buffers of the control channels.
#pragma once

int echoInit();
