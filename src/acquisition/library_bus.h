// The acquisition thread's bus over the bound libloggerbus.so: constructing
// it binds the libraries and starts the bus reader once per process (as the
// acquisition thread object does), destroying it ends the reader and
// releases the bus library.
#pragma once

#include "bus.h"

#include <memory>

namespace acquisition {

std::unique_ptr<Bus> makeLibraryBus();

}  // namespace acquisition
