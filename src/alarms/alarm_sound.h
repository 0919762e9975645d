// The alarm sound behind one small interface, so that the alarm controller
// runs the same over the Qt Multimedia player, over the tests' fake, or over
// nothing at all.
#pragma once

#include <string>

namespace alarms {

class AlarmSound {
public:
    virtual ~AlarmSound() = default;
    // Prepares the file for playing. False when it cannot be played (no such
    // file, no audio output); nothing is open then.
    virtual bool open(const std::string& path) = 0;
    virtual bool isOpen() const = 0;
    // Plays the open file in a loop until close(); while it plays already,
    // nothing changes.
    virtual void play() = 0;
    // Stops and releases the file; nothing happens when none is open.
    virtual void close() = 0;
};

}  // namespace alarms
