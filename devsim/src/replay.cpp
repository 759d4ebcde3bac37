// Reading a tellan-stream recording, and serving its rows at their recorded pace.
#include "devsim/replay.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

namespace tellan::devsim {

namespace {

constexpr std::string_view kFirstLine = "# tellan-stream 1";
constexpr std::string_view kColumns = "time,code,raw";   // later versions may add columns after these
constexpr unsigned kMaxSignal = 31;

bool startsWith(std::string_view s, std::string_view prefix)
{
    return s.substr(0, prefix.size()) == prefix;
}

// The value of `key=` in the text of a comment line: a bare word, or a quoted text with its
// inner quotes doubled.  Empty when the key is not there.
std::optional<std::string> field(std::string_view text, std::string_view key)
{
    std::size_t pos = 0;
    while (pos < text.size()) {
        while (pos < text.size() && text[pos] == ' ') ++pos;
        const std::size_t eq = text.find('=', pos);
        if (eq == std::string_view::npos) return std::nullopt;
        const std::string_view name = text.substr(pos, eq - pos);
        std::string value;
        std::size_t p = eq + 1;
        if (p < text.size() && text[p] == '"') {
            for (++p; p < text.size(); ++p) {
                if (text[p] == '"') {
                    if (p + 1 < text.size() && text[p + 1] == '"') {
                        value += '"';
                        ++p;
                        continue;
                    }
                    ++p;
                    break;
                }
                value += text[p];
            }
        } else {
            const std::size_t end = std::min(text.find(' ', p), text.size());
            value = std::string(text.substr(p, end - p));
            p = end;
        }
        if (name == key) return value;
        pos = p;
    }
    return std::nullopt;
}

template <class T>
bool integer(std::string_view s, T& out)
{
    const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
    return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

// Seconds as written by the recorder (six decimals) to whole microseconds.
bool seconds(std::string_view s, std::int64_t& micros)
{
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size() || s.empty() || !std::isfinite(v) || v < 0) return false;
    const double us = std::round(v * 1e6);
    if (us > double(Recording::Row::kMaxMicros)) return false;
    micros = std::int64_t(us);
    return true;
}

std::string quote(std::string_view line)
{
    constexpr std::size_t kShown = 60;
    return "\"" + std::string(line.substr(0, kShown)) + (line.size() > kShown ? "...\"" : "\"");
}

class Parser
{
public:
    Parser(const std::string& name, std::string* error) : m_name(name), m_error(error) {}

    std::shared_ptr<const Recording> run(std::istream& in)
    {
        auto rec = std::make_shared<Recording>();
        std::string text;
        bool header = true;
        while (std::getline(in, text)) {
            ++m_line;
            std::string_view line = text;
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);   // saved by a spreadsheet
            if (m_line == 1) {
                if (!first(line)) return nullptr;
                continue;
            }
            if (header) {
                if (!headerLine(line, *rec, header)) return nullptr;
                continue;
            }
            if (line.empty()) continue;
            if (line[0] == '#') {
                if (startsWith(line, "# end:")) {
                    rec->complete = true;
                    break;
                }
                if (startsWith(line, "# gap:") && !gap(line.substr(6), *rec)) return nullptr;
                continue;   // notes, and comments a later version may add
            }
            if (!row(line, *rec)) return nullptr;
        }
        if (in.bad()) return fail("cannot be read");
        if (m_line == 0) return fail("is empty; not a tellan stream recording");
        if (header) return fail("the header does not end with the column line \"time,code,raw,value\"", m_line);
        return rec;
    }

private:
    std::nullptr_t fail(const std::string& why, std::size_t line = 0)
    {
        if (m_error) *m_error = m_name + (line ? ":" + std::to_string(line) + ": " : " ") + why;
        return nullptr;
    }
    bool bad(const std::string& why)
    {
        fail(why, m_line);
        return false;
    }

    bool first(std::string_view line)
    {
        if (line == kFirstLine) return true;
        if (startsWith(line, "# tellan-stream "))
            return bad("format version " + std::string(line.substr(16)) + "; devsim replays version 1 only");
        return bad("not a tellan stream recording (the first line is not \"" + std::string(kFirstLine) + "\")");
    }

    bool headerLine(std::string_view line, Recording& rec, bool& header)
    {
        if (line.empty()) return true;
        if (startsWith(line, kColumns)) {
            if (!rec.rate) return bad("the header has no \"# rate:\" line");
            if (rec.codes.empty()) return bad("the header has no \"# signal:\" line");
            header = false;
            return true;
        }
        if (!startsWith(line, "# ")) return bad("expected a header line \"# key: value\" or the column line, not " + quote(line));
        if (startsWith(line, "# rate:")) {
            std::string_view v = line.substr(7);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            unsigned rate = 0;
            if (!integer(v, rate) || rate == 0 || rate > 65535)
                return bad("the rate " + quote(v) + " is not a number of ticks per second from 1 to 65535");
            rec.rate = rate;
        } else if (startsWith(line, "# signal:")) {
            const auto code = field(line.substr(9), "code");
            unsigned c = 0;
            if (!code || !integer(std::string_view(*code), c) || c > kMaxSignal)
                return bad("the signal line has no code from 0 to 31: " + quote(line));
            if (std::find(rec.codes.begin(), rec.codes.end(), std::uint8_t(c)) != rec.codes.end())
                return bad("signal " + std::to_string(c) + " is listed twice");
            rec.codes.push_back(std::uint8_t(c));
        } else if (startsWith(line, "# mode:")) {
            std::string_view v = line.substr(7);
            while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
            rec.mode = std::string(v);
        }
        return true;   // program, start, port, device, firmware: for people, not for replay
    }

