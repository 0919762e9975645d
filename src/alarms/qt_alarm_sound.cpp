#include "qt_alarm_sound.h"

#include "platform/log.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QTimer>
#include <QUrl>

namespace alarms {

namespace {

// Debian's Qt Multimedia ships its FFmpeg back end with the library, while
// the GStreamer one needs plugin packages the station does not otherwise
// use; the back end is chosen at the first use of Qt Multimedia.
void preferFfmpegBackend() {
    if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

}  // namespace

QtAlarmSound::QtAlarmSound() : guard_(std::make_unique<QObject>()) { preferFfmpegBackend(); }

QtAlarmSound::~QtAlarmSound() { close(); }

bool QtAlarmSound::outputAvailable() {
    preferFfmpegBackend();
    return !QMediaDevices::audioOutputs().isEmpty();
}

void QtAlarmSound::failedOnce(const std::string& path, const std::string& why) {
    if (failuresLogged_.insert(path + '\n' + why).second)
        platform::logLine("alarm sound: " + path + ": " + why);
}

bool QtAlarmSound::open(const std::string& path) {
    if (player_) return true;
    QFileInfo file(QString::fromStdString(path));
    if (!file.isFile() || !file.isReadable()) {
        failedOnce(path, "no such readable file");
        return false;
    }
    if (!outputAvailable()) {
        if (!noOutputLogged_) {
            noOutputLogged_ = true;
            platform::logLine(
                "alarm sound: this machine has no audio output; alarms are shown but not heard");
        }
        return false;
    }
    output_ = std::make_unique<QAudioOutput>(QMediaDevices::defaultAudioOutput());
    player_ = std::make_unique<QMediaPlayer>();
    player_->setAudioOutput(output_.get());
    player_->setLoops(QMediaPlayer::Infinite);
    QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, player_.get(),
                     [this, path](QMediaPlayer::Error, const QString& text) {
                         failedOnce(path, text.toStdString());
                         // Not inside the player's own signal: the next play opens anew.
                         QTimer::singleShot(0, guard_.get(), [this] { close(); });
                     });
    // Qt 6.4's FFmpeg back end ignores the loop count and stops at the end;
    // started again from the event loop (not inside the signal) it goes on.
    QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, player_.get(),
                     [this](QMediaPlayer::MediaStatus s) {
                         if (s != QMediaPlayer::EndOfMedia) return;
                         QTimer::singleShot(0, player_.get(), [this] {
                             player_->setPosition(0);
                             player_->play();
                         });
                     });
    player_->setSource(QUrl::fromLocalFile(file.absoluteFilePath()));
    return true;
}

void QtAlarmSound::play() {
    if (player_ && player_->playbackState() != QMediaPlayer::PlayingState) player_->play();
}

void QtAlarmSound::close() {
    if (!player_) return;
    player_->stop();
    player_.reset();
    output_.reset();
}

}  // namespace alarms
