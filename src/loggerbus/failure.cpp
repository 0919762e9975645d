/*
 * Remembers why the last operation failed and turns such reasons into text. Each thread has its
 * own slot, so the reason must be asked for on the thread that ran the operation; a thread that
 * has stored nothing reads None.
 */
#include "failure.h"

namespace loggerbus {

namespace {
// Per thread: operations on different ports run at once, each on its
// caller's thread.
thread_local Failure t_lastFailure = Failure::None;
}  // namespace

// Returns string literals, which the caller must not free. Without a default label, compilers can
// warn when a new reason is missing here.
const char* failureName(Failure f) {
    switch (f) {
        case Failure::None: return "None";
        case Failure::BadPort: return "BadPort";
        case Failure::AlreadyOpen: return "AlreadyOpen";
        case Failure::OpenFailed: return "OpenFailed";
        case Failure::SettingsFailed: return "SettingsFailed";
        case Failure::PortNotOpen: return "PortNotOpen";
        case Failure::NoReader: return "NoReader";
        case Failure::NotWatched: return "NotWatched";
        case Failure::SendFailed: return "SendFailed";
        case Failure::Timeout: return "Timeout";
        case Failure::WrongLength: return "WrongLength";
        case Failure::BadCrc: return "BadCrc";
        case Failure::Unverifiable: return "Unverifiable";
        case Failure::AnswerTooLong: return "AnswerTooLong";
        case Failure::BadStatus: return "BadStatus";
        case Failure::BadRecord: return "BadRecord";
        case Failure::BadArgument: return "BadArgument";
        case Failure::ForeignRecord: return "ForeignRecord";
        case Failure::LateByte: return "LateByte";
    }
    // Reached only by a value outside the enum, such as 19 cast to Failure.
    return "?";
}

Failure lastFailure() { return t_lastFailure; }
void setLastFailure(Failure f) { t_lastFailure = f; }

}  // namespace loggerbus
