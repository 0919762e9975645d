/*
 * Lets a user pick a name, checks the password in the background and makes the account the current
 * login. prepare() fills the list, creating the root account first when the list reports that one
 * is needed, and onOk() starts the check whose result reaches checked(). opening_ and
 * checkCancelled_ tie a check to the opening it began in: the counter lets the result handler drop
 * a late answer, and the flag tells the worker not to write login rows.
 */
#include "CUserLogin.h"

#include "widgets/ok_cancel_buttons.h"

#include "platform/message_box.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace users {

CUserLogin::CUserLogin(RootPasswordSource initialRootPassword, QWidget* parent)
    : QDialog(parent), initialRootPassword_(std::move(initialRootPassword)), busyMark_(this), job_(this) {
    setObjectName("133");
    setWindowTitle(QString::fromUtf8(kLoginCaption));

    auto* banner = new QLabel(QStringLiteral("TORLAX"), this);
    banner->setObjectName("174");
    banner->setAlignment(Qt::AlignCenter);
    banner->setMinimumHeight(60);
    banner->setStyleSheet("background:#1e90ff;color:white;font-size:20px;font-weight:bold;");

    users_ = new QComboBox(this);
    users_->setObjectName("1006");
    password_ = new QLineEdit(this);
    password_->setObjectName("1004");
    password_->setEchoMode(QLineEdit::Password);

    auto* fields = new QGridLayout;
    fields->addWidget(new QLabel(QStringLiteral("用户名"), this), 0, 0);
    fields->addWidget(users_, 0, 1);
    fields->addWidget(new QLabel(QStringLiteral("密  码"), this), 1, 0);
    fields->addWidget(password_, 1, 1);

    QDialogButtonBox* buttons = widgets::okCancelButtons(this, [this] { onOk(); });
    // okCancelButtons() names the OK button by its number, and the pointer is kept because
    // inputs() has to disable it.
    ok_ = buttons->findChild<QPushButton*>(QString::number(widgets::ids::kOk));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    layout->addWidget(banner);
    auto* lower = new QVBoxLayout;
    lower->setContentsMargins(10, 4, 10, 0);
    lower->addLayout(fields);
    lower->addWidget(buttons);
    layout->addLayout(lower);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The controls locked while work runs. Cancel is not among them, so the dialog can be closed
// during a slow read or check.
std::vector<QWidget*> CUserLogin::inputs() const { return {users_, password_, ok_}; }

void CUserLogin::prepare() {
    ++opening_;
    users_->clear();
    password_->clear();
    busyMark_.hide();
    busyMark_.show(widgets::kReadingText, inputs());
    job_.run<LoginList>([](const std::atomic<bool>&) { return readLoginList(); },
                        [this](const LoginList& list) {
                            if (!list.rootNeeded) {
                                showList(list);
                                return;
                            }
                            // The first start: the password is asked here, the
                            // account created in the background.
                            std::optional<InitialRootPassword> initial =
                                initialRootPassword_ ? initialRootPassword_() : std::nullopt;
                            // The mark from prepare() stays up through this second job; showList()
                            // takes it down for both paths.
                            job_.run<LoginList>(
                                [initial](const std::atomic<bool>&) { return createRootAccount(initial); },
                                [this](const LoginList& created) { showList(created); });
                        });
}

void CUserLogin::showList(const LoginList& list) {
    busyMark_.hide();
    for (const std::string& name : list.names) users_->addItem(QString::fromStdString(name));
    // An empty list gets index -1, which onOk() answers with the request to choose a user.
    users_->setCurrentIndex(users_->count() > 0 ? 0 : -1);
    if (!list.connected) platform::messageBoxes().show(kLoginNoDatabaseText);
}

int CUserLogin::exec() {
    prepare();
    return QDialog::exec();
}

void CUserLogin::done(int result) {
    // The counter moves before anything else so that a result arriving later no longer matches.
    // The flag is null until the first check has started.
    ++opening_;
    if (checkCancelled_) checkCancelled_->store(true);
    busyMark_.hide();
    QDialog::done(result);
}

void CUserLogin::onOk() {
    if (busy()) return;  // a second click while the check runs
    if (users_->currentIndex() < 0) {
        platform::messageBoxes().show(kChooseUserText, platform::kNoticeCaption, platform::BoxIcon::Warning);
        return;
    }
    busyMark_.show(widgets::kReadingText, inputs());
    // A new flag for each check, shared with the worker: setting it for one closing cannot cancel
    // a check started after reopening.
    checkCancelled_ = std::make_shared<std::atomic<bool>>(false);
    // Kept work: a wrong password's audit row is written even when the
    // dialog closes meanwhile. The login's rows are written before the
    // login takes effect, so no row of the new user comes before them.
    job_.queue<Checked>(
        [name = users_->currentText().toStdString(), password = password_->text().toStdString(),
         previous = currentLogin(), cancelled = checkCancelled_] {
            Checked c{checkLogin(name, password)};
            // The flag is read once, after the password check. If the dialog closes after this
            // point, the rows are written all the same and the result handler adds the logout row.
            if (c.attempt.outcome == LoginOutcome::LoggedIn && !cancelled->load()) {
                logInRows(previous, c.attempt.state);
                c.rowsWritten = true;
            }
            return c;
        },
        [this, opening = opening_](const Checked& c) {
            // For example, a first exec() makes opening_ 1 and a check captures 1. Cancelling
            // makes it 2, so the result no longer matches and checked() is not called.
            if (opening == opening_) {
                busyMark_.hide();
                checked(c);
            } else if (c.rowsWritten) {
                // Closed just as the rows were written: the login did not
                // take effect, and the trail says so.
                job_.queue([name = c.attempt.state.name] { logOutRow(name); });
            }
        });
}

// Acts on a result of the current opening. Without a database or with a wrong password the dialog
// stays open for another try; a wrong password is selected so that typing replaces it.
void CUserLogin::checked(const Checked& c) {
    auto& boxes = platform::messageBoxes();
    switch (c.attempt.outcome) {
        case LoginOutcome::NoDatabase: boxes.show(kLoginNoDatabaseText); return;
        case LoginOutcome::WrongPassword:
            boxes.show(kWrongPasswordText, kWrongPasswordCaption);
            password_->selectAll();
            password_->setFocus();
            return;
        case LoginOutcome::LoggedIn:
            // The login is set before accept(), so it is in force when exec() returns to the
            // caller.
            setCurrentLogin(c.attempt.state);
            accept();
            return;
    }
}

}  // namespace users
