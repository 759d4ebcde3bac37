// The message layer's rules as pure functions: the retry interval, which message a full queue
// gives up, the queue itself, and program transmission.
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "dravo_detail.h"

using namespace tellan::link;
using namespace tellan::link::detail;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

TEST(RetryInterval, RoundTripsLineTimeAndItsBounds)
{
    struct Case
    {
        const char* name;
        unsigned long timeoutMs;
        double srttMs;
        long bps;
        std::size_t bytes;
        long expectMs;
    };
    const std::vector<Case> cases = {
        {"pseudo-terminal: the floor", 2000, 0.05, 9600, 0, 10},
        {"three round trips", 2000, 20, 115200, 0, 60},
        {"9600 baud: ten bits a byte", 2000, 0, 9600, 96, 100},
        {"round trips and line time", 2000, 10, 9600, 48, 80},
        {"at most 250 ms", 2000, 100, 9600, 0, 250},
        {"at most a quarter of the time-out", 200, 40, 9600, 0, 50},
        {"a tiny time-out: the floor still", 20, 40, 9600, 0, 10},
        {"no speed: 9600 assumed", 2000, 0, 0, 96, 100},
        {"a large query at 9600", 2000, 1, 9600, 240, 250},
    };
    for (const Case& c : cases)
        EXPECT_EQ(retryInterval(c.timeoutMs, c.srttMs, c.bps, c.bytes), milliseconds(c.expectMs)) << c.name;
}

TEST(QueueDropRule, TheOldestSampleGoesFirst)
{
    // S: a real-time sample, M: another message (stop, error reply), oldest first.
    struct Case
    {
        const char* queued;
        bool arrivingIsSample;
        std::size_t drop;   // index in `queued`, or its length for the arriving message
    };
    const std::vector<Case> cases = {
        {"SSSS", true, 0},  {"SSSS", false, 0}, {"MSSS", true, 1}, {"MMMS", false, 3},
        {"MSMS", false, 1}, {"MMMM", false, 0}, {"MMMM", true, 4}, {"M", true, 1},
        {"S", false, 0},
    };
    for (const Case& c : cases) {
        const std::string q = c.queued;
        EXPECT_EQ(messageToDrop(q.size(), [&](std::size_t i) { return q[i] == 'S'; }, c.arrivingIsSample), c.drop)
            << q << (c.arrivingIsSample ? " + S" : " + M");
    }
}

namespace {

Bytes message(bool sample, std::uint16_t tag)
{
    const std::uint8_t p[4] = {std::uint8_t(tag >> 8), std::uint8_t(tag), 0, 0};
    Bytes f = encodeFrame({0, proto::kClassMessage, sample ? proto::kRealTime : proto::kStop, tag}, std::span(p, 4));
    f.resize(f.size() - proto::kCrcSize);   // as queued: header and payload
    return f;
}

std::string contents(MessageRing& ring)
{
    std::vector<DravoMessage> out(ring.size());
    ring.pop(out.data(), out.size());
    std::string s;
    for (const DravoMessage& m : out) s += (m.Kind() == proto::kRealTime ? "S" : "M") + std::to_string(getU16(m.Payload())) + " ";
    return s;
}

} // namespace

TEST(MessageRing, KeepsOrderAndItsBound)
{
    MessageRing ring(3);
    std::uint64_t dropped = 0;
    ring.push(message(true, 1), dropped);
    ring.push(message(false, 2), dropped);
    ring.push(message(true, 3), dropped);
    EXPECT_EQ(dropped, 0u);
    ring.push(message(false, 4), dropped);   // full: sample 1 goes
    ring.push(message(true, 5), dropped);    // full: sample 3 goes
    EXPECT_EQ(dropped, 2u);
    EXPECT_EQ(ring.size(), 3u);
    EXPECT_EQ(contents(ring), "M2 M4 S5 ");

    ring.push(message(false, 6), dropped);
    ring.push(message(false, 7), dropped);
    ring.push(message(false, 8), dropped);
    ring.push(message(true, 9), dropped);    // no sample queued: the arriving sample goes
    ring.push(message(false, 10), dropped);  // no sample at all: the oldest message goes
    EXPECT_EQ(dropped, 4u);
    EXPECT_EQ(contents(ring), "M7 M8 M10 ");

    // Popping in parts across the ring's end keeps the order; bytes past the message are zero.
    for (std::uint16_t i = 20; i < 23; ++i) ring.push(message(true, i), dropped);
    DravoMessage two[2];
    EXPECT_EQ(ring.pop(two, 2), 2u);
    EXPECT_EQ(getU16(two[1].Payload()), 21);
    EXPECT_EQ(two[1].bytes[DravoMessage::kSize - 1], 0);
    ring.push(message(true, 23), dropped);
    EXPECT_EQ(contents(ring), "S22 S23 ");
    EXPECT_TRUE(ring.empty());
}

