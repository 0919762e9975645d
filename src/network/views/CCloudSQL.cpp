/*
 * Shows the cloud settings and passes the user's changes to the CloudLink, which must outlive the
 * page because it is held by reference. The constructor builds the controls, fills them from the
 * link state and only then connects the signals. From there the upload switch starts or stops the
 * link with the current field contents, and while it is on, address and port are locked. The
 * status labels change only when refreshStatus() is called.
 */
#include "CCloudSQL.h"

#include "network/cloud_link.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace network::views {

namespace {

QString utf8(const std::string& s) { return QString::fromUtf8(s.c_str()); }

// The control number becomes the objectName, so a control can be found by the ids listed in the
// header.
template <class W>
W* named(W* w, int id) {
    w->setObjectName(QString::number(id));
    return w;
}

}  // namespace

CCloudSQL::CCloudSQL(CloudLink& cloud, QWidget* parent) : QWidget(parent), cloud_(cloud) {
    setObjectName(QStringLiteral("259"));
    address_ = named(new QLineEdit(this), 1063);
    // The IP-address control: four numbers of 0..255.
    const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    // arg() puts the octet pattern in all four %1 places. The pattern refuses 256 and leading
    // zeros such as 01.
    address_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet)), address_));
    port_ = named(new QLineEdit(this), 1066);
    port_->setMaxLength(6);
    port_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]{0,6}$")), port_));
    upload_ = named(new QCheckBox(QStringLiteral("上传数据"), this), 1072);
    // Our own control, beside the upload switch (no number of its own).
    allowRemote_ = new QCheckBox(QString::fromUtf8(kAllowRemoteText), this);
    allowRemote_->setObjectName(QStringLiteral("allowRemoteChanges"));
    stationId_ = named(new QLineEdit(this), 1073);
    stationId_->setReadOnly(true);
    save_ = named(new QPushButton(QStringLiteral("保存"), this), 1068);
    uploadStatus_ = named(new QLabel(this), 1074);
    connectionStatus_ = named(new QLabel(this), 1075);
    countStatus_ = named(new QLabel(this), 1076);
    // Present in the page but without a part to play.
    auto* deviceId = named(new QLineEdit(this), 1064);
    deviceId->hide();
    auto* test = named(new QPushButton(QStringLiteral("测试连接"), this), 1065);
    test->hide();

    auto* settings = new QGroupBox(QStringLiteral("服务器"), this);
    auto* form = new QFormLayout(settings);
    form->addRow(QStringLiteral("服务器地址:"), address_);
    form->addRow(QStringLiteral("端口:"), port_);
    form->addRow(QStringLiteral("设备号码:"), stationId_);
    form->addRow(QString(), upload_);
    form->addRow(QString(), allowRemote_);
    form->addRow(QString(), save_);
    auto* status = new QGroupBox(QStringLiteral("状态"), this);
    auto* statusLayout = new QVBoxLayout(status);
    for (QLabel* l : {uploadStatus_, connectionStatus_, countStatus_}) statusLayout->addWidget(l);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(settings);
    layout->addWidget(status);
    layout->addStretch(1);

    // The fields are filled before any signal is connected; otherwise setChecked() would run
    // onSwitch() and switch the link on merely because the page was opened.
    const CloudLinkState& s = cloud_.state();
    address_->setText(utf8(s.address()));
    port_->setText(QString::number(s.port.load()));
    upload_->setChecked(s.uploadEnabled.load() == 1);
    allowRemote_->setChecked(s.allowRemoteChanges.load() == 1);
    stationId_->setText(utf8(stationIdText(s.stationId())));
    // The lock has to be set by hand here, as no toggled signal reaches onSwitch() yet.
    enableFields(upload_->isChecked());
    refreshStatus();

    connect(upload_, &QCheckBox::toggled, this, [this](bool on) { onSwitch(on); });
    connect(allowRemote_, &QCheckBox::toggled, this, [this](bool on) { cloud_.allowRemoteChanges(on); });
    connect(save_, &QPushButton::clicked, this, [this] { onSave(); });
}

// An empty field gives 0. Six digits are the most the field takes, so the number fits an int but
// can be above 65535.
int CCloudSQL::portField() const { return port_->text().toInt(); }

// A running upload keeps the address and port it was started with: to change them the user
// switches the upload off first, which also brings the save button back.
void CCloudSQL::enableFields(bool uploading) {
    address_->setEnabled(!uploading);
    port_->setEnabled(!uploading);
    save_->setVisible(!uploading);
}

// The link is told first, so that the status texts fetched at the end already follow the call.
void CCloudSQL::onSwitch(bool on) {
    if (on)
        cloud_.switchOn(address_->text().toStdString(), portField());
    else
        cloud_.switchOff();
    enableFields(on);
    refreshStatus();
}

// The button is hidden while the upload is on, so a click normally passes false for the switch.
void CCloudSQL::onSave() {
    cloud_.keepFields(address_->text().toStdString(), portField(), upload_->isChecked());
}

void CCloudSQL::refreshStatus() {
    CloudStatusTexts t = cloud_.statusTexts();
    uploadStatus_->setText(utf8(t.upload));
    connectionStatus_->setText(utf8(t.connection));
    countStatus_->setText(utf8(t.count));
}

}  // namespace network::views
