// The form the two plan dialogs share: the plan's name (edit 1083), the
// picture file (edit 1084 or 1087) with "..." (1085) to choose it, and the
// confirming button, which runs the dialog's check and shows what it
// refuses (caption "提示", warning icon) or accepts.
#pragma once

#include "plan_store.h"

#include <QDialog>

#include <functional>
#include <optional>
#include <string>

class QLineEdit;

namespace station::plans {

// The file chooser's filter: bitmaps as the plans always took, and the PNG
// and JPEG pictures that phones and cameras give.
inline constexpr const char* kPictureFilter =
    "图片文件(*.bmp *.png *.jpg *.jpeg);;位图文件(*.bmp);;PNG 图片(*.png);;JPEG 图片(*.jpg *.jpeg)";

class PlanFormDialog : public QDialog {
public:
    struct Form {
        int dialogId;
        const char* caption;
        int pathEditId;
        int okId;
        const char* okText;
        std::function<std::optional<std::string>(const std::string&, const std::string&)> check;
    };
    PlanFormDialog(const Form& form, QWidget* parent);

    std::string name() const;
    std::string path() const;
    void setValues(const std::string& name, const std::string& path);
    // What the confirming button does.
    void confirm();
    void choosePicture();

private:
    std::function<std::optional<std::string>(const std::string&, const std::string&)> check_;
    QLineEdit* name_ = nullptr;
    QLineEdit* path_ = nullptr;
};

// Dialog 261 "添加平面图".
class CDialog_NewPlane : public PlanFormDialog {
public:
    explicit CDialog_NewPlane(QWidget* parent = nullptr);
};

// Dialog 262 "修改平面图", opened with the plan's name and path.
class CDialog_UpdataPlane : public PlanFormDialog {
public:
    CDialog_UpdataPlane(const Plan& plan, QWidget* parent = nullptr);
};

}  // namespace station::plans

// Resource numbers of the new plan dialog (dialog 261): its controls' objectName.
namespace station::plans::ids::CDialog_NewPlane {

inline constexpr int kDialog = 261;
inline constexpr int kName = 1083;
inline constexpr int kPath = 1084;
inline constexpr int kChooseButton = 1085;  // "..."
inline constexpr int kOkButton = 1086;      // "确认添加"

}  // namespace station::plans::ids::CDialog_NewPlane

// Resource numbers of the plan change dialog (dialog 262): its controls' objectName.
namespace station::plans::ids::CDialog_UpdataPlane {

inline constexpr int kDialog = 262;
inline constexpr int kName = 1083;
inline constexpr int kPath = 1087;
inline constexpr int kChooseButton = 1085;  // "..."
inline constexpr int kOkButton = 1088;      // "确认修改"

}  // namespace station::plans::ids::CDialog_UpdataPlane
