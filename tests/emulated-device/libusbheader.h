#pragma once

// The installed libusb.h, for its struct layouts and declarations. Its functions are the ones
// this library exports; everything else in it stays hidden.

#pragma GCC visibility push(default)
#include <libusb.h>
#pragma GCC visibility pop
