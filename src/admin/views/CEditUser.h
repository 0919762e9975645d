// CEditUser, the own name and password dialog (dialog 179, "用户名设置",
// menu command "修改密码"): name (1005), old password (1004), new password
// (1015), repetition (1016), OK (1), Cancel (2). Ends with Accepted when the
// account was changed.
#pragma once

#include <QDialog>

class QLineEdit;

namespace users {

class CEditUser : public QDialog {
public:
    explicit CEditUser(QWidget* parent = nullptr);

    // The dialog's opening: the current name (fixed for root), empty
    // password fields. showEvent runs it.
    void prepare();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onOk();

    QLineEdit* name_;
    QLineEdit* old_;
    QLineEdit* new_;
    QLineEdit* repetition_;
};

}  // namespace users

// Resource numbers of the password change dialog (dialog 179): its controls' objectName.
namespace users::ids::CEditUser {

inline constexpr int kDialog = 179;
inline constexpr int kName = 1005;
inline constexpr int kOldPassword = 1004;
inline constexpr int kNewPassword = 1015;
inline constexpr int kRepetition = 1016;

}  // namespace users::ids::CEditUser
