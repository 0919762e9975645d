// What "时间同步" tells or asks the operator from the host clocks it read:
// the texts and the decision, and the question box's buttons and default.
#include "admin/host_clock_sync.h"

#include "platform/clock.h"
#include "platform/message_box.h"
#include "store/sql_text.h"

#include <gtest/gtest.h>

namespace {

using admin::HostClockReading;
using admin::HostClockSurvey;
using admin::TimeSyncStep;

// Checks how a survey of host clocks becomes a prompt and then a yes or no, without any bus. The
// readings are built by hand as offsets from one fixed PC time, so the expected times in the texts
// can be written out literally. The tests go from the wording of a single offset, through the step
// and full text chosen for a set of hosts, to the box shown and the answer taken from it. Only the
// last test replaces the message boxes, and it puts them back when done.
const std::time_t kPc = platform::fromLocalTime({2027, 1, 2, 6, 0, 0});

HostClockReading host(int lineId, const char* name, bool read, std::time_t drift) {
    HostClockReading h;
    h.lineId = lineId;
    h.lineName = name;
    h.port = lineId + 2;
    h.address = 1;
    h.read = read;
    h.drift = drift;
    if (read) h.hostText = store::formatDateTime(platform::toLocalTime(kPc + drift));
    return h;
}

TEST(HostClockSync, DriftTexts) {
    // The sign picks the fast or slow word, and parts that are zero are left out: 7205 seconds is
    // 2 hours and 5 seconds with no minutes. Hours do not roll over into days, so 90000 seconds
    // reads as 25 hours.
    const struct {
        std::time_t drift;
        const char* text;
    } cases[] = {{0, "相同"},         {1, "快1秒"},      {-59, "慢59秒"},          {60, "快1分"},
                 {-125, "慢2分5秒"},  {7200, "快2小时"}, {-3661, "慢1小时1分1秒"}, {90000, "快25小时"},
                 {7205, "快2小时5秒"}};
    for (const auto& c : cases) EXPECT_EQ(admin::driftText(c.drift), c.text) << c.drift;
}

TEST(HostClockSync, PromptFromTheReadings) {
    const std::string pc = "电脑时间：2027-01-02 06:00:00\n";
    // A drift of one second either way counts as nothing to set, but one host further off makes
    // the prompt list all hosts, the matching ones too. At -95 the host shows 05:58:25 and there
    // is no hour warning; at 7200 the warning stands before the question. An unread host forces
    // the question even though its drift field is 0.
    const struct {
        const char* what;
        std::vector<HostClockReading> hosts;
        TimeSyncStep step;
        std::string text;
    } cases[] = {
        {"no open line", {}, TimeSyncStep::NoLines, admin::kTimeSyncNoLinesText},
        {"all within a second",
         {host(1, "冷库线", true, 1), host(2, "二", true, -1)},
         TimeSyncStep::NothingToSet,
         admin::kTimeSyncNothingText},
        {"two hours ahead",
         {host(1, "冷库线", true, 7200)},
         TimeSyncStep::Ask,
         pc + "线路 1 冷库线（COM3 地址1）\n主机时间：2027-01-02 08:00:00，快2小时\n" +
             admin::kTimeSyncHourWarning + "\n" + admin::kTimeSyncQuestionTail},
        {"one of two behind, no hour",
         {host(1, "冷库线", true, 0), host(2, "二", true, -95)},
         TimeSyncStep::Ask,
         pc + "线路 1 冷库线（COM3 地址1）\n主机时间：2027-01-02 06:00:00，相同\n" +
             "线路 2 二（COM4 地址1）\n主机时间：2027-01-02 05:58:25，慢1分35秒\n" +
             admin::kTimeSyncQuestionTail},
        {"an unread host is left to the operator",
         {host(1, "冷库线", true, 0), host(2, "二", false, 0)},
         TimeSyncStep::Ask,
         pc + "线路 1 冷库线（COM3 地址1）\n主机时间：2027-01-02 06:00:00，相同\n" +
             "线路 2 二（COM4 地址1）\n主机时间：" + admin::kHostClockUnreadText + "\n" +
             admin::kTimeSyncQuestionTail},
    };
    for (const auto& c : cases) {
        const admin::TimeSyncPrompt p = admin::timeSyncPrompt(HostClockSurvey{kPc, c.hosts});
        EXPECT_EQ(p.step, c.step) << c.what;
        EXPECT_EQ(p.text, c.text) << c.what;
    }
}

TEST(HostClockSync, OnlyOkOnTheQuestionGoesAhead) {
    platform::ScriptedMessageBoxes boxes;
    platform::setMessageBoxes(&boxes);
    const HostClockSurvey ahead{kPc, {host(1, "冷库线", true, 7200)}};
    // The answers are used in order, so the same survey is first cancelled and then confirmed.
    boxes.script({platform::BoxButton::Cancel, platform::BoxButton::Ok});
    EXPECT_FALSE(admin::confirmTimeSync(ahead));
    EXPECT_TRUE(admin::confirmTimeSync(ahead));
    // The requests are kept as a copy, since the recorder is cleared further down for the second
    // half.
    const std::vector<platform::BoxRequest> asked = boxes.shown();
    ASSERT_EQ(asked.size(), 2u);
    const platform::BoxRequest& q = asked[0];
    EXPECT_EQ(q.buttons, platform::BoxButtons::OkCancel);
    EXPECT_TRUE(q.cancelByDefault) << "a hasty Enter must not push the PC time into the hosts";
    EXPECT_EQ(q.icon, platform::BoxIcon::Question);
    EXPECT_EQ(q.caption, "TORLAX");
    EXPECT_EQ(q.text, admin::timeSyncPrompt(ahead).text);

    // Nothing to set: a notice, and no going ahead whatever is answered.
    boxes.clear();
    boxes.script({platform::BoxButton::Ok});
    // Two different reasons not to ask, a drift of one second and an empty survey, each show their
    // own text with a single button.
    EXPECT_FALSE(admin::confirmTimeSync({kPc, {host(1, "冷库线", true, 1)}}));
    EXPECT_FALSE(admin::confirmTimeSync({kPc, {}}));
    const std::vector<platform::BoxRequest> told = boxes.shown();
    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0].text, admin::kTimeSyncNothingText);
    EXPECT_EQ(told[0].buttons, platform::BoxButtons::Ok);
    EXPECT_EQ(told[1].text, admin::kTimeSyncNoLinesText);
    // The recorder is a local object, so it must be unregistered before it goes out of scope.
    platform::setMessageBoxes(nullptr);
}

}  // namespace
