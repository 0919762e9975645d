// The alarm sound over Qt Multimedia: a QMediaPlayer looping an MP3 or WAV
// file on the default audio output. Without an audio output (a server, CI)
// open() fails and says so once in the log; the alarms still show.
#pragma once

#include "alarm_sound.h"

#include <memory>
#include <set>

class QAudioOutput;
class QMediaPlayer;
class QObject;

namespace alarms {

class QtAlarmSound final : public AlarmSound {
public:
    QtAlarmSound();
    ~QtAlarmSound() override;

    bool open(const std::string& path) override;
    bool isOpen() const override { return player_ != nullptr; }
    void play() override;
    void close() override;

    // For tests: the player of the open file, or nullptr.
    QMediaPlayer* player() const { return player_.get(); }

    // False when the machine has no audio output.
    static bool outputAvailable();

private:
    void failedOnce(const std::string& path, const std::string& why);

    // Context of the deferred close, so it dies with this object.
    std::unique_ptr<QObject> guard_;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    bool noOutputLogged_ = false;
    std::set<std::string> failuresLogged_;
};

}  // namespace alarms
