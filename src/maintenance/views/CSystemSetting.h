// CSystemSetting, the system settings dialog (dialog 158, "系统设置"): the
// system's name, which is the tree's root text, and the remote server
// switch, address and port of the system row.
#pragma once

#include "maintenance/system_settings.h"

#include "widgets/background_job.h"
#include "widgets/busy_mark.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace maintenance {

inline constexpr int kSystemSettingDialog = 158;

class CSystemSetting : public QDialog {
public:
    // `rootText`: the tree root's text; `setRootText` changes it on OK.
    CSystemSetting(const std::string& rootText, std::function<void(const std::string&)> setRootText,
                   QWidget* parent = nullptr);

    // OK (button 1): stores and, once the row is written, sets the root's
    // text, confirms and closes; a port that is not a number is refused
    // first. A failed save says what failed and leaves the dialog open with
    // the input as typed.
    void confirm();

    // The system row is being read or written (off the UI thread).
    bool busy() const { return job_.busy(); }
    const widgets::BusyMark& busyMark() const { return busyMark_; }

private:
    void serverSwitched();
    void showLoaded(const SystemSettings& s);
    void saved(const SystemSettings& s, SaveOutcome outcome);

    std::function<void(const std::string&)> setRootText_;
    QLineEdit *name_, *address_, *port_;
    QCheckBox* server_;
    QPushButton* ok_;
    widgets::BusyMark busyMark_;
    widgets::BackgroundJob job_;
};

}  // namespace maintenance

// Resource numbers of the system settings dialog (dialog 158): its controls' objectName.
namespace maintenance::ids::CSystemSetting {

inline constexpr int kDialog = 158;
inline constexpr int kName = 1003;  // "系统名"
inline constexpr int kAddress = 1004;
inline constexpr int kPort = 1005;
inline constexpr int kServer = 1007;  // "系统服务器"
inline constexpr int kOkButton = 1;
inline constexpr int kCancelButton = 2;

}  // namespace maintenance::ids::CSystemSetting
