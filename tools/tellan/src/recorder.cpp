/*
 * Records a device's live signals to a CSV stream with a header, comment lines for events and a
 * closing trailer. Recorder::run opens the session, starts the stream and takes messages off the
 * link; samples go through RowPipe to a second thread, where CsvWriter formats and writes them.
 * CsvWriter has no lock of its own: run uses it directly only before the pipe exists and after it
 * is closed. When the device is lost, waitForDevice can wait for the same serial number and
 * resume, and the break is recorded as a gap.
 */
#include "tellan/recorder.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <chrono>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <unistd.h>

#include "brevan/calibsignal.h"
#include "brevan/params.h"
#include "brevan/tellandevice.h"
#include "brevan_strings.h"
#include "link/dravo.h"
#include "link/frame.h"
#include "platform/ini.h"
#include "platform/multires.h"
#include "platform/stringpath.h"
#include "tellan/app.h"

namespace tellan::cli {

namespace {

namespace proto = tellan::link::proto;
using Clock = std::chrono::steady_clock;

constexpr unsigned short kEnabledSignalsCode = 0x2003;   // send data: the codes to stream, closed by 32
// One above the highest signal code, so it cannot be mistaken for a signal in the list.
constexpr unsigned char kListEnd = 32;
constexpr unsigned short kPanelTest = 0;                 // the control panel's device test
constexpr unsigned kMaxSignal = 31;
constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kReadBatch = 1024;          // messages taken off the link in one call

// The steady clock keeps sample times from jumping when the system time is changed.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

// A quoted header value: the text in double quotes, a quote inside doubled.
std::string quoted(const std::string& s)
{
    // The text a"b becomes "a""b". Line breaks turn into spaces because each header field and
    // comment must stay on one line.
    std::string out = "\"";
    for (char c : s) {
        if (c == '"') out += '"';
        if (c == '\n' || c == '\r') c = ' ';
        out += c;
    }
    return out + "\"";
}

std::string number(double v, int decimals)
{
    char buf[64];
    // Adding 0.0 turns negative zero into plain zero, so "-0.0" is not printed for it. to_chars
    // ignores the locale, which keeps the decimal separator a point and not a comma that would
    // split CSV fields.
    const auto r = std::to_chars(buf, buf + sizeof buf, v + 0.0, std::chars_format::fixed, decimals);
    return std::string(buf, r.ptr);
}

// Shortest text that reads back as the same double.
std::string exact(double v)
{
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string utcNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    // Taken from the same clock reading as the seconds, so both parts belong to the same instant.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[40];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    char out[48];
    std::snprintf(out, sizeof out, "%s.%03dZ", buf, int(ms));
    return out;
}

} // namespace

const char* endReasonName(EndReason r)
{
    switch (r) {
    case EndReason::Duration: return "duration";
    case EndReason::Stopped: return "stopped";
    case EndReason::DeviceLost: return "device-lost";
    case EndReason::Refused: return "refused";
    case EndReason::WriteError: return "write-error";
    }
    // Reached just for a value outside the enumeration; the switch covers the named reasons.
    return "?";
}

// ------------------------------------------------------------------ signals

std::vector<SignalInfo> loadSignals(const std::vector<unsigned>& codes, std::string* error)
{
    CMultiResHelper library(RES_MODULE, brevanResModule());
    CTellanDevice::MakePrivateFile(IDS_DEFAULT_CAL, IDS_PRIVATE_CAL);
    CIni ini;   // the library's default profile file: CalibPFT.ini
    // Turns a profile entry into the plain SignalInfo that the writer needs. An entry that was not
    // found gets its code alone and keeps the defaults for the rest.
    auto info = [](const CCalibSignal& s, bool configured) {
        SignalInfo i;
        i.code = s.GetCode();
        i.configured = configured;
        if (configured) {
            i.key = ToUtf8(s.GetKey());
            i.name = ToUtf8(s.GetName().empty() ? s.GetKey() : s.GetName());
            i.unit = ToUtf8(s.GetUM());
            i.rawUnit = ToUtf8(s.GetRawUM());
            // The factor is the value that belongs to a raw reading of 1, taken from a copy
            // because s is const. CsvWriter::row later multiplies by it: with 0.01 a raw 250
            // becomes 2.5.
            CCalibSignal one = s;
            one.SetRawValue(1.0);
            i.factor = one.GetValue(false);
            // The upper limit matches kPow10, whose last entry is index 15; row uses the precision
            // as an index without a check.
            i.precision = std::clamp(s.GetPrecision(), 0, 15);
        }
        return i;
    };

    std::vector<SignalInfo> out;
    auto listed = [&](unsigned code) {
        return std::any_of(out.begin(), out.end(), [&](const SignalInfo& i) { return i.code == code; });
    };
    // Without codes from the caller, the profile decides: its enabled signals are taken in file
    // order, skipping codes above 31 and repeated ones.
    if (codes.empty()) {
        CStringArray keys;
        ini.GetEntryNames(keys, IDS_ENABLED_SIGNALS);
        for (const auto& key : keys) {
            CCalibSignal s(IDS_ENABLED_SIGNALS, key.c_str(), ini);
            if (s.IsEnabled() && s.GetCode() <= kMaxSignal && !listed(s.GetCode())) out.push_back(info(s, true));
        }
        if (out.empty() && error) {
            // Which file, and whether it is missing, unreadable or empty rather than without signals.
            const std::string file = ToUtf8(ini.GetPath());
            CStringArray sections;
            std::error_code ec;
            if (const std::string problem = CIni::FileProblem(ini.GetPath()); !problem.empty())
                *error = "no signal is enabled: " + file + " " + problem;
            else if (ini.GetSectionNames(sections) == 0)
                *error = "no signal is enabled: " + file + (std::filesystem::file_size(file, ec) == 0 && !ec ? " is empty" : " has no sections");
            else
                *error = "no signal is enabled in " + file;
            *error += "; name the signals with --signals";
        }
        return out;
    }
    // Signals asked for by code are kept even if the profile does not describe them, in the order
    // given and without repeats.
    for (unsigned code : codes) {
        if (listed(code)) continue;
        CCalibSignal s;
        const bool found = s.LoadByCode(code, ini);
        // Set after loading, so that a signal the profile lacks still carries the requested code.
        s.SetCode(code);
        out.push_back(info(s, found));
        if (!found) out.back().name = "signal " + std::to_string(code);
    }
    return out;
}

unsigned storedTimerRate()
{
    CMultiResHelper library(RES_MODULE, brevanResModule());
    CIni ini;
    // A missing entry gives 250, and stored values are held to 100 to 1000: 50 becomes 100 and
    // 5000 becomes 1000.
    return unsigned(std::clamp(ini.GetProfileIntW(L"Control Panel Settings", L"Timer rate", 250), 100, 1000));
}

// ------------------------------------------------------------------ CSV

CsvWriter::CsvWriter(std::FILE* out) : m_out(out), m_buf(kBufferSize) {}

CsvWriter::~CsvWriter()
{
    flush();
}

// The buffer is emptied even if the write failed, so later output still has room. Once m_ok is
// false nothing more is written, and the failure stays visible to ok and flush.
void CsvWriter::drain()
{
    if (m_used && m_ok && std::fwrite(m_buf.data(), 1, m_used, m_out) != m_used) m_ok = false;
    m_used = 0;
}

// The buffer is drained before new text that does not fit, which keeps the output in order. Text
// larger than the whole buffer is then written directly, since nothing older is waiting.
void CsvWriter::put(std::string_view s)
{
    if (m_used + s.size() > m_buf.size()) drain();
    if (s.size() > m_buf.size()) {
        if (m_ok && std::fwrite(s.data(), 1, s.size(), m_out) != s.size()) m_ok = false;
        return;
    }
    std::memcpy(m_buf.data() + m_used, s.data(), s.size());
    m_used += s.size();
}

// Each unknown part of the identity is written as "unknown", so the line layout is the same for
// each device. Versions are scaled here: firmware 123 is written as 12.3 and connector board 205
// as 2.05.
void CsvWriter::header(const Header& h)
{
    std::string s = "# tellan-stream 1\n";
    s += "# program: " + h.program + "\n";
    s += "# start: " + h.start + "\n";
    s += "# port: " + h.port + "\n";
    const Identity& id = h.identity;
    if (id.machineRead)
        s += "# device: part=" + quoted(id.partNumber) + " serial=" + std::to_string(id.serialNumber) + " date=" +
             quoted(id.productionDate) + " id=" + std::to_string(id.deviceId) + "\n";
    else
        s += "# device: unknown\n";
    s += "# firmware: version=" + (id.systemRead ? number(id.firmware / 10.0, 1) : std::string("unknown")) +
         " bootloader=" + (id.systemRead ? number(id.bootloader / 10.0, 1) : std::string("unknown")) +
         " connector=" + (id.connectorBoard ? number(*id.connectorBoard / 100.0, 2) : std::string("unknown")) + "\n";
    s += "# mode: " + h.mode + "\n";
    s += "# rate: " + std::to_string(h.rate) + "\n";
    for (const SignalInfo& i : h.signals)
        s += "# signal: code=" + std::to_string(i.code) + " key=" + quoted(i.key) + " name=" + quoted(i.name) +
             " unit=" + quoted(i.unit) + " raw_unit=" + quoted(i.rawUnit) + " factor=" + exact(i.factor) +
             " precision=" + std::to_string(i.precision) + (i.configured ? "" : " configured=no") + "\n";
    s += "time,code,raw,value\n";
    put(s);
}

namespace {

constexpr std::int64_t kPow10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000,
                                   10000000000, 100000000000, 1000000000000, 10000000000000, 100000000000000,
                                   1000000000000000};

// `units` / 10^decimals as fixed-point text, written backwards from the last digit: an integer's
// digits with the point put in, several times faster than formatting the double, which matters
// at the link's full rate.
char* fixedPoint(char* p, std::int64_t units, int decimals)
{
    const bool negative = units < 0;
    // Negating in unsigned arithmetic also works for the smallest 64-bit integer, whose positive
    // counterpart does not fit the signed type.
    std::uint64_t v = negative ? 0 - std::uint64_t(units) : std::uint64_t(units);
    char tmp[32];
    char* t = tmp + sizeof tmp;
    // Exactly `decimals` digits are taken, with zeros filled in, and the loop below writes at
    // least one digit before the point: 5 with two decimals gives "0.05".
    for (int i = 0; i < decimals; ++i) {
        *--t = char('0' + v % 10);
        v /= 10;
    }
    if (decimals > 0) *--t = '.';
    do {
        *--t = char('0' + v % 10);
        v /= 10;
    } while (v);
    if (negative) *--t = '-';
    while (t < tmp + sizeof tmp) *p++ = *t++;
    return p;
}

} // namespace

