// CAddPhoneNum, the add-number dialog of the alarm settings page (dialog
// 249, "增加的电话号码"): edit 1003, "确定" (1) and "取消" (2). "确定" takes
// only a text of exactly 11 bytes; it opens with the text typed last.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

namespace alarms {

class CAddPhoneNum : public QDialog {
public:
    explicit CAddPhoneNum(const std::string& number, QWidget* parent = nullptr);
    std::string number() const;

private:
    void onOk();
    QLineEdit* edit_;
};

}  // namespace alarms

// Resource numbers of the phone number dialog (dialog 249): its controls' objectName.
namespace alarms::ids::CAddPhoneNum {

inline constexpr int kDialog = 249;
inline constexpr int kNumber = 1003;

}  // namespace alarms::ids::CAddPhoneNum