namespace {

class Dir
{
public:
    Dir() : m_path(fs::temp_directory_path() / ("tellan-program-" + std::to_string(::getpid())))
    {
        fs::create_directories(m_path);
    }
    ~Dir() { fs::remove_all(m_path); }
    fs::path operator/(const char* name) const { return m_path / name; }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

} // namespace

TEST(ProgramFile, OnlyARegularFileWithinTheLimitIsRead)
{
    Dir dir;
    std::ofstream(dir / "prog.pfn", std::ios::binary) << "0123456789";
    std::ofstream(dir / "empty.pfn", std::ios::binary);
    fs::create_symlink(dir / "prog.pfn", dir / "link.pfn");
    fs::create_symlink(dir / "absent.pfn", dir / "dangling.pfn");
    ASSERT_EQ(::mkfifo((dir / "fifo.pfn").c_str(), 0600), 0);
    struct Case
    {
        fs::path path;
        std::size_t limit;
        std::size_t size;    // when read
        const char* error;   // part of the reason when refused
    };
    const std::vector<Case> cases = {
        {dir / "prog.pfn", 1024, 10, nullptr},
        {dir / "link.pfn", 1024, 10, nullptr},
        {dir / "empty.pfn", 1024, 0, nullptr},
        {dir / "prog.pfn", 10, 10, nullptr},
        {dir / "prog.pfn", 9, 0, "larger than 9 bytes"},
        {dir / "fifo.pfn", 1024, 0, "not a regular file"},
        {"/dev/zero", 1024, 0, "not a regular file"},
        {dir.path(), 1024, 0, "not a regular file"},
        {dir / "absent.pfn", 1024, 0, "No such file"},
        {dir / "dangling.pfn", 1024, 0, "No such file"},
    };
    for (const Case& c : cases) {
        const ProgramImage img = readProgramFile(c.path, c.limit);
        if (!c.error) {
            EXPECT_TRUE(img.ok()) << c.path << ": " << img.error;
            EXPECT_EQ(img.bytes.size(), c.size) << c.path;
        } else {
            EXPECT_FALSE(img.ok()) << c.path;
            EXPECT_NE(img.error.find(c.error), std::string::npos) << c.path << ": " << img.error;
            EXPECT_TRUE(img.bytes.empty()) << c.path;
        }
    }
    EXPECT_EQ(readProgramFile(dir / "prog.pfn").bytes, (Bytes{'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}));
}

TEST(ProgramTransmission, BeginChunksEndAndTheFirstRefusal)
{
    struct Sent
    {
        proto::Request kind;
        std::uint16_t code;
        Bytes payload;
    };
    std::vector<Sent> sent;
    std::size_t refuseAt = SIZE_MAX;
    auto request = [&](proto::Request kind, std::uint16_t code, std::span<const std::uint8_t> p) {
        sent.push_back({kind, code, Bytes(p.begin(), p.end())});
        return sent.size() - 1 != refuseAt;
    };
    Bytes image(proto::kProgramChunk * 2 + 5);
    for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i * 13);
    ASSERT_TRUE(sendProgram(request, image, "MICROPRO.PFN"));
    ASSERT_EQ(sent.size(), 5u);
    Bytes head(8);
    putU32(head.data(), std::uint32_t(image.size()));
    putU32(head.data() + 4, crc32(image.data(), image.size()));
    EXPECT_EQ(sent[0].kind, proto::Request::ProgramBegin);
    Bytes begin = head;
    for (char ch : std::string("MICROPRO.PFN")) begin.push_back(std::uint8_t(ch));
    EXPECT_EQ(sent[0].payload, begin);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sent[1 + i].kind, proto::Request::ProgramData);
        EXPECT_EQ(sent[1 + i].code, i);
        EXPECT_EQ(sent[1 + i].payload.size(), i < 2 ? proto::kProgramChunk : 5u);
        EXPECT_EQ(sent[1 + i].payload[0], image[i * proto::kProgramChunk]);
    }
    EXPECT_EQ(sent[4].kind, proto::Request::ProgramEnd);
    EXPECT_EQ(sent[4].payload, head);

    // An empty program is a begin and an end; a refused chunk ends the transmission.
    sent.clear();
    EXPECT_TRUE(sendProgram(request, {}, "x"));
    EXPECT_EQ(sent.size(), 2u);
    sent.clear();
    refuseAt = 2;
    EXPECT_FALSE(sendProgram(request, image, "x"));
    EXPECT_EQ(sent.size(), 3u);
    sent.clear();
    refuseAt = 0;
    EXPECT_FALSE(sendProgram(request, image, "x"));
    EXPECT_EQ(sent.size(), 1u);
}
