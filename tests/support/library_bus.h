// The real libloggerbus.so for in-process tests. Its reader starts once per
// process, so every test of a program shares one bound library.
#pragma once

#include "acquisition/library_bus.h"

#include <memory>

namespace test_support {

inline acquisition::Bus& libraryBus() {
    static std::unique_ptr<acquisition::Bus> bus = acquisition::makeLibraryBus();
    return *bus;
}

}  // namespace test_support