// Formats straight into the buffer. fixedPoint has no end check, so the 128 bytes reserved first
// are what keeps it inside. The time is in microseconds with six decimals: 1234567 is written as
// 1.234567.
void CsvWriter::row(std::int64_t micros, const SignalInfo& signal, short raw)
{
    // One line is at most about 60 characters; make room for it at once.
    if (m_used + 128 > m_buf.size()) drain();
    char* p = m_buf.data() + m_used;
    char* end = m_buf.data() + m_buf.size();
    p = fixedPoint(p, micros, 6);
    *p++ = ',';
    p = std::to_chars(p, end, signal.code).ptr;
    *p++ = ',';
    p = std::to_chars(p, end, int(raw)).ptr;
    *p++ = ',';
    const double value = signal.factor * raw;
    const double scaled = value * double(kPow10[signal.precision]);
    // Below 1e15 the scaled value fits a 64-bit integer and still resolves the half added for
    // rounding. With factor 0.01, precision 2 and raw 250, scaled is 250 and the text is "2.50"; a
    // scaled -2.5 rounds to -3. Larger values, infinity and NaN take the slower branch.
    if (std::fabs(scaled) < 1e15) {
        const std::int64_t units = std::int64_t(scaled + (scaled < 0 ? -0.5 : 0.5));   // half away from zero
        p = fixedPoint(p, units, signal.precision);
    } else {
        p = std::to_chars(p, end, value, std::chars_format::fixed, signal.precision).ptr;
    }
    *p++ = '\n';
    m_used = std::size_t(p - m_buf.data());
}

