// The bus reader shared by every binding of a process, watched through
// counting stand-ins for both libraries.
#include "acquisition/bus_binding.h"
#include "binding_fixture.h"

#include <memory>

namespace {

using acquisition::BusBinding;
using acquisition::LibraryFiles;
using namespace bindingtest;

class BindingStart : public Observed {
protected:
    void SetUp() override {
        Observed::SetUp();
        ASSERT_TRUE(bus.ok()) << ::dlerror();
        ASSERT_TRUE(panel.ok()) << ::dlerror();
    }
    CountingLibrary bus{kFakeBus, "FakeBus"};
    CountingLibrary panel{kFakePanel, "FakePanel"};
};

TEST_F(BindingStart, BindingsShareOneReaderThatEndsWithTheLast) {
    ASSERT_FALSE(acquisition::readerRunning());
    auto first = std::make_unique<BusBinding>(LibraryFiles{kFakeBus, kFakePanel});
    EXPECT_TRUE(first->busBound());
    EXPECT_TRUE(first->panelBound());
    EXPECT_TRUE(boxes.shown().empty());
    EXPECT_EQ(bus.calls("StartThread"), 1);
    EXPECT_TRUE(acquisition::readerRunning());

    // A second binding shares the libraries and the reader: no second start,
    // which would disarm the ports the first has open.
    auto second = std::make_unique<BusBinding>(LibraryFiles{kFakeBus, kFakePanel});
    EXPECT_EQ(bus.calls("StartThread"), 1);
    EXPECT_EQ(second->busEntryPoints().GetCurrentValue, first->busEntryPoints().GetCurrentValue);
    EXPECT_EQ(second->busEntryPoints().Qubo_ReadRegister, first->busEntryPoints().Qubo_ReadRegister);

    // Either may go first: the other keeps its reader and its library.
    first.reset();
    EXPECT_EQ(bus.calls("EndThread"), 0) << "the second binding still reads";
    EXPECT_TRUE(acquisition::readerRunning());
    float values[2] = {};
    second->busEntryPoints().GetCurrentValue(1, 1, 0, values);
    EXPECT_EQ(bus.calls("GetCurrentValue"), 1);
    EXPECT_TRUE(acquisition::busEntryPoints().busBound());
    second.reset();
    EXPECT_EQ(bus.calls("EndThread"), 1) << "the last one ends the reader";
    EXPECT_FALSE(acquisition::readerRunning());

    // A binding after all are gone starts a reader of its own again.
    {
        BusBinding third(LibraryFiles{kFakeBus, kFakePanel});
        EXPECT_TRUE(third.busBound());
        EXPECT_EQ(bus.calls("StartThread"), 2);
    }
    EXPECT_EQ(bus.calls("EndThread"), 2);
    EXPECT_EQ(bus.total(), 5) << "nothing but the reader starts and ends and the one reading";
    EXPECT_EQ(panel.total(), 0) << "binding calls nothing in the panel library";
}

TEST_F(BindingStart, EntryPointsReachTheLibraryUntilTheBindingIsGone) {
    auto binding = std::make_unique<BusBinding>(LibraryFiles{kFakeBus, kFakePanel});
    ASSERT_TRUE(binding->busBound());
    const int before = bus.calls("GetCurrentValue");

    // The binding's own table and the process-wide copy both reach it.
    float values[2] = {};
    binding->busEntryPoints().GetCurrentValue(1, 1, 0, values);
    auto global = acquisition::busEntryPoints();
    ASSERT_TRUE(global.busBound());
    global.GetCurrentValue(1, 1, 0, values);
    EXPECT_EQ(bus.calls("GetCurrentValue"), before + 2);
    ASSERT_TRUE(global.panelBound());
    EXPECT_EQ(global.Qubo_BackRegister(0, 5, nullptr), 1);
    EXPECT_EQ(panel.calls("Qubo_BackRegister"), 1);

    binding.reset();
    global = acquisition::busEntryPoints();
    EXPECT_FALSE(global.busBound()) << "no bus entry point after the binding is gone";
    EXPECT_EQ(global.GetCurrentValue, nullptr);
    EXPECT_EQ(global.EndThread, nullptr);
    // The panel library stays loaded for its service thread.
    ASSERT_TRUE(global.panelBound());
    EXPECT_EQ(global.Qubo_ReadRegister(), 0);
    EXPECT_EQ(panel.calls("Qubo_ReadRegister"), 1);
}

TEST_F(BindingStart, IncompletePanelLibraryLeavesTheBusBound) {
    const int startsBefore = bus.calls("StartThread");
    CountingLibrary noBack(kFakePanelNoBack, "FakePanel");
    ASSERT_TRUE(noBack.ok());
    {
        BusBinding binding(LibraryFiles{kFakeBus, kFakePanelNoBack});
        EXPECT_TRUE(binding.busBound());
        EXPECT_FALSE(binding.panelBound());
        EXPECT_EQ(binding.busEntryPoints().Qubo_OpenCom, nullptr);
        EXPECT_EQ(boxes.texts(), std::vector<std::string>{
                                     "显示屏通讯库libtorlax_fakepanel_noback.so缺少函数Qubo_BackRegister，"
                                     "显示屏服务不能运行。"});
    }
    EXPECT_EQ(noBack.total(), 0);
    EXPECT_EQ(bus.calls("StartThread"), startsBefore + 1);
    EXPECT_EQ(bus.calls("EndThread"), bus.calls("StartThread")) << "every reader started has ended";
}

}  // namespace
