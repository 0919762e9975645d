/*
 * Lets the user enter a database account, and passes it to storeCredentials on OK or to
 * dropStationDatabase from the expanded part. Both calls also receive a callback that puts the
 * focus back on the password. The expanded state, the window width and the visibility of the drop
 * button change together, and each new showing starts collapsed.
 */
#include "sql_login_dialog.h"

#include "store/credentials.h"

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace store {

namespace {

QPushButton* makeButton(QWidget* parent, const char* id, const QString& text, QRect geometry) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(id);
    b->setGeometry(geometry);
    // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then press
    // whichever has the focus. With this off, Enter goes to OK, even while the drop button is
    // focused.
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// The controls sit at fixed places, as on the dialog resource: the drop
// action lies right of the separator, outside the collapsed window.
CSqlLogin::CSqlLogin(QWidget* parent) : QDialog(parent) {
    setObjectName("129");
    setWindowTitle("数据库登录");

    auto* userLabel = new QLabel("用户名", this);
    userLabel->setGeometry(10, 14, 48, 20);
    user_ = new QLineEdit(this);
    user_->setObjectName("1003");
    user_->setGeometry(60, 12, 132, 22);

    auto* passwordLabel = new QLabel("密  码", this);
    passwordLabel->setGeometry(10, 46, 48, 20);
    password_ = new QLineEdit(this);
    password_->setObjectName("1004");
    password_->setEchoMode(QLineEdit::Password);
    password_->setGeometry(60, 44, 132, 22);

    QPushButton* ok = makeButton(this, "1", "确定", QRect(10, 84, 58, 26));
    ok->setDefault(true);
    QPushButton* cancel = makeButton(this, "2", "取消", QRect(74, 84, 58, 26));
    QPushButton* expand = makeButton(this, "1000", "……", QRect(138, 84, 54, 26));

    auto* separator = new QFrame(this);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    separator->setGeometry(212, 8, 4, 104);

    // Starts at x = 226, past both collapsed widths (210 and 220), and ends at 300, inside the
    // expanded 310.
    dropButton_ = makeButton(this, "1005", "删除\n旧数据库", QRect(226, 20, 74, 60));
    dropButton_->setVisible(false);

    connect(ok, &QPushButton::clicked, this, [this] { onOk(); });
    connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
    connect(expand, &QPushButton::clicked, this, [this] { toggleExpanded(); });
    connect(dropButton_, &QPushButton::clicked, this, [this] { onDropDatabase(); });

    setWindowSize(kCollapsedOnOpen);
}

Account CSqlLogin::account() const {
    return Account{user_->text().toStdString(), password_->text().toStdString()};
}

void CSqlLogin::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, such as restoring a minimized window;
    // those keep the expanded state.
    if (!event->spontaneous()) {
        expanded_ = false;
        dropButton_->setVisible(false);
        setWindowSize(kCollapsedOnOpen);
    }
    QDialog::showEvent(event);
}

// A fixed size also keeps the user from dragging the window wide enough to uncover the clipped
// part.
void CSqlLogin::setWindowSize(QSize size) { setFixedSize(size); }

void CSqlLogin::toggleExpanded() {
    expanded_ = !expanded_;
    setWindowSize(expanded_ ? kExpanded : kCollapsed);
    // Hidden as well as clipped, so that the keyboard cannot reach it either.
    dropButton_->setVisible(expanded_);
}

void CSqlLogin::selectPassword() {
    password_->selectAll();
    password_->setFocus();
}

void CSqlLogin::onOk() {
    // Without a connection the dialog stays for another try.
    const StoreOutcome outcome = storeCredentials(account(), [this] { selectPassword(); });
    // Every other outcome closes the dialog as accepted.
    if (outcome == StoreOutcome::Rejected || outcome == StoreOutcome::Unreachable) return;
    accept();
}

void CSqlLogin::onDropDatabase() {
    // Uses the account typed in the fields at this moment; the dialog stays open afterwards.
    dropStationDatabase(account(), [this] { selectPassword(); });
}

}  // namespace store
