// The simulated device's requests: parameters, modes, tests, records, program transmission.
#include "devsim/model.h"

#include <algorithm>

#include "devsim/waveform.h"

namespace tellan::devsim {

namespace proto = link::proto;
using link::getU16;
using link::getU32;
using link::putU16;
using link::putU32;

namespace {

constexpr std::uint8_t kListEnd = 32;

DeviceModel::Frame frame(std::uint8_t seq, std::uint8_t cls, std::uint8_t kind, std::uint16_t code,
                         std::span<const std::uint8_t> payload)
{
    return link::encodeFrame({seq, cls, kind, code}, payload);
}

} // namespace

const char* Command::kindName() const
{
    return proto::requestName(kind);
}

DeviceModel::DeviceModel(const DeviceSettings& settings) : m_settings(settings)
{
    for (int s = 0; s <= kMaxSignal; ++s) {
        m_params[std::size_t(s * 64 + 11)] = 1000;   // gains per mille, for inspiration and expiration
        m_params[std::size_t(s * 64 + 12)] = 1000;
    }
    m_params[kTimerRateCode] = 250;
}

DeviceModel::Frame DeviceModel::errorReply(std::uint16_t code, std::uint16_t command)
{
    std::uint8_t p[8];
    putU32(p, code);
    putU32(p + 4, command);
    return frame(0, proto::kClassError, proto::kErrorReply, command, p);
}

DeviceModel::Frame DeviceModel::realTime(std::uint16_t signal, std::int16_t sample)
{
    std::uint8_t p[4];
    putU16(p, signal);
    putU16(p + 2, std::uint16_t(sample));
    return frame(0, proto::kClassMessage, proto::kRealTime, 0, p);
}

DeviceModel::Frame DeviceModel::stopMessage(std::uint16_t test)
{
    std::uint8_t p[4];
    putU32(p, test);
    return frame(0, proto::kClassMessage, proto::kStop, test, p);
}

std::optional<DeviceModel::Frame> DeviceModel::endTest()
{
    if (!m_test) return std::nullopt;
    Frame stop = stopMessage(*m_test);
    m_test.reset();
    streamChanged();
    return stop;
}

std::vector<ParamWrite> DeviceModel::paramWrites() const
{
    std::vector<ParamWrite> w;
    for (const Command& c : m_log)
        if (c.isParamWrite) w.push_back({c.paramCode, c.paramValue});
    return w;
}

std::int16_t DeviceModel::sample(std::uint8_t code, double t)
{
    if (m_settings.testPattern) return std::int16_t(m_patternCount[code]++);
    const WaveSample w = waveform(code, t);
    return deviceSample(w, m_calibrated, m_params[std::size_t(code * 64 + 11)], m_params[std::size_t(code * 64 + 12)],
                        std::int16_t(m_params[std::size_t(code * 64 + 13)]));
}

void DeviceModel::skipSamples(std::uint64_t ticks)
{
    for (std::uint8_t code : m_enabled) m_patternCount[code] = std::uint16_t(m_patternCount[code] + ticks);
}

DeviceModel::Reply DeviceModel::execute(const link::FrameHeader& h, std::span<const std::uint8_t> pl)
{
    Reply r;
    if (h.cls != proto::kClassRequest && h.cls != proto::kClassRetry) return r;
    if (h.cls == proto::kClassRetry && m_last.valid && m_last.seq == h.seq && m_last.kind == h.kind &&
        m_last.code == h.code && std::equal(pl.begin(), pl.end(), m_last.payload.begin(), m_last.payload.end())) {
        r.answer = m_last.answer;
        r.repeated = true;
        return r;
    }

    Outcome o = run(h, pl);

    Command c;
    c.kind = h.kind;
    c.code = h.code;
    c.payload.assign(pl.begin(), pl.end());
    c.reply = o.answer ? o.reply : proto::kReplyNoAnswer;
    if ((h.kind == std::uint8_t(proto::Request::SendData) || h.kind == std::uint8_t(proto::Request::SendWords)) &&
        h.code < 0x2000 && pl.size() == 2) {
        c.isParamWrite = true;
        c.paramCode = h.code;
        c.paramValue = getU16(pl.data());
    }
    m_log.push_back(std::move(c));

    m_last.valid = true;
    m_last.seq = h.seq;
    m_last.kind = h.kind;
    m_last.code = h.code;
    m_last.payload.assign(pl.begin(), pl.end());
    m_last.answer.clear();
    if (!o.answer) return r;
    std::vector<std::uint8_t> payload(2 + o.data.size());
    putU16(payload.data(), o.reply);
    std::copy(o.data.begin(), o.data.end(), payload.begin() + 2);
    m_last.answer = frame(h.seq, proto::kClassAnswer, o.reply == proto::kReplyOk ? proto::kAck : proto::kNak, h.code, payload);
    r.answer = m_last.answer;
    r.after = std::move(o.after);
    return r;
}

DeviceModel::Outcome DeviceModel::nak(std::uint16_t code)
{
    Outcome o;
    o.reply = code;
    return o;
}

DeviceModel::Outcome DeviceModel::refuse(std::uint16_t code, std::uint16_t command) const
{
    Outcome o;
    if (m_settings.replyForm == ReplyForm::Refuse)
        o.reply = code;
    else
        o.after.push_back(errorReply(code, command));
    return o;
}

DeviceModel::Outcome DeviceModel::run(const link::FrameHeader& h, std::span<const std::uint8_t> p)
{
    using R = proto::Request;
    switch (R(h.kind)) {
    case R::SendData:
    case R::SendWords:
        return sendData(h.code, p);
    case R::Query:
        if (p.size() != 2) return nak(proto::kReplyBadLength);
        return query(h.code, getU16(p.data()));
    case R::ModeChange:
        if (p.size() != 2) return nak(proto::kReplyBadLength);
        m_mode = p[0];
        m_sub = p[1];
        if (m_mode == 0) m_calibrated = m_sub != 0;
        if (m_mode == 2 && m_sub == 0) m_enabled.clear();
        return {};
    case R::StartTest:
        m_test = h.code;
        streamChanged();   // the stream starts afresh
        return {};
    case R::EndTest: {
        Outcome o;
        if (auto stop = endTest()) o.after.push_back(std::move(*stop));
        return o;
    }
    case R::OpenCtrl:
        m_controls.set(h.code);
        return {};
    case R::CloseCtrl:
        m_controls.reset(h.code);
        return {};
    case R::Begin: {
        if (m_faults.refuseBegin) return nak(proto::kReplyNotNow);
        m_programName.assign(p.begin(), p.end());
        m_beginArg = std::int16_t(h.code);
        if (m_test) {
            m_test.reset();   // a running test ends silently
            streamChanged();
        }
        ++m_connections;
        Outcome o;
        o.data = {1};   // protocol version
        return o;
    }
    case R::HardReset:
        m_test.reset();
        m_enabled.clear();
        streamChanged();
        m_mode = 0;
        m_sub = 1;
        m_calibrated = true;
        m_controls.reset();
        m_receiving = false;
        m_last.valid = false;
        return {};
    case R::ProgramBegin:
        if (p.size() < 8) return nak(proto::kReplyBadLength);
        m_progSize = getU32(p.data());
        m_progCrc = getU32(p.data() + 4);
        m_progBuf.clear();
        m_nextChunk = 0;
        m_receiving = true;
        return {};
    case R::ProgramData:
        if (!m_receiving || h.code != m_nextChunk) return nak(proto::kReplyNotNow);
        if (m_progBuf.size() + p.size() > m_progSize) return nak(proto::kReplyVerifyFailed);
        m_progBuf.insert(m_progBuf.end(), p.begin(), p.end());
        ++m_nextChunk;
        return {};
    case R::ProgramEnd: {
        if (!m_receiving) return nak(proto::kReplyNotNow);
        m_receiving = false;
        if (p.size() != 8) return nak(proto::kReplyBadLength);
        const std::uint32_t size = getU32(p.data()), crc = getU32(p.data() + 4);
        if (size != m_progSize || crc != m_progCrc || m_progBuf.size() != size ||
            link::crc32(m_progBuf.data(), m_progBuf.size()) != crc)
            return nak(proto::kReplyVerifyFailed);
        m_progImage = m_progBuf;
        return {};
    }
    }
    return nak(proto::kReplyUnknown);
}

DeviceModel::Outcome DeviceModel::sendData(std::uint16_t code, std::span<const std::uint8_t> p)
{
    if (code < 0x2000) {
        if (p.size() != 2) return nak(proto::kReplyBadLength);
        if (code == kVersionCode) return nak(proto::kReplyUnknown);   // read-only
        std::uint16_t value = getU16(p.data());
        if (m_faults.badWriteCode == code) {
            value ^= 1;
            m_faults.badWriteCode.reset();
        }
        m_params[code] = value;
        return {};
    }
    switch (code) {
    case kEnableListCode: {
        auto end = std::find(p.begin(), p.end(), kListEnd);
        if (end == p.end() || end + 1 != p.end()) return nak(proto::kReplyBadLength);
        std::vector<std::uint8_t> list;
        for (auto it = p.begin(); it != end; ++it) {
            if (*it > kMaxSignal) return nak(proto::kReplyBadValue);
            if (std::find(list.begin(), list.end(), *it) == list.end()) list.push_back(*it);
        }
        m_enabled = std::move(list);
        return {};
    }
    case kSystemInfoCode:
        if (m_settings.eepromFault) return refuse(proto::kReplyEeprom, code);
        // The hardware settings are the technician's to choose: only the length is checked.
        if (p.size() != records::kSystemInfoSendSize) return refuse(proto::kReplyInvalidRecord, code);
        std::copy(p.begin(), p.end(), m_settings.systemRecord.begin());
        return {};
    case kMachineInfoCode: {
        if (m_settings.eepromFault) return refuse(proto::kReplyEeprom, code);
        if (m_settings.identityStored && m_settings.identityWrite == IdentityWrite::LockOnce)
            return refuse(proto::kReplyIdentityStored, code);
        MachineRecord r{};
        if (p.size() != r.size()) return refuse(proto::kReplyInvalidRecord, code);
        std::copy(p.begin(), p.end(), r.begin());
        if (!validMachineRecord(r)) return refuse(proto::kReplyInvalidRecord, code);
        m_settings.machineRecord = r;
        m_settings.identityStored = true;
        return {};
    }
    case kDateTimeCode:
        if (!validDateTime(p)) return nak(proto::kReplyBadValue);
        m_dateTime.assign(p.begin(), p.end());
        return {};
    default:
        return nak(proto::kReplyUnknown);
    }
}

DeviceModel::Outcome DeviceModel::query(std::uint16_t code, std::uint16_t n)
{
    Outcome o;
    if (m_faults.unansweredQuery == code) {
        o.answer = false;
        return o;
    }
    if (code == kSystemInfoCode) {
        if (n != m_settings.systemRecord.size()) return nak(proto::kReplyBadLength);
        o.data.assign(m_settings.systemRecord.begin(), m_settings.systemRecord.end());
    } else if (code == kMachineInfoCode) {
        if (n != m_settings.machineRecord.size()) return nak(proto::kReplyBadLength);
        o.data.assign(m_settings.machineRecord.begin(), m_settings.machineRecord.end());
    } else if (code == kVersionCode) {
        if (!m_settings.connectorVersion) {
            o.answer = false;
            return o;
        }
        if (n != 2) return nak(proto::kReplyBadLength);
        o.data = {std::uint8_t(*m_settings.connectorVersion >> 8), std::uint8_t(*m_settings.connectorVersion)};
    } else if (code < 0x2000) {
        if (n != 2) return nak(proto::kReplyBadLength);
        o.data = {std::uint8_t(m_params[code] >> 8), std::uint8_t(m_params[code])};
    } else {
        return nak(proto::kReplyUnknown);
    }
    return o;
}

} // namespace tellan::devsim