void CsvWriter::gap(double from, double to, const std::string& reason)
{
    put("# gap: from=" + number(from, 6) + " to=" + number(to, 6) + " reason=" + quoted(reason) + "\n");
}

void CsvWriter::note(double at, const std::string& text)
{
    put("# note: at=" + number(at, 6) + " text=" + quoted(text) + "\n");
}

// The reason is written without quotes, as the names from endReasonName contain no spaces.
void CsvWriter::trailer(const Trailer& t)
{
    put("# end: time=" + t.end + " duration=" + number(t.duration, 6) + " samples=" + std::to_string(t.samples) +
        " drops=" + std::to_string(t.drops) + " link_errors=" + std::to_string(t.linkErrors) +
        " gaps=" + std::to_string(t.gaps) + " reason=" + t.reason + "\n");
}

// Data moves in steps: this buffer to stdio, stdio to the kernel and, with sync, the kernel to the
// disk. A failed step stops the later ones. Pipes and terminals cannot be synced, so fsync is
// called for regular files alone.
bool CsvWriter::flush(bool sync)
{
    drain();
    if (m_ok && std::fflush(m_out) != 0) m_ok = false;
    if (sync && m_ok) {
        struct stat st{};
        const int fd = fileno(m_out);
        if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::fsync(fd) != 0) m_ok = false;
    }
    return m_ok;
}

