// CSystemSetting, the system settings dialog (dialog 158, "系统设置"): the
// system's name, which is the tree's root text, and the remote server
// switch, address and port of the system row.
#pragma once

#include "maintenance/system_settings.h"

#include <QDialog>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace maintenance {

inline constexpr int kSystemSettingDialog = 158;

class CSystemSetting : public QDialog {
public:
    // `rootText`: the tree root's text; `setRootText` changes it on OK.
    CSystemSetting(const std::string& rootText, std::function<void(const std::string&)> setRootText,
                   QWidget* parent = nullptr);

    // OK (button 1): stores and closes; a port that is not a number is
    // refused first and nothing is stored.
    void confirm();

private:
    void serverSwitched();

    std::function<void(const std::string&)> setRootText_;
    QLineEdit *name_, *address_, *port_;
    QCheckBox* server_;
};

}  // namespace maintenance
