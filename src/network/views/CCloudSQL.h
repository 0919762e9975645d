// CCloudSQL, the cloud settings page (dialog 259, tab "云端设置" of the
// system configuration dialog): server address and port, the "上传数据"
// switch, the "允许云端修改设置" switch, the station id and the three status
// texts. It edits the link
// state of the cloud client; the row is written when the configuration
// dialog closes (CloudLink::saveIfChanged).
#pragma once

#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace network {
class CloudLink;
}

namespace network::views {

class CCloudSQL : public QWidget {
public:
    explicit CCloudSQL(CloudLink& cloud, QWidget* parent = nullptr);
    // The three status texts (timer 103 calls this while the dialog is open).
    void refreshStatus();

private:
    void onSwitch(bool on);
    void onSave();
    void enableFields(bool uploading);
    int portField() const;

    CloudLink& cloud_;
    QLineEdit* address_;
    QLineEdit* port_;
    QCheckBox* upload_;
    QCheckBox* allowRemote_;
    QLineEdit* stationId_;
    QPushButton* save_;
    QLabel* uploadStatus_;
    QLabel* connectionStatus_;
    QLabel* countStatus_;
};

}  // namespace network::views

// Resource numbers of the cloud settings page (dialog 259): its controls' objectName.
namespace network::views::ids::CCloudSQL {

inline constexpr int kDialog = 259;
inline constexpr int kAddress = 1063;
inline constexpr int kDeviceId = 1064;
inline constexpr int kTestButton = 1065;  // "测试连接"
inline constexpr int kPort = 1066;
inline constexpr int kSaveButton = 1068;  // "保存"
inline constexpr int kUpload = 1072;      // "上传数据"
inline constexpr int kStationId = 1073;
inline constexpr int kUploadStatus = 1074;
inline constexpr int kConnectionStatus = 1075;
inline constexpr int kCountStatus = 1076;

}  // namespace network::views::ids::CCloudSQL
