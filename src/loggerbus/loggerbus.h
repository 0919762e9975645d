/* libloggerbus: the logger-bus library, the only code that touches the line
 * ports (RS-485 lines with one data collector, the host, on each).
 *
 * The station loads libloggerbus.so with dlopen and binds these names with
 * dlsym; nothing else is exported. Every function returns a 32-bit int:
 * 0 means failure unless stated otherwise; on/off reads return 2 for on and
 * 1 for off. Nothing throws, nothing is shown: the two messages the library
 * has ("SetCommState Error", "Can't create event object!") go to stderr.
 *
 * port is the port number 0..19 (device COM<port> in the port directory;
 * port 0 never opens, other numbers are rejected with 0). addr is the host's
 * bus address; binary commands send its low byte.
 *
 * Calling order: StartThread once, before any port is opened; W_OpenCom for
 * each port used; operations, from any threads: the library runs one at a
 * time on each port (a host answers one request at a time) and operations
 * on different ports at once; W_CloseCom; EndThread once at shutdown (it
 * does not close ports). A port opened before StartThread is not watched
 * until it is opened again: operations on it time out.
 *
 * A binary answer is complete as soon as its length has arrived with a good
 * CRC (an exception answer by its five bytes); a text answer when no byte
 * has come for 20 ms. A byte after a complete answer is a fault of the line:
 * it is dropped, and the next request on that port waits until the line
 * has been quiet for half a second.
 *
 * Time limits per exchange: 2000 ms for binary commands and the short text
 * commands, 6000 ms for the name and phone lists, 8000 ms for history. An
 * operation on a port that is not open, or while the reader is not running,
 * waits its full time limit and returns 0.
 *
 * Caller buffers: the interface carries no sizes, so each output must have
 * at least the capacity named below (LOGGERBUS_*_SIZE). The library never
 * writes past it; an answer that does not fit fails the operation (result 0)
 * instead of being cut. Text outputs get the answer bytes followed by a zero
 * byte when there is room for one; callers that need a terminated string
 * zero-fill their buffer first, as they always have.
 *
 * The library keeps no pointer to a caller buffer after a call returns.
 */
#ifndef LOGGERBUS_LOGGERBUS_H
#define LOGGERBUS_LOGGERBUS_H

#if defined(LOGGERBUS_BUILDING)
#define LOGGERBUS_API __attribute__((visibility("default")))
#else
#define LOGGERBUS_API
#endif

/* Number of port slots; valid port numbers are 0 .. LOGGERBUS_PORT_COUNT-1. */
#define LOGGERBUS_PORT_COUNT 20

/* Output capacities (bytes unless stated). */
#define LOGGERBUS_EDITION_SIZE 4     /* GetEdition out: four raw bytes */
#define LOGGERBUS_CLOCK_TEXT_SIZE 20 /* GetClock out: "2014-09-05 08:07:06" + zero */
#define LOGGERBUS_DEVICE_LIST_SIZE                                                     \
    128                                 /* GetDeviceList out: one byte per device; at  \
                                           most 126 are ever written, because a longer \
                                           register answer cannot pass the CRC check */
#define LOGGERBUS_CURRENT_VALUE_COUNT 2 /* GetCurrentValue out: floats */
#define LOGGERBUS_ALARM_ENABLE_COUNT 2  /* GetAlarm enablesOut: bytes */
#define LOGGERBUS_ALARM_LIMIT_COUNT 4   /* GetAlarm limitsOut: ints */
#define LOGGERBUS_RECORD_STATE_COUNT 4  /* GetRecordState stateOut: ints */
#define LOGGERBUS_NAME_LIST_SIZE 8000   /* GetAllDeviceName out */
#define LOGGERBUS_PHONE_LIST_SIZE 210   /* GetPhoneNum out */
#define LOGGERBUS_HISTORY_SIZE 8000     /* GetHistory and UpLoadDll out */
#define LOGGERBUS_RECORD_TIME_SIZE 50   /* DownloadNow timeOut: time text + zero */
#define LOGGERBUS_RECORD_VALUE_COUNT 2  /* DownloadNow valuesOut: floats */
#define LOGGERBUS_UPLOAD_START_SIZE                 \
    6 /* UpLoadDll start (input): year-2000, month, \
         day, hour, minute, second */

/* One history record on the wire is a 28-byte line (time, value 1, value 2,
 * ended by CR LF); history results count answer bytes / LOGGERBUS_RECORD_SIZE. */
#define LOGGERBUS_RECORD_SIZE 28

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Ports and the reader thread ---------------------------------------- */

