#include "link/frame.h"

#include <bit>
#include <cstring>

namespace tellan::link {

namespace {

// CRC-32C (Castagnoli, reflected polynomial 0x82F63B78): a CRC-32 with a larger Hamming distance
// than IEEE's at our frame sizes, and one that x86 computes in hardware.  Every byte of the stream
// runs through it, so a plain one-table loop would be the decoder's bottleneck.
constexpr std::uint32_t kCrc32cPoly = 0x82F63B78u;

// Slicing-by-8 tables, for processors without the instruction.
struct Crc32Tables
{
    // t[s][b] is what byte b adds to the CRC when s more bytes of the block follow it.
    std::uint32_t t[8][256];
    Crc32Tables()
    {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // One shift per bit. Entry 128 becomes 1 after seven shifts and the eighth turns it
            // into the polynomial, so t[0][128] is 0x82F63B78.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? kCrc32cPoly ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        // Each row pushes one more zero byte through the row before it, so t[0] must be complete
        // first.
        for (std::uint32_t i = 0; i < 256; ++i)
            for (int s = 1; s < 8; ++s) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    }
};
const Crc32Tables& crcTables()
{
    // Built on first use, so a CRC taken during another file's static initialization works too.
    static const Crc32Tables tables;
    return tables;
}

std::uint32_t crc32cTables(std::uint32_t c, const std::uint8_t* p, std::size_t n)
{
    const auto& t = crcTables().t;
    while (n >= 8) {
        std::uint32_t lo, hi;
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + 4, 4);
        // The look-ups need the first stream byte in the low bits of lo.
        if constexpr (std::endian::native == std::endian::big) {
            lo = __builtin_bswap32(lo);
            hi = __builtin_bswap32(hi);
        }
        // The running CRC overlaps only the first four bytes. The first byte has seven behind it
        // and uses t[7], the last uses t[0].
        lo ^= c;
        c = t[7][lo & 0xFF] ^ t[6][(lo >> 8) & 0xFF] ^ t[5][(lo >> 16) & 0xFF] ^ t[4][lo >> 24] ^
            t[3][hi & 0xFF] ^ t[2][(hi >> 8) & 0xFF] ^ t[1][(hi >> 16) & 0xFF] ^ t[0][hi >> 24];
        p += 8;
        n -= 8;
    }
    while (n--) c = t[0][(c ^ *p++) & 0xFF] ^ (c >> 8);
    return c;
}

#if defined(__x86_64__)
// Must return the same state as crc32cTables for the same bytes. The attribute permits SSE4.2 in
// this function alone, so call it only when kHaveCrcInstruction is set.
__attribute__((target("sse4.2"))) std::uint32_t crc32cHardware(std::uint32_t c, const std::uint8_t* p, std::size_t n)
{
    std::uint64_t c64 = c;
    while (n >= 8) {
        std::uint64_t v;
        std::memcpy(&v, p, 8);
        c64 = __builtin_ia32_crc32di(c64, v);
        p += 8;
        n -= 8;
    }
    c = std::uint32_t(c64);
    // A real-time frame leaves 5 bytes here: two instructions instead of five.
    if (n >= 4) {
        std::uint32_t v;
        std::memcpy(&v, p, 4);
        c = __builtin_ia32_crc32si(c, v);
        p += 4;
        n -= 4;
    }
    if (n >= 2) {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        c = __builtin_ia32_crc32hi(c, v);
        p += 2;
        n -= 2;
    }
    if (n) c = __builtin_ia32_crc32qi(c, *p);
    return c;
}

// Reads false until its initializer has run; crc32 then uses the tables, with the same result.
const bool kHaveCrcInstruction = __builtin_cpu_supports("sse4.2");
#endif

// Tables of plain arrays: a sanitizer build keeps std::array's operator[] out of line, a call per
// byte looked up.
struct Crc8Table
{
    std::uint8_t t[256];
};
constexpr Crc8Table makeCrc8()
{
    Crc8Table t{};
    for (int i = 0; i < 256; ++i) {
        std::uint8_t c = std::uint8_t(i);
        for (int k = 0; k < 8; ++k) c = std::uint8_t((c & 0x80) ? (c << 1) ^ 0x07 : c << 1);
        t.t[i] = c;
    }
    return t;
}
constexpr Crc8Table kCrc8 = makeCrc8();

// The header check covers 8 bytes.  CRC-8 without initial or final xor is linear, so it is the xor
// of each byte's share at its place: eight independent look-ups instead of a chain of eight.
struct Crc8HeaderTables
{
    std::uint8_t t[8][256];
};
constexpr Crc8HeaderTables makeCrc8Header()
{
    Crc8HeaderTables t{};
    for (int at = 0; at < 8; ++at)
        for (int b = 0; b < 256; ++b) {
            std::uint8_t c = 0;
            for (int i = 0; i < 8; ++i) c = kCrc8.t[c ^ (i == at ? b : 0)];
            t.t[at][b] = c;
        }
    return t;
}
constexpr Crc8HeaderTables kCrc8Header = makeCrc8Header();

inline __attribute__((always_inline)) std::uint8_t headerCheck(const std::uint8_t* p)
{
    const auto& t = kCrc8Header.t;
    return std::uint8_t(t[0][p[0]] ^ t[1][p[1]] ^ t[2][p[2]] ^ t[3][p[3]] ^ t[4][p[4]] ^ t[5][p[5]] ^ t[6][p[6]] ^
                        t[7][p[7]]);
}

// The decoder's own call: direct, not through the exported symbol's indirection.
inline std::uint32_t crc32c(const std::uint8_t* p, std::size_t n, std::uint32_t crc = 0)
{
#if defined(__x86_64__)
    if (kHaveCrcInstruction) return ~crc32cHardware(~crc, p, n);
#endif
    return ~crc32cTables(~crc, p, n);
}

} // namespace

