// The examples of docs/protocol.md replayed as bytes against the simulated device, so that the
// document cannot drift from the code.  An example is a fenced block marked `frames`:
//
//     # devsim OPTIONS       the device's command-line options for this example (optional)
//     > A5 00 02 ... | ...   bytes the host sends ('|' and what follows ';' are for the reader)
//     < A5 ...               bytes the device must send next, exactly
//       00 05 ...            a line that starts with a space continues the frame above
//
// After each example the next bytes from the device must be the answer to one more request: the
// device sent nothing that the example does not show.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "devsim/cli.h"
#include "devsim/simulator.h"
#include "link/frame.h"

using namespace tellan;
namespace proto = tellan::link::proto;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct WireLine
{
    bool toDevice = false;
    Bytes bytes;
    int lineNo = 0;
};

struct Example
{
    int lineNo = 0;                    // of its opening fence
    std::vector<std::string> options;  // devsim's
    std::vector<WireLine> lines;
};

int hexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of one line (after its direction mark); false with *error set on a token that is not a
// byte.
bool parseBytes(const std::string& text, Bytes& out, std::string* error)
{
    std::istringstream in(text.substr(0, text.find(';')));
    std::string token;
    while (in >> token) {
        if (token == "|") continue;
        if (token.size() != 2 || hexDigit(token[0]) < 0 || hexDigit(token[1]) < 0) {
            *error = "not a byte: \"" + token + "\"";
            return false;
        }
        out.push_back(std::uint8_t(hexDigit(token[0]) * 16 + hexDigit(token[1])));
    }
    return true;
}

std::vector<Example> parseExamples(const std::string& doc, std::string* error)
{
    std::vector<Example> out;
    std::istringstream in(doc);
    std::string line;
    bool inside = false;
    for (int no = 1; std::getline(in, line); ++no) {
        const std::string where = "line " + std::to_string(no) + ": ";
        if (!inside) {
            if (line.rfind("```frames", 0) == 0) {
                inside = true;
                out.push_back({no, {}, {}});
            }
            continue;
        }
        Example& ex = out.back();
        if (line.rfind("```", 0) == 0) {
            inside = false;
        } else if (line.rfind("# devsim", 0) == 0) {
            std::istringstream args(line.substr(8));
            for (std::string a; args >> a;) ex.options.push_back(a);
        } else if (line.empty() || line[0] == '#') {
            continue;
        } else if (line[0] == '>' || line[0] == '<') {
            ex.lines.push_back({line[0] == '>', {}, no});
            if (!parseBytes(line.substr(1), ex.lines.back().bytes, error)) {
                *error = where + *error;
                return {};
            }
        } else if (line[0] == ' ') {
            if (ex.lines.empty()) {
                *error = where + "a continuation without a frame above it";
                return {};
            }
            if (!parseBytes(line, ex.lines.back().bytes, error)) {
                *error = where + *error;
                return {};
            }
        } else {
            *error = where + "neither bytes nor a comment";
            return {};
        }
    }
    if (inside) *error = "the last example is not closed";
    return out;
}

std::string hex(const Bytes& b)
{
    std::string s;
    char buf[4];
    for (std::uint8_t x : b) {
        std::snprintf(buf, sizeof buf, "%02X ", x);
        s += buf;
    }
    return s;
}

// The host's end of the device's channel: bytes as they come, in order.
class Wire
{
public:
    explicit Wire(std::shared_ptr<link::ByteChannel> ch) : m_ch(std::move(ch)) {}

    bool send(const Bytes& b) { return m_ch->write(b.data(), b.size(), 1000) == link::IoStatus::Ok; }

    // The next n bytes, waiting at most 2 s for them all (what came is returned when they do not).
    Bytes next(std::size_t n)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (m_pending.size() < n) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            std::uint8_t buf[4096];
            std::size_t got = 0;
            if (m_ch->read(buf, sizeof buf, got, int(left.count())) != link::IoStatus::Ok) break;
            m_pending.insert(m_pending.end(), buf, buf + got);
        }
        const std::size_t take = std::min(n, m_pending.size());
        Bytes out(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
        m_pending.erase(m_pending.begin(), m_pending.begin() + std::ptrdiff_t(take));
        return out;
    }

private:
    std::shared_ptr<link::ByteChannel> m_ch;
    Bytes m_pending;
};

