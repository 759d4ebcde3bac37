// The simulated device at the frame level: retransmissions, program order, what it logs, and the program.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "devsim/simulator.h"
#include "link/device.h"
#include "link/frame.h"
#include "link_support.h"

using namespace tellan;
namespace proto = tellan::link::proto;
using Bytes = std::vector<std::uint8_t>;

namespace {

// A host that speaks frames by hand on the device's terminal.
class RawHost
{
public:
    // The port opened here by number is the one m_map ties to the terminal's path, so the mapping
    // has to exist before OpenDevice runs.
    explicit RawHost(const std::string& path) : m_map("COM2", path)
    {
        test::isolatePortMap();
        m_ok = m_port.OpenDevice(2, 3, 8192, 8192);
        m_ch = m_port.Channel();
    }
    // Check this before sending: send, raw and answer use the channel without testing it.
    bool ok() const { return m_ok; }

    // The caller picks sequence number and class freely, so a test can repeat a number or call a
    // frame a retry. A failed ASSERT leaves only this function; the test itself goes on.
    void send(std::uint8_t seq, std::uint8_t cls, proto::Request kind, std::uint16_t code, const Bytes& payload = {})
    {
        const Bytes f = link::encodeFrame({seq, cls, std::uint8_t(kind), code}, payload);
        ASSERT_EQ(m_ch->write(f.data(), f.size(), 1000), link::IoStatus::Ok);
    }

    // Sends the bytes as they are, which lets a test put a damaged frame on the line.
    void raw(const Bytes& bytes) { ASSERT_EQ(m_ch->write(bytes.data(), bytes.size(), 1000), link::IoStatus::Ok); }

    // The next answer within `ms`, if any.
    bool answer(link::FrameHeader& h, Bytes& payload, int ms = 500)
    {
        const auto t0 = test::SteadyClock::now();
        for (;;) {
            link::FrameView f;
            while (m_decoder.next(f)) {
                if (f.header.cls != proto::kClassAnswer) continue;
                h = f.header;
                payload.assign(f.payload().begin(), f.payload().end());
                return true;
            }
            // The time left is worked out afresh each round, so skipped messages and partial
            // frames cannot stretch the wait beyond ms. With 500 allowed and 120 gone, the next
            // read gets 380.
            const long long left = ms - test::elapsedMs(t0);
            if (left <= 0) return false;
            std::uint8_t buf[4096];
            std::size_t got = 0;
            if (m_ch->read(buf, sizeof buf, got, int(left)) == link::IoStatus::Ok) m_decoder.feed(buf, got);
        }
    }

    // Returns the answer's first two bytes as its reply code, or 0xFFFF when no answer came or it
    // was too short to hold one. An answer to some other request fails the test through the checks
    // of seq and code.
    std::uint16_t reply(std::uint8_t seq, std::uint8_t cls, proto::Request kind, std::uint16_t code, const Bytes& payload = {})
    {
        send(seq, cls, kind, code, payload);
        link::FrameHeader h;
        Bytes p;
        if (!answer(h, p) || p.size() < 2) return 0xFFFF;
        EXPECT_EQ(h.seq, seq);
        EXPECT_EQ(h.code, code);
        return link::getU16(p.data());
    }

private:
    // Declared before m_port so that it is built first and destroyed last: the mapping outlives
    // the port that was opened through it.
    devsim::ScopedPort m_map;
    CDevRS232 m_port;
    std::shared_ptr<link::ByteChannel> m_ch;
    link::FrameDecoder m_decoder;
    bool m_ok = false;
};

} // namespace

