/*
 * Edits the system name and the remote server's switch, address and port in a dialog, with reading
 * and writing done by background jobs. The constructor shows the name it was given, then
 * showLoaded() fills the fields once the read is back. confirm() checks the port and queues the
 * write, and saved() takes its outcome: only success passes the name to the callback and closes
 * the dialog.
 */
#include "CSystemSetting.h"

#include "platform/message_box.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace maintenance {

namespace {
QString u(const std::string& s) { return QString::fromStdString(s); }

QLineEdit* edit(QWidget* parent, int id) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    return e;
}
}  // namespace

CSystemSetting::CSystemSetting(const std::string& rootText,
                               std::function<void(const std::string&)> setRootText, QWidget* parent)
    : QDialog(parent), setRootText_(std::move(setRootText)), busyMark_(this), job_(this) {
    setObjectName(QString::number(kSystemSettingDialog));
    setWindowTitle(u("系统设置"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    name_ = edit(this, 1003);
    address_ = edit(this, 1004);
    port_ = edit(this, 1005);
    server_ = new QCheckBox(u("系统服务器"), this);
    server_->setObjectName(QStringLiteral("1007"));

    auto* form = new QFormLayout;
    form->addRow(u("系统名"), name_);
    form->addRow(server_);
    form->addRow(u("远程服务器地址"), address_);
    form->addRow(u("远程服务器端口"), port_);
    auto* ok = ok_ = new QPushButton(u("确定"), this);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    auto* cancel = new QPushButton(u("取消"), this);
    cancel->setObjectName(QStringLiteral("2"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addLayout(buttons);
    setMinimumWidth(360);

    SystemSettings s;
    s.name = rootText;
    showLoaded(s);
    // The row's fields come in the background; until then they stay as
    // they are without it and cannot be edited or stored.
    busyMark_.show(widgets::kReadingText, {ok_, name_, server_, address_, port_});
    // The worker fills its own copy of s, so the given name and the defaults stand wherever
    // loadServerSettings() changes nothing.
    job_.run<SystemSettings>(
        [s](const std::atomic<bool>&) {
            SystemSettings read = s;
            loadServerSettings(read);
            return read;
        },
        [this](const SystemSettings& read) {
            // Hidden before showLoaded(), so that serverSwitched() decides last whether address
            // and port can be edited.
            busyMark_.hide();
            showLoaded(read);
        });

    connect(server_, &QCheckBox::clicked, this, [this] { serverSwitched(); });
    connect(ok, &QPushButton::clicked, this, [this] { confirm(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// setChecked() does not emit clicked, so serverSwitched() is called here by hand.
void CSystemSetting::showLoaded(const SystemSettings& s) {
    name_->setText(u(s.name));
    server_->setChecked(s.serverOpen);
    address_->setText(u(s.serverAddress));
    port_->setText(QString::number(s.serverPort));
    serverSwitched();
}

void CSystemSetting::serverSwitched() {
    address_->setEnabled(server_->isChecked());
    port_->setEnabled(server_->isChecked());
}

// The port is parsed before anything is queued; a bad one is selected for retyping and the dialog
// stays open.
void CSystemSetting::confirm() {
    std::optional<int> port = parsePort(port_->text().toStdString());
    if (!port) {
        platform::messageBoxes().show(kPortNotNumberText, platform::kNoticeCaption,
                                      platform::BoxIcon::Warning);
        port_->setFocus();
        port_->selectAll();
        return;
    }
    if (busy()) return;
    SystemSettings s{name_->text().toStdString(), server_->isChecked(), address_->text().toStdString(),
                     *port};
    busyMark_.show(widgets::kWritingText, {ok_, name_, server_, address_, port_});
    // s is captured by value, so what saved() reports is what was written, whatever the fields
    // hold by then.
    job_.queue<SaveOutcome>([s] { return saveSystemSettings(s); },
                            [this, s](SaveOutcome outcome) { saved(s, outcome); });
}

// After a failure the dialog stays open with the typed values, ready for another try.
void CSystemSetting::saved(const SystemSettings& s, SaveOutcome outcome) {
    busyMark_.hide();
    if (outcome != SaveOutcome::Saved) {
        platform::messageBoxes().show(saveOutcomeText(outcome), platform::kNoticeCaption,
                                      platform::BoxIcon::Warning);
        return;
    }
    if (setRootText_) setRootText_(s.name);
    platform::messageBoxes().show(kSettingsSavedText, platform::kNoticeCaption);
    accept();
}

}  // namespace maintenance