std::vector<Example> documentExamples()
{
    std::ifstream in(TELLAN_PROTOCOL_DOC);
    std::stringstream text;
    text << in.rdbuf();
    std::string error;
    std::vector<Example> examples = parseExamples(text.str(), &error);
    EXPECT_EQ(error, "") << TELLAN_PROTOCOL_DOC;
    return examples;
}

} // namespace

TEST(ProtocolDocument, ExamplesParse)
{
    struct Case
    {
        const char* text;
        std::size_t examples, lines;
        const char* error;   // what the parser says, "" for none
    };
    const std::vector<Case> cases = {
        {"```frames\n> A5 00 | 01 ; a comment: 00 FF\n  02 03\n< 04\n```\n", 1, 2, ""},
        {"text\n```frames\n# devsim --pattern\n> 01\n```\n```c\n> 02\n```\n", 1, 1, ""},
        {"```frames\n> A5 0\n```\n", 0, 0, "line 2: not a byte: \"0\""},
        {"```frames\n  A5\n```\n", 0, 0, "line 2: a continuation without a frame above it"},
        {"```frames\nA5\n```\n", 0, 0, "line 2: neither bytes nor a comment"},
        {"```frames\n> A5\n", 1, 1, "the last example is not closed"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto ex = parseExamples(c.text, &error);
        EXPECT_EQ(error, c.error) << c.text;
        ASSERT_EQ(ex.size(), c.examples) << c.text;
        if (!ex.empty()) {
            EXPECT_EQ(ex[0].lines.size(), c.lines) << c.text;
        }
    }
    std::string error;
    const auto ex = parseExamples("```frames\n# devsim --identity blank\n> A5 00 | 01 ; 02\n  03\n```\n", &error);
    ASSERT_EQ(ex.size(), 1u);
    EXPECT_EQ(ex[0].options, (std::vector<std::string>{"--identity", "blank"}));
    EXPECT_EQ(ex[0].lines[0].bytes, (Bytes{0xA5, 0x00, 0x01, 0x03}));
}

TEST(ProtocolDocument, EveryExampleIsWhatTheDeviceDoes)
{
    const std::vector<Example> examples = documentExamples();
    ASSERT_GE(examples.size(), 12u);
    // One more request after each example: its answer must be the next bytes.
    const Bytes probe =
        link::encodeFrame({0xEE, proto::kClassRequest, std::uint8_t(proto::Request::Query), 0x2FFF}, Bytes{0, 2});
    const Bytes probeAnswer = link::encodeFrame({0xEE, proto::kClassAnswer, proto::kNak, 0x2FFF}, Bytes{0, 1});
    for (const Example& ex : examples) {
        const std::string name = "example at line " + std::to_string(ex.lineNo);
        std::vector<std::string> args = {"devsim"};
        args.insert(args.end(), ex.options.begin(), ex.options.end());
        std::vector<const char*> argv;
        for (const std::string& a : args) argv.push_back(a.c_str());
        devsim::ProgramOptions opt;
        std::ostringstream out, err;
        ASSERT_EQ(devsim::parseCommandLine(int(argv.size()), argv.data(), opt, out, err), -1)
            << name << ": " << err.str();
        devsim::Simulator sim(opt.device);
        Wire wire(sim.connect());
        bool answered = false;
        for (const WireLine& l : ex.lines) {
            if (l.toDevice) {
                ASSERT_TRUE(wire.send(l.bytes)) << name;
                continue;
            }
            answered = true;
            const Bytes got = wire.next(l.bytes.size());
            ASSERT_EQ(hex(got), hex(l.bytes)) << name << ", the device's bytes of line " << l.lineNo;
        }
        EXPECT_TRUE(answered) << name << " shows nothing the device sends";
        ASSERT_TRUE(wire.send(probe)) << name;
        EXPECT_EQ(hex(wire.next(probeAnswer.size())), hex(probeAnswer)) << name << ": the device sent more than it shows";
    }
}

// The check values the document gives for its two CRCs (the ASCII bytes "123456789").
TEST(ProtocolDocument, CheckValues)
{
    const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(link::crc8(check, sizeof check), 0xF4);
    EXPECT_EQ(link::crc32(check, sizeof check), 0xE3069283u);
}
