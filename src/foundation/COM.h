// COM: the buffered serial channels.
#pragma once

int comInit();
