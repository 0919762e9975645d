// The web-service line's commands without their windows: the checks and
// statements of "添加GPRS", "修改GPRS", "删除GPRS" and "添加设备", with the
// line table kept in step. The dialogs and the main window call these and
// show the texts they return through the message boxes.
#pragma once

#include "gprs_line.h"

#include "acquisition/line_table.h"
#include "acquisition/shared_state.h"

#include <string>

namespace network {

inline constexpr const char* kAddDatabaseErrorText = "数据库有误，添加GPRS失败!";
inline constexpr const char* kAlreadyThereText = "GPRS已存在，请不要重复添加";
inline constexpr const char* kEnterSomethingText = "请输入内容!";
inline constexpr const char* kLoginFailedText = "登录GPRS服务失败!";
inline constexpr const char* kLineTableUnusableText = "添加添加GPRS失败!";
inline constexpr const char* kAddFailedText = "添加GPRS失败!";
inline constexpr const char* kUpdatedText = "更新GPRS成功!";
inline constexpr const char* kAddedText = "添加GPRS成功!";
inline constexpr const char* kDeleteQuestion = "该操作会删除线路,线路下的设备及对应的数据，确定删除?";
inline constexpr const char* kDeleteCaption = "警告";
inline constexpr const char* kDeletedText = "删除GPRS成功!";
inline constexpr const char* kDeleteFailedText = "删除GPRS失败!";
inline constexpr const char* kAddLineFirstText = "请先添加GPRS线路!";
inline constexpr const char* kDeviceLookupFailedText = "添加GPRS设备失败!";
inline constexpr const char* kDeviceExistsText = "设备已存在,添加设备失败!";
inline constexpr const char* kDeviceInsertFailedText = "error";

// "添加GPRS" before its dialog: nullptr when the dialog may open, else the
// text to show.
const char* checkAddWebServiceLine();

// The line dialog's fields before the login; nullptr when complete.
const char* checkLineFields(const WebLineSettings& line);

struct SaveOutcome {
    bool saved = false;
    const char* text = nullptr;  // the message to show
};
// After a successful login (line.userId > 0): the row inserted or updated,
// then the line slot (edit: the slot of line 19; add: the first free slot).
SaveOutcome saveWebServiceLine(acquisition::LineTable& table, const WebLineSettings& line, bool editMode);

// The settings of the web-service line slot for the edit dialog (the
// password revealed); empty when there is none.
std::optional<WebLineSettings> webServiceLineOf(const acquisition::LineTable& table);

// "删除GPRS" after the Yes: rows, record tables, markers, then the slot.
// True when the last statement succeeded ("删除GPRS成功!").
bool deleteWebServiceLine(acquisition::LineTable& table);

// The add-device dialog's check before the lookup; nullptr when it may post.
const char* checkDeviceFields(const WebDevice& d, const acquisition::LineTable& table);
// The lookup request for the dialog's fields (the line's address, port, code).
std::optional<struct ListRequest> listRequestFor(const WebDevice& d, const acquisition::LineTable& table);
// After the dialog's OK: the duplicate check and the insert; nullptr on success.
const char* addWebDevice(const WebDevice& d);

}  // namespace network