// ------------------------------------------------------------------ writer thread

// Rows go to a thread of their own to be formatted and written: the reading loop only takes
// messages off the link and notes their time, so a slow disk or a burst of formatting does not
// leave the link's queue to overflow.  Lines other than rows travel in the same order.
class RowPipe
{
public:
    struct Sample
    {
        std::int64_t micros;
        std::uint16_t signal;   // index into the recording's signals
        std::int16_t raw;
    };

    RowPipe(CsvWriter& csv, const std::vector<SignalInfo>& signals) : m_csv(csv), m_signals(signals)
    {
        // Done before the thread starts, and the thread starts last, so it finds everything in
        // place.
        m_current.rows.reserve(kChunkRows);
        m_thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "tellan-writer");
            work();
        });
    }
    // A std::thread that is still joinable when destroyed ends the program, so the destructor has
    // to join it on each way out.
    ~RowPipe() { close(); }

    void add(std::int64_t micros, std::size_t signal, short raw)
    {
        // No lock is needed per sample: m_current belongs to the reading thread until pass hands
        // it over.
        m_current.rows.push_back({micros, std::uint16_t(signal), raw});
        if (m_current.rows.size() >= kChunkRows) pass();
    }
    // A line other than a row, written by `write` on the writer's thread after the rows before it.
    void line(std::function<void(CsvWriter&)> write)
    {
        m_current.line = std::move(write);
        pass();
    }
    // Everything so far to the file; false once a write failed.
    bool flush()
    {
        // This queues the request and does not wait for the disk. The result covers failures seen
        // so far; one caused by this flush shows up in a later call or in ok after close.
        m_current.flush = true;
        pass();
        return !m_failed.load();
    }
    // Writes what is left and ends the thread.
    void close()
    {
        // A second call, such as the destructor's after an explicit close, returns here.
        if (!m_thread.joinable()) return;
        pass();
        {
            std::lock_guard lock(m_mutex);
            // Set after the last chunk was queued and under the mutex, so the writer cannot miss
            // the change between testing its condition and going to sleep.
            m_closed = true;
        }
        m_ready.notify_one();
        m_thread.join();
    }
    bool ok() const { return !m_failed.load(); }

