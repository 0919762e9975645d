#include "CLoadLostRecord.h"

#include "maintenance/history_selection.h"
#include "range_pickers.h"

#include "acquisition/shared_state.h"
#include "platform/clock.h"
#include "platform/message_box.h"

#include <QDateEdit>
#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

namespace maintenance {

namespace {
QString u(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

std::string countdownCaption(int seconds) {
    char b[128];
    std::snprintf(b, sizeof b, kLostCaptionFormat, seconds);
    return b;
}

CLoadLostRecord::~CLoadLostRecord() = default;

CLoadLostRecord::CLoadLostRecord(acquisition::AcquisitionState& state, std::time_t oldestOverdue,
                                 Starter start, QWidget* parent)
    : QDialog(parent), state_(state), starter_(std::move(start)) {
    setObjectName(QString::number(kLoadLostRecordDialog));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("caption"));
    setCaption(u(countdownCaption(kLostCountdownSeconds)));

    auto* group = new QGroupBox(u("时间范围"), this);
    range_ = std::make_unique<RangePickers>(group, RangePickerIds{1031, 1032, 1033, 1034});
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(u("开始时间:"), group), 0, 0);
    grid->addWidget(range_->startDate, 0, 1);
    grid->addWidget(range_->startTime, 0, 2);
    grid->addWidget(new QLabel(u("结束时间:"), group), 1, 0);
    grid->addWidget(range_->endDate, 1, 1);
    grid->addWidget(range_->endTime, 1, 2);

    start_ = new QPushButton(u("确认补传"), this);
    start_->setObjectName(QStringLiteral("1"));
    start_->setDefault(true);
    quit_ = new QPushButton(u("退出"), this);
    quit_->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(start_);
    buttons->addWidget(quit_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(caption_);
    layout->addWidget(group);
    layout->addLayout(buttons);

    range_->set(oldestOverdue, platform::clock().now());

    countdownTimer_ = new QTimer(this);
    countdownTimer_->setInterval(1000);
    progressTimer_ = new QTimer(this);
    progressTimer_->setInterval(1000);
    connect(countdownTimer_, &QTimer::timeout, this, [this] { countdownTick(); });
    connect(progressTimer_, &QTimer::timeout, this, [this] { progressTick(); });
    connect(start_, &QPushButton::clicked, this, [this] { startDownload(); });
    // "退出" and Esc: the timers stop; a posted download runs to its end.
    connect(quit_, &QPushButton::clicked, this, &QDialog::reject);
    connect(this, &QDialog::finished, this, [this] {
        countdownTimer_->stop();
        progressTimer_->stop();
    });
    countdownTimer_->start();
}

void CLoadLostRecord::setCaption(const QString& text) {
    setWindowTitle(text);
    caption_->setText(text);
}

void CLoadLostRecord::countdownTick() {
    if (countdown_ > 0) {
        --countdown_;
        setCaption(u(countdownCaption(countdown_)));
    } else if (countdown_ == 0) {
        startDownload();
        --countdown_;
    }
}

void CLoadLostRecord::startDownload() {
    auto& boxes = platform::messageBoxes();
    const std::time_t start = range_->start(), end = range_->end();
    if (std::optional<std::string> refused = rangeRefusal(start, end, false)) {
        boxes.show(*refused, kDownloadCaption);
        return;
    }
    // A download of the system data page still running keeps its range.
    if (state_.historyRunning.load() != 0) {
        boxes.show(kDownloadRunningText, kDownloadCaption);
        return;
    }
    countdown_ = 0;
    start_->setEnabled(false);
    range_->setEnabled(false);
    start_->setText(u("下载中"));
    setCaption(u("数据补传中......"));
    countdownTimer_->stop();
    if (!starter_ || !starter_(start, end)) state_.historyRunning.store(0);
    progressTimer_->start();
}

void CLoadLostRecord::progressTick() {
    if (state_.historyRunning.load() == 0) {
        progressTimer_->stop();
        setCaption(u(kLostDoneCaption));
        start_->setText(u("确认补传"));
        platform::messageBoxes().show(kLostDoneText, platform::kNoticeCaption);
        return;
    }
    if (firstTick_) {
        firstTick_ = false;
        return;
    }
    advanceDots(dots_);
    setCaption(u(kLostDownloadingCaption + dots_));
}

}  // namespace maintenance
