// The station-link frames as bytes: every frame of both directions, the
// checks of a received frame, and reassembly from a byte stream.
#include "network/link_frames.h"
#include "network/frame_reader.h"
#include "network/station_frames.h"

#include "platform/crc16_modbus.h"

#include <gtest/gtest.h>

namespace {

using namespace network;

const StationId kId{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
const TimeField kFrom{34, 9, 17, 10, 0};  // 2014-09-17 10:00
const TimeField kTo{34, 9, 17, 11, 30};

// Reads a 16-bit number with the high byte first, the order of lengths and values. The checksum at
// the end of a frame has the opposite order.
std::uint16_t be16(const Bytes& f, std::size_t at) {
    return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]);
}

TEST(LinkFrames, AFrameIsStartIdLengthBodyAndTheCrcLowByteFirst) {
    const std::uint8_t body[] = {0x04, 0x00, 0x03, 0x23, 5, 2};
    Bytes f = frame(kId, body);
    // Start byte, six id bytes and two length bytes make 9, followed by the body and the two
    // checksum bytes.
    ASSERT_EQ(f.size(), 9u + 6u + 2u);
    EXPECT_EQ(f[0], 0xAA);
    EXPECT_TRUE(std::equal(kId.begin(), kId.end(), f.begin() + 1));
    EXPECT_EQ(be16(f, 7), 6u);
    // The checksum covers everything before it, start byte included: 9 + 6 = 15 bytes.
    std::uint16_t crc = platform::crc16Modbus(f.data(), 15);
    EXPECT_EQ(f[15], crc & 0xFF);
    EXPECT_EQ(f[16], crc >> 8);
    EXPECT_EQ(checkFrame(f, kId), FrameCheck::Ok);
}

TEST(LinkFrames, ReadingValues) {
    // Values become tenths in 16-bit two's complement: 1000.0 is 10000 = 0x2710, and -0.1 is -1 =
    // 0xFFFF. 5000.0 would need 50000, beyond the signed range, and is held at 0x7FFF instead of
    // wrapping to a negative number.
    struct Case {
        double value;
        std::uint16_t wire;
    } cases[] = {{-12.5, 0xFF83}, {1000.0, 0x2710}, {21.3, 213},    {0.0, 0},
                 {-20.0, 0xFF38}, {99.9, 999},      {-0.1, 0xFFFF}, {5000.0, 0x7FFF}};
    for (const Case& c : cases)
        EXPECT_EQ(static_cast<std::uint16_t>(readingValue(c.value)), c.wire) << c.value;
}

TEST(LinkFrames, TheTimeFieldCountsYearsFrom1980) {
    TimeField t = timeField({2014, 9, 17, 10, 25, 41});
    EXPECT_EQ(t, (TimeField{34, 9, 17, 10, 25}));
    // The 41 seconds have no place in the five bytes, so the way back yields 10:25:00.
    EXPECT_EQ(localTimeOf(t), (platform::LocalTime{2014, 9, 17, 10, 25, 0}));
}

TEST(LinkFrames, UploadCarriesTheFirstTimeAndEightBytesAnItem) {
    std::vector<UploadItem> items{{5, 4, 253, 605}, {7, 1, -125, 444}, {300, 2, 10000, 10}};
    Bytes f = uploadFrame(kId, kFrom, items);
    // The fixed 18 bytes are the 9 of the header, 2 leading body bytes, 5 of the time and 2 of the
    // checksum. The length field counts the body alone, hence 7 + 8 per item.
    ASSERT_EQ(f.size(), 18u + 8u * 3u);
    EXPECT_EQ(be16(f, 7), 7u + 8u * 3u);
    EXPECT_EQ(f[9], 0x01);
    EXPECT_EQ(f[10], 0x20);
    EXPECT_EQ(Bytes(f.begin() + 11, f.begin() + 16), (Bytes{34, 9, 17, 10, 0}));
    // device, 0x06, kind 1, value 1, kind 2, value 2
    EXPECT_EQ(Bytes(f.begin() + 16, f.begin() + 24), (Bytes{5, 0x06, 0x01, 0x00, 0xFD, 0x03, 0x02, 0x5D}));
    // The 444 given for channel 2 is dropped, because this probe type has no second channel.
    EXPECT_EQ(Bytes(f.begin() + 24, f.begin() + 32), (Bytes{7, 0x06, 0x01, 0xFF, 0x83, 0x00, 0x00, 0x00}))
        << "probe type 1: channel 2 kind 0 and value 0";
    EXPECT_EQ(Bytes(f.begin() + 32, f.begin() + 40),
              (Bytes{300 - 256, 0x06, 0x01, 0x27, 0x10, 0x01, 0x00, 0x0A}))
        << "probe type 2: a second temperature; the device byte is the number mod 256";
    EXPECT_EQ(checkFrame(f, kId), FrameCheck::Ok);
}

