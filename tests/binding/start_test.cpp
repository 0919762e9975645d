// The once-per-process start of the bus reader, watched through counting
// stand-ins for both libraries. One process: the flag starts clear.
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

TEST_F(BindingStart, ReaderStartsOnceAndEveryBindingEndsIt) {
    ASSERT_FALSE(acquisition::readerStarted());
    {
        BusBinding first(LibraryFiles{kFakeBus, kFakePanel});
        EXPECT_TRUE(first.busBound());
        EXPECT_TRUE(first.panelBound());
        EXPECT_TRUE(boxes.shown().empty());
        EXPECT_EQ(bus.calls("StartThread"), 1);
        EXPECT_TRUE(acquisition::readerStarted());

        // A second binding while the first lives binds the same names again.
        BusBinding second(LibraryFiles{kFakeBus, kFakePanel});
        EXPECT_EQ(bus.calls("StartThread"), 1);
        EXPECT_EQ(second.busEntryPoints().GetCurrentValue, first.busEntryPoints().GetCurrentValue);
        EXPECT_EQ(second.busEntryPoints().Qubo_ReadRegister, first.busEntryPoints().Qubo_ReadRegister);
    }
    EXPECT_EQ(bus.calls("EndThread"), 2) << "each destruction ends the reader";

    // And after both are gone: bound again, still not started again.
    {
        BusBinding third(LibraryFiles{kFakeBus, kFakePanel});
        EXPECT_TRUE(third.busBound());
    }
    EXPECT_EQ(bus.calls("StartThread"), 1);
    EXPECT_EQ(bus.calls("EndThread"), 3);
    EXPECT_TRUE(acquisition::readerStarted());
    EXPECT_EQ(bus.total(), 4) << "nothing but the reader start and ends";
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
    EXPECT_EQ(bus.calls("StartThread"), startsBefore) << "the reader was started before, in this process";
}

}  // namespace
