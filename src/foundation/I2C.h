// I2C: the crosspoint chip bus.
#pragma once

int i2cClose();
