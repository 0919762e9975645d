#include "failure.h"

#include <atomic>

namespace loggerbus {

namespace {
std::atomic<Failure> g_lastFailure{Failure::None};
}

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
    }
    return "?";
}

Failure lastFailure() { return g_lastFailure.load(); }
void setLastFailure(Failure f) { g_lastFailure.store(f); }

}  // namespace loggerbus
