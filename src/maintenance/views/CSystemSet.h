// CSystemSet, the system configuration dialog (dialog 250, "系统配置"): a
// frame of four pages on a tab control, "用户管理" (CUserManage), "报警设置"
// (CSystemAlarm), "数据中心" (CSystemData) and "云端设置" (CCloudSQL). The
// pages come from factories; a page whose factory is empty is not built yet
// and its tab stays disabled and empty. No buttons of its own: the close box
// ends it.
#pragma once

#include <QDialog>

#include <array>
#include <functional>

class QTabWidget;

namespace maintenance {

inline constexpr int kSystemSetDialog = 250;
inline constexpr const char* kSystemSetCaption = "系统配置";

enum SystemSetTab { kUserManageTab = 0, kAlarmTab = 1, kDataTab = 2, kCloudTab = 3, kSystemSetTabCount = 4 };
inline constexpr std::array<const char*, kSystemSetTabCount> kSystemSetTabTexts{"用户管理", "报警设置",
                                                                                "数据中心", "云端设置"};
// Dialog numbers of the pages, their objectName.
inline constexpr std::array<int, kSystemSetTabCount> kSystemSetPageIds{134, 251, 252, 259};

using PageFactory = std::function<QWidget*(QWidget* parent)>;
using SystemSetPages = std::array<PageFactory, kSystemSetTabCount>;

// The tab the dialog opens on: the data page when readings were found
// overdue (and the page exists), else user management.
int openingTab(bool lostData, const SystemSetPages& pages);

class CSystemSet : public QDialog {
public:
    // `lostData`: the main window's lost-data flag; the dialog clears it when
    // it opens on the data page.
    CSystemSet(const SystemSetPages& pages, bool& lostData, QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    // The page of a tab; nullptr for a page not built yet.
    QWidget* page(int tab) const { return pages_[static_cast<std::size_t>(tab)]; }

private:
    QTabWidget* tabs_;
    std::array<QWidget*, kSystemSetTabCount> pages_{};
};

}  // namespace maintenance

// Resource numbers of the system configuration (dialog 250): its controls' objectName.
namespace maintenance::ids::CSystemSet {

inline constexpr int kDialog = 250;
inline constexpr int kTabs = 1002;
inline constexpr int kCloseButton = 2;

}  // namespace maintenance::ids::CSystemSet
