// network_seeds CORPUSDIR: writes the seed inputs of the two network fuzzers
// into CORPUSDIR/<fuzzer>/: the cloud server's frames as the cloud simulator
// sends them (alone, several in one read, split, behind garbage) and the web
// service simulator's answers to the station's requests, with its faults.
#include "network/link_frames.h"
#include "websim/websim.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The same id that station_link_fuzzer gives its frame readers. They must agree: the readers there
// return only frames that pass the check against this id, so seeds built with another one would
// never reach the command parse.
constexpr network::StationId kId = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
// 2014-09-17 10:00 and 11:00.
constexpr network::TimeField kFrom{34, 9, 17, 10, 0}, kTo{34, 9, 17, 11, 0};

// Files written and files attempted, both counted by write(). main compares them at the end, so
// one failed file is enough for a failing exit status.
int written = 0, expected = 0;

void write(const std::filesystem::path& path, const std::string& bytes) {
    ++expected;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open converts to false and adds 0, which leaves written behind
    // expected.
    written += static_cast<bool>(out);
}

std::string text(const network::Bytes& b) { return {b.begin(), b.end()}; }

// A station-link input: the piece sizes, then the stream.
std::string linkInput(const std::vector<std::uint8_t>& sizes, const std::string& stream) {
    // The first byte is the count, which the fuzzer takes modulo 8, so at most 7 sizes fit. {2, 0,
    // 7} gives 3, 2, 0, 7 and then the stream; no sizes give a single 0 byte, and the stream
    // arrives in one read.
    return std::string(1, static_cast<char>(sizes.size())) + std::string(sizes.begin(), sizes.end()) + stream;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: network_seeds CORPUSDIR\n", stderr);
        return 2;
    }
    const std::filesystem::path root = argv[1];
    const std::filesystem::path link = root / "station_link_fuzzer";
    const std::string query = text(network::queryFrame(kId, 9, kFrom, kTo));
    const std::string all = text(network::allDevicesQueryFrame(kId, kFrom, kTo));
    const std::string clock = text(network::clockFrame(kId, {34, 9, 17, 10, 30}));
    const std::string limits = text(network::limitsFrame(kId, 9, 0x11, 300, -200, 0x12, 800, 100));
    const std::string intervals = text(network::intervalsFrame(kId, 5, 2));
    write(link / "query", linkInput({}, query));
    write(link / "query-all", linkInput({}, all));
    write(link / "clock", linkInput({}, clock));
    write(link / "limits", linkInput({}, limits));
    write(link / "intervals", linkInput({}, intervals));
    write(link / "several", linkInput({}, query + limits + intervals));
    // The fuzzer turns a size s into 5 * s + 1 bytes and repeats the list, so the reads are 11, 1
    // and 36 bytes, then 11 again, until the stream ends.
    write(link / "split", linkInput({2, 0, 7}, limits + query));
    // The explicit length 4 is needed because the garbage holds a zero byte; without it the string
    // would end after two bytes.
    write(link / "garbage-before", linkInput({3}, std::string("\x01\xAA\x00\xAA", 4) + intervals));
    const network::StationId other = {1, 2, 3, 4, 5, 6};
    // A whole frame for another station comes first: the reader has to pass over it and still
    // return the one that follows.
    write(link / "other-station", linkInput({}, text(network::intervalsFrame(other, 5, 2)) + intervals));
    // A frame start with our id and a length field of 65535, far more than the 200 filler bytes
    // and the query behind it. Size 255 makes the fuzzer hand over all of it in one read.
    std::string endless = "\xAA" + std::string(kId.begin(), kId.end()) + "\xFF\xFF";
    write(link / "length-65535", linkInput({255}, endless + std::string(200, 'x') + query));

    websim::Service web;
    // Code, user name and password match the login request below, and device 501 is the one the
    // detail request asks for.
    web.addAccount({"A01", "zhang", "pw", 12});
    web.addDevice({.equipmentId = 501, .code = "GP-1", .value1 = 21.5});
    web.addDevice({.equipmentId = 502, .code = "GP-2", .name = "冷库二号", .value1 = -18.2, .value2 = 0});
    // A fixed time keeps the answers from changing between runs.
    web.setClock([] { return std::time_t{1410920700}; });
    const std::string path = "/vtas/mobilePhoneHandle?TP=";
    const struct {
        const char* name;
        websim::Kind kind;
        int selector;  // the fuzzer's: 0 login, 1 list, 2 detail
        std::string target;
    } requests[] = {
        {"login", websim::Kind::Login, 0,
         path + R"(login&eg={"code":"A01","username":"zhang","password":"pw"})"},
        {"list", websim::Kind::List, 1, path + R"(mylist&eg={"code":"A01","userid":"1"})"},
        {"detail", websim::Kind::Detail, 2, path + R"(detail&eg={"code":"A01","equipmentid":"501"})"},
    };
    const struct {
        const char* name;
        websim::Fault fault;
    } faults[] = {{"", websim::Fault::None},
                  {"-garbage", websim::Fault::Garbage},
                  {"-missing-keys", websim::Fault::MissingKeys},
                  {"-unequal-braces", websim::Fault::UnequalBraces}};
    // Three requests with four fault settings each give 12 seeds, named like "list-garbage"; the
    // faultless ones have no suffix.
    for (const auto& r : requests) {
        for (const auto& f : faults) {
            web.setFault(r.kind, f.fault);
            int status = 0;
            std::string answer = web.answer(r.target, &status);
            // Without a line end find() returns npos, and substr keeps the whole answer.
            answer = answer.substr(0, answer.find('\n'));  // the station keeps the first line
            write(root / "web_answer_fuzzer" / (std::string(r.name) + f.name),
                  std::string(1, static_cast<char>(r.selector)) + answer);
        }
        // Faults are set per request kind, so the last one would otherwise stay on for this kind.
        web.setFault(r.kind, websim::Fault::None);
    }
    std::printf("network_seeds: %d seeds in %s\n", written, argv[1]);
    return written == expected ? 0 : 1;
}
