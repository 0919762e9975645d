/*
 * Shows the unacknowledged alarms of one device and lets the operator acknowledge them with a
 * note. openAlarmList checks the right and runs the dialog, whose constructor silences the sound
 * and starts the read. acknowledgeCommand then asks for the note and queues the write, and stored
 * either closes the dialog or reads the list again. Read and write each look up their target by
 * line id and device number and hand their result back through a callback.
 */
#include "CAlarmAck.h"

#include "CAddSolution.h"
#include "alarms/alarm_controller.h"

#include "admin/login_state.h"
#include "admin/rights.h"
#include "platform/message_box.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <array>

namespace alarms {

namespace {

constexpr std::array<const char*, 5> kColumns{"序号", "报警发生时间", "通道", "数值", "事件"};
// Column widths in 25ths of the list's width.
constexpr std::array<int, 5> kColumnParts{2, 8, 3, 3, 9};

QPushButton* button(QWidget* parent, int id, const char* text) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(QString::number(id));
    // Push buttons in a QDialog are auto-default, so without this the Enter key could start an
    // acknowledgement.
    b->setAutoDefault(false);
    return b;
}

QTableWidgetItem* cell(const std::string& text) {
    auto* item = new QTableWidgetItem(QString::fromStdString(text));
    item->setTextAlignment(Qt::AlignCenter);
    return item;
}

}  // namespace

CAlarmAck::CAlarmAck(AckServices services, int lineId, int deviceNumber, std::string& note, QWidget* parent)
    : QDialog(parent),
      services_(std::move(services)),
      lineId_(lineId),
      deviceNumber_(deviceNumber),
      note_(note),
      busyMark_(this),
      job_(this) {
    setObjectName("185");
    setWindowTitle(QString::fromUtf8(kAlarmListCaption));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    list_ = new QTableWidget(this);
    list_->setObjectName("1034");
    list_->setColumnCount(static_cast<int>(kColumns.size()));
    QStringList headers;
    for (const char* c : kColumns) headers << QString::fromUtf8(c);
    list_->setHorizontalHeaderLabels(headers);
    list_->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    list_->verticalHeader()->hide();
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setShowGrid(true);
    list_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));

    ack_ = button(this, 1000, "确认报警");
    outputOff_ = button(this, 1001, "关闭警声");
    outputOff_->hide();
    cancel_ = button(this, 1003, "取消");
    connect(ack_, &QPushButton::clicked, this, [this] { acknowledgeCommand(); });
    connect(outputOff_, &QPushButton::clicked, this, [this] { outputOffCommand(); });
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    for (QPushButton* b : {ack_, outputOff_, cancel_}) buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_, 1);
    layout->addLayout(buttons);
    resize(720, 400);

    services_.controller.stopSound();
    fill();
}

void CAlarmAck::fill() {
    AlarmTarget target = findAlarmTarget(services_.table, lineId_, deviceNumber_);
    setWindowTitle(QString::fromStdString(alarmListCaption(target)));
    // "确认报警" waits for the list: the operator acknowledges what was seen.
    if (!busyMark_.shown()) busyMark_.show(widgets::kReadingText, {ack_});
    // The job captures only its own copy of the target, so the read does not depend on members of
    // the dialog.
    job_.run<AlarmListRead>([target](const std::atomic<bool>&) { return readAlarmListOf(target); },
                            [this](const AlarmListRead& read) {
                                busyMark_.hide();
                                showRows(read);
                            });
}

// Also runs after a failed read: the message comes first, then the list takes whatever rows came
// with the result.
void CAlarmAck::showRows(const AlarmListRead& read) {
    if (!read.read) platform::messageBoxes().show(kAlarmListReadFailedText);
    const std::vector<AlarmListRow>& rows = read.rows;
    // Going through zero rows deletes the old items, so nothing of the previous read is left in
    // the table.
    list_->setRowCount(0);
    list_->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const AlarmListRow& row = rows[static_cast<std::size_t>(r)];
        list_->setItem(r, 0, cell(std::to_string(row.position)));
        list_->setItem(r, 1, cell(row.time));
        list_->setItem(r, 2, cell(row.channel1));
        list_->setItem(r, 3, cell(row.channel2));
        list_->setItem(r, 4, cell(row.event));
    }
}

// Widths are set on show because the viewport has its real width only once the dialog is laid out.
// The parts add up to 25, so the columns fill the list up to rounding: at 700 pixels they get 56,
// 224, 84, 84 and 252.
void CAlarmAck::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    const int width = list_->viewport()->width();
    for (int c = 0; c < static_cast<int>(kColumnParts.size()); ++c)
        list_->setColumnWidth(c, width * kColumnParts[static_cast<std::size_t>(c)] / 25);
}

void CAlarmAck::acknowledgeCommand() {
    // The button is off during a read or a write, but this method is public and can be called
    // without it.
    if (busy()) return;
    const AlarmTarget target = findAlarmTarget(services_.table, lineId_, deviceNumber_);
    if (!target.found()) return;
    CAddSolution solution(note_, this);
    if (solution.exec() != QDialog::Accepted) return;
    // Kept before the write starts, so after a failed attempt the next note dialog opens with the
    // same text.
    note_ = solution.note();
    std::optional<users::LoginState> login = users::currentLogin();
    const std::string user = login ? login->name : std::string();
    // Queued, never dropped: it is stored even if the page went away.
    storing_ = true;
    busyMark_.show(widgets::kWritingText, {ack_, cancel_});
    // The statement gets copies of all it needs, note_ included, since that is a reference to a
    // string owned elsewhere and the job may outlast the dialog.
    job_.queue<AckResult>([target, user, note = note_] { return storeAcknowledgement(target, user, note); },
                          [this, target, user](const AckResult& r) { stored(target, user, r); });
}

void CAlarmAck::stored(const AlarmTarget& target, const std::string& userName, const AckResult& result) {
    storing_ = false;
    // Hidden before fill, which shows its mark only when none is up; otherwise the cancel button
    // would stay off during the new read.
    busyMark_.hide();
    if (finishAcknowledgement(services_, target, result, userName).outcome != AckOutcome::Acknowledged) {
        fill();  // still there, still unacknowledged
        return;
    }
    // Set before the dialog closes, since openAlarmList returns this flag and not the result of
    // exec.
    acknowledged_ = true;
    accept();
}

void CAlarmAck::reject() {
    if (storing_) return;
    QDialog::reject();
}

void CAlarmAck::outputOffCommand() { switchOffAlarmOutput(services_, lineId_); }

AlarmList::AlarmList(AlarmPageContext context, AlarmController& controller)
    : context_(std::move(context)), controller_(controller) {}

bool AlarmList::open(QWidget* parent, int lineId, int deviceNumber) {
    return openAlarmList(parent, context_, controller_, lineId, deviceNumber, note_);
}

bool openAlarmList(QWidget* parent, const AlarmPageContext& context, AlarmController& controller, int lineId,
                   int deviceNumber, std::string& note) {
    if (!users::allowed(users::Command::AcknowledgeAlarms)) {
        platform::messageBoxes().show(users::kNoAlarmAckRightText);
        return false;
    }
    // The wrapper makes a Message from a bare id and answers false when the context has no post
    // function, instead of calling an empty one.
    AckServices services{context.table, context.state,
                         [post = context.post](int id) { return post && post(platform::Message(id)); },
                         controller};
    CAlarmAck dialog(services, lineId, deviceNumber, note, parent);
    dialog.exec();
    return dialog.acknowledged();
}

}  // namespace alarms