TEST(LinkFrames, AnUploadFrameHoldsAtMost509Items) {
    // 18 + 8 * 509 = 4090 bytes still fit into 4096, while a 510th item would make 4098. The other
    // 91 items are left out of the frame.
    std::vector<UploadItem> items(600, UploadItem{1, 4, 1, 2});
    Bytes f = uploadFrame(kId, kFrom, items);
    EXPECT_EQ(f.size(), 18u + 8u * 509u);
    EXPECT_LE(f.size(), 4096u);
}

TEST(LinkFrames, AnswerOf73RecordsIs72WithContThenOneWithOk) {
    std::vector<AnswerRecord> records;
    // The minute wraps at 60, so the 73rd record (i = 72) carries minute 12, the value expected in
    // the bytes of the last frame.
    for (int i = 0; i < 73; ++i)
        records.push_back({5, {34, 9, 17, 10, static_cast<std::uint8_t>(i % 60)}, 250, 600});
    std::vector<Bytes> frames = answerFrames(kId, records);
    ASSERT_EQ(frames.size(), 2u);
    // One leading byte, 14 bytes a record, then the closing text: six bytes for "%CONT" and four
    // for "%OK", both counted with their newline.
    EXPECT_EQ(bodyLength(frames[0]), 1u + 14u * 72u + 6u);
    EXPECT_EQ(bodyLength(frames[1]), 1u + 14u + 4u);
    const Bytes& last = frames[1];
    // The two bytes after the text are the checksum, so the text is cut out just before them.
    EXPECT_EQ(Bytes(last.end() - 6, last.end() - 2), (Bytes{0x25, 0x4F, 0x4B, 0x0A}));
    const Bytes& first = frames[0];
    EXPECT_EQ(Bytes(first.end() - 8, first.end() - 2), (Bytes{0x25, 0x43, 0x4F, 0x4E, 0x54, 0x0A}));
    // One record: device, 0x0C, 0x20, time, 0x01, value, 0x03, value.
    EXPECT_EQ(Bytes(last.begin() + 10, last.begin() + 24),
              (Bytes{5, 0x0C, 0x20, 34, 9, 17, 10, 12, 0x01, 0x00, 0xFA, 0x03, 0x02, 0x58}));
    auto a = decodeAnswer(first);
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->complete);
    EXPECT_EQ(a->records.size(), 72u);
    EXPECT_TRUE(decodeAnswer(last)->complete);
}

TEST(LinkFrames, AnswerFramesForExactly72AndNone) {
    // A full frame with nothing after it must close the answer itself. A "%CONT" here would leave
    // the receiver waiting for a frame that does not come.
    std::vector<AnswerRecord> records(72, AnswerRecord{1, kFrom, 1, 2});
    auto frames = answerFrames(kId, records);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(decodeAnswer(frames[0])->complete);
    EXPECT_TRUE(answerFrames(kId, {}).empty()) << "no rows: no answer at all";
}

TEST(LinkFrames, AckIs17Bytes) {
    Bytes f = ackFrame(kId, 9);
    ASSERT_EQ(f.size(), 17u);
    EXPECT_EQ(Bytes(f.begin() + 9, f.begin() + 15), (Bytes{9, 0x04, 0x25, 0x4F, 0x4B, 0x0A}));
    EXPECT_EQ(decodeAck(f)->device, 9);
}

