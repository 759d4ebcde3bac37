// Named faults and the byte filter.
#include "devsim/faults.h"

#include <cerrno>
#include <cstdlib>
#include <limits>

#include "link/frame.h"

namespace tellan::devsim {

double Faults::delayRate() const
{
    if (!delayByteEvery || byteDelay.count() <= 0) return 0;
    return double(delayByteEvery) * 1000.0 / double(byteDelay.count());
}

bool parseFault(std::string_view text, Faults& f, std::string* error)
{
    auto fail = [&](const char* why) {
        if (error) *error = std::string(why) + ": " + std::string(text);
        return false;
    };
    const auto eq = text.find('=');
    const std::string_view name = text.substr(0, eq);
    const std::string value = eq == std::string_view::npos ? std::string() : std::string(text.substr(eq + 1));
    auto number = [](const std::string& s, unsigned long& out) {
        if (s.empty() || s[0] < '0' || s[0] > '9') return false;
        char* end = nullptr;
        errno = 0;
        out = std::strtoul(s.c_str(), &end, 10);
        return errno == 0 && end && *end == 0 && out <= std::numeric_limits<unsigned>::max();
    };
    const bool bare = eq == std::string_view::npos;
    unsigned long n = 0;
    if (name == "none" && bare) {
        f = {};
    } else if (name == "drop") {
        if (!number(value, n) || n < 1) return fail("drop=N needs N >= 1");
        f.dropByteEvery = unsigned(n);
    } else if (name == "corrupt") {
        if (!number(value, n) || n < 1) return fail("corrupt=N needs N >= 1");
        f.corruptByteEvery = unsigned(n);
    } else if (name == "delay") {
        const auto colon = value.find(':');
        unsigned long every = 0, ms = 0;
        if (colon == std::string::npos || !number(value.substr(0, colon), every) || every < 1 ||
            !number(value.substr(colon + 1), ms))
            return fail("delay=N:MS needs N >= 1");
        f.delayByteEvery = unsigned(every);
        f.byteDelay = std::chrono::milliseconds(ms);
    } else if (name == "silent" && bare) {
        f.noAnswer = true;
    } else if (name == "late") {
        if (!number(value, n)) return fail("late=MS");
        f.lateAnswer = std::chrono::milliseconds(n);
    } else if (name == "twice" && bare) {
        f.answerTwice = true;
    } else if (name == "errors") {
        if (!number(value, n) || n < 1 || n > 0xFFFF) return fail("errors=CODE needs 1..65535");
        f.errorReplyCode = std::uint16_t(n);
    } else if (name == "errordelay") {
        if (!number(value, n)) return fail("errordelay=MS");
        f.errorReplyDelay = std::chrono::milliseconds(n);
    } else if (name == "nobegin" && bare) {
        f.refuseBegin = true;
    } else if (name == "noanswer") {
        if (!number(value, n) || n > 0xFFFF) return fail("noanswer=CODE needs 0..65535");
        f.unansweredQuery = std::uint16_t(n);
    } else if (name == "flood" && bare) {
        f.flood = true;
    } else if (name == "garbage") {
        if (!number(value, n) || n < 1) return fail("garbage=N needs N >= 1");
        f.garbageEvery = unsigned(n);
    } else if (name == "ignore") {
        if (!number(value, n) || n < 1) return fail("ignore=N needs N >= 1");
        f.ignoreRequestEvery = unsigned(n);
    } else if (name == "badwrite") {
        if (!number(value, n) || n >= 0x2000) return fail("badwrite=CODE needs a parameter code below 8192");
        f.badWriteCode = std::uint16_t(n);
    } else {
        return fail("unknown fault");
    }
    return true;
}

const char* faultHelp()
{
    return "  drop=N         every N-th byte the device sends is lost\n"
           "  corrupt=N      every N-th byte sent has bits flipped\n"
           "  delay=N:MS     a pause of MS milliseconds before every N-th byte sent\n"
           "  silent         requests are not answered\n"
           "  late=MS        answers leave MS milliseconds late\n"
           "  twice          every answer is sent twice\n"
           "  errors=CODE    every answer is followed by an error reply with CODE\n"
           "  errordelay=MS  error reply messages follow their answer MS milliseconds later\n"
           "  nobegin        begin communication is refused; everything else works\n"
           "  noanswer=CODE  the query of CODE is never answered\n"
           "  flood          the stream runs as fast as the link takes\n"
           "  garbage=N      random bytes after every N-th frame\n"
           "  ignore=N       every N-th request is lost on its way in\n"
           "  badwrite=CODE  the next write of parameter CODE stores another value\n"
           "  none           no faults\n";
}

FaultFilter::FaultFilter(const Faults& faults, std::uint32_t seed) : m_faults(faults), m_rng(seed) {}

void FaultFilter::setFaults(const Faults& faults)
{
    m_faults = faults;
    m_bytes = m_frames = m_requests = 0;
}

void FaultFilter::pass(std::span<const std::uint8_t> f, std::vector<std::uint8_t>& out)
{
    const Faults& fl = m_faults;
    m_counters.bytesIn += f.size();
    ++m_counters.frames;
    ++m_frames;
    if (!fl.dropByteEvery && !fl.corruptByteEvery && !fl.garbageEvery) {
        out.insert(out.end(), f.begin(), f.end());
        m_bytes += f.size();
        m_counters.bytesOut += f.size();
        return;
    }
    for (std::uint8_t b : f) {
        ++m_bytes;
        if (fl.dropByteEvery && m_bytes % fl.dropByteEvery == 0) {
            ++m_counters.bytesDropped;
            continue;
        }
        if (fl.corruptByteEvery && m_bytes % fl.corruptByteEvery == 0) {
            b ^= 0x24;
            ++m_counters.bytesCorrupted;
        }
        out.push_back(b);
        ++m_counters.bytesOut;
    }
    if (fl.garbageEvery && m_frames % fl.garbageEvery == 0) {
        // Sync bytes among them, so that the receiver has false starts to reject.
        const int n = 1 + int(m_rng() % 24);
        for (int i = 0; i < n; ++i) out.push_back(i % 7 == 0 ? link::proto::kSync : std::uint8_t(m_rng()));
        m_counters.garbageBytes += std::uint64_t(n);
        m_counters.bytesOut += std::uint64_t(n);
    }
}

void FaultFilter::passFrames(std::span<const std::uint8_t> frames, std::size_t frameSize, std::vector<std::uint8_t>& out)
{
    if (frameSize == 0 || frames.empty()) return;
    const Faults& fl = m_faults;
    if (fl.dropByteEvery || fl.corruptByteEvery || fl.garbageEvery) {
        for (std::size_t at = 0; at < frames.size(); at += frameSize) pass(frames.subspan(at, frameSize), out);
        return;
    }
    const std::size_t count = frames.size() / frameSize;
    out.insert(out.end(), frames.begin(), frames.end());
    m_counters.bytesIn += frames.size();
    m_counters.bytesOut += frames.size();
    m_counters.frames += count;
    m_frames += count;
    m_bytes += frames.size();
}

bool FaultFilter::admitRequest()
{
    ++m_requests;
    if (m_faults.ignoreRequestEvery && m_requests % m_faults.ignoreRequestEvery == 0) {
        ++m_counters.requestsIgnored;
        return false;
    }
    return true;
}

std::size_t FaultFilter::bytesBeforePause(std::uint64_t sent) const
{
    if (!m_faults.delayByteEvery || m_faults.byteDelay.count() <= 0) return std::numeric_limits<std::size_t>::max();
    return std::size_t(m_faults.delayByteEvery - sent % m_faults.delayByteEvery - 1);
}

} // namespace tellan::devsim
