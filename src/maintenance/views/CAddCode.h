// CAddCode, the monitor-port dialog (dialog 253, "监控串口"): the serial
// port of the display panel, written into every line row, and the panel's
// machine codes of the loggers. The rules live in monitor_port.h.
#pragma once

#include "maintenance/maintenance_context.h"

#include <QDialog>

#include <functional>

class QComboBox;
class QLineEdit;
class QTableWidget;

namespace maintenance {

inline constexpr int kAddCodeDialog = 253;

class CAddCode : public QDialog {
public:
    // Whether a port number can be opened (and closed again) by the
    // display-panel library; the default uses the bound Qubo_OpenCom.
    using PortTest = std::function<bool(int port)>;
    CAddCode(MaintenanceContext core, PortTest portTest = {}, QWidget* parent = nullptr);

    void setPort();     // 1000 "设置"
    void storeCode();   // 1001 "添加/修改"

    QTableWidget* list() const { return list_; }

private:
    MaintenanceContext core_;  // the station as this page uses it
    PortTest portTest_;
    QComboBox *ports_, *devices_;
    QLineEdit* code_;
    QTableWidget* list_;
};

}  // namespace maintenance
