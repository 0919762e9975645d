// CEditRoom, the rename-group dialog (dialog 183, "编辑分组"): name (1003),
// "确定" (1), "取消" (2). CAddRoom, the new-group dialog of the line menu's
// "添加分组", is the same form (dialog 184, "添加分组").
#pragma once

#include "admin/admin_context.h"
#include "admin/device_admin.h"

#include <QDialog>

#include <functional>

class QLineEdit;

namespace admin {

class CEditRoom : public QDialog {
public:
    CEditRoom(std::function<AdminContext()> context, QWidget* parent = nullptr);

    // The selected group item: its code and text (the old name).
    void prepare(int groupCode, const std::string& itemText);
    const std::string& name() const { return name_; }

private:
    void onOk();

    std::function<AdminContext()> context_;
    QLineEdit* edit_;
    int code_ = 0;
    std::string old_;
    std::string name_;
};

class CAddRoom : public QDialog {
public:
    CAddRoom(std::function<AdminContext()> context, QWidget* parent = nullptr);

    void prepare(int lineCode);
    const GroupResult& result() const { return result_; }
    const std::string& name() const { return name_; }

private:
    void onOk();

    std::function<AdminContext()> context_;
    QLineEdit* edit_;
    int code_ = 0;
    std::string name_;
    GroupResult result_;
};

}  // namespace admin

// Resource numbers of the group rename dialog (dialog 183): its controls' objectName.
namespace admin::ids::CEditRoom {

inline constexpr int kDialog = 183;
inline constexpr int kName = 1003;

}  // namespace admin::ids::CEditRoom

// Resource numbers of the new group dialog (dialog 184): its controls' objectName.
namespace admin::ids::CAddRoom {

inline constexpr int kDialog = 184;
inline constexpr int kName = 1003;

}  // namespace admin::ids::CAddRoom
