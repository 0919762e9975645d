// A device library that cannot be loaded or lacks a name: the station says
// which, binds nothing of it and never calls into it. No case here binds the
// bus, so the reader must never be started in this process.
#include "acquisition/bus_binding.h"
#include "binding_fixture.h"

#include <algorithm>

namespace {

using acquisition::BusBinding;
using acquisition::LibraryFiles;
using namespace bindingtest;

TEST(BindingFixtures, TheIncompleteLibrariesLackExactlyOneName) {
    CountingLibrary bus(kFakeBusNoClock, "FakeBus");
    ASSERT_TRUE(bus.ok()) << ::dlerror();
    EXPECT_EQ(::dlsym(bus.handle(), "GetClock"), nullptr);
    for (const char* name : acquisition::kBusEntryNames) {
        if (std::string(name) != "GetClock") {
            EXPECT_NE(::dlsym(bus.handle(), name), nullptr) << name;
        }
    }

    CountingLibrary panel(kFakePanelNoBack, "FakePanel");
    ASSERT_TRUE(panel.ok()) << ::dlerror();
    EXPECT_EQ(::dlsym(panel.handle(), "Qubo_BackRegister"), nullptr);
    EXPECT_NE(::dlsym(panel.handle(), "Qubo_ReadRegister"), nullptr);
}

struct FailureCase {
    const char* name;
    const char* busFile;
    const char* panelFile;
    bool busBound;
    bool panelBound;
    std::vector<std::string> boxes;  // in order
};
// GoogleTest finds this by argument-dependent lookup, so a failing row is reported by its name and
// not as raw bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

std::vector<FailureCase> failureCases() {
    return {
        {"bus_file_missing",
         "libno_such_bus.so",
         kFakePanel,
         false,
         true,
         {"无法加载设备通讯库libno_such_bus.so，数据采集不能运行。"}},
        {"bus_lacks_GetClock",
         kFakeBusNoClock,
         kFakePanel,
         false,
         true,
         {"设备通讯库libtorlax_fakebus_noclock.so缺少函数GetClock，数据采集不能运行。"}},
        {"both_incomplete",
         kFakeBusNoClock,
         kFakePanelNoBack,
         false,
         false,
         {"设备通讯库libtorlax_fakebus_noclock.so缺少函数GetClock，数据采集不能运行。",
          "显示屏通讯库libtorlax_fakepanel_noback.so缺少函数Qubo_BackRegister，显示屏服务不能运行。"}},
        {"both_files_missing",
         "libno_such_bus.so",
         "libno_such_panel.so",
         false,
         false,
         {"无法加载设备通讯库libno_such_bus.so，数据采集不能运行。",
          "无法加载显示屏通讯库libno_such_panel.so，显示屏服务不能运行。"}},
        // Not a shared library at all: dlopen fails the same way.
        {"panel_not_a_library",
         "libno_such_bus.so",
         "/dev/null",
         false,
         false,
         {"无法加载设备通讯库libno_such_bus.so，数据采集不能运行。",
          "无法加载显示屏通讯库/dev/null，显示屏服务不能运行。"}},
    };
}

class BindingFailures : public Observed, public testing::WithParamInterface<FailureCase> {};

TEST_P(BindingFailures, SaysWhichLibraryAndCallsNothingUnbound) {
    const auto& c = GetParam();
    CountingLibrary bus(kFakeBusNoClock, "FakeBus");
    CountingLibrary panel(kFakePanelNoBack, "FakePanel");
    ASSERT_TRUE(bus.ok() && panel.ok());
    {
        // Construction alone must load, report and log, since no other method that could do so is
        // called before the checks. The inner block ends the binding's life before the counters
        // are read.
        BusBinding binding(LibraryFiles{c.busFile, c.panelFile});
        EXPECT_EQ(binding.busBound(), c.busBound);
        EXPECT_EQ(binding.panelBound(), c.panelBound);

        // A reference into the binding, so it must not be used outside this block.
        const auto& e = binding.busEntryPoints();
        if (!c.busBound) {
            // Every pointer of an unbound library is null, not only the missing one.
            EXPECT_EQ(e.W_OpenCom, nullptr);
            EXPECT_EQ(e.GetHistory, nullptr);
            EXPECT_EQ(e.StartThread, nullptr);
            EXPECT_EQ(e.SetHostAddr, nullptr);
        }
        if (!c.panelBound) {
            EXPECT_EQ(e.Qubo_OpenCom, nullptr);
            EXPECT_EQ(e.Qubo_ReadRegister, nullptr);
        } else {
            // This is the name the incomplete panel library lacks, so a non-null pointer also
            // shows that the complete one was bound.
            EXPECT_NE(e.Qubo_BackRegister, nullptr);
        }

        const auto shown = boxes.shown();
        // Has to be an ASSERT: the loop indexes c.boxes by the position in shown, and an extra box
        // would read past its end.
        ASSERT_EQ(shown.size(), c.boxes.size());
        for (std::size_t i = 0; i < shown.size(); ++i) {
            EXPECT_EQ(shown[i].text, c.boxes[i]);
            EXPECT_EQ(shown[i].caption, "提示");
            EXPECT_EQ(shown[i].icon, platform::BoxIcon::Information);
        }
        const auto lines = logLines();
        // Searches for the text inside each line, so whatever else the log puts on the line does
        // not matter.
        for (const auto& text : c.boxes)
            EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                    [&](const std::string& l) { return l.find(text) != std::string::npos; }))
                << "not in the log: " << text;

        // The process-wide view must agree with the binding while it lives, in the mixed rows too:
        // bus_file_missing expects false for the bus and true for the panel.
        const auto global = acquisition::busEntryPoints();
        EXPECT_EQ(global.busBound(), c.busBound);
        EXPECT_EQ(global.panelBound(), c.panelBound);
    }
    // Neither construction nor destruction called into the incomplete ones.
    EXPECT_EQ(bus.total(), 0);
    EXPECT_EQ(panel.total(), 0);
    EXPECT_FALSE(acquisition::readerRunning());
}

// The row name becomes the end of the test name, as in
// Table/BindingFailures.SaysWhichLibraryAndCallsNothingUnbound/both_incomplete. It must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, BindingFailures, testing::ValuesIn(failureCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
