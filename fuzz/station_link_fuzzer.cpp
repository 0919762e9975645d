// Every station-link frame the station receives: the reassembly from TCP
// reads of arbitrary sizes (split frames, several in one read, garbage,
// length fields up to 65535), then the command parse and what the station
// does with each command, without a socket.
//
// Input: one byte n (0..7) of piece sizes, n size bytes, then the stream.
// The stream goes to the reader once in those pieces and once whole.
#include "network/cloud_messages.h"
#include "network/data_query.h"
#include "network/frame_reader.h"
#include "network/link_dispatch.h"
#include "network/link_frames.h"
#include "network/station_frames.h"

#include "acquisition/messages.h"
#include "acquisition/remote_commands.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

constexpr network::StationId kId = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

// One device line with devices 1, 9 and 200, and the web-service line with
// device 9 (limits never go there).
acquisition::LineTable& table() {
    static acquisition::LineTable* t = [] {
        auto* lt = new acquisition::LineTable;
        lt->write([](acquisition::LineTableData& d) {
            d.lineCount = 2;
            d.lines[0].lineId = 1;
            d.lines[0].port = 1;
            d.lines[0].portOpen = 1;
            d.lines[0].deviceCount = 3;
            d.lines[0].devices[0].number = 1;
            d.lines[0].devices[1].number = 9;
            d.lines[0].devices[2].number = 200;
            d.lines[1].lineId = acquisition::kWebServiceLineId;
            d.lines[1].deviceCount = 1;
            d.lines[1].devices[0].number = 9;
        });
        return lt;
    }();
    return *t;
}

// A clock frame must not set this machine's clock, and a recording fake
// clock would grow with every clock frame of the run.
class StillClock final : public platform::Clock {
public:
    std::time_t now() const override { return 1410920700; }
    std::int64_t nowMs() const override { return 1410920700000; }
    bool setSystemTime(const platform::LocalTime&) override { return true; }
};

bool known(int device) { return device == 1 || device == 9 || device == 200; }

// The reader's promises: bounded, and every frame whole, checked and ours.
std::vector<network::Bytes> reassemble(network::FrameReader& reader, std::span<const std::uint8_t> stream,
                                       std::span<const std::uint8_t> sizes) {
    std::vector<network::Bytes> frames;
    std::size_t at = 0, piece = 0;
    while (at < stream.size()) {
        std::size_t n = stream.size() - at;
        if (!sizes.empty()) {
            std::uint8_t s = sizes[piece++ % sizes.size()];
            // 255 stands for a read of everything that is left, else 1..1270 bytes.
            if (s != 255) n = std::min(n, static_cast<std::size_t>(s) * 5 + 1);
        }
        for (network::Bytes& f : reader.feed(stream.subspan(at, n))) frames.push_back(std::move(f));
        at += n;
        require(reader.pending() < network::FrameReader::kMaxFrame);
    }
    for (const network::Bytes& f : frames) {
        require(network::checkFrame(f, kId) == network::FrameCheck::Ok);
        require(f.size() == network::kHeaderSize + network::bodyLength(f) + network::kCrcSize);
        require(f.size() <= network::FrameReader::kMaxFrame);
    }
    return frames;
}

// The command a link message hands to the acquisition thread's queue.
const platform::Message& inner(const platform::Message& m) {
    require(m.id == acquisition::MSG_REMOTE_COMMAND);
    const auto* c = m.payloadAs<acquisition::RemoteCommand>();
    require(c != nullptr);
    return c->command;
}

