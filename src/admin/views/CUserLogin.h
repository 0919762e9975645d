// CUserLogin, the user login dialog (dialog 133, "用户登录"): the sorted list
// of user names (1006), the password (1004), OK (1) and Cancel (2). Used at
// start-up and by the main window's "更改用户". Controls carry their resource
// numbers as object names. The list and the password check run off the
// user-interface thread: the dialog stays live and shows it is busy.
#pragma once

#include "admin/login.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

#include <atomic>
#include <memory>
#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace users {

class CUserLogin : public QDialog {
public:
    // `initialRootPassword` is asked when the user table is empty (see
    // prepareLoginList); it may be empty.
    explicit CUserLogin(RootPasswordSource initialRootPassword = {}, QWidget* parent = nullptr);

    // The dialog's opening (list and password field); exec() runs it first.
    // The names arrive later; OK waits for them.
    void prepare();
    int exec() override;
    // Closing drops the result of a check still running (a wrong password's
    // audit row is still written): a cancelled dialog logs nobody in.
    void done(int result) override;

    QComboBox* userList() const { return users_; }
    QLineEdit* passwordEdit() const { return password_; }

    // The list is being read or a password checked (off the UI thread).
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return busyMark_; }

private:
    void showList(const LoginList& list);
    void onOk();
    struct Checked {
        LoginAttempt attempt;
        bool rowsWritten = false;  // the login's audit rows
    };
    void checked(const Checked& c);
    std::vector<QWidget*> inputs() const;

    RootPasswordSource initialRootPassword_;
    QComboBox* users_;
    QLineEdit* password_;
    QPushButton* ok_;
    // Counts openings and closings: a check's result counts only in the
    // opening it was started in.
    unsigned opening_ = 0;
    // Set when the dialog closes: a check still running then writes no
    // login rows.
    std::shared_ptr<std::atomic<bool>> checkCancelled_;
    widgets::BusyMark busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace users

// Resource numbers of the login (dialog 133): its controls' objectName.
namespace users::ids::CUserLogin {

inline constexpr int kDialog = 133;
inline constexpr int kBanner = 174;
inline constexpr int kUsers = 1006;  // the user chooser
inline constexpr int kPassword = 1004;

}  // namespace users::ids::CUserLogin
