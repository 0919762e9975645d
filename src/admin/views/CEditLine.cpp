/*
 * Lets the operator edit one bus line. prepare comes first: it shows what is known at once,
 * disables the controls and starts a background read of the line's row, whose answer showForm puts
 * into the widgets. After that each button handler copies its input out of the widgets, runs the
 * matching admin call, mostly through runBusy, and shows the notice it returns. storedWired_ and
 * currentAddress_ carry the row's values from showForm to the later handlers, and name_ and
 * renamed_ report a rename back to the caller.
 */
#include "CEditLine.h"

#include "admin/com_ports.h"
#include "admin/host_clock_sync.h"
#include "admin/line_admin.h"

#include "widgets/busy_work.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace admin {

namespace {

QPushButton* button(QWidget* parent, const char* text, const char* id) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(id);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a text field
    // would press one of them and could start a change on the line.
    b->setAutoDefault(false);
    return b;
}

QLineEdit* edit(QWidget* parent, const char* id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(id);
    return e;
}

}  // namespace

CEditLine::CEditLine(std::function<AdminContext()> context, std::function<void()> startTimeSync,
                     QWidget* parent)
    : QDialog(parent), context_(std::move(context)), startTimeSync_(std::move(startTimeSync)), job_(this) {
    setObjectName("156");
    setWindowTitle(QStringLiteral("编辑线路"));
    nameEdit_ = edit(this, "1003");
    port_ = new QComboBox(this);
    port_->setObjectName("1058");
    tcp_ = new QRadioButton(QStringLiteral("TCP/IP"), this);
    tcp_->setObjectName("1029");
    tcp_->setEnabled(false);
    com_ = new QRadioButton(QStringLiteral("COM串口"), this);
    com_->setObjectName("1030");
    wireless_ = new QRadioButton(QStringLiteral("无线"), this);
    wireless_->setObjectName("1031");
    // Hidden, yet still in use: showForm checks it for a stored 0 and wiredChoice reads that 0
    // back from it.
    wireless_->hide();
    wired_ = new QRadioButton(QStringLiteral("有线"), this);
    wired_->setObjectName("1032");
    // Radio buttons under one parent exclude each other by default, and the bus kind and the wired
    // choice end up in the same box. The two groups keep them apart, so that checking "有线" doesn't
    // uncheck "COM串口".
    auto* kind = new QButtonGroup(this);
    kind->addButton(tcp_);
    kind->addButton(com_);
    wiredGroup_ = new QButtonGroup(this);
    wiredGroup_->addButton(wireless_, 0);
    wiredGroup_->addButton(wired_, 1);
    tcpPort_ = edit(this, "1004");
    tcpPort_->setEnabled(false);
    hub_ = edit(this, "1005");
    hub_->setEnabled(false);
    interval_ = edit(this, "1007");
    interval_->hide();
    intervalUpper_ = edit(this, "1008");
    intervalUpper_->hide();
    address_ = edit(this, "1009");
    address_->setValidator(new QIntValidator(0, 255, address_));

    QPushButton* change = button(this, "更改线路", "1");
    portButton_ = button(this, "关闭线路串口", "1000");
    QPushButton* renameButton = button(this, "修改线路名", "1006");
    QPushButton* addressButton = button(this, "修改地址", "1010");
    QPushButton* syncButton = button(this, "时间同步", "3");
    QPushButton* close = button(this, "关闭", "2");
    connect(change, &QPushButton::clicked, this, [this] { changeLine(); });
    connect(portButton_, &QPushButton::clicked, this, [this] { togglePort(); });
    connect(renameButton, &QPushButton::clicked, this, [this] { rename(); });
    connect(addressButton, &QPushButton::clicked, this, [this] { changeAddress(); });
    connect(syncButton, &QPushButton::clicked, this, [this] { timeSync(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);

    auto* nameBox = new QGroupBox(QStringLiteral("线路名称"), this);
    auto* nameRow = new QHBoxLayout(nameBox);
    nameRow->addWidget(nameEdit_, 1);
    nameRow->addWidget(renameButton);

    auto* portBox = new QGroupBox(QStringLiteral("通讯方式"), this);
    auto* portGrid = new QGridLayout(portBox);
    portGrid->addWidget(tcp_, 0, 0);
    portGrid->addWidget(new QLabel(QStringLiteral("端口"), portBox), 0, 1);
    portGrid->addWidget(tcpPort_, 0, 2);
    portGrid->addWidget(new QLabel(QStringLiteral("地址"), portBox), 0, 3);
    portGrid->addWidget(hub_, 0, 4);
    portGrid->addWidget(com_, 1, 0);
    portGrid->addWidget(new QLabel(QStringLiteral("串口"), portBox), 1, 1);
    portGrid->addWidget(port_, 1, 2);
    portGrid->addWidget(wireless_, 1, 3);
    portGrid->addWidget(wired_, 1, 4);
    auto* portButtons = new QHBoxLayout;
    portButtons->addStretch(1);
    portButtons->addWidget(portButton_);
    portButtons->addWidget(change);
    portGrid->addLayout(portButtons, 2, 0, 1, 5);

    auto* hostBox = new QGroupBox(QStringLiteral("主机模块"), this);
    auto* hostRow = new QHBoxLayout(hostBox);
    hostRow->addWidget(new QLabel(QStringLiteral("模块地址"), hostBox));
    hostRow->addWidget(address_, 1);
    hostRow->addWidget(addressButton);
    hostRow->addWidget(syncButton);

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(nameBox);
    layout->addWidget(portBox);
    layout->addWidget(hostBox);
    layout->addLayout(bottom);
    layout->addWidget(interval_);
    layout->addWidget(intervalUpper_);
}

// The name and the port list are filled before the read starts, so the dialog has content while it
// waits. A missing row is dealt with in showForm, after this has returned.
bool CEditLine::prepare(int lineId, const std::string& itemText) {
    lineId_ = lineId;
    renamed_ = false;
    port_->clear();
    for (const std::string& n : comComboEntries()) port_->addItem(QString::fromStdString(n));
    port_->setCurrentIndex(0);
    AdminContext ctx = context_();
    name_ = itemText;
    nameEdit_->setText(QString::fromStdString(itemText));
    com_->setChecked(true);
    ctx.state.portClosing.store(0);
    // Everything but "关闭" waits for the row.
    std::vector<QWidget*> off{nameEdit_, port_, address_, wired_, wireless_};
    // The search is recursive, which matters because the layouts have moved the buttons into the
    // group boxes. Button "2" stays enabled so that the dialog can be closed during the read.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b->objectName() != QLatin1String("2")) off.push_back(b);
    // Created on first use, so busyMark() may be called only after prepare.
    if (!busyMark_) busyMark_ = std::make_unique<widgets::BusyMark>(this);
    busyMark_->hide();
    busyMark_->show(widgets::kReadingText, off);
    // The read works on its own copies of the context and the line number and touches no widget.
    // Only the second function, which receives the finished form, updates the dialog.
    job_.run<LineForm>([ctx, lineId](const std::atomic<bool>&) mutable { return readLineForm(ctx, lineId); },
                       [this](const LineForm& form) {
                           busyMark_->hide();
                           showForm(form);
                       });
    return true;
}

void CEditLine::showForm(const LineForm& form) {
    portButton_->setText(QString::fromUtf8(form.portOpen ? kClosePortCaption : kOpenPortCaption));
    // The port button already has its caption here, as the port state doesn't depend on the row.
    // Without a row the notice is shown first and the dialog then closes as rejected, with the
    // other fields left alone.
    if (!form.found) {
        showNotice({kLineMissingText});
        reject();
        return;
    }
    tcpPort_->setText(QString::number(form.tcpPort));
    hub_->setText(QString::fromStdString(form.hubAddress));
    interval_->setText(QString::number(form.updateInterval));
    intervalUpper_->setText(QString::number(form.updateIntervalUpper));
    storedWired_ = form.wired;
    // A monitor port number in `wired` selects neither button.
    wiredGroup_->setExclusive(false);
    wireless_->setChecked(form.wired == 0);
    wired_->setChecked(form.wired == 1);
    wiredGroup_->setExclusive(true);
    currentAddress_ = form.moduleAddress;
    address_->setText(QString::number(form.moduleAddress));
    // A comPort of 3 looks for the entry "COM3". If the list has no such entry, findText gives -1
    // and the combo keeps its present selection.
    const int index = port_->findText(QStringLiteral("COM%1").arg(form.comPort));
    if (index >= 0) port_->setCurrentIndex(index);
}

// Falls back to the stored value when neither button is checked. With 5 in the row, a change of
// the COM port alone passes 5 on again instead of turning it into 0 or 1.
int CEditLine::wiredChoice() const {
    if (wired_->isChecked()) return 1;
    if (wireless_->isChecked()) return 0;
    return storedWired_;
}

void CEditLine::changeLine() {
    AdminContext ctx = context_();
    // The widgets are read before runBusy, so the work itself handles plain values only. The same
    // order holds in rename and changeAddress.
    const std::string port = port_->currentText().toStdString();
    const int wired = wiredChoice();
    Notice n;
    widgets::runBusy([&] { n = changeLinePort(ctx, lineId_, port, wired); }, this);
    // Success is recognised by the notice text, so changeLinePort must go on returning
    // kEditDoneText for a finished change. After anything else the old fallback value stays.
    if (n.text == kEditDoneText) storedWired_ = wired;
    showNotice(n);
}

void CEditLine::togglePort() {
    AdminContext ctx = context_();
    // The admin:: prefix is needed because this method hides the free function of the same name.
    // The returned string is the button's next caption.
    portButton_->setText(QString::fromStdString(admin::togglePort(ctx, lineId_)));
}

void CEditLine::rename() {
    AdminContext ctx = context_();
    const std::string name = nameEdit_->text().toStdString();
    bool done = false;
    Notice n;
    widgets::runBusy([&] { n = renameLine(ctx, lineId_, name, &done); }, this);
    // The new name is taken over only when renameLine reports it done; after a refusal name()
    // still gives the item text from prepare.
    if (done) {
        name_ = name;
        renamed_ = true;
    }
    showNotice(n);
}

void CEditLine::changeAddress() {
    AdminContext ctx = context_();
    const std::string port = port_->currentText().toStdString();
    const int newAddress = address_->text().toInt();
    Notice n;
    // currentAddress_ goes in by pointer, so the call can update it, and a second change in the
    // same dialog starts from the value the first one left there.
    widgets::runBusy([&] { n = changeHostAddress(ctx, lineId_, port, &currentAddress_, newAddress); }, this);
    showNotice(n);
}

void CEditLine::timeSync() {
    AdminContext ctx = context_();
    // The host clocks first: the operator sees both times before a wrong PC
    // clock could be pushed into the hosts.
    HostClockSurvey survey;
    widgets::runBusy([&] { survey = readHostClocks(ctx); }, this);
    // A refusal ends here, before the callback or syncDownloadTimes has run.
    if (!confirmTimeSync(survey)) return;
    if (startTimeSync_) startTimeSync_();
    widgets::runBusy([&] { syncDownloadTimes(ctx); }, this);
}

}  // namespace admin