TEST(LinkFrames, ChecksOfAReceivedFrame) {
    Bytes good = clockFrame(kId, kFrom);
    EXPECT_EQ(checkFrame(good, kId), FrameCheck::Ok);
    // The frame stays intact and the expected id changes by one bit, so each of the six bytes is
    // shown to take part in the comparison.
    for (int byte = 1; byte <= 6; ++byte) {
        StationId other = kId;
        other[static_cast<std::size_t>(byte - 1)] ^= 0x01;
        EXPECT_EQ(checkFrame(good, other), FrameCheck::OtherStation) << "id byte " << byte;
    }
    Bytes badCrc = good;
    badCrc.back() ^= 0xFF;
    EXPECT_EQ(checkFrame(badCrc, kId), FrameCheck::BadCrc);
    // One byte short of what the length field promises.
    Bytes shortFrame(good.begin(), good.end() - 1);
    EXPECT_EQ(checkFrame(shortFrame, kId), FrameCheck::TooShort);
    Bytes noStart = good;
    // The changed byte is also covered by the checksum, yet the result is NoStart: the start byte
    // is judged before the checksum.
    noStart[0] = 0xAB;
    EXPECT_EQ(checkFrame(noStart, kId), FrameCheck::NoStart);
    Bytes trailing = good;
    trailing.push_back(0x55);
    EXPECT_EQ(checkFrame(trailing, kId), FrameCheck::Ok) << "bytes after the checksum are ignored";
}

TEST(LinkFrames, CommandsOfTheServer) {
    EXPECT_EQ(parseCommand(allDevicesQueryFrame(kId, kFrom, kTo)),
              Command(QueryCommand{kAllDevices, kFrom, kTo}));
    EXPECT_EQ(parseCommand(queryFrame(kId, 7, kFrom, kTo)), Command(QueryCommand{7, kFrom, kTo}));
    EXPECT_EQ(parseCommand(queryFrame(kId, 200, kFrom, kTo)), Command(QueryCommand{200, kFrom, kTo}))
        << "the device byte reads unsigned";
    EXPECT_EQ(parseCommand(clockFrame(kId, kTo)), Command(ClockCommand{kTo}));
    EXPECT_EQ(parseCommand(intervalsFrame(kId, 5, 2)), Command(IntervalsCommand{5, 2}));

    LimitsCommand l =
        std::get<LimitsCommand>(parseCommand(limitsFrame(kId, 9, 0x11, 300, -200, 0x02, 800, 100)));
    EXPECT_EQ(l.device, 9);
    // A limit is kept as the raw 16-bit value, so -200 appears as 65536 - 200 = 0xFF38.
    EXPECT_EQ(l.channel1, (LimitBlock{true, true, 300, 0xFF38}));
    EXPECT_EQ(l.channel2, (LimitBlock{true, false, 800, 100})) << "high bits 0: disabled";
    // The two channel marks are swapped. A block counts by its position and its mark together, so
    // both are dropped instead of being exchanged.
    l = std::get<LimitsCommand>(parseCommand(limitsFrame(kId, 9, 0x12, 1, 2, 0x11, 3, 4)));
    EXPECT_FALSE(l.channel1.present) << "a channel 1 block whose low bits say 2 is ignored";
    EXPECT_FALSE(l.channel2.present);
}

TEST(LinkFrames, QueriesTheStationDoesNotAnswer) {
    // Two device blocks.
    Bytes two = queryFrame(kId, 7, kFrom, kTo);
    // Strips the 9 header bytes and the 2 checksum bytes. The device block is then copied without
    // the leading body byte, given device 8 and appended.
    Bytes body(two.begin() + 9, two.end() - 2);
    Bytes block(body.begin() + 1, body.end());
    block[0] = 8;
    body.insert(body.end(), block.begin(), block.end());
    // frame() writes a fresh length and checksum, so the frame as such is valid and what is turned
    // down is its content.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parseCommand(frame(kId, body))));
    // A query too short for its times, an unknown kind.
    const std::uint8_t shortQuery[] = {0x03, 7, 0x0B, 0x26, 34, 9};
    // Two time bytes follow where two full times of five bytes each are needed, so the command
    // must be dropped without reading past the body.
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parseCommand(frame(kId, shortQuery))));
    const std::uint8_t unknown[] = {0x04, 0, 0, 0x40, 1, 2, 3};
    EXPECT_TRUE(std::holds_alternative<std::monostate>(parseCommand(frame(kId, unknown))));
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(FrameReader, AFrameSplitOverReadsComesOutWhenWhole) {
    Bytes f = limitsFrame(kId, 9, 0x11, 300, -200, 0x12, 800, 100);
    // Covers each possible place of the cut, including the middle of the id, the length and the
    // checksum. The first part alone must yield nothing.
    for (std::size_t cut = 1; cut < f.size(); ++cut) {
        FrameReader r(kId);
        EXPECT_TRUE(r.feed({f.data(), cut}).empty()) << cut;
        auto frames = r.feed({f.data() + cut, f.size() - cut});
        ASSERT_EQ(frames.size(), 1u) << cut;
        EXPECT_EQ(frames[0], f);
    }
    FrameReader r(kId);
    std::size_t got = 0;
    for (std::uint8_t b : f) got += r.feed({&b, 1}).size();
    EXPECT_EQ(got, 1u) << "byte by byte";
}

