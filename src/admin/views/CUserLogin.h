// CUserLogin, the user login dialog (dialog 133, "用户登录"): the sorted list
// of user names (1006), the password (1004), OK (1) and Cancel (2). Used at
// start-up and by the main window's "更改用户". Controls carry their resource
// numbers as object names.
#pragma once

#include "admin/login.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace users {

class CUserLogin : public QDialog {
public:
    // `initialRootPassword` is asked when the user table is empty (see
    // prepareLoginList); it may be empty.
    explicit CUserLogin(RootPasswordSource initialRootPassword = {}, QWidget* parent = nullptr);

    // The dialog's opening (list and password field); exec() runs it first.
    void prepare();
    int exec() override;

    QComboBox* userList() const { return users_; }
    QLineEdit* passwordEdit() const { return password_; }

private:
    void onOk();

    RootPasswordSource initialRootPassword_;
    QComboBox* users_;
    QLineEdit* password_;
};

}  // namespace users

// Resource numbers of the login (dialog 133): its controls' objectName.
namespace users::ids::CUserLogin {

inline constexpr int kDialog = 133;
inline constexpr int kBanner = 174;
inline constexpr int kUsers = 1006;  // the user chooser
inline constexpr int kPassword = 1004;

}  // namespace users::ids::CUserLogin