private:
    static constexpr std::size_t kChunkRows = 8192;
    static constexpr std::size_t kMaxChunks = 32;   // then the reader waits: memory stays bounded

    // The unit handed to the writer, which handles it in a fixed order: rows, then the line, then
    // the flush. That order is what puts a note after the samples taken before it.
    struct Chunk
    {
        std::vector<Sample> rows;
        std::function<void(CsvWriter&)> line;
        bool flush = false;
    };

    // Hands the current chunk to the writer and starts a new one. With 32 chunks waiting it blocks
    // until the writer takes one, so at most 32 * 8192 = 262144 rows are queued.
    void pass()
    {
        if (m_current.rows.empty() && !m_current.line && !m_current.flush) return;
        std::vector<Sample> next;
        {
            std::unique_lock lock(m_mutex);
            m_room.wait(lock, [&] { return m_chunks.size() < kMaxChunks; });
            m_chunks.push_back(std::move(m_current));
            // Row buffers that the writer has finished with are taken back, which avoids a new
            // allocation per chunk.
            if (!m_spare.empty()) {
                next = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        m_ready.notify_one();
        // Moving from a chunk leaves its flush flag as it was, so a fresh one is needed or each
        // later chunk would flush too.
        m_current = Chunk{};
        m_current.rows = std::move(next);
        m_current.rows.clear();
        m_current.rows.reserve(kChunkRows);
    }

    // The writer thread's loop. It holds the mutex just to take a chunk and to return a buffer;
    // formatting and writing run without it, so the reader can go on queueing meanwhile.
    void work()
    {
        for (;;) {
            Chunk c;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [&] { return !m_chunks.empty() || m_closed; });
                // An empty queue after the wait means the pipe was closed. Chunks still queued at
                // closing are written before the thread ends.
                if (m_chunks.empty()) return;
                c = std::move(m_chunks.front());
                m_chunks.pop_front();
            }
            m_room.notify_one();
            for (const Sample& r : c.rows) m_csv.row(r.micros, m_signals[r.signal], r.raw);
            if (c.line) c.line(m_csv);
            // The flush comes first, as errors held back by stdio may appear there; the next line
            // also catches failures of plain writes.
            if (c.flush && !m_csv.flush()) m_failed = true;
            if (!m_csv.ok()) m_failed = true;
            std::lock_guard lock(m_mutex);
            // Four spare buffers are kept; beyond that the rows are freed with the chunk.
            if (m_spare.size() < 4) m_spare.push_back(std::move(c.rows));
        }
    }

    CsvWriter& m_csv;
    // A reference, so the signal list must outlive the pipe and must not change while the thread
    // runs.
    const std::vector<SignalInfo>& m_signals;
    Chunk m_current;
    // Guards m_chunks, m_spare and m_closed. m_current is touched by the reading thread alone, and
    // m_failed is atomic.
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<Chunk> m_chunks;
    std::vector<std::vector<Sample>> m_spare;   // row buffers back from the writer, for reuse
    bool m_closed = false;
    std::atomic<bool> m_failed{false};
    // Declared last, so the members the thread uses are constructed before it.
    std::thread m_thread;
};

// ------------------------------------------------------------------ recorder

Recorder::Recorder(PortSpec port, StreamOptions options, std::FILE* out, const volatile std::sig_atomic_t* stop)
    : m_port(std::move(port)), m_opt(std::move(options)), m_csv(out), m_stop(stop)
{
    // Maps a signal code to its position in m_opt.signals, with -1 for codes not recorded. For
    // signals 5 and 9, m_index[5] is 0 and m_index[9] is 1, which spares a search per sample.
    m_index.assign(kMaxSignal + 1, -1);
    for (std::size_t i = 0; i < m_opt.signals.size(); ++i)
        if (m_opt.signals[i].code <= kMaxSignal) m_index[m_opt.signals[i].code] = int(i);
}

// The text is moved into the closure because it is written later, on the writer's thread. Without
// a pipe the note is dropped.
void Recorder::note(double at, std::string text)
{
    if (m_pipe) m_pipe->line([at, text = std::move(text)](CsvWriter& c) { c.note(at, text); });
}

double Recorder::elapsed() const
{
    return double(nowNs() - m_start) / 1e9;
}

// Adds a session's counters to the running totals. It is called before the session is closed, and
// a session without a link adds nothing. Malformed messages count as drops, bad frames and
// failures as link errors.
void Recorder::addLinkStats(const Session& s)
{
    if (!s.link()) return;
    const DravoStats st = s.link()->GetStats();
    m_baseDelivered += st.messages;
    m_baseDrops += st.droppedMessages + st.malformed;
    m_baseErrors += st.badFrames + st.failures;
}