/* Opens COM<port>: 9600 baud 8N1, raw, no flow control. 1 opened, 0 failed
 * (no such device, already open, port 0 or out of range, or the line
 * settings could not be applied: "SetCommState Error" on stderr). */
LOGGERBUS_API int W_OpenCom(int port);

/* Purges and closes the port. Non-zero when an open port was closed. */
LOGGERBUS_API int W_CloseCom(int port);

/* Starts the reader thread and disarms every port slot (ports must be opened
 * after this). Returns 1. While a reader runs, a second call only disarms. */
LOGGERBUS_API int StartThread(void);

/* Ends the reader thread (does not close ports). Without a reader it does
 * nothing. The result carries no meaning (1 when a reader was ended). */
LOGGERBUS_API int EndThread(void);

/* ---- Host registers (binary Modbus RTU commands) ------------------------- */

/* Writes the host's bus address (register 0, low byte of newAddress). 1/0. */
LOGGERBUS_API int SetHostAddr(int port, int addr, int newAddress);

/* Firmware edition: out[LOGGERBUS_EDITION_SIZE] gets the four raw bytes of
 * registers 6 and 7. 1/0. */
LOGGERBUS_API int GetEdition(int port, int addr, unsigned char* out);

/* Writes 0x0055 to register 8; the host restarts and may not answer. Always 1. */
LOGGERBUS_API int RestartDevice(int port, int addr);

/* Search for loggers: start (1/0), status (1 searching, 2 finished, other
 * raw values as read; 0 failed), stop (1 when stopped and finished, else 0). */
LOGGERBUS_API int StartSearchDevice(int port, int addr);
LOGGERBUS_API int RequireRearchStatus(int port, int addr);
LOGGERBUS_API int StopSearchDevice(int port, int addr);

/* Automatic search switch: set 1/0; get 2 on, 1 off, 0 failed. */
LOGGERBUS_API int SetEnableAutoSearch(int port, int addr, int on);
LOGGERBUS_API int GetEnableAutoSearch(int port, int addr);

/* Number of registered loggers; 255 when there are none; 0 failed. */
LOGGERBUS_API int GetDeviceNum(int port, int addr);

/* Device numbers of the registered loggers: out[i] for list position i,
 * out must hold LOGGERBUS_DEVICE_LIST_SIZE bytes. Returns the count, 255
 * when there are none (nothing written), 0 failed. */
LOGGERBUS_API int GetDeviceList(int port, int addr, unsigned char* out);

/* Device number at list position index; 255 on failure. */
LOGGERBUS_API int GetDeviceAddr(int port, int addr, int index);

/* Current values of the logger at list position index: out[0] channel 1,
 * out[1] channel 2 (signed tenths / 10). 9 on success, 0 failed. */
LOGGERBUS_API int GetCurrentValue(int port, int addr, int index, float* out);

/* Writes a logger's alarm enables and limits (signed tenths) through the
 * host's parameter window and waits 3000 ms for the host to apply them.
 * Only the low byte of each enable counts. 1 when the host reports done. */
LOGGERBUS_API int SetAlarm(int port, int addr, int deviceNumber, int ch1Enable, int ch1Upper, int ch1Lower,
                           int ch2Enable, int ch2Upper, int ch2Lower);

/* Reads a logger's alarm settings (waits 1500 ms for the host to load them):
 * enablesOut[2] = channel 1, channel 2 enable; limitsOut[4] = channel 1
 * upper, channel 1 lower, channel 2 upper, channel 2 lower in signed tenths.
 * 5 on success, 0 failed. */
LOGGERBUS_API int GetAlarm(int port, int addr, int deviceNumber, unsigned char* enablesOut, int* limitsOut);

/* Starts (on 1) or stops (on 0) a logger's recording through the host's
 * parameter window: writes the switch into register 18 (low byte), selects
 * the logger (register 11), writes command 5 to register 17 and after
 * 1500 ms expects 6 there. 1 when the host reports done. */
LOGGERBUS_API int SetRecordState(int port, int addr, int deviceNumber, int on);

/* Reads a logger's recording and battery state: selects it, writes command 7
 * to register 17, after 1500 ms expects 8 there, then reads registers 18..20:
 * stateOut[LOGGERBUS_RECORD_STATE_COUNT] = recording (2 on, 1 off), battery
 * state (0 external supply, 1 low, 2 medium, 3 full, 4 unknown), battery
 * voltage and reference voltage in millivolts. 4 on success, 0 failed. */
