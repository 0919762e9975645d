// CDialog_AddPlaneDev, dialog 264 "添加设备": the devices that may be placed
// on the plan shown (list 1090 "设备列表": 序号, 名称, 线路, 地址 and a hidden
// DevID column); "确定" (1) returns the chosen row, "取消" (2) closes.
#pragma once

#include "plan_markers.h"

#include <QDialog>

#include <vector>

class QTableWidget;

namespace station::plans {

class CDialog_AddPlaneDev : public QDialog {
public:
    CDialog_AddPlaneDev(std::vector<PlaceableDevice> devices, QWidget* parent = nullptr);

    QTableWidget* list() const { return list_; }
    // After "确定": the chosen device.
    const PlaceableDevice& chosen() const { return chosen_; }
    void confirm();

private:
    std::vector<PlaceableDevice> devices_;
    QTableWidget* list_ = nullptr;
    PlaceableDevice chosen_;
};

}  // namespace station::plans

// Resource numbers of the plan's device picker (dialog 264): its controls' objectName.
namespace station::plans::ids::CDialog_AddPlaneDev {

inline constexpr int kDialog = 264;
inline constexpr int kDeviceList = 1090;

}  // namespace station::plans::ids::CDialog_AddPlaneDev