// Selects the signals, sets the rate, starts the test and switches to data mode, in that order.
// Signals 5 and 9 are sent as 5, 9, 32. With `ok` on the right of each &&, every step is attempted
// even after one failed, and the result is true if all succeeded.
bool startStreaming(Session& s, const std::vector<SignalInfo>& signals, unsigned rate, bool raw)
{
    CDevice* port = s.port();
    CDravo* link = s.link();
    std::vector<unsigned char> list;
    for (const SignalInfo& i : signals) list.push_back((unsigned char)i.code);
    list.push_back(kListEnd);
    unsigned short reply = 0;
    bool ok = link->ModeChange(port, 2, 0);
    ok = link->ModeChange(port, 2, 2) && ok;
    ok = link->SendData(port, kEnabledSignalsCode, list.data(), int(list.size()), &reply) && ok;
    ok = SendParamWord(port, link, PAR_TIMER_RATE, int(rate)) && ok;
    ok = link->ExecuteTest(port, kPanelTest) && ok;
    ok = link->ModeChange(port, 0, raw ? 0 : 1) && ok;
    return ok;
}

// The short form for a device that ended its test by itself: the signal list and the rate are not
// sent again.
bool restartStreaming(Session& s, bool raw)
{
    const bool ok = s.link()->ExecuteTest(s.port(), kPanelTest);
    return s.link()->ModeChange(s.port(), 0, raw ? 0 : 1) && ok;
}

bool Recorder::startStream(Session& s)
{
    return startStreaming(s, m_opt.signals, m_opt.rate, m_opt.raw);
}

void Recorder::progress(bool last)
{
    if (!m_opt.progress) return;
    const std::int64_t now = nowNs();
    // At most two updates per second, except for the last, which is printed regardless.
    if (!last && now - m_lastProgress < 500'000'000) return;
    // The rate covers the time since the previous update: 500 new samples in 0.5 s show as 1000/s.
    // The first update has nothing to compare with and shows 0.
    const double dt = m_prevAt ? double(now - m_prevAt) / 1e9 : 0.0;
    const double rate = dt > 0 ? double(m_stats.samples - m_prevSamples) / dt : 0.0;
    m_prevSamples = m_stats.samples;
    m_prevAt = now;
    m_lastProgress = now;
    // The carriage return rewrites the same terminal line, and the trailing blanks cover remains
    // of a longer one.
    std::fprintf(stderr, "\rtellan: %llu samples, %.0f/s, %llu dropped, %llu link errors, %llu gaps   %s",
                 (unsigned long long)m_stats.samples, rate, (unsigned long long)m_stats.drops,
                 (unsigned long long)m_stats.linkErrors, (unsigned long long)m_stats.gaps, last ? "\n" : "");
    std::fflush(stderr);
}