void dispatch(const network::Bytes& frame) {
    const network::Command command = network::parseCommand(frame);
    std::vector<platform::Message> toAcquisition, toUpload;
    network::DispatchTargets to;
    to.acquisition = [&](platform::Message m) {
        toAcquisition.push_back(std::move(m));
        return true;
    };
    to.upload = [&](platform::Message m) {
        toUpload.push_back(std::move(m));
        return true;
    };
    const std::string said = network::dispatchCommand(command, table(), to);
    if (std::holds_alternative<std::monostate>(command)) {
        require(said.empty() && toAcquisition.empty() && toUpload.empty());
    } else if (const auto* q = std::get_if<network::QueryCommand>(&command)) {
        require(q->device == network::kAllDevices || (q->device >= 0 && q->device <= 255));
        require(toAcquisition.empty() && toUpload.size() == 1 && toUpload[0].id == network::MSG_CLOUD_QUERY);
        // The times reach the statement as digits only.
        const std::string sql = network::dataQueryStatement(1, q->start, q->end);
        require(std::count(sql.begin(), sql.end(), '\'') == 4 && sql.find(';') == sql.size() - 1);
    } else if (const auto* c = std::get_if<network::ClockCommand>(&command)) {
        // A clock off the PC's by more than the limit, or no date, is refused unanswered.
        if (!network::clockRefusal(*c, platform::clock().now()).empty()) {
            require(said.find("refused") != std::string::npos && toAcquisition.empty() && toUpload.empty());
        } else {
            require(toAcquisition.size() == 1 &&
                    inner(toAcquisition[0]).id == acquisition::MSG_SYNC_HOST_CLOCKS);
            require(toUpload.size() == 1 && toUpload[0].id == network::MSG_ACK_CLOCK);
        }
    } else if (const auto* l = std::get_if<network::LimitsCommand>(&command)) {
        require(l->device >= 0 && l->device <= 255);
        if (said.find("refused") != std::string::npos) {
            // Only a known device's limits are judged, and a refusal is not answered.
            require(known(l->device) && toAcquisition.empty() && toUpload.empty());
        } else {
            require(toUpload.size() == 1 && toUpload[0].id == network::MSG_ACK_LIMITS &&
                    toUpload[0].wParam == l->device);
            require(toAcquisition.size() == (known(l->device) ? 1u : 0u));
        }
        if (!toAcquisition.empty()) {
            const platform::Message& m = inner(toAcquisition[0]);
            require(m.id == acquisition::MSG_SET_LIMITS);
            const auto* r = m.payloadAs<acquisition::RemoteLimitsRequest>();
            // Never a slot of the web-service line, always the slot that has the number.
            require(r && r->line == 0 && r->deviceNumber == l->device);
            require(r->device >= 0 && r->device < 3);
            require(network::limitsRefusal(*r, 0).empty());
        }
    } else if (const auto* i = std::get_if<network::IntervalsCommand>(&command)) {
        require(i->normal >= 0 && i->normal <= 255 && i->alarm >= 0 && i->alarm <= 255);
        if (!network::intervalsRefusal(*i).empty()) {
            require(said.find("refused") != std::string::npos && toAcquisition.empty() && toUpload.empty());
        } else {
            require(toAcquisition.size() == 1 &&
                    inner(toAcquisition[0]).id == acquisition::MSG_SET_RECORD_INTERVALS);
            require(toUpload.size() == 1 && toUpload[0].id == network::MSG_ACK_INTERVALS);
        }
    }
    (void)network::describeFrame(frame);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static StillClock stillClock;
    platform::setClock(&stillClock);
    if (size < 1) return 0;
    const std::size_t n = std::min<std::size_t>(data[0] % 8, size - 1);
    std::span<const std::uint8_t> sizes(data + 1, n);
    std::span<const std::uint8_t> stream(data + 1 + n, size - 1 - n);

    network::FrameReader pieces(kId), whole(kId);
    const std::vector<network::Bytes> frames = reassemble(pieces, stream, sizes);
    // How the bytes arrive does not change what is read from them.
    require(reassemble(whole, stream, {}) == frames);
    std::size_t taken = 0;
    for (const network::Bytes& f : frames) taken += f.size();
    require(taken + pieces.skipped() + pieces.pending() == stream.size());

    // After a quiet gap a sound frame is always found, whatever came before.
    const network::Bytes gap(2 * network::FrameReader::kMaxFrame, 0);
    const network::Bytes sound = network::intervalsFrame(kId, 5, 2);
    pieces.feed(gap);
    const std::vector<network::Bytes> after = pieces.feed(sound);
    require(!after.empty() && after.back() == sound);
    require(pieces.pending() == 0);

    for (const network::Bytes& f : frames) dispatch(f);
    // The parse also holds on bytes that are no checked frame.
    (void)network::parseCommand(stream);
    (void)network::stationFrameKind(stream);
    return 0;
}
