/*
 * Turns a nine-byte header into one call, or a short run of calls, of the logger bus exports. The
 * first byte picks a case and the others are reduced to arguments, several of them serving twice
 * within a case. Results are dropped, so a failed exchange ends the case just as a good one does,
 * and the buffers are released when the case is left.
 */
#include "bus_command_input.h"

#include "loggerbus/loggerbus.h"

#include <cstring>
#include <memory>
#include <string>

namespace fuzz {

namespace {

// n counts elements, not bytes. The block starts zeroed, so an export that fails before writing
// leaves zeros in it.
template <typename T>
std::unique_ptr<T[]> buffer(std::size_t n) {
    return std::make_unique<T[]>(n);
}

// A name or phone number the station could send: printable bytes from the
// header, at most eight.
std::string shortText(std::span<const std::uint8_t> bytes) {
    // Only a zero byte is replaced, because it would end the C string early: 00 42 43 44 becomes
    // "ABCD".
    std::string s;
    for (std::uint8_t b : bytes) s.push_back(static_cast<char>(b == 0 ? 'A' : b));
    return s;
}

}  // namespace

// Must match the cases of the switch in runBusCommand, which takes the first byte modulo this
// number; a case numbered at or above it would never run.
int busCommandCount() { return 21; }

void runBusCommand(std::span<const std::uint8_t, kCommandHeader> h) {
    const int port = 1 + h[1] % 19;
    const int addr = h[2];
    // Ten bits, 0 to 1023: E7 and 03 give 231 + 768 = 999. The upper six bits of h[4] are ignored
    // here.
    const int device = h[3] | ((h[4] & 0x03) << 8);
    // Signed, -128 to 127, so that negative limits occur: F6 gives -10.
    const int small = static_cast<std::int8_t>(h[5]);
    switch (h[0] % busCommandCount()) {
        case 0: {
            auto out = buffer<unsigned char>(LOGGERBUS_EDITION_SIZE);
            GetEdition(port, addr, out.get());
            break;
        }
        case 1: GetDeviceNum(port, addr); break;
        case 2: {
            auto out = buffer<unsigned char>(LOGGERBUS_DEVICE_LIST_SIZE);
            GetDeviceList(port, addr, out.get());
            break;
        }
        case 3: GetDeviceAddr(port, addr, h[3]); break;
        case 4: {
            auto out = buffer<float>(2);
            GetCurrentValue(port, addr, device, out.get());
            break;
        }
        // Nothing orders the limits, so inverted pairs are sent too: small = -10 passes -100 and
        // then 10.
        case 5: SetAlarm(port, addr, device, h[5] & 1, small * 10, -small, h[6] & 1, h[7] * 3, -h[8]); break;
        case 6: {
            auto enables = buffer<unsigned char>(2);
            auto limits = buffer<int>(4);
            GetAlarm(port, addr, device, enables.get(), limits.get());
            break;
        }
        case 7:
            GetInterNor(port, addr);
            GetInterAlarm(port, addr);
            break;
        case 8: {
            auto out = buffer<char>(LOGGERBUS_CLOCK_TEXT_SIZE);
            GetClock(port, addr, out.get());
            break;
        }
        case 9:
            // The day is not fitted to the month, so h[6] = 1 and h[7] = 30 ask for 31 February.
            SetClock(port, addr, 2000 + h[5] % 100, 1 + h[6] % 12, 1 + h[7] % 31, h[8] % 24, h[3] % 60,
                     h[4] % 60);
            break;
        case 10:
            GetRelay(port, addr);
            GetGMSEnable(port, addr);
            GetGMSInter(port, addr);
            break;
        case 11:
            GetEnableAutoSearch(port, addr);
            RequireRearchStatus(port, addr);
            break;
        case 12: {
            auto out = buffer<char>(LOGGERBUS_NAME_LIST_SIZE);
            GetAllDeviceName(port, addr, out.get());
            break;
        }
        case 13: {
            std::string name = shortText(h.subspan(5, 4));
            SetDeviceName(port, addr, device, name.c_str());
            break;
        }
        case 14: {
            auto out = buffer<char>(LOGGERBUS_PHONE_LIST_SIZE);
            GetPhoneNum(port, addr, out.get());
            break;
        }
        case 15: {
            std::string number = shortText(h.subspan(5, 4));
            SetPhoneNum(port, addr, 1 + h[3] % 10, number.c_str());
            break;
        }
        // Runs from 0 to 11, one step past either end of the 1 to 10 given to SetPhoneNum.
        case 16: DeletePhoneNum(port, addr, h[3] % 12); break;
        case 17: {
            auto out = buffer<char>(LOGGERBUS_HISTORY_SIZE);
            // A start in 2014 and one to 32 hours, as the station asks.
            GetHistory(port, addr, device, 1410000000 + h[5] * 3600, 1 + h[6] % 32, out.get());
            break;
        }
        case 18: {
            auto start = buffer<unsigned char>(LOGGERBUS_UPLOAD_START_SIZE);
            // Wider ranges than SetClock gets: the second byte can be 0 or 13, the third 0 or 32,
            // the fourth 24.
            const unsigned char s[LOGGERBUS_UPLOAD_START_SIZE] = {static_cast<unsigned char>(h[5] % 40),
                                                                  static_cast<unsigned char>(h[6] % 14),
                                                                  static_cast<unsigned char>(h[7] % 33),
                                                                  static_cast<unsigned char>(h[8] % 25),
                                                                  0,
                                                                  0};
            // The export gets a heap copy of exactly this size, so a read past the end shows up as
            // well.
            std::memcpy(start.get(), s, sizeof s);
            auto out = buffer<char>(LOGGERBUS_HISTORY_SIZE);
            UpLoadDll(port, addr, device, start.get(), 1 + h[3] % 240, out.get());
            break;
        }
        case 19: {
            auto time = buffer<char>(LOGGERBUS_RECORD_TIME_SIZE);
            auto values = buffer<float>(2);
            DownloadNow(port, addr, device, 1 + h[5] % 120, time.get(), values.get());
            break;
        }
        case 20:
            SetInterNor(port, addr, h[5]);
            SetGMSInter(port, addr, h[6]);
            SetRelay(port, addr, h[7] & 1);
            break;
    }
}

}  // namespace fuzz
