// Why an operation failed. The exports return the interface's 0/1/2/255
// codes; these names let the tests (and a debugger) see the reason.
#pragma once

namespace loggerbus {

enum class Failure {
    None,
    BadPort,         // port number outside the slot table
    AlreadyOpen,     // W_OpenCom on a port this library holds open
    OpenFailed,      // no such device, or it could not be opened
    SettingsFailed,  // the line settings could not be applied
    PortNotOpen,     // exchange on a port that is not open
    NoReader,        // exchange while the reader thread is not running
    NotWatched,      // port opened before the reader started: never watched
    SendFailed,      // the request could not be handed to the port
    Timeout,         // nothing arrived within the time limit
    WrongLength,     // the answer breaks the command's length rule
    BadCrc,          // CRC mismatch
    Unverifiable,    // answer too long for the one-byte CRC length
    AnswerTooLong,   // the answer does not fit the room it must go to
    BadStatus,       // the host did not report the expected status
    BadRecord,       // a history record lacks a field or is garbled
    BadArgument,     // caller input that cannot be sent as given
    ForeignRecord,   // a history record outside the asked window or out of order
    LateByte,        // bytes outside any answer (after a complete one, or before one): a line fault
};

inline constexpr int kFailureCount = static_cast<int>(Failure::LateByte) + 1;

const char* failureName(Failure f);

// Reason of the most recent failed step of the current (or last) operation
// of the calling thread; None after an operation that succeeded. Each
// thread sees its own: operations on different ports run at once.
Failure lastFailure();
void setLastFailure(Failure f);

}  // namespace loggerbus