// Returns true with the session open and the stream running. lostFor then holds the time since the
// start of the recording at which it resumed, not the length of the break. A stop request or the
// end of the duration gives false.
bool Recorder::waitForDevice(Session& s, double& lostFor)
{
    std::string announced;
    while (!stopRequested() && !(m_opt.duration > 0 && elapsed() >= m_opt.duration)) {
        const std::string path = m_port.systemPath();
        struct stat st{};
        // The node is looked for first, so no open is tried while the device is unplugged.
        if (!path.empty() && ::stat(path.c_str(), &st) == 0) {
            if (s.open(m_port) && s.begin()) {
                const Identity id = readIdentity(s.port(), s.link());
                // The serial number decides, so data from a different device plugged into the same
                // port does not enter this recording.
                if (id.machineRead && id.serialNumber == m_identity.serialNumber) {
                    if (startStream(s)) {
                        lostFor = elapsed();
                        return true;
                    }
                } else {
                    const std::string who = id.machineRead ? "serial " + std::to_string(id.serialNumber) : "a device without identity";
                    // The loop may meet the same wrong device many times; it is reported again
                    // only when the answer changes.
                    if (who != announced) {
                        announced = who;
                        std::fprintf(stderr, "\ntellan: %s answered on %s, not serial %u; still waiting\n", who.c_str(),
                                     m_port.name().c_str(), m_identity.serialNumber);
                        note(elapsed(), who + " answered on the port; not resumed");
                    }
                }
            }
            addLinkStats(s);
            s.close();
            // Whatever answered there is not ours (or not ready): look again a little later.
            for (int i = 0; i < 10 && !stopRequested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        progress(false);
    }
    return false;
}

int Recorder::run()
{
    Session s;
    if (!s.open(m_port)) {
        std::fprintf(stderr, "tellan: port %s could not be opened\n", m_port.name().c_str());
        return kExitPort;
    }
    if (!s.begin()) {
        std::fprintf(stderr, "tellan: the device on %s did not answer\n", m_port.name().c_str());
        return kExitDevice;
    }
    m_identity = readIdentity(s.port(), s.link());
    // Checked before anything is written: without a serial number a returning device could not be
    // recognised.
    if (m_opt.reconnect && !m_identity.machineRead) {
        std::fprintf(stderr, "tellan: --reconnect needs the device's serial number, and its machine record did not answer\n");
        return kExitDevice;
    }

    CsvWriter::Header h;
    h.program = std::string("tellan ") + TELLAN_VERSION;
    h.start = utcNow();
    // A path may hold any byte; the header keeps one line per field.
    h.port = m_port.isPath() ? printable(m_port.path) : m_port.name() + " " + printable(m_port.systemPath());
    h.mode = m_opt.raw ? "raw" : "calibrated";
    h.identity = m_identity;
    h.rate = m_opt.rate;
    h.signals = m_opt.signals;
    // Written while no other thread uses m_csv; from the next line until pipe.close the writer
    // thread owns it.
    m_csv.header(h);
    RowPipe pipe(m_csv, m_opt.signals);
    // From here on note reaches the file.
    m_pipe = &pipe;
    m_start = nowNs();

    const bool started = startStream(s);
    if (!started && !s.isOpen()) {
        // Unplugged while it was being set up: lost, not refusing.
        std::fprintf(stderr, "tellan: the device on %s was lost\n", m_port.name().c_str());
        note(elapsed(), "device lost");
        m_stats.reason = EndReason::DeviceLost;
    } else if (!started) {
        std::fprintf(stderr, "tellan: the device did not start the stream\n");
        m_stats.reason = EndReason::Refused;
    }

    // Messages come off the link a queue's run at a time, and the clock is read once per run:
    // at the link's full rate a call and a clock reading per message are what the reader
    // cannot afford.  The rows of one run share its time; they arrived within microseconds.
    std::vector<DravoMessage> batch(kReadBatch);
    std::int64_t lastFlush = m_start;
    bool lost = false;
    // The largest integer stands for no limit, so the loop needs a single comparison. A duration
    // of 1.5 ends 1500000000 ns after the start.
    const std::int64_t limit = m_opt.duration > 0 ? m_start + std::int64_t(m_opt.duration * 1e9) : INT64_MAX;
    while (started) {
        if (stopRequested()) {
            m_stats.reason = EndReason::Stopped;
            break;
        }
        const std::size_t got = s.link()->GetMessages(s.port(), batch.data(), batch.size());
        const std::int64_t now = nowNs();
        if (now >= limit) {
            m_stats.reason = EndReason::Duration;
            break;   // a sample taken after the end is not part of the recording
        }
        const std::int64_t micros = (now - m_start) / 1000;
        for (std::size_t k = 0; k < got; ++k) {
            const DravoMessage& msg = batch[k];
            if (msg.MessageClass() == proto::kClassMessage && msg.Kind() == proto::kRealTime) {
                unsigned short code = 0;
                const short raw = CDravo::GetRT(&msg, &code);
                // The range test comes before the lookup because the code comes from the device;
                // signals that were not selected are skipped.
                const int i = code <= kMaxSignal ? m_index[code] : -1;
                if (i >= 0) {
                    pipe.add(micros, std::size_t(i), raw);
                    ++m_stats.samples;
                }
            } else if (msg.MessageClass() == proto::kClassMessage && msg.Kind() == proto::kStop) {
                note(elapsed(), "the device ended its test; started again");
                restartStreaming(s, m_opt.raw);
            } else if (msg.MessageClass() == proto::kClassError) {
                note(elapsed(), "error reply " + std::to_string(CDravo::GetField(&msg, 0)) + " from the device");
            }
        }
        // Loss is accepted once a read brings nothing, so messages still queued when the device
        // vanished are recorded first.
        if (got == 0 && !s.isOpen()) {
            const double lostAt = elapsed();
            addLinkStats(s);
            s.close();
            if (!m_opt.reconnect) {
                std::fprintf(stderr, "\ntellan: the device on %s was lost\n", m_port.name().c_str());
                note(lostAt, "device lost");
                lost = true;
                break;
            }
            std::fprintf(stderr, "\ntellan: the device on %s was lost; waiting for serial %u\n", m_port.name().c_str(),
                         m_identity.serialNumber);
            // The wait may be long, so the rows so far are sent on to the file before it.
            pipe.flush();
            double backAt = 0;
            if (!waitForDevice(s, backAt)) {
                // A stop request or the end of the duration during the wait also comes here, and
                // the recording then ends as device-lost.
                note(lostAt, "device lost; it did not come back");
                lost = true;
                break;
            }
            ++m_stats.gaps;
            const std::string why = "device lost; serial " + std::to_string(m_identity.serialNumber) + " answered again";
            // Captured by value, since the closure runs later on the writer's thread, when these
            // locals may be gone.
            pipe.line([=](CsvWriter& c) { c.gap(lostAt, backAt, why); });
            std::fprintf(stderr, "tellan: serial %u is back; recording again\n", m_identity.serialNumber);
        }
        // Once a second the rows are pushed out, which limits what a crash can lose and lets a
        // failed write end the recording.
        if (now - lastFlush >= 1'000'000'000) {
            lastFlush = now;
            if (!pipe.flush()) {
                m_stats.reason = EndReason::WriteError;
                break;
            }
        }
        if (m_opt.progress && now - m_lastProgress >= 500'000'000) {
            // The totals hold closed sessions alone, so the open session's counters are added for
            // display without being stored in them.
            const DravoStats st = s.link() ? s.link()->GetStats() : DravoStats{};
            m_stats.drops = m_baseDrops + st.droppedMessages + st.malformed;
            m_stats.linkErrors = m_baseErrors + st.badFrames + st.failures;
            progress(false);
        }
    }
    if (lost) m_stats.reason = EndReason::DeviceLost;
    if (s.isOpen()) s.link()->TestEnd(s.port());
    // After this the totals include the last session and can be copied into the final statistics.
    addLinkStats(s);
    s.close();
    m_stats.delivered = m_baseDelivered;
    m_stats.drops = m_baseDrops;
    m_stats.linkErrors = m_baseErrors;
    m_stats.seconds = m_start ? elapsed() : 0.0;

    CsvWriter::Trailer t;
    t.end = utcNow();
    t.reason = endReasonName(m_stats.reason);
    t.duration = m_stats.seconds;
    t.samples = m_stats.samples;
    t.drops = m_stats.drops;
    t.linkErrors = m_stats.linkErrors;
    t.gaps = m_stats.gaps;
    // The writer must have finished before the trailer goes straight to m_csv; otherwise two
    // threads would share its buffer and the trailer could land before the last rows.
    pipe.close();
    m_pipe = nullptr;
    // A write failure replaces the earlier reason. It is known for certain just now, after the
    // thread has ended, so the trailer's reason is set again.
    if (!pipe.ok()) m_stats.reason = EndReason::WriteError;
    t.reason = endReasonName(m_stats.reason);
    m_csv.trailer(t);
    // The final flush also syncs a regular file to disk. A failure here can no longer appear in
    // the trailer, but it still changes the exit code.
    if (!m_csv.flush(true)) m_stats.reason = EndReason::WriteError;
    progress(true);

    switch (m_stats.reason) {
    case EndReason::Duration:
    case EndReason::Stopped: return kExitOk;
    case EndReason::WriteError:
        std::fprintf(stderr, "tellan: the recording could not be written: %s\n", std::strerror(errno));
        return kExitDevice;
    default: return kExitDevice;
    }
}

} // namespace tellan::cli
