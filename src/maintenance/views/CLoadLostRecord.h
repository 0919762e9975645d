// CLoadLostRecord, the lost-data dialog (dialog 258): shown by the main
// window at start-up when readings are overdue. It proposes the range from
// the oldest overdue reading to now and starts the download of all devices
// by itself when its 10-second countdown runs out.
#pragma once

#include <QDialog>

#include <ctime>
#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QTimer;

namespace acquisition {
struct AcquisitionState;
}

namespace maintenance {

class RangePickers;

inline constexpr int kLoadLostRecordDialog = 258;
inline constexpr int kLostCountdownSeconds = 10;
inline constexpr const char* kLostCaptionFormat = "检测到部分数据未上传，将在 %d 秒后自动补传";
inline constexpr const char* kLostDownloadingCaption = "数据补传中";
inline constexpr const char* kLostDoneCaption = "补传完成！";
inline constexpr const char* kLostDoneText = "补传完成";

// The caption of the countdown with `seconds` left.
std::string countdownCaption(int seconds);

class CLoadLostRecord : public QDialog {
public:
    // `start` posts the download of all devices over [start, end] (and sets
    // historyRunning); false when it could not be posted.
    using Starter = std::function<bool(std::time_t start, std::time_t end)>;
    CLoadLostRecord(acquisition::AcquisitionState& state, std::time_t oldestOverdue, Starter start,
                    QWidget* parent = nullptr);
    ~CLoadLostRecord() override;

    // Timers 0 (countdown) and 1 (progress), once a second; tests call them.
    void countdownTick();
    void progressTick();
    void startDownload();  // button 1 "确认补传", or the countdown at 0

    int countdown() const { return countdown_; }
    QLabel* caption() const { return caption_; }

private:
    void setCaption(const QString& text);  // the window's caption, also shown in the dialog

    acquisition::AcquisitionState& state_;
    Starter starter_;
    std::unique_ptr<RangePickers> range_;
    QPushButton *start_, *quit_;
    QLabel* caption_;
    QTimer *countdownTimer_, *progressTimer_;
    int countdown_ = kLostCountdownSeconds;
    bool firstTick_ = true;
    std::string dots_;
};

}  // namespace maintenance

// Resource numbers of the lost-data dialog (dialog 258): its controls' objectName.
namespace maintenance::ids::CLoadLostRecord {

inline constexpr int kDialog = 258;
inline constexpr int kStartDate = 1031;
inline constexpr int kEndDate = 1032;
inline constexpr int kStartTime = 1033;
inline constexpr int kEndTime = 1034;
inline constexpr int kStartButton = 1;
inline constexpr int kQuitButton = 2;

}  // namespace maintenance::ids::CLoadLostRecord
