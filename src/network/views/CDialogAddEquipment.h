// CDialogAddEquipment, the web-service line's add-device dialog (dialog 268
// "添加设备"): the device's name, its code at the service and its address.
// OK looks the code up in the service's device list through the
// web-service thread; the dialog closes when the service knows it, and
// the owner then stores the device (network::addWebDevice).
#pragma once

#include "network/gprs_line.h"
#include "network/web_messages.h"

#include "acquisition/line_table.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace network::views {

class CDialogAddEquipment : public QDialog {
public:
    CDialogAddEquipment(const acquisition::LineTable& table, Poster postWeb, QWidget* parent = nullptr);

    void onWebReply(const platform::Message& m);
    // The fields, with the equipment id of the lookup once it succeeded.
    WebDevice device() const;
    QPushButton* okButton() const { return ok_; }

private:
    void onOk();

    const acquisition::LineTable& table_;
    Poster postWeb_;
    bool waiting_ = false;
    long equipmentId_ = 0;
    QLineEdit* name_;
    QLineEdit* code_;
    QLineEdit* address_;
    QPushButton* ok_;
};

}  // namespace network::views

// Resource numbers of the web-service device dialog (dialog 268): its controls' objectName.
namespace network::views::ids::CDialogAddEquipment {

inline constexpr int kDialog = 268;
inline constexpr int kName = 1092;
inline constexpr int kCode = 1093;
inline constexpr int kAddress = 1003;

}  // namespace network::views::ids::CDialogAddEquipment