LOGGERBUS_API int GetRecordState(int port, int addr, int deviceNumber, int* stateOut);

/* Record intervals of the line in minutes (low byte): set 1/0; get the
 * minutes, 0 when zero or failed. */
LOGGERBUS_API int SetInterNor(int port, int addr, int minutes);
LOGGERBUS_API int GetInterNor(int port, int addr);
LOGGERBUS_API int SetInterAlarm(int port, int addr, int minutes);
LOGGERBUS_API int GetInterAlarm(int port, int addr);

/* Host clock as "%d-%02d-%02d %02d:%02d:%02d" into out, which must hold
 * LOGGERBUS_CLOCK_TEXT_SIZE bytes (a text that would not fit with its zero
 * fails). 1/0. */
LOGGERBUS_API int GetClock(int port, int addr, char* out);

/* Sets the host clock field by field (year, then month ... second); stops at
 * the first failed write. 1 when all six were written. */
LOGGERBUS_API int SetClock(int port, int addr, int year, int month, int day, int hour, int minute,
                           int second);

/* Relay output: set 1/0; get 2 on, 1 off, 0 failed. */
LOGGERBUS_API int SetRelay(int port, int addr, int on);
LOGGERBUS_API int GetRelay(int port, int addr);

/* Host alarm buzzer (coil 0). 1/0. */
LOGGERBUS_API int SetAlarmring(int port, int addr, int on);

/* SMS reporting switch: set 1/0; get 2 on, 1 off, 0 failed. */
LOGGERBUS_API int SetGMSEnable(int port, int addr, int on);
LOGGERBUS_API int GetGMSEnable(int port, int addr);

/* SMS report interval (16-bit): set 1/0; get the value, 255 when it is 0,
 * 0 failed. */
LOGGERBUS_API int SetGMSInter(int port, int addr, int interval);
LOGGERBUS_API int GetGMSInter(int port, int addr);

/* ---- Text commands and history ------------------------------------------- */

/* Name list (getname): the whole answer (at least 200 bytes) into
 * out[LOGGERBUS_NAME_LIST_SIZE]. Returns its byte count, 0 failed. */
LOGGERBUS_API int GetAllDeviceName(int port, int addr, char* out);

/* setname with the name bytes as given (the station passes GBK). A name
 * holding a carriage return or line feed is refused (0) so that it cannot
 * end the command early. 1 on the host's 15-byte acknowledgement. */
LOGGERBUS_API int SetDeviceName(int port, int addr, int deviceNumber, const char* name);

/* Phone list (getphone): the whole answer (at least 80 bytes) into
 * out[LOGGERBUS_PHONE_LIST_SIZE]. Returns its byte count, 0 failed. */
LOGGERBUS_API int GetPhoneNum(int port, int addr, char* out);

/* setphone for phone slot index (1..10) with number; refused like
 * SetDeviceName when number holds a line break. 1 on the 16-byte
 * acknowledgement. */
LOGGERBUS_API int SetPhoneNum(int port, int addr, int index, const char* number);

/* Clears phone slot index (1..10; 10 and above send slot "10"). 1 on the
 * 16-byte acknowledgement. */
LOGGERBUS_API int DeletePhoneNum(int port, int addr, int index);

/* History of a logger from start (seconds since 1970, PC local time) for
 * hours. The whole answer goes to out[LOGGERBUS_HISTORY_SIZE]. Returns the
 * number of 28-byte records (at least one), 0 failed. */
LOGGERBUS_API int GetHistory(int port, int addr, int deviceNumber, int start, int hours, char* out);

/* The same with start given as LOGGERBUS_UPLOAD_START_SIZE bytes (year-2000,
 * month, day, hour, minute, second) and a length in minutes. */
LOGGERBUS_API int UpLoadDll(int port, int addr, int deviceNumber, const unsigned char* start, int minutes,
                            char* out);

/* Newest record of a logger within the last minutes of the current day (PC
 * clock; the window never reaches back before today 00:00). timeOut
 * [LOGGERBUS_RECORD_TIME_SIZE] gets the last record's time text, valuesOut[2]
 * its two values truncated toward zero to one decimal. Returns the number of
 * 28-byte records in the answer, 0 failed (including a last record that lacks
 * a field). */
LOGGERBUS_API int DownloadNow(int port, int addr, int deviceNumber, int minutes, char* timeOut,
                              float* valuesOut);

#ifdef __cplusplus
}
#endif

#endif /* LOGGERBUS_LOGGERBUS_H */