TEST(Devsim, RetransmissionIsAnsweredFromMemoryNotExecutedAgain)
{
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    RawHost host(sim.slavePath());
    ASSERT_TRUE(host.ok());
    const Bytes seven = {0x00, 0x07};
    EXPECT_EQ(host.reply(5, proto::kClassRequest, proto::Request::SendWords, 0x820, seven), 0);
    sim.setParam(0x820, 1);   // a second execution would write 7 again
    EXPECT_EQ(host.reply(5, proto::kClassRetry, proto::Request::SendWords, 0x820, seven), 0);
    EXPECT_EQ(sim.param(0x820), 1);
    EXPECT_EQ(sim.commands().size(), 1u);
    EXPECT_EQ(sim.stats().retransmissions, 1u);
    // A first transmission is always executed, even when it repeats the last one.
    EXPECT_EQ(host.reply(5, proto::kClassRequest, proto::Request::SendWords, 0x820, seven), 0);
    EXPECT_EQ(sim.param(0x820), 7);
    // A retransmission of something the device never saw is executed.
    EXPECT_EQ(host.reply(6, proto::kClassRetry, proto::Request::SendWords, 0x821, seven), 0);
    EXPECT_EQ(sim.param(0x821), 7);
    // The three are number 5, number 5 sent again as a request, and number 6. The retry that was
    // answered from memory is not logged.
    EXPECT_EQ(sim.commands().size(), 3u);
}

TEST(Devsim, ProgramChunksMustComeInOrder)
{
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    RawHost host(sim.slavePath());
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.reply(1, proto::kClassRequest, proto::Request::ProgramData, 0, {1, 2, 3}), proto::kReplyNotNow);
    const Bytes image = {9, 8, 7, 6, 5};
    // The image's length and its CRC, four bytes each. The same eight bytes open the program and
    // close it.
    Bytes head(8);
    link::putU32(head.data(), 5);
    link::putU32(head.data() + 4, link::crc32(image.data(), image.size()));
    EXPECT_EQ(host.reply(2, proto::kClassRequest, proto::Request::ProgramBegin, 0, head), 0);
    // The first chunk must carry code 0, so code 1 is refused. The refusal does not end the
    // transfer: the chunk with code 0 is accepted next.
    EXPECT_EQ(host.reply(3, proto::kClassRequest, proto::Request::ProgramData, 1, image), proto::kReplyNotNow);
    // The last byte is 4 where the image has 5. The length is right, so the chunk passes and only
    // the CRC check at ProgramEnd finds the difference.
    EXPECT_EQ(host.reply(4, proto::kClassRequest, proto::Request::ProgramData, 0, {9, 8, 7, 6, 4}), 0);
    EXPECT_EQ(host.reply(5, proto::kClassRequest, proto::Request::ProgramEnd, 0, head), proto::kReplyVerifyFailed);
    EXPECT_TRUE(sim.programImage().empty());
    // After a failed check the transfer starts over from ProgramBegin, and the image shows up only
    // once ProgramEnd has accepted it.
    EXPECT_EQ(host.reply(6, proto::kClassRequest, proto::Request::ProgramBegin, 0, head), 0);
    EXPECT_EQ(host.reply(7, proto::kClassRequest, proto::Request::ProgramData, 0, image), 0);
    EXPECT_EQ(host.reply(8, proto::kClassRequest, proto::Request::ProgramEnd, 0, head), 0);
    EXPECT_EQ(sim.programImage(), image);
}

