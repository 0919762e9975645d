// The OK and Cancel buttons of the station's dialogs: "确定" (resource id 1,
// the default button) runs the dialog's own check, "取消" (id 2) rejects.
#pragma once

#include <functional>

class QDialog;
class QDialogButtonBox;

namespace widgets {

QDialogButtonBox* okCancelButtons(QDialog* dialog, std::function<void()> onOk);

}  // namespace widgets

// The buttons' objectName.
namespace widgets::ids {

inline constexpr int kOk = 1;      // "确定"
inline constexpr int kCancel = 2;  // "取消"

}  // namespace widgets::ids
