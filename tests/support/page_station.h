// The station a page test opens its pages over: the test program's own
// database made afresh (with the default configuration rows unless the test
// asks for an empty one), the test account, scripted message boxes, root
// logged in with every right, no settings file, and a station core that runs
// no timers.
#pragma once

#include "support/database.h"
#include "support/widgets.h"

#include "admin/login_state.h"
#include "platform/message_box.h"
#include "platform/paths.h"
#include "station/core/station_core.h"
#include "store/schema.h"
#include "store/session.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace test_support {

class PageStation : public ::testing::Test {
protected:
    explicit PageStation(bool configurationRows = true) : configurationRows_(configurationRows) {}

    void SetUp() override {
        qtApp();
        freshDatabase(db_);
        if (configurationRows_) {
            ASSERT_TRUE(store::schema::prepareConfiguration(db_, {}));
        }
        store::setAccount(testAccount());
        platform::setMessageBoxes(&boxes_);
        users::setCurrentLogin({"root", 2, 1, "", users::Rights::all()});
        std::filesystem::remove(platform::settingsFilePath());
        station::core::StationCore::Options o;
        o.runTimers = false;
        core_ = std::make_unique<station::core::StationCore>(std::move(o));
    }
    void TearDown() override {
        core_.reset();
        platform::setMessageBoxes(nullptr);
        users::clearCurrentLogin();
        store::clearAccount();
    }

    store::Session db_;
    platform::ScriptedMessageBoxes boxes_;
    std::unique_ptr<station::core::StationCore> core_;

private:
    bool configurationRows_;
};

}  // namespace test_support
