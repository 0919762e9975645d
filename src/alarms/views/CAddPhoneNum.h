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
    explicit CAddPhoneNum(std::string number, QWidget* parent = nullptr);
    std::string number() const;

private:
    void onOk();
    QLineEdit* edit_;
};

}  // namespace alarms