TEST(Devsim, UnansweredAndMalformedRequests)
{
    devsim::Simulator sim;
    ASSERT_TRUE(sim.start());
    RawHost host(sim.slavePath());
    ASSERT_TRUE(host.ok());
    sim.setConnectorVersion(std::nullopt);
    host.send(1, proto::kClassRequest, proto::Request::Query, 2129, {0, 2});
    link::FrameHeader h;
    Bytes p;
    // A wait for silence always runs its full length, hence 200 ms and not the default 500.
    EXPECT_FALSE(host.answer(h, p, 200));
    ASSERT_EQ(sim.commands().size(), 1u);
    EXPECT_EQ(sim.commands()[0].reply, proto::kReplyNoAnswer);   // logged, not answered
    EXPECT_EQ(host.reply(2, proto::kClassRequest, proto::Request(0x44), 0), proto::kReplyUnknown);
    EXPECT_EQ(host.reply(3, proto::kClassRequest, proto::Request::Query, 0x801, {0}), proto::kReplyBadLength);
    EXPECT_EQ(host.reply(4, proto::kClassRequest, proto::Request::ModeChange, 0, {2}), proto::kReplyBadLength);
    EXPECT_EQ(host.reply(5, proto::kClassRequest, proto::Request::SendWords, 2129, {0, 1}), proto::kReplyUnknown);
    // Answers and messages sent to the device are not requests: ignored, not logged.
    host.send(6, proto::kClassAnswer, proto::Request(proto::kAck), 0, {0, 0});
    // A damaged request is not executed; the next one is.
    Bytes bad = link::encodeFrame({7, proto::kClassRequest, std::uint8_t(proto::Request::OpenCtrl), 4}, {});
    // One flipped bit in the last byte leaves the header and length intact, so the frame is read
    // whole and then counted as bad.
    bad.back() ^= 1;
    host.raw(bad);
    EXPECT_EQ(host.reply(8, proto::kClassRequest, proto::Request::OpenCtrl, 3), 0);
    // Frames are handled in the order sent, so the answer to request 8 shows that the damaged one
    // before it has been dealt with; no pause is needed.
    EXPECT_FALSE(sim.controlOn(4));
    EXPECT_TRUE(sim.controlOn(3));
    EXPECT_EQ(sim.stats().badFrames, 1u);
    // Requests 1 to 5 and 8 make six. Refused and unanswered requests are logged; number 6, which
    // is no request, and the damaged 7 are not.
    EXPECT_EQ(sim.commands().size(), 6u);
}

TEST(Devsim, ProgramPrintsItsTerminalAndStopsOnSignal)
{
    // The program is expected in the same directory as the running test executable.
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "devsim";
    ASSERT_TRUE(std::filesystem::exists(exe)) << exe;
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child goes straight to exec. Should that fail, _exit ends it without running the test
    // program's own exit work a second time.
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::execl(exe.c_str(), "devsim", "--version", "none", "--fault", "late=10", nullptr);
        ::_exit(127);
    }
    ::close(out[1]);
    FILE* in = ::fdopen(out[0], "r");
    char line[256] = {};
    // This blocks until the program has printed its terminal, so the path exists before it is
    // opened. The parent has closed its copy of the write end, so a child that dies early gives
    // end of file here and not an endless wait.
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::string path(line);
    while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
    EXPECT_EQ(path.rfind("/dev/pts/", 0), 0u) << path;

    RawHost host(path);
    ASSERT_TRUE(host.ok());
    EXPECT_EQ(host.reply(1, proto::kClassRequest, proto::Request::Query, 0x801, {0, 2}), 0);
    host.send(2, proto::kClassRequest, proto::Request::Query, 2129, {0, 2});
    link::FrameHeader h;
    Bytes p;
    EXPECT_FALSE(host.answer(h, p, 200));   // --version none

    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // Death by the signal itself would make this false: the program has to catch SIGTERM and exit
    // with 0.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // Closes out[0] as well, which fdopen took over.
    std::fclose(in);
}

TEST(Devsim, ProgramHelpAndBadOptions)
{
    const std::string exe = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "devsim").string();
    // Gives the program's exit code, or -1, which matches no expected value, when the shell did
    // not exit normally. A program that cannot be found gives the shell's 127, so it cannot pass
    // for the 2 of a rejected option.
    auto run = [&](const std::string& args) {
        const int rc = std::system((exe + " " + args + " >/dev/null 2>&1").c_str());
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    };
    EXPECT_EQ(run("--help"), 0);
    EXPECT_EQ(run("--fault sparkle"), 2);
    EXPECT_EQ(run("--identity maybe"), 2);
    EXPECT_EQ(run("--bogus"), 2);
}
