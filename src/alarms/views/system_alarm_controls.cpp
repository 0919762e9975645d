// CSystemAlarm's controls and their layout.
#include "CSystemAlarm.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace alarms {

namespace {

// Names the widget by its number in decimal and hands back the same pointer with its own type, so
// creating, naming and storing fit in one expression: 1006 becomes the object name "1006".
template <class W>
W* control(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

// The text is read as UTF-8, as the captions are not ASCII. Auto-default is off because inside a
// QDialog Enter in a line edit would otherwise press one of these buttons and start its action.
QPushButton* button(QWidget* parent, int id, const char* text) {
    auto* b = control(new QPushButton(QString::fromUtf8(text), parent), id);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Works in three stages: make the widgets, lay them out, connect them. The connections come last
// and use the members set at the top. It is meant to run once per object: a second run would make
// a second set of widgets, and Qt refuses a second layout on the same widget.
void CSystemAlarm::buildControls() {
    lines_ = control(new QComboBox(this), 1006);
    // A long line name in the list must not squeeze the rename field to
    // nothing: both keep room for about a dozen characters.
    lines_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    lines_->setMinimumContentsLength(12);
    lineName_ = control(new QLineEdit(this), 1018);
    // Twelve times the width of one full-width character in the field's own font, so the minimum
    // follows the font size: at 14 pixels a character it is 168 pixels.
    lineName_->setMinimumWidth(lineName_->fontMetrics().horizontalAdvance(QStringLiteral("测")) * 12);
    renameButton_ = button(this, 1038, "修改");
    normal_ = control(new QComboBox(this), 1007);
    alarm_ = control(new QComboBox(this), 1008);
    intervalsButton_ = button(this, 1040, "应用");
    soundOn_ = control(new QCheckBox(QStringLiteral("启用"), this), 1095);
    soundFile_ = control(new QLineEdit(this), 1096);
    soundFile_->setReadOnly(true);
    soundChooser_ = button(this, 1097, "...");
    soundChooser_->setMaximumWidth(40);
    delay_ = control(new QLineEdit(this), 1098);
    // The upper bound is the largest 32-bit int, so a complete number fits an int. The validator
    // lets unfinished text stand, an empty field included, so the click handler may still meet
    // one. The field is its parent and deletes it.
    delay_->setValidator(new QIntValidator(0, 2147483647, delay_));
    delayButton_ = button(this, 1099, "确定");
    noReadingDelay_ = new QLineEdit(this);
    noReadingDelay_->setObjectName(QStringLiteral("noReadingDelay"));
    noReadingDelay_->setValidator(new QIntValidator(0, 2147483647, noReadingDelay_));
    noReadingDelay_->setMaximumWidth(80);
    noReadingButton_ = new QPushButton(QStringLiteral("确定"), this);
    noReadingButton_->setObjectName(QStringLiteral("noReadingDelayButton"));
    noReadingButton_->setAutoDefault(false);
    smsOn_ = control(new QCheckBox(QStringLiteral("启用"), this), 1032);
    smsInterval_ = control(new QLineEdit(this), 1014);
    // Given no bounds, the validator admits the whole int range, negative numbers included.
    smsInterval_->setValidator(new QIntValidator(smsInterval_));
    smsButton_ = button(this, 1037, "应用");
    phones_ = control(new QTableWidget(this), 1034);
    addButton_ = button(this, 1035, "添加");
    deleteButton_ = button(this, 1036, "删除");

    phones_->setColumnCount(2);
    phones_->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("手机号码")});
    // The header item exists only once the labels are set; asked for earlier,
    // horizontalHeaderItem(0) would be null.
    phones_->horizontalHeaderItem(0)->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    phones_->verticalHeader()->hide();
    // A click in either column selects the whole row. deleteFrom relies on this, as it tests only
    // the cell in column 0.
    phones_->setSelectionBehavior(QAbstractItemView::SelectRows);
    phones_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Cells change through code only. phoneNumbers() reads the list back from them, so typed
    // changes would pass for stored numbers.
    phones_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    phones_->setShowGrid(true);
    phones_->setStyleSheet(QStringLiteral("QTableWidget { background: white; }"));
    // The number column takes the width left over, which is why fillPhoneList sets the width of
    // column 0 alone.
    phones_->horizontalHeader()->setStretchLastSection(true);

    auto* lineRow = new QHBoxLayout;
    lineRow->addWidget(new QLabel(QStringLiteral("线路名"), this));
    lineRow->addWidget(lines_, 1);
    lineRow->addWidget(new QLabel(QStringLiteral("线路名"), this));
    lineRow->addWidget(lineName_, 1);
    lineRow->addWidget(renameButton_);

    auto* intervals = new QGroupBox(QStringLiteral("记录间隔"), this);
    auto* intervalRow = new QHBoxLayout(intervals);
    intervalRow->addWidget(new QLabel(QStringLiteral("正常状态"), intervals));
    // Adding a widget to a group's layout also moves it under that group: normal_ was created as a
    // child of this object and becomes a child of the box.
    intervalRow->addWidget(normal_, 1);
    intervalRow->addWidget(new QLabel(QStringLiteral("报警状态"), intervals));
    intervalRow->addWidget(alarm_, 1);
    intervalRow->addWidget(intervalsButton_);

    auto* sound = new QGroupBox(QStringLiteral("音乐报警"), this);
    auto* soundRow = new QHBoxLayout(sound);
    soundRow->addWidget(soundOn_);
    soundRow->addWidget(soundFile_, 1);
    soundRow->addWidget(soundChooser_);
    auto* delay = new QGroupBox(QStringLiteral("延迟报警(分)"), this);
    auto* delayRow = new QHBoxLayout(delay);
    delayRow->addWidget(delay_, 1);
    delayRow->addWidget(delayButton_);
    // Made without a parent; it belongs to the main layout from the addLayout call below.
    auto* soundAndDelay = new QHBoxLayout;
    // Spare width is split 3 to 1, so of 400 pixels the sound box gets about 300 and the delay box
    // 100, as far as their minimum sizes allow.
    soundAndDelay->addWidget(sound, 3);
    soundAndDelay->addWidget(delay, 1);

    auto* noReading = new QGroupBox(QStringLiteral("无读数报警"), this);
    auto* noReadingRow = new QHBoxLayout(noReading);
    noReadingRow->addWidget(new QLabel(QStringLiteral("读数或存储中断超过"), noReading));
    noReadingRow->addWidget(noReadingDelay_);
    noReadingRow->addWidget(new QLabel(QStringLiteral("分钟后报警(0代表不报警)"), noReading));
    noReadingRow->addStretch(1);
    noReadingRow->addWidget(noReadingButton_);

    auto* sms = new QGroupBox(QStringLiteral("短信报警设置"), this);
    auto* smsRow = new QHBoxLayout(sms);
    smsRow->addWidget(smsOn_);
    smsRow->addWidget(new QLabel(QStringLiteral("重发间隔"), sms));
    smsRow->addWidget(smsInterval_);
    smsRow->addWidget(new QLabel(QStringLiteral("分钟(0代表不重发)"), sms));
    smsRow->addStretch(1);
    smsRow->addWidget(smsButton_);

    auto* phoneBox = new QGroupBox(QStringLiteral("短信报警号码"), this);
    auto* phoneRow = new QHBoxLayout(phoneBox);
    phoneRow->addWidget(phones_, 1);
    auto* phoneButtons = new QVBoxLayout;
    phoneButtons->addWidget(addButton_);
    phoneButtons->addWidget(deleteButton_);
    phoneButtons->addStretch(1);
    phoneRow->addLayout(phoneButtons);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lineRow);
    layout->addWidget(intervals);
    layout->addLayout(soundAndDelay);
    layout->addWidget(noReading);
    layout->addWidget(sms);
    // Only the phone box has a stretch factor, so extra window height goes to the number list.
    layout->addWidget(phoneBox, 1);

