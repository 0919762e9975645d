// CAddDevice, the add-device dialog (dialog 155, "添加设备") for the selected
// group or line item: name (1003, first "VarnelPro"), bus address (1004,
// first 1), "确定" (1), "取消" (2). Both fields keep the last input.
#pragma once

#include "admin/admin_context.h"
#include "admin/device_admin.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace admin {

class CAddDevice : public QDialog {
public:
    CAddDevice(std::function<AdminContext()> context, QWidget* parent = nullptr);

    void prepare(int parentCode, const std::string& parentText);
    const DeviceResult& result() const { return result_; }

private:
    void onOk();

    std::function<AdminContext()> context_;
    QLineEdit* name_;
    QLineEdit* address_;
    int parentCode_ = 0;
    std::string parentText_;
    DeviceResult result_;
};

}  // namespace admin

// Resource numbers of the new device dialog (dialog 155): its controls' objectName.
namespace admin::ids::CAddDevice {

inline constexpr int kDialog = 155;
inline constexpr int kName = 1003;
inline constexpr int kNumber = 1004;

}  // namespace admin::ids::CAddDevice
