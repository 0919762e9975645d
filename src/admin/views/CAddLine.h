// CAddLine, the add-line dialog (dialog 151, "添加新线路"): name (1003,
// first "线路"), COM port (combo 1058), host module address (1007, first 0),
// "确定" (1), "取消" (2). OK probes the port and the module off the
// user-interface thread, then stores the line (admin::addLine).
#pragma once

#include "admin/admin_context.h"
#include "admin/line_admin.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;

namespace admin {

class CAddLine : public QDialog {
public:
    CAddLine(std::function<AdminContext()> context, QWidget* parent = nullptr);

    // Fills the port list; the other fields keep the last input.
    void prepare();
    // After Accepted: the new line.
    const AddLineResult& result() const { return result_; }

private:
    void onOk();

    std::function<AdminContext()> context_;
    QLineEdit* name_;
    QComboBox* port_;
    QLineEdit* address_;
    AddLineResult result_;
};

}  // namespace admin

// Resource numbers of the new line dialog (dialog 151): its controls' objectName.
namespace admin::ids::CAddLine {

inline constexpr int kDialog = 151;
inline constexpr int kName = 1003;
inline constexpr int kPort = 1058;
inline constexpr int kHostAddress = 1007;

}  // namespace admin::ids::CAddLine