    bool gap(std::string_view text, Recording& rec)
    {
        const auto from = field(text, "from"), to = field(text, "to");
        std::int64_t f = 0, t = 0;
        if (!from || !to || !seconds(*from, f) || !seconds(*to, t) || t < f)
            return bad("a gap needs from=S and to=S, from not after to: " + quote(text));
        rec.gaps.push_back({rec.rows.size(), f, t});
        return true;
    }

    bool row(std::string_view line, Recording& rec)
    {
        std::string_view cols[3];
        std::size_t pos = 0;
        for (int i = 0; i < 3; ++i) {
            if (pos > line.size()) return bad("a row needs time,code,raw: " + quote(line));
            const std::size_t comma = std::min(line.find(',', pos), line.size());
            cols[i] = line.substr(pos, comma - pos);
            pos = comma + 1;
        }
        std::int64_t micros = 0;
        unsigned code = 0;
        int raw = 0;
        if (!seconds(cols[0], micros)) return bad("the time " + quote(cols[0]) + " is not a number of seconds");
        if (!integer(cols[1], code) || code > kMaxSignal)
            return bad("the code " + quote(cols[1]) + " is not a signal code from 0 to 31");
        if (std::find(rec.codes.begin(), rec.codes.end(), std::uint8_t(code)) == rec.codes.end())
            return bad("signal " + std::to_string(code) + " has no \"# signal:\" line in the header");
        if (!integer(cols[2], raw) || raw < -32768 || raw > 32767)
            return bad("the raw value " + quote(cols[2]) + " is not a signed 16-bit number");
        if (!rec.rows.empty() && micros < rec.rows.back().micros())
            return bad("the time " + std::string(cols[0]) + " is earlier than the row before it");
        rec.rows.emplace_back(micros, std::uint8_t(code), std::int16_t(raw));
        return true;
    }

    const std::string& m_name;
    std::string* m_error;
    std::size_t m_line = 0;
};

} // namespace

std::shared_ptr<const Recording> parseRecording(std::istream& in, const std::string& name, std::string* error)
{
    return Parser(name, error).run(in);
}

std::shared_ptr<const Recording> loadRecording(const std::string& path, std::string* error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto st = fs::status(path, ec);
    auto fail = [&](const std::string& why) {
        if (error) *error = path + " " + why;
        return nullptr;
    };
    if (!fs::exists(st)) return fail("does not exist");
    if (!fs::is_regular_file(st)) return fail("is not a regular file");
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::string("cannot be read: ") + std::strerror(errno));
    return parseRecording(in, path, error);
}

// ------------------------------------------------------------------ source

ReplaySource::ReplaySource(std::shared_ptr<const Recording> recording, ReplayOptions options)
    : m_rec(std::move(recording)), m_opt(options)
{
    if (!(m_opt.speed > 0) || !std::isfinite(m_opt.speed)) m_opt.speed = 1.0;
}

void ReplaySource::restart(Clock::time_point now)
{
    m_start = now;
    m_pos = 0;
    m_nextGap = 0;
    m_skipped = 0;
    m_started = true;
    ++m_restarts;
    passGaps();
}

// Gaps before the next row: skipped ones take their time out of every later row.
void ReplaySource::passGaps()
{
    const auto& gaps = m_rec->gaps;
    for (; m_nextGap < gaps.size() && gaps[m_nextGap].row <= m_pos; ++m_nextGap)
        if (m_opt.gaps == GapReplay::Skip) m_skipped += gaps[m_nextGap].toMicros - gaps[m_nextGap].fromMicros;
}

ReplaySource::Clock::time_point ReplaySource::due(std::size_t row) const
{
    const double micros = double(m_rec->rows[row].micros() - m_skipped);
    return m_start + std::chrono::nanoseconds(std::int64_t(std::llround(micros * 1000.0 / m_opt.speed)));
}

ReplaySource::Clock::time_point ReplaySource::nextDue() const
{
    if (!m_started || finished()) return Clock::time_point::max();
    return due(m_pos);
}

bool ReplaySource::next(Clock::time_point now, const std::bitset<32>& enabled, ReplaySample& out)
{
    if (!m_started) return false;
    while (!finished()) {
        if (due(m_pos) > now) return false;
        const Recording::Row& r = m_rec->rows[m_pos++];
        passGaps();
        if (!enabled.test(r.code())) {
            ++m_passedOver;
            continue;
        }
        out = {r.code(), r.raw()};
        return true;
    }
    return false;
}

} // namespace tellan::devsim
