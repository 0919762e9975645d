// The about dialog (dialog 100, "关于 TORLAX"): the station's icon, its
// version line and the maker's notice, and OK.
#pragma once

#include <QDialog>

namespace station::window {

inline constexpr int kAboutDialog = 100;
inline constexpr const char* kAboutCaption = "关于 TORLAX";
// The build's version, as "TORLAX --version" prints it.
inline constexpr const char* kAboutVersionText = "TORLAX " TORLAX_VERSION "版";
inline constexpr const char* kAboutNotice = "温湿度监测系统  本程序依照 GNU GPL 第 3 版或更新版本发布";

class CAboutDlg : public QDialog {
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
};

}  // namespace station::window
