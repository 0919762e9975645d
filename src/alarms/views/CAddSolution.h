// CAddSolution, the note dialog of an acknowledgement (dialog 257,
// "请输入处理的方法"): one edit (1003) holding at most the 120 characters of
// checkevent, "确定" (1) and "取消" (2). It opens with the note typed last.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

namespace alarms {

class CAddSolution : public QDialog {
public:
    explicit CAddSolution(const std::string& note, QWidget* parent = nullptr);
    std::string note() const;

private:
    QLineEdit* edit_;
};

}  // namespace alarms

// Resource numbers of the acknowledgement note (dialog 257): its controls' objectName.
namespace alarms::ids::CAddSolution {

inline constexpr int kDialog = 257;
inline constexpr int kNote = 1003;

}  // namespace alarms::ids::CAddSolution
