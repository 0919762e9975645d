/* libQuboDll: the display-panel library. It owns the monitor serial port to
 * which a display panel is wired, recognises the panel's requests and sends
 * the station's answers.
 *
 * The station loads libQuboDll.so with dlopen and binds these four names with
 * dlsym; nothing else is exported. Every function returns a 32-bit int.
 *
 * One port at a time: the port COM<port> of the port directory, 9600 baud
 * 8N1, raw, no flow control, DTR and RTS not asserted. While it is open a
 * reader thread collects the panel's bursts; a burst ends when no byte has
 * arrived for QUBO_SETTLE_MS. A burst of exactly QUBO_REQUEST_SIZE bytes is a
 * request: its byte 0 is the number of the logger the panel asks for, the
 * other bytes are not inspected. A burst of any other length is dropped and
 * leaves a waiting request alone.
 *
 * Answer frame (QUBO_ANSWER_SIZE bytes): number, 0x03, 0x14, the
 * QUBO_PAYLOAD_SIZE payload bytes, CRC-16/MODBUS of the first 18 bytes, low
 * byte first.
 *
 * Calls may come from any thread; the library serialises them. Nothing
 * throws, nothing is shown: "SetCommState Error" goes to stderr.
 */
#ifndef QUBO_QUBO_H
#define QUBO_QUBO_H

#if defined(QUBO_BUILDING)
#define QUBO_API __attribute__((visibility("default")))
#else
#define QUBO_API
#endif

#define QUBO_REQUEST_SIZE 8
#define QUBO_ANSWER_SIZE 20
#define QUBO_PAYLOAD_SIZE 15  /* Qubo_BackRegister payload (input) */
#define QUBO_RECEIVE_SIZE 124 /* longest burst the library reads; longer ones are dropped */
#define QUBO_SETTLE_MS 20

#ifdef __cplusplus
extern "C" {
#endif

/* Opens COM<port> and starts its reader. 1 opened, 0 failed: no such device,
 * port below 1, the device is busy, the line settings could not be applied
 * ("SetCommState Error" on stderr), or a port is already open here (close it
 * first; the open port keeps being served). */
QUBO_API int Qubo_OpenCom(int port);

/* Ends the reader, purges and closes the port. Non-zero when an open port was
 * closed, 0 when none was open. */
QUBO_API int Qubo_CloseCom(void);

/* The logger number of the waiting request (1..255) and takes it: the input
 * queue is purged with it. 0 when none is waiting, or when the request's
 * byte 0 was 0 (the request is taken all the same). QUBO_LINE_CLOSED when
 * the port is open but its line has hung up (the panel was unplugged): the
 * reader has ended, nothing more will arrive; close the port and open it
 * again to serve a panel that is back. Does not wait. */
#define QUBO_LINE_CLOSED (-1)
QUBO_API int Qubo_ReadRegister(void);

/* Sends the answer for logger number (low byte) with QUBO_PAYLOAD_SIZE bytes
 * from payload, without waiting for the line to carry it, and purges the
 * input queue. port is ignored: the answer goes to the open port. Always 1
 * (nothing is sent when no port is open or payload is null). */
QUBO_API int Qubo_BackRegister(int port, int number, const unsigned char* payload);

#ifdef __cplusplus
}
#endif

#endif /* QUBO_QUBO_H */