TEST(FrameReader, TwoFramesInOneReadComeOutInOrder) {
    Bytes a = clockFrame(kId, kFrom), b = intervalsFrame(kId, 5, 2);
    FrameReader r(kId);
    auto frames = r.feed(concat({a, b}));
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], a);
    EXPECT_EQ(frames[1], b);
    // Nothing of the two frames may stay behind in the buffer, where it would stand before the
    // next one.
    EXPECT_EQ(r.pending(), 0u);
}

TEST(FrameReader, GarbageBeforeAFrameIsSkipped) {
    Bytes good = intervalsFrame(kId, 5, 2);
    Bytes badCrc = clockFrame(kId, kFrom);
    // The second byte from the end is the low checksum byte, so everything before it remains
    // correct and only the checksum fails.
    badCrc[badCrc.size() - 2] ^= 0x5A;
    Bytes otherStation = clockFrame(StationId{1, 2, 3, 4, 5, 6}, kFrom);
    // The false starts are the hard cases. After a lone 0xAA the good frame's own bytes fall into
    // the places of id and length, so the search has to resume inside bytes already taken. The
    // length 0xFFFF, behind a matching id, must not make the reader wait for 65535 bytes.
    struct Case {
        const char* what;
        Bytes stream;
    } cases[] = {
        {"plain garbage", concat({Bytes{0x01, 0x02, 0x03}, good})},
        {"a lone 0xAA", concat({Bytes{0xAA, 0x00}, good})},
        {"0xAA with a huge length", concat({Bytes{0xAA, 0, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0xFF, 0xFF}, good})},
        {"a frame with a wrong CRC", concat({badCrc, good})},
        {"a frame for another station", concat({otherStation, good})},
    };
    for (const Case& c : cases) {
        FrameReader r(kId);
        auto frames = r.feed(c.stream);
        ASSERT_EQ(frames.size(), 1u) << c.what;
        EXPECT_EQ(frames[0], good) << c.what;
        EXPECT_GT(r.skipped(), 0u) << c.what;
    }
}

TEST(FrameReader, TheBufferStaysBoundedOnEndlessGarbage) {
    FrameReader r(kId);
    Bytes junk(100000, 0x55);
    // Sprinkles start bytes into the junk, so the reader keeps meeting apparent frames whose id
    // and length are all 0x55.
    for (std::size_t i = 0; i < junk.size(); i += 997) junk[i] = 0xAA;
    EXPECT_TRUE(r.feed(junk).empty());
    EXPECT_LE(r.pending(), FrameReader::kMaxFrame);
    Bytes good = clockFrame(kId, kTo);
    // Drops whatever the junk left pending, so the good frame is read from the beginning of an
    // empty buffer.
    r.reset();
    EXPECT_EQ(r.feed(good).size(), 1u);
}

TEST(StationFrames, DecodingWhatTheStationSends) {
    std::vector<UploadItem> items{{5, 4, 253, 605}, {7, 1, -125, 444}};
    auto u = decodeUpload(uploadFrame(kId, kFrom, items));
    ASSERT_TRUE(u);
    EXPECT_EQ(u->time, kFrom);
    ASSERT_EQ(u->items.size(), 2u);
    // The value comes back signed: -125, not 65411.
    EXPECT_EQ(u->items[1].value1, -125);
    EXPECT_EQ(u->items[1].kind2, 0);
    EXPECT_EQ(describeFrame(ackFrame(kId, 3)), "ack device 3");
}

}  // namespace
