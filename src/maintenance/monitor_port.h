// The monitor-port dialog's rules without its widgets: the port list, the
// monitor port written into every line row, and the machine codes of the
// display panel.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace store {
class Session;
}

namespace maintenance {

inline constexpr const char* kNoPortText = "无串口";
inline constexpr const char* kPortFailedFormat = "COM串口%d不存在或无法打开";
inline constexpr const char* kWriteFailedText = "写入数据库失败";
inline constexpr const char* kRestartText = "监控串口修改成功，请重启软件";
inline constexpr const char* kPortOpenedFormat = "监控串口COM%d开启成功！";
inline constexpr const char* kCodeLengthText = "机器码必须为10位！";
inline constexpr const char* kCodeExistsFormat = "机器码:%s 已经存在，请核对后重新输入";
inline constexpr const char* kCodeStoredText = "机器码修改成功";
inline constexpr std::size_t kMachineCodeLength = 10;

// The names for the port combo ("COM3" ...), or the single "无串口".
std::vector<std::string> monitorPortChoices();

// The number after "COM"; 0 for any other text (also "无串口").
int portNumberOf(const std::string& text);

// "update Clemvorlinetable set wired=N": every line row.
bool writeMonitorPort(store::Session& session, int port);

// The machine code of a logger number (Deviceid, as text); empty when none.
std::string machineCodeOf(store::Session& session, const std::string& number);

enum class CodeOutcome { WrongLength, Exists, Stored, Failed };
// Exactly ten characters; a code another row already has is refused;
// otherwise the row of the logger is written with replace semantics
// (Deviceid = number, LineID = 1).
CodeOutcome storeMachineCode(store::Session& session, const std::string& number, const std::string& code);

// printf of the formats above.
std::string withNumber(const char* format, int n);
std::string withText(const char* format, const std::string& s);

}  // namespace maintenance
