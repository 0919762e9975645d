/*
 * Supplies the help text of the host simulator as one string. The text also serves as the
 * reference for the configuration file, the register map, the text commands, the record format and
 * the control protocol. Nothing here is computed from the code that implements these, so a changed
 * default, range, register or command has to be edited here by hand as well. The generator forms,
 * for example, are parsed by parseGenerator in text_util.cpp, which also accepts "constant" for
 * "const" and insists on a sine period above zero and step times not below zero.
 */
#include "hostsim.h"

namespace hostsim {

// Several figures in the text depend on each other and have to change together. A history record
// is 28 bytes: 10 for the date, 1 blank, 5 for the time, a comma and 4 characters for each of two
// values, and 2 for the line end. A byte at 9600 baud takes 10 bits with its start and stop bits,
// hence 1.04 ms, so 280 records, or 7840 bytes, last about 8.2 seconds when paced. Registers 122
// to 246 hold 125 device numbers. List position 3 has its readings in input registers 6 and 7.
std::string usage() {
    // The raw literal keeps each character as typed, so \r\n shows up in the help as those four
    // characters, and line breaks and indentation are output too. A closing parenthesis directly
    // followed by a double quote would end the literal early; text that needs this pair calls for
    // a delimiter, as in R"x(...)x". The first line starts right behind the opening parenthesis so
    // that the output has no blank line at the top, and the line break before the closing one
    // supplies the final newline. The sample logger name makes the string non-ASCII.
    return R"(Usage: hostsim [options]

Plays the host (data collector) of one logger line on a pseudo-terminal whose
slave side is linked as COM<n> in the port directory, so the station opens it
like a serial port. The host answers Modbus RTU functions 3, 4, 5 and 6 at its
bus address (CRC-16/MODBUS; frames for other addresses or with a bad CRC get
no answer) and the text commands getdata, getname, setname, getphone and
setphone.

Options:
  --config FILE        host and loggers (format below)
  --port N             port number: the link is <port dir>/COM<N> (default 1)
  --port-dir DIR       port directory (default $TORLAX_PORT_DIR, else the
                       folder "ports" in $TORLAX_HOME or the program's folder)
  --control PATH       listen on a unix socket at PATH for control commands
  --address A          bus address (overrides the configuration)
  --pace               send answers at 9600 baud (about 1.04 ms per byte)
  --prefill-hours H    fill H hours of history before the start
  --time-offset S      simulated time = system time + S seconds
  --fixed-time "YYYY-MM-DD HH:MM:SS"   simulated time stands still there
  --faults K[,K...]    random faults of these kinds (see fault kinds)
  --fault-rate P       probability 0..1 of a random fault per answer (0.1)
  --seed S             seed of the random faults (1)
  --help, --version

On start the program prints one line "hostsim ready: COM<n> -> <pty> address
<a>" on standard output. SIGINT or SIGTERM (or the control command quit) end
it and remove the link. Exit status: 0 after a normal end, 1 when the pty or
the socket cannot be created, 2 for bad options or configuration.

Configuration file (UTF-8; "#" starts a comment line):
  Host keys, before the first section:
    address = 1              bus address 1..247 (register 0)
    edition = 1.0.0.1        four bytes of registers 6 and 7
    normal_interval = 5      record interval, minutes (register 31)
    alarm_interval = 1       record interval in alarm, minutes (register 32)
    sms_interval = 30        register 28
    sms_enabled = 0          register 29
    relay = 0                register 21
    auto_search = 0          register 119
    phone1 = 13800138000     phone slots phone1 .. phone10
    name_slots = 128         getname lists device numbers 1 .. max(this,
                             the highest listed device number)
    max_name_bytes = 64      longer names (GBK bytes) are refused
    max_records = 280        records per getdata answer at most (oldest first)
    auto_record = 1          loggers record at the line's interval
    prefill_hours = 0        history made from the generators before start
    apply_delay_ms = 500     register 17: 1 (apply) reads 2 after this
    load_delay_ms = 300      register 17: 3 (load) reads 4 after this
    search_time_ms = 3000    register 120 reads 1 this long after a 1
    restart_silence_ms = 500 no answers this long after register 8 = 0x55
    pace = 0                 9600-baud pacing
    port = 1, port_dir = DIR, control = PATH   as the options (options win)
  One section per logger:
    [logger 1]
    name = 冷库一号           sent as GBK on the wire
    probe = 0                1 one temperature, 2 two temperatures, other
                             values temperature and humidity
    enable1 = 1              alarm enable of channel 1 (and enable2)
    limits1 = -10.0 40.0     lower and upper limit of channel 1 (and limits2)
    channel1 = GENERATOR     readings of channel 1 (and channel2)
    registered = 1           in the device list (registers 121, 122+i) at start
    present = 1              found by a search
    answering = 1            answers readings, history and parameter window
  Generators:
    const V                  constant value
    sine CENTRE AMPLITUDE PERIOD_S
    step BASE VALUE AFTER_S FOR_S   VALUE from AFTER_S seconds after start
                             for FOR_S seconds (0: for ever), else BASE
    missing                  no valid reading (1000.0)

Register map (holding registers; function 3 reads 1..125 of 0..246, function
6 writes the writable ones; others give Modbus exception 2):
  0 address (write: new address after the echo), 6-7 edition, 8 restart
  (0x0055), 11 device selector, 12 enables (high byte channel 1, low byte
  channel 2), 13-16 upper1, lower1, upper2, lower2 (signed tenths), 17 window
  command/status (1 apply -> 2, 3 load -> 4, for a listed, answering logger),
  21 relay, 28 SMS interval, 29 SMS switch, 31/32 record intervals, 99-104
  clock (year, month, day, hour, minute, second; runs on from when it was
  set), 119 automatic search, 120 search (write 1 start, 0 stop; reads 1
  while searching, then 2; 0 before any search), 121 device count, 122+i
  device numbers. Input registers 2k, 2k+1: readings of the device at list
  position k (signed tenths; a logger that does not answer leaves the request
  unanswered). Coil 0: the buzzer (0xFF00 on, 0x0000 off).

Text commands and answers:
  getdata:A,N,YYYY-MM-DD,HH:MM,HH:MM   records of device N in that range of
      one day, both ends included (an end before the start means up to
      23:59); "END\r\n" when there are none; nothing when N does not answer
  getname:A      "NAMES:A\r\n", then "k,<name>\r\n" for k = 1 .. last, "END\r\n"
  setname:A,N,<GBK name>               "NAME SAVED OK\r\n" (15 bytes)
  getphone:A     "TELnn:<number>\r\n" for slots 01 .. 10, then "END\r\n"
  setphone:A,S,<number>                "PHONE SAVED OK\r\n" (16 bytes); zero
      bytes at the end of the number are dropped, so the eleven zero bytes
      of a delete clear the slot
  A malformed command for this address gets "ERROR\r\n".

History record (exactly 28 bytes for every reading):
  "YYYY-MM-DD HH:MM,VVVV,VVVV\r\n"; each value field has four characters:
  -9.9 .. 99.9 with one decimal, zero-padded ("05.3", "-5.0", "-0.5");
  -99.9 .. -10.0 and 100.0 .. 999.9 as the integer part and a point, the
  tenths dropped toward zero ("-20.", "100."); 1000.0 and beyond as the
  integer part alone ("1000", the missing reading).

Control protocol (--control PATH; one command per line; the reply is zero or
more lines, then "OK" or "ERR <reason>"):
  status                         host state as key=value lines
  logger N | loggers | list      one logger; all loggers; the device list
  set N V1 V2                    constant readings of logger N
  gen N CH GENERATOR             generator of channel CH (1 or 2)
  answer N on|off                logger N answers or stays silent
  present N on|off               logger N is found by the next search
  add N [NAME] | remove N        a logger joins (listed) or leaves the line
  devices N1 N2 ...              set the device list as if searched
  limits N EN1 LO1 HI1 EN2 LO2 HI2
  name N NAME | phone SLOT [NUMBER]
  interval NORMAL ALARM | address A | clock [YYYY-MM-DD HH:MM:SS]
  history add N YYYY-MM-DD HH:MM V1 V2
  history fill N YYYY-MM-DD HH:MM YYYY-MM-DD HH:MM STEP_MINUTES
  history get N YYYY-MM-DD HH:MM HH:MM
  history clear [N]
  time [system | offset S | advance S | fixed YYYY-MM-DD HH:MM:SS | fixed @EPOCH]
  fault KIND [command=C] [reg=R] [device=N] [count=N|-1] [param=N] [min=BYTES]
                                 (min: only answers at least BYTES long)
  fault random SEED PROBABILITY KIND[,KIND...] | fault clear
  unplug | plug                  the link disappears and nothing is answered
                                 (a pulled cable); plug restores both
  pace on|off | timing [apply=MS] [load=MS] [search=MS] [restart=MS]
  log [N] | log clear            the last N requests seen (default 20)
  help | quit
  Fault kinds: silence, bad-crc, split (param: pause ms, 60), extra (param:
  bytes, 3), slow (param: delay ms, 1500), short (text answers; param: bytes
  kept, half), late (one more byte after the answer; param: its delay ms, 50). Commands: any, read-holding, read-input, write-register,
  write-coil, getdata, getname, setname, getphone, setphone.
)";
}

}  // namespace hostsim