std::uint32_t crc32(const std::uint8_t* p, std::size_t n, std::uint32_t crc)
{
    return crc32c(p, n, crc);
}

std::uint8_t crc8(const std::uint8_t* p, std::size_t n)
{
    if (n == 8) return headerCheck(p);
    std::uint8_t c = 0;
    while (n--) c = kCrc8.t[c ^ *p++];
    return c;
}

const char* proto::requestName(std::uint8_t kind)
{
    // Any byte may come in; a value without a case falls through to "?". Leaving out a default
    // lets the compiler warn about a new enumerator.
    switch (Request(kind)) {
    case Request::SendData: return "SendData";
    case Request::SendWords: return "SendWords";
    case Request::Query: return "Query";
    case Request::ModeChange: return "ModeChange";
    case Request::StartTest: return "StartTest";
    case Request::EndTest: return "EndTest";
    case Request::OpenCtrl: return "OpenCtrl";
    case Request::CloseCtrl: return "CloseCtrl";
    case Request::Begin: return "Begin";
    case Request::HardReset: return "HardReset";
    case Request::ProgramBegin: return "ProgramBegin";
    case Request::ProgramData: return "ProgramData";
    case Request::ProgramEnd: return "ProgramEnd";
    }
    return "?";
}

std::size_t encodeFrame(std::uint8_t* out, const FrameHeader& h, const std::uint8_t* payload, std::size_t n)
{
    if (n > proto::kMaxPayload) return 0;
    out[0] = proto::kSync;
    putU16(out + 1, std::uint16_t(n));
    out[3] = h.seq;
    out[4] = h.cls;
    out[5] = h.kind;
    putU16(out + 6, h.code);
    out[8] = headerCheck(out);
    if (n) std::memcpy(out + proto::kHeaderSize, payload, n);
    putU32(out + proto::kHeaderSize + n, crc32c(out, proto::kHeaderSize + n));
    return proto::kMinFrame + n;
}

std::vector<std::uint8_t> encodeFrame(const FrameHeader& h, std::span<const std::uint8_t> payload)
{
    if (payload.size() > proto::kMaxPayload) return {};
    std::vector<std::uint8_t> out(proto::kMinFrame + payload.size());
    encodeFrame(out.data(), h, payload.data(), payload.size());
    return out;
}

bool fixFrameChecks(std::span<std::uint8_t> f)
{
    if (f.size() < proto::kMinFrame) return false;
    const std::size_t n = getU16(f.data() + 1);
    if (n > proto::kMaxPayload || f.size() != proto::kMinFrame + n) return false;
    f[0] = proto::kSync;
    f[8] = headerCheck(f.data());
    putU32(f.data() + proto::kHeaderSize + n, crc32c(f.data(), proto::kHeaderSize + n));
    return true;
}

