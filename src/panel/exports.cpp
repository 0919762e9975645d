// The exported C interface over the one process-wide panel port.
#include "qubo.h"

#include "panel_link.h"

#include <new>
#include <span>

namespace {

panel::PanelLink& link() {
    // Built in static storage and never destroyed: a caller thread may still
    // be inside an export while the process runs its exit handlers. Not on
    // the heap either, so unloading the library leaves nothing behind; the
    // unload hook below releases what it holds.
    alignas(panel::PanelLink) static unsigned char storage[sizeof(panel::PanelLink)];
    static panel::PanelLink* instance = new (storage) panel::PanelLink;
    return *instance;
}

// A reader still running when the library is unloaded would run unmapped code.
__attribute__((destructor)) void closeOnUnload() { link().close(); }

}  // namespace

extern "C" {

int Qubo_OpenCom(int port) { return link().open(port) ? 1 : 0; }

int Qubo_CloseCom(void) { return link().close() ? 1 : 0; }

int Qubo_ReadRegister(void) { return link().takeRequest(); }

int Qubo_BackRegister(int /*port: the answer goes to the open port*/, int number,
                      const unsigned char* payload) {
    if (payload != nullptr)
        link().answer(number,
                      std::span<const std::uint8_t, panel::kPayloadSize>(payload, panel::kPayloadSize));
    return 1;
}

}  // extern "C"
