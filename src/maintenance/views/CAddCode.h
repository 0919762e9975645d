// CAddCode, the monitor-port dialog (dialog 253, "监控串口"): the serial
// port of the display panel, written into every line row, and the panel's
// machine codes of the loggers. The rules live in monitor_port.h.
#pragma once

#include "maintenance/maintenance_context.h"
#include "maintenance/monitor_port.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

#include <functional>
#include <memory>

class QComboBox;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace maintenance {

inline constexpr int kAddCodeDialog = 253;

class CAddCode : public QDialog {
public:
    // Whether a port number can be opened (and closed again) by the
    // display-panel library; the default uses the bound Qubo_OpenCom.
    using PortTest = std::function<bool(int port)>;
    CAddCode(MaintenanceContext core, PortTest portTest = {}, QWidget* parent = nullptr);

    void setPort();    // 1000 "设置"
    void storeCode();  // 1001 "添加/修改"

    QTableWidget* list() const { return list_; }
    // The codes are being read or a port or code written (off the UI thread).
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return *busyMark_; }

private:
    void portWritten(int port, bool written);
    void codeStored(const std::string& number, const std::string& code, CodeOutcome outcome);

    MaintenanceContext core_;  // the station as this page uses it
    PortTest portTest_;
    QComboBox *ports_, *devices_;
    QLineEdit* code_;
    QTableWidget* list_;
    QPushButton *set_, *store_;
    std::unique_ptr<widgets::BusyMark> busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace maintenance

// Resource numbers of the monitor port dialog (dialog 253): its controls' objectName.
namespace maintenance::ids::CAddCode {

inline constexpr int kDialog = 253;
inline constexpr int kPorts = 1006;
inline constexpr int kDevices = 1058;
inline constexpr int kCode = 1003;
inline constexpr int kList = 1034;
inline constexpr int kSetButton = 1000;
inline constexpr int kStoreButton = 1001;
inline constexpr int kQuitButton = 1;

}  // namespace maintenance::ids::CAddCode
