// The production binding: libloggerbus.so and libQuboDll.so by their plain
// file names, found through the test program's RUNPATH ($ORIGIN = bin/).
#include "acquisition/bus_binding.h"
#include "binding_fixture.h"
#include "ptylink/pty_link.h"

#include <cstdlib>
#include <memory>

namespace {

using acquisition::BusBinding;
using namespace bindingtest;

// Binds the real bus and panel libraries by their default names and follows them through one
// binding's life. It compares the bound pointers with the libraries' own exports, makes a few
// calls through them, then destroys the binding and checks what remains: the bus is unbound, while
// the panel stays loaded and callable.
std::string portDir() { return std::getenv("TORLAX_PORT_DIR"); }

class RealBinding : public Observed {};

TEST_F(RealBinding, BindsEveryNameOfBothLibrariesAndStartsTheReader) {
    auto binding = std::make_unique<BusBinding>();
    EXPECT_EQ(binding->files().bus, "libloggerbus.so");
    EXPECT_EQ(binding->files().panel, "libQuboDll.so");
    ASSERT_TRUE(binding->busBound());
    ASSERT_TRUE(binding->panelBound());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_TRUE(acquisition::readerRunning());

    // Every bound address is the library's own export.
    void* bus = ::dlopen("libloggerbus.so", RTLD_NOW | RTLD_NOLOAD);
    // RTLD_NOLOAD gives a handle only if the library is already in the process, so a non-null
    // result proves the binding loaded it. It also takes a reference, which the dlclose calls
    // below give back.
    void* panel = ::dlopen("libQuboDll.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(bus, nullptr) << "loaded by the binding";
    ASSERT_NE(panel, nullptr);
    const auto& e = binding->busEntryPoints();
// Expanded once per name in the list: W_OpenCom compares e.W_OpenCom with dlsym(bus, "W_OpenCom").
// The macro is then redefined to look in the panel library.
#define CHECK_ENTRY(name) EXPECT_EQ(reinterpret_cast<void*>(e.name), ::dlsym(bus, #name)) << #name;
    TORLAX_BUS_ENTRY_POINTS(CHECK_ENTRY)
#undef CHECK_ENTRY
#define CHECK_ENTRY(name) EXPECT_EQ(reinterpret_cast<void*>(e.name), ::dlsym(panel, #name)) << #name;
    TORLAX_PANEL_ENTRY_POINTS(CHECK_ENTRY)
#undef CHECK_ENTRY
    ::dlclose(bus);
    ::dlclose(panel);

    // The bus works through the entry points: the reader runs, a port opens.
    {
        // The link must exist before W_OpenCom(3), as it supplies port 3 in the port directory.
        ptylink::PtyLink line(portDir(), 3);
        ASSERT_TRUE(line.ok()) << line.error();
        EXPECT_EQ(e.W_OpenCom(0), 0) << "port 0 never opens";
        EXPECT_EQ(e.W_OpenCom(3), 1);
        EXPECT_NE(e.W_CloseCom(3), 0);
    }
    EXPECT_EQ(e.Qubo_ReadRegister(), 0);
    EXPECT_EQ(e.Qubo_OpenCom(0), 0);

    // This leaves e dangling, so the calls below go through a fresh copy of the process-wide entry
    // points.
    binding.reset();
    const auto global = acquisition::busEntryPoints();
    EXPECT_FALSE(global.busBound());
    ASSERT_TRUE(global.panelBound()) << "the panel library stays loaded";
    EXPECT_EQ(global.Qubo_ReadRegister(), 0);
    void* stillThere = ::dlopen("libQuboDll.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(stillThere, nullptr);
    if (stillThere) ::dlclose(stillThere);
}

}  // namespace
