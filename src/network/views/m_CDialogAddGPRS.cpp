/*
 * Collects the settings of a web-service line, tries them with a login and stores them only when
 * the login succeeds. onOk() posts the request, the owner passes the reply to onWebReply(), and
 * save() hands the line to a background job whose outcome arrives in saved(). waiting_ covers the
 * login and busy() the storing, so a second OK does nothing in either phase. sent_ carries the
 * line through all these steps.
 */
#include "m_CDialogAddGPRS.h"

#include "network/gprs_commands.h"
#include "network/password_protect.h"

#include "platform/message_box.h"
#include "widgets/ok_cancel_buttons.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTimer>
#include <QVBoxLayout>

namespace network::views {

namespace {

// The interval is also the pace of the animation: a round of six dots takes 3 seconds.
constexpr int kDotsTimerMs = 500;  // timer 500: the dots on OK while the login runs

// maxLength counts characters of the QString, while fields() hands the text on as UTF-8, where one
// character can take several bytes.
QLineEdit* edit(QWidget* parent, int id, int maxLength) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::number(id));
    e->setMaxLength(maxLength);
    return e;
}

std::string text(const QLineEdit* e) { return e->text().toStdString(); }

}  // namespace

m_CDialogAddGPRS::m_CDialogAddGPRS(acquisition::LineTable& table, Poster postWeb, QWidget* parent)
    : QDialog(parent), table_(table), postWeb_(std::move(postWeb)), busyMark_(this), job_(this) {
    setObjectName(QStringLiteral("266"));
    setWindowTitle(QStringLiteral("AddGPRS"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    enabled_ = new QCheckBox(QStringLiteral("启用"), this);
    enabled_->setObjectName(QStringLiteral("1007"));
    enabled_->setChecked(true);
    address_ = edit(this, 1091, 15);
    const QString octet = QStringLiteral("(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])");
    address_->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("^%1\\.%1\\.%1\\.%1$").arg(octet)), address_));
    // A complete address as far as the validator goes, so the field doesn't start out half filled.
    // setEditMode() replaces it with the line's own address.
    address_->setText(QStringLiteral("0.0.0.0"));
    port_ = edit(this, 1004, 5);
    port_->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^[0-9]*$")), port_));
    // Each part has its place in the packed line name.
    code_ = edit(this, 1015, static_cast<int>(kCodeChars));
    user_ = edit(this, 1016, static_cast<int>(kUserChars));
    password_ = edit(this, 1005, static_cast<int>(kMaxPasswordBytes));
    password_->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->addRow(QString(), enabled_);
    form->addRow(QStringLiteral("服务器"), address_);
    form->addRow(QStringLiteral("端口"), port_);
    form->addRow(QStringLiteral("帐套"), code_);
    form->addRow(QStringLiteral("用户名"), user_);
    form->addRow(QStringLiteral("密码"), password_);
    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });
    ok_ = buttons->findChild<QPushButton*>(QStringLiteral("1"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
    setMinimumWidth(320);

    timer500_ = new QTimer(this);
    timer500_->setInterval(kDotsTimerMs);
    connect(timer500_, &QTimer::timeout, this, [this] { animate(); });
}

// Without a line only the mode and the title change; the fields keep what they hold, which in a
// new dialog are the constructor's defaults.
void m_CDialogAddGPRS::setEditMode(const std::optional<WebLineSettings>& line) {
    edit_ = line.has_value();
    setWindowTitle(edit_ ? QStringLiteral("NewGPRS") : QStringLiteral("AddGPRS"));
    if (!line) return;
    enabled_->setChecked(line->enabled);
    address_->setText(QString::fromStdString(line->address));
    port_->setText(QString::number(line->port));
    code_->setText(QString::fromStdString(line->code));
    user_->setText(QString::fromStdString(line->userName));
    password_->setText(QString::fromStdString(line->password));
}

// Reads the controls as they are now, unchecked; an empty port becomes 0. The userId is not set
// here, it comes with the login reply.
WebLineSettings m_CDialogAddGPRS::fields() const {
    WebLineSettings l;
    l.enabled = enabled_->isChecked();
    l.address = text(address_);
    l.port = port_->text().toInt();
    l.code = text(code_);
    l.userName = text(user_);
    l.password = password_->text().toStdString();
    return l;
}

void m_CDialogAddGPRS::onOk() {
    if (waiting_ || busy()) return;
    WebLineSettings l = fields();
    if (const char* problem = checkLineFields(l)) {
        platform::messageBoxes().show(problem);
        return;
    }
    // The input fields stay open during the login, so the line is kept as it was sent. Reading the
    // fields again on the reply could store settings that were never tried.
    sent_ = l;
    // Must be true before a reply comes in, or onWebReply() would ignore it and OK would stay
    // disabled.
    waiting_ = true;
    postWeb_(platform::Message(MSG_WEB_LOGIN, 0, 0,
                               LoginRequest{l.address, l.port, l.code, l.userName, l.password}));
    ok_->setEnabled(false);
    dots_ = 0;
    timer500_->start();
}

void m_CDialogAddGPRS::animate() {
    // Runs 1, 2, ... 6 and back to 1: 0 % 6 + 1 = 1, 5 % 6 + 1 = 6, 6 % 6 + 1 = 1. The caption is
    // therefore never empty.
    dots_ = dots_ % 6 + 1;
    ok_->setText(QString(dots_, QLatin1Char('.')));
}

void m_CDialogAddGPRS::onWebReply(const platform::Message& m) {
    // Other messages and replies nobody waits for are dropped, so a repeated login reply can't
    // start a second save.
    if (m.id != MSG_WEB_LOGIN_REPLY || !waiting_) return;
    waiting_ = false;
    ok_->setEnabled(true);
    // The dots have overwritten the caption, so it is put back before the result is looked at, for
    // success and failure alike.
    ok_->setText(QStringLiteral("确定"));
    timer500_->stop();
    // A positive wParam is the user id and goes into the line; zero or less means the login
    // failed, and the user can correct the fields and try again.
    if (m.wParam <= 0) {
        platform::messageBoxes().show(kLoginFailedText, platform::kNoticeCaption, platform::BoxIcon::Warning);
        return;
    }
    sent_.userId = static_cast<long>(m.wParam);
    save();
}

void m_CDialogAddGPRS::save() {
    // Kept work: once the service has accepted the login the line is
    // stored even when the dialog is closed meanwhile.
    busyMark_.show(widgets::kWritingText, {ok_, enabled_, address_, port_, code_, user_, password_});
    // The work gets copies of the line and the mode and a pointer to the table, and touches no
    // control of the dialog. The table must therefore live until the job has ended.
    job_.queue<SaveOutcome>(
        [table = &table_, line = sent_, edit = edit_] { return saveWebServiceLine(*table, line, edit); },
        [this](const SaveOutcome& o) { saved(o); });
}

// The outcome's text is shown in both cases, but the dialog closes only when the line was stored;
// otherwise the entries remain for another try.
void m_CDialogAddGPRS::saved(const SaveOutcome& o) {
    busyMark_.hide();
    platform::messageBoxes().show(o.text);
    if (o.saved) accept();
}

}  // namespace network::views