    // activated comes from a choice by the user, also when the same entry is picked again. Setting
    // the index from code does not emit it and so cannot call selectLine by accident.
    connect(lines_, &QComboBox::activated, this, [this](int index) { selectLine(index); });
    connect(renameButton_, &QPushButton::clicked, this, [this] { rename(); });
    connect(intervalsButton_, &QPushButton::clicked, this, [this] { writeIntervals(); });
    connect(smsButton_, &QPushButton::clicked, this, [this] { writeSms(); });
    // clicked rather than toggled: setChecked from code must not run the handler as if the user
    // had switched.
    connect(smsOn_, &QCheckBox::clicked, this, [this] { smsSwitchClicked(); });
    // textEdited is silent on setText, so filling the field from code does not count as an edit.
    connect(smsInterval_, &QLineEdit::textEdited, this, [this] { smsIntervalEdited(); });
    connect(addButton_, &QPushButton::clicked, this, [this] { addNumber(); });
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteNumber(); });
    connect(soundOn_, &QCheckBox::clicked, this, [this] { soundSwitchClicked(); });
    connect(soundChooser_, &QPushButton::clicked, this, [this] { chooseSoundFile(); });
    connect(delayButton_, &QPushButton::clicked, this, [this] { storeAlarmDelay(); });
    connect(noReadingButton_, &QPushButton::clicked, this, [this] { storeNoReadingDelay(); });
}

}  // namespace alarms
