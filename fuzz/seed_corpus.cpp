// seed_corpus CONFIG CORPUSDIR: writes the fuzzers' seed inputs into
// CORPUSDIR/<fuzzer>/ from the simulated host's real traffic: every request
// the bus library sends goes to the line-host simulator in-process; its
// answers become the bus-command inputs' answer scripts, the text answers the
// text readers' inputs and the binary answers the frame rules' inputs. The
// settings file and data.kfg get one typical file each.
#include "bus_command_input.h"
#include "bus_script.h"

#include "assembler.h"
#include "config_file.h"
#include "model.h"

#include "loggerbus/register_commands.h"
#include "loggerbus/text_commands.h"
#include "store/credential_file.h"

#include <array>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using hostsim::detail::Steady;

// 2014-09-07 12:00 local: the station's history commands in the fuzzer ask
// around 2014-09-06.
constexpr std::time_t kSimNow = 1410091200;

bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A view, not a copy: it is valid only while the vector is unchanged, so each result is used up
// before script or answers is refilled.
std::string_view asText(const std::vector<std::uint8_t>& v) {
    return {reinterpret_cast<const char*>(v.data()), v.size()};
}

// The text readers' selector byte (see text_answers_fuzzer.cpp) for a
// command's answers: 0 lists, 1 history, 2 record texts.
int textSelector(int command) {
    switch (command) {
        case 12:
        case 14: return 0;
        case 17:
        case 18: return 1;
        case 19: return 2;
        default: return -1;
    }
}

}  // namespace

// Returns 2 for wrong arguments or an unusable config, 1 if a seed could not be written and 0 when
// all were.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: seed_corpus CONFIG OUTDIR\n", stderr);
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    hostsim::HostConfig config;
    std::string error;
    // A file that cannot be opened is caught by !in before parsing, so error is still empty in the
    // message.
    if (!in || !hostsim::detail::parseConfigText(text.str(), config, nullptr, &error)) {
        std::fprintf(stderr, "seed_corpus: %s: %s\n", argv[1], error.c_str());
        return 2;
    }
    // Must come before the model is built from config. The history is filled explicitly below
    // instead, over a fixed period.
    config.prefillHours = 0;

    // The simulated host's time. Both callbacks below hold it by reference, and only the pause
    // callback moves it on.
    Steady::time_point now = Steady::now();
    hostsim::detail::Model model(config, now);
    // Milliseconds; the cast comes before the multiplication so that the product is computed in 64
    // bits.
    model.setFixedTime(static_cast<std::int64_t>(kSimNow) * 1000);
    // The 48 hours up to kSimNow run from 2014-09-05 12:00 to 2014-09-07 12:00, so all of
    // 2014-09-06 has records to answer with.
    for (const hostsim::LoggerConfig& l : config.loggers)
        model.fillHistory(l.number, hostsim::toDateTime(kSimNow - 48 * 3600), hostsim::toDateTime(kSimNow),
                          1);
    loggerbus::textcmd::setClockForTesting([] { return kSimNow; });
    // The parameter window needs the host's time to pass, not the station's.
    loggerbus::cmd::setPauseForTesting([&](std::chrono::milliseconds d) {
        // The pause does not sleep: it moves the host's time on by the same amount and lets the
        // model catch up.
        now += d;
        model.tick(now);
    });

    // Shared with the answerer below, which appends to both during a command. script is the
    // command header followed by one chunk per request; answers keeps only the answers that are
    // not empty.
    std::vector<std::uint8_t> script;
    std::vector<std::vector<std::uint8_t>> answers;
    fuzz::setBusAnswerer(
        [&](std::span<const std::uint8_t> request) -> std::optional<std::vector<std::uint8_t>> {
            // A new assembler for each request, so no bytes left from one can run into the next.
            hostsim::detail::Assembler assembler;
            assembler.feed(reinterpret_cast<const char*>(request.data()), request.size(), now);
            // Expiry is judged one second ahead, but now itself stays put, so the model still
            // handles the request at the time it was sent.
            assembler.expire(now + std::chrono::seconds(1), std::chrono::milliseconds(1));
            std::vector<std::uint8_t> answer;
            for (const hostsim::detail::RawRequest& r : assembler.take()) {
                model.tick(now);
                hostsim::detail::Answer a =
                    r.binary ? model.handleBinary(r.bytes, now) : model.handleText(r.bytes, now);
                answer.insert(answer.end(), a.bytes.begin(), a.bytes.end());
            }
            // Appended even when empty, and before the return below, so that the script records a
            // silent host too and its chunks stay in step with the requests.
            fuzz::appendChunk(script, answer);
            if (answer.empty()) return std::nullopt;
            answers.push_back(answer);
            return answer;
        });

    const int addr = config.address;
    // The header carries the number as low byte, then high byte: 300 would become 44 and 1.
    // Without loggers, number 1 is asked for.
    const int device = config.loggers.empty() ? 1 : config.loggers.front().number;
    const std::filesystem::path root = argv[2];
    int written = 0, expected = 0;
    for (int command = 0; command < fuzz::busCommandCount(); ++command) {
        // Port 1, the host's address, the first logger, small arguments.
        std::array<std::uint8_t, fuzz::kCommandHeader> header = {static_cast<std::uint8_t>(command),
                                                                 0,
                                                                 static_cast<std::uint8_t>(addr),
                                                                 static_cast<std::uint8_t>(device & 0xFF),
                                                                 static_cast<std::uint8_t>(device >> 8),
                                                                 12,
                                                                 3,
                                                                 5,
                                                                 7};
        // Both are reset before the command runs, because the answerer appends while it runs; the
        // header has to stand first in the script.
        script.assign(header.begin(), header.end());
        answers.clear();
        fuzz::runBusCommand(header);
        const std::string name = std::string("cmd-") + (command < 10 ? "0" : "") + std::to_string(command);
        ++expected;
        written += writeFile(root / "bus_commands_fuzzer" / name, asText(script));
        // The index counts answers that were not empty, so after a silent request it is lower than
        // the request's own place in the script.
        for (std::size_t i = 0; i < answers.size(); ++i) {
            const std::string each = name + "-" + std::to_string(i);
            int selector = textSelector(command);
            ++expected;
            // Text answers get their selector byte in front: the first answer to command 17
            // becomes text_answers_fuzzer/cmd-17-0 and starts with byte 1. The others go out bare,
            // as the frames fuzzer reads its input from the first byte.
            if (selector >= 0)
                written +=
                    writeFile(root / "text_answers_fuzzer" / each,
                              std::string(1, static_cast<char>(selector)) + std::string(asText(answers[i])));
            else
                written += writeFile(root / "frames_fuzzer" / each, asText(answers[i]));
        }
    }
    // Holds the keys that settings_file_fuzzer reads and overwrites, with CRLF line ends.
    const std::string settings =
        "[Config]\r\nCurrentViewMode=0\r\nAlarmDelay=0\r\nASOpen=1\r\nASound=alarm.wav\r\n[XQV]\r\nXQV=0\r\n";
    written += writeFile(root / "settings_file_fuzzer" / "typical", settings);
    written += writeFile(root / "credential_file_fuzzer" / "typical",
                         store::scrambleCredentials("torlax\r\ndemo-torlax"));
    // For the two files just written outside the loop; without it the final comparison would fail.
    expected += 2;
    std::printf("seed_corpus: %d seeds in %s\n", written, argv[2]);
    return written == expected ? 0 : 1;
}
