// torlax_alarmtone FILE: writes the station's own alarm sound.
#include "alarm_tone.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: torlax_alarmtone FILE.wav\n");
        return 2;
    }
    std::vector<std::uint8_t> wav = alarms::twoToneAlarmWav();
    std::FILE* f = std::fopen(argv[1], "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = std::fwrite(wav.data(), 1, wav.size(), f) == wav.size();
    // fclose stands first so that the file is closed after a short write too; its result counts
    // because buffered bytes may reach the disk, and fail, just then.
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "torlax_alarmtone: cannot write %s\n", argv[1]);
    return ok ? 0 : 1;
}
