// CUserAdd, the add-user dialog (dialog 148, "新增用户"): name (1003),
// password (1004), confirmation (1005), level "用户" (1033, preselected) or
// "访客" (1031), OK (1), Cancel (2).
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;
class QRadioButton;

namespace users {

class CUserAdd : public QDialog {
public:
    explicit CUserAdd(QWidget* parent = nullptr);

    // The name as stored, after the dialog ended with success.
    const std::string& addedName() const { return added_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void onOk();

    QLineEdit* name_;
    QLineEdit* password_;
    QLineEdit* confirmation_;
    QRadioButton* user_;
    QRadioButton* visitor_;
    std::string added_;
};

}  // namespace users

// Resource numbers of the new user dialog (dialog 148): its controls' objectName.
namespace users::ids::CUserAdd {

inline constexpr int kDialog = 148;
inline constexpr int kName = 1003;
inline constexpr int kPassword = 1004;
inline constexpr int kConfirmation = 1005;
inline constexpr int kUserLevel = 1033;
inline constexpr int kVisitorLevel = 1031;

}  // namespace users::ids::CUserAdd
