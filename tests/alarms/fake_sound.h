// An alarm sound that plays nothing and remembers what it was asked to do.
#pragma once

#include "alarms/alarm_sound.h"

#include <string>
#include <vector>

namespace alarms_test {

class FakeAlarmSound final : public alarms::AlarmSound {
public:
    bool open(const std::string& path) override {
        opened.push_back(path);
        if (refuseOpen) return false;
        open_ = true;
        return true;
    }
    bool isOpen() const override { return open_; }
    void play() override {
        ++plays;
        if (open_) playing = true;  // loops until close()
    }
    void close() override {
        if (open_) ++closes;
        open_ = false;
        playing = false;
    }

    std::vector<std::string> opened;
    int plays = 0;
    int closes = 0;
    bool playing = false;
    bool refuseOpen = false;

private:
    bool open_ = false;
};

}  // namespace alarms_test
