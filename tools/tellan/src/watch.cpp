#include "tellan/watch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "link/dravo.h"
#include "link/frame.h"
#include "tellan/app.h"

namespace tellan::cli {

namespace {

namespace proto = tellan::link::proto;
using Clock = std::chrono::steady_clock;

constexpr unsigned kMaxSignal = 31;

// Display width of UTF-8 text: code points, which is what a terminal shows for these names.
std::size_t width(const std::string& s)
{
    return std::size_t(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

std::string padded(const std::string& s, std::size_t to)
{
    const std::size_t w = width(s);
    return w >= to ? s : s + std::string(to - w, ' ');
}

} // namespace

std::string formatLiveValues(const std::vector<SignalInfo>& signals, const std::vector<LiveValue>& values, bool raw)
{
    std::size_t nameWidth = 0, unitWidth = 0;
    for (const SignalInfo& s : signals) {
        nameWidth = std::max(nameWidth, width(s.name));
        unitWidth = std::max(unitWidth, width(raw ? s.rawUnit : s.unit));
    }
    std::string out;
    for (std::size_t i = 0; i < signals.size(); ++i) {
        const SignalInfo& s = signals[i];
        const LiveValue v = i < values.size() ? values[i] : LiveValue{};
        char number[64] = "-";
        if (v.seen && raw)
            std::snprintf(number, sizeof number, "%d", int(v.raw));
        else if (v.seen)
            std::snprintf(number, sizeof number, "%.*f", s.precision, s.factor * v.raw + 0.0);
        char count[48];
        std::snprintf(count, sizeof count, "(%llu samples)", (unsigned long long)v.samples);
        char value[80];
        std::snprintf(value, sizeof value, "%12s", number);
        out += "  " + padded(s.name, nameWidth) + " " + value + " " + padded(raw ? s.rawUnit : s.unit, unitWidth) + " " + count + "\n";
    }
    return out;
}

Watcher::Watcher(PortSpec port, WatchOptions options, std::FILE* out, const volatile std::sig_atomic_t* stop)
    : m_port(std::move(port)), m_opt(std::move(options)), m_out(out), m_stop(stop)
{
}

bool Watcher::show(const std::string& text)
{
    return std::fwrite(text.data(), 1, text.size(), m_out) == text.size() && std::fflush(m_out) == 0;
}

int Watcher::run()
{
    Session s;
    if (!s.open(m_port)) {
        std::fprintf(stderr, "tellan: port %s could not be opened\n", m_port.name().c_str());
        return kExitPort;
    }
    if (!s.begin()) {
        std::fprintf(stderr, "tellan: the device on %s did not answer (try 'tellan doctor --port %s')\n",
                     m_port.name().c_str(), m_port.text.c_str());
        return kExitDevice;
    }
    std::vector<int> index(kMaxSignal + 1, -1);
    for (std::size_t i = 0; i < m_opt.signals.size(); ++i) index[m_opt.signals[i].code] = int(i);
    std::vector<LiveValue> values(m_opt.signals.size());

    const auto start = Clock::now();
    std::string heading = "Live " + std::string(m_opt.raw ? "raw" : "calibrated") + " values on " + m_port.name() + ", " +
                          std::to_string(m_opt.rate) + " samples a second of each signal:\n";
    if (!show(heading)) return kExitDevice;
    if (!startStreaming(s, m_opt.signals, m_opt.rate, m_opt.raw)) {
        // A device unplugged while it was being set up was lost, not refusing.
        if (s.isOpen())
            std::fprintf(stderr, "tellan: the device did not start the stream\n");
        else
            std::fprintf(stderr, "tellan: the device on %s was lost\n", m_port.name().c_str());
        if (s.isOpen()) s.link()->TestEnd(s.port());
        return kExitDevice;
    }

    const auto interval = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_opt.interval));
    const auto end = m_opt.duration > 0
                         ? start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(m_opt.duration))
                         : Clock::time_point::max();
    auto nextTable = start + interval;
    bool changed = false, lost = false, written = true;
    std::uint64_t total = 0;
    std::vector<DravoMessage> batch(256);   // what is queued comes off the link in one call
    while (!(m_stop && *m_stop)) {
        const std::size_t got = s.link()->GetMessages(s.port(), batch.data(), batch.size());
        const auto now = Clock::now();
        if (now >= end) break;
        for (std::size_t k = 0; k < got; ++k) {
            const DravoMessage& msg = batch[k];
            if (msg.MessageClass() == proto::kClassMessage && msg.Kind() == proto::kRealTime) {
                unsigned short code = 0;
                const short raw = CDravo::GetRT(&msg, &code);
                if (code <= kMaxSignal && index[code] >= 0) {
                    LiveValue& v = values[std::size_t(index[code])];
                    v.seen = true;
                    v.raw = raw;
                    ++v.samples;
                    ++total;
                    changed = true;
                }
            } else if (msg.MessageClass() == proto::kClassMessage && msg.Kind() == proto::kStop) {
                std::fprintf(stderr, "tellan: the device ended its test; started again\n");
                restartStreaming(s, m_opt.raw);
            } else if (msg.MessageClass() == proto::kClassError) {
                std::fprintf(stderr, "tellan: error reply %u from the device\n", unsigned(CDravo::GetField(&msg, 0)));
            }
        }
        if (got == 0 && !s.isOpen()) {
            std::fprintf(stderr, "tellan: the device on %s was lost\n", m_port.name().c_str());
            lost = true;
            break;
        }
        if (now >= nextTable) {
            while (nextTable <= now) nextTable += interval;
            if (!(written = show(formatLiveValues(m_opt.signals, values, m_opt.raw) + "\n"))) break;
            changed = false;
        }
    }
    if (s.isOpen()) s.link()->TestEnd(s.port());
    const DravoStats st = s.link() ? s.link()->GetStats() : DravoStats{};
    s.close();
    // A run shorter than one table still shows what came.
    if (written && changed) written = show(formatLiveValues(m_opt.signals, values, m_opt.raw) + "\n");
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    char summary[160];
    std::snprintf(summary, sizeof summary, "%llu samples of %zu signals in %.1f s, %llu dropped by the link\n",
                  (unsigned long long)total, m_opt.signals.size(), seconds,
                  (unsigned long long)(st.droppedMessages + st.malformed));
    if (written) written = show(summary);
    if (!written) {
        std::fprintf(stderr, "tellan: the values could not be written to standard output: %s\n", std::strerror(errno));
        return kExitDevice;
    }
    return lost ? kExitDevice : kExitOk;
}

} // namespace tellan::cli
