// The web-service (GPRS) line's menu commands: "添加GPRS" on the root item,
// "修改GPRS", "删除GPRS" and "添加设备" on the line's item.
#include "CVarnelProRDlg.h"

#include "station/core/station_core.h"

#include "acquisition/device_code.h"
#include "network/gprs_commands.h"
#include "network/views/CDialogAddEquipment.h"
#include "network/views/m_CDialogAddGPRS.h"
#include "platform/message_box.h"

namespace station::window {

namespace {

// Hands the web-service thread's replies to the dialog while it is open.
template <class Dialog>
int runWithReplies(core::StationCore& core, Dialog& dialog) {
    // Replies are delivered only between this call and the reset after exec, so each dialog opened
    // through here gets the replies that arrive while it runs.
    core.setWebReplyHandler([&dialog](const platform::Message& m) { dialog.onWebReply(m); });
    int result = dialog.exec();
    // The handler refers to a dialog on the caller's stack, so it is emptied as soon as exec
    // returns; a later reply would otherwise reach a destroyed object.
    core.setWebReplyHandler({});
    return result;
}

// The returned poster keeps a reference to core, which therefore has to outlive the dialog that
// holds the poster.
network::Poster webPoster(core::StationCore& core) {
    return [&core](platform::Message m) { return core.postWeb(std::move(m)); };
}

}  // namespace

void CVarnelProRDlg::addWebServiceLine() {
    if (const char* problem = network::checkAddWebServiceLine()) {
        platform::messageBoxes().show(problem);
        return;
    }
    network::views::m_CDialogAddGPRS dialog(core_.lineTable(), webPoster(core_), this);
    dialog.setEditMode(std::nullopt);
    if (runWithReplies(core_, dialog) != QDialog::Accepted) return;
    rebuildTree();
    // The new line's item becomes the selected one.
    leftClick(itemForCode(acquisition::lineCode(acquisition::kWebServiceLineId)));
}

void CVarnelProRDlg::editWebServiceLine() {
    network::views::m_CDialogAddGPRS dialog(core_.lineTable(), webPoster(core_), this);
    dialog.setEditMode(network::webServiceLineOf(core_.lineTable()));
    if (runWithReplies(core_, dialog) == QDialog::Accepted) rebuildTree();
}

void CVarnelProRDlg::deleteWebServiceLine() {
    if (platform::messageBoxes().show(network::kDeleteQuestion, network::kDeleteCaption,
                                      platform::BoxIcon::Warning,
                                      platform::BoxButtons::YesNo) != platform::BoxButton::Yes)
        return;
    writeInBackground<bool>(
        [&table = core_.lineTable()] { return network::deleteWebServiceLine(table); },
        [this](bool deleted) {
            platform::messageBoxes().show(deleted ? network::kDeletedText : network::kDeleteFailedText);
            rebuildTree();
            // The reload packs the line table (and gives a line whose row
            // stayed its slot back).
            core_.state().lineTableChanged.store(true);
        });
}

void CVarnelProRDlg::addWebServiceDevice() {
    network::views::CDialogAddEquipment dialog(core_.lineTable(), webPoster(core_), this);
    if (runWithReplies(core_, dialog) != QDialog::Accepted) return;
    writeInBackground<const char*>(
        [device = dialog.device()] { return network::addWebDevice(device); },
        [this](const char* problem) {
            if (!problem) {
                core_.state().lineTableChanged.store(true);
            } else if (problem == std::string_view(network::kDeviceInsertFailedText)) {
                platform::messageBoxes().show(problem, "", platform::BoxIcon::None);
            } else {
                platform::messageBoxes().show(problem, platform::kNoticeCaption, platform::BoxIcon::Warning);
            }
        });
}

}  // namespace station::window