namespace {

// decodeAt, inlined into the stream decoder's loop: it runs once a frame.
inline __attribute__((always_inline)) DecodeResult decode(std::span<const std::uint8_t> in)
{
    if (in.empty()) return {DecodeStatus::NeedMore, 0, {}};
    if (in[0] != proto::kSync) {
        // Skip straight to the next candidate sync byte.
        const void* hit = std::memchr(in.data() + 1, proto::kSync, in.size() - 1);
        std::size_t skip = hit ? std::size_t(static_cast<const std::uint8_t*>(hit) - in.data()) : in.size();
        return {DecodeStatus::Invalid, skip, {}};
    }
    if (in.size() < proto::kHeaderSize) return {DecodeStatus::NeedMore, 0, {}};
    const std::size_t n = getU16(in.data() + 1);
    if (headerCheck(in.data()) != in[8] || n > proto::kMaxPayload) return {DecodeStatus::Invalid, 1, {}};
    const std::size_t total = proto::kMinFrame + n;
    if (in.size() < total) return {DecodeStatus::NeedMore, 0, {}};
    if (crc32c(in.data(), proto::kHeaderSize + n) != getU32(in.data() + proto::kHeaderSize + n))
        return {DecodeStatus::Invalid, 1, {}};
    FrameView f;
    f.header = {in[3], in[4], in[5], getU16(in.data() + 6)};
    f.bytes = in.first(total);
    return {DecodeStatus::Valid, total, f};
}

} // namespace

DecodeResult decodeAt(std::span<const std::uint8_t> in)
{
    return decode(in);
}

void FrameDecoder::feed(const std::uint8_t* data, std::size_t n)
{
    if (m_pos > 0) {
        // Spans handed out by next() end here, so the consumed prefix can go.
        m_buf.erase(m_buf.begin(), m_buf.begin() + std::ptrdiff_t(m_pos));
        m_pos = 0;
    }
    m_buf.insert(m_buf.end(), data, data + n);
}

bool FrameDecoder::next(FrameView& out)
{
    while (m_pos < m_buf.size()) {
        std::span<const std::uint8_t> rest(m_buf.data() + m_pos, m_buf.size() - m_pos);
        DecodeResult r = decode(rest);
        switch (r.status) {
        case DecodeStatus::NeedMore:
            // m_pos stays put, so the next feed can complete this frame.
            return false;
        case DecodeStatus::Valid:
            m_pos += r.size;
            ++m_stats.frames;
            out = r.frame;
            return true;
        case DecodeStatus::Invalid:
            if (rest[0] == proto::kSync) {
                // A sync byte that did not start a frame: tell a damaged header from a damaged body.
                const std::size_t n = rest.size() >= proto::kHeaderSize ? getU16(rest.data() + 1) : 0;
                // A good header means the body failed, which counts as badCrc; each rejected sync
                // byte counts once.
                if (rest.size() >= proto::kHeaderSize && headerCheck(rest.data()) == rest[8] && n <= proto::kMaxPayload)
                    ++m_stats.badCrc;
                else
                    ++m_stats.badHeaders;
            }
            m_stats.skippedBytes += r.size;
            m_pos += r.size;
            break;
        }
    }
    return false;
}

// Gets past a header whose length asks for bytes that do not arrive. It acts only if a complete
// valid frame lies further on; otherwise it returns false and leaves the state alone.
bool FrameDecoder::skipStalled()
{
    const std::span<const std::uint8_t> rest(m_buf.data() + m_pos, m_buf.size() - m_pos);
    if (rest.empty() || decodeAt(rest).status != DecodeStatus::NeedMore) return false;
    for (std::size_t at = 1; at + proto::kMinFrame <= rest.size(); ++at) {
        const void* hit = std::memchr(rest.data() + at, proto::kSync, rest.size() - at);
        if (!hit) break;
        at = std::size_t(static_cast<const std::uint8_t*>(hit) - rest.data());
        if (decodeAt(rest.subspan(at)).status != DecodeStatus::Valid) continue;
        ++m_stats.badHeaders;
        // Only the bytes before the found frame are dropped; next still has to decode and count
        // it.
        m_stats.skippedBytes += at;
        m_pos += at;
        return true;
    }
    return false;
}

// Ends the spans handed out by next; the statistics are kept.
void FrameDecoder::reset()
{
    m_buf.clear();
    m_pos = 0;
}

} // namespace tellan::link
