#include "tsi/init.h"

#include <cwctype>
#include <limits>
#include <optional>

#include "link/frame.h"
#include "platform/msgservice.h"
#include "platform/textutil.h"

namespace tellan::tsi {

namespace {

using records::Order;

const records::Field& systemField(std::uint16_t offset)
{
    for (const records::Field& f : records::kSystemInfoFields)
        if (f.offset == offset) return f;
    // kHardwareFields names only offsets of the record's description.
    return records::kSystemInfoFields[0];
}

// Decimal digits with an optional sign, blanks around them; nothing when anything else is there
// or the value leaves [lo, hi].
std::optional<std::int64_t> parseDecimal(const std::wstring& text, bool allowSign, std::int64_t lo, std::int64_t hi)
{
    std::size_t i = 0, end = text.size();
    while (i < end && std::iswspace(wint_t(text[i]))) ++i;
    while (end > i && std::iswspace(wint_t(text[end - 1]))) --end;
    bool negative = false;
    if (allowSign && i < end && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
    if (i == end) return std::nullopt;
    std::int64_t v = 0;
    for (; i < end; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return std::nullopt;
        v = v * 10 + (text[i] - L'0');
        if (v > hi + 1) return std::nullopt; // -(hi + 1) may still be in range; no overflow below
    }
    if (negative) v = -v;
    if (v < lo || v > hi) return std::nullopt;
    return v;
}

// 8-bit text (Windows-1252; a character it cannot hold becomes '?') and its zero; the bytes of
// the field after the zero keep their content.
void putText(MachineInfo& m, std::size_t offset, std::size_t width, const std::wstring& text)
{
    std::string narrow = U2S(text);
    if (narrow.size() > width - 1) narrow.resize(width - 1);
    for (std::size_t i = 0; i < narrow.size(); ++i) m[offset + i] = std::uint8_t(narrow[i]);
    m[offset + narrow.size()] = 0;
}

// `earlier`: the record sent before this one (0: none).  Its refusal may come after its own reply
// window; seen while this one goes out, it ends the sending all the same.
bool sendRecord(CTsiSession& session, std::uint16_t code, const std::uint8_t* data, std::size_t length,
                std::uint16_t earlier = 0)
{
    unsigned short reply = 0;
    CDravo* dravo = session.Dravo();
    std::uint16_t lateRefusal = 0;
    bool sent = false;
    {
        // Up to the time-out; the cursor is back before any message appears.
        CCurs busy;
        session.DiscardMessages(earlier, &lateRefusal);
        sent = lateRefusal == 0 && dravo && dravo->SendData(session.Port(), code, data, int(length), &reply);
    }
    if (lateRefusal != 0) {
        AfxMessageBox(ErrorReplyText(lateRefusal), MB_OK);
        return false;
    }
    if (!sent) {
        AfxMessageBox(SendFailureText(dravo ? reply : link::proto::kReplyLinkDown), MB_OK);
        return false;
    }
    return !session.CheckDeviceReply(code, earlier);
}

} // namespace

InitForm DefaultInitForm()
{
    InitForm form;
    for (std::size_t i = 0; i < kHardwareFieldCount; ++i) form.hardware[i] = kHardwareFields[i].initial;
    return form;
}

std::int32_t FieldNumber(const std::wstring& text)
{
    using L = std::numeric_limits<std::int32_t>;
    return std::int32_t(parseDecimal(text, true, L::min(), L::max()).value_or(0));
}

std::uint32_t FieldSerialNumber(const std::wstring& text)
{
    return std::uint32_t(parseDecimal(text, false, 0, std::numeric_limits<std::uint32_t>::max()).value_or(0));
}

FormError ApplyInitForm(const InitForm& form, SystemInfo& system, MachineInfo& machine)
{
    // The data exchange comes first, as in the dialog; only a form that passes touches the records.
    if (form.serialNumber.size() > kSerialNumberMaxChars) return FormError::SerialTooLong;
    if (form.productionDate.size() > kProductionDateMaxChars) return FormError::DateTooLong;
    if (form.partNumber < 0 || std::size_t(form.partNumber) >= kModelCount) {
        AfxMessageBox(kTextNoPartNumber, MB_OK | MB_ICONEXCLAMATION);
        return FormError::NoPartNumber;
    }

    const std::wstring part = std::wstring(kModelList[form.partNumber]).substr(0, kPartNumberChars);
    putText(machine, records::mach::kPartNumber, records::mach::kPartNumberWidth, part);
    records::writeUnsigned(machine, records::mach::kSerialNumber, 4, FieldSerialNumber(form.serialNumber),
                           Order::Workstation);
    records::writeUnsigned(machine, records::mach::kDeviceId, 2, std::uint32_t(FieldNumber(form.deviceId)),
                           Order::Workstation);
    putText(machine, records::mach::kProductionDate, records::mach::kProductionDateWidth, form.productionDate);
    machine[records::mach::kCheckByte] = records::checkByte(machine);

    for (std::size_t i = 0; i < kHardwareFieldCount; ++i) {
        const records::Field& f = systemField(kHardwareFields[i].offset);
        const std::wstring& text = form.hardware[i];
        if (f.kind == records::Kind::Char)
            system[f.offset] = std::uint8_t(text.empty() ? 0 : U2C(text[0]));
        else
            records::writeNumber(system, f, FieldNumber(text), Order::Workstation);
    }
    system[records::sys::kSpare77] = 0;
    for (std::size_t i = records::sys::kSpareTail; i < system.size(); ++i) system[i] = 0;
    return FormError::None;
}

InitOutcome SendInitialization(CTsiSession& session)
{
    SystemInfo system = *session.System();
    MachineInfo machine = *session.Machine();
    CTsiSession::SwapByteOrder(system, machine);

    {
        CCurs busy;
        session.SendDateTime();
    }
    if (!sendRecord(session, records::kSystemInfoCode, system.data(), records::kSystemInfoSendSize))
        return InitOutcome::NotStored;
    if (!sendRecord(session, records::kMachineInfoCode, machine.data(), records::kMachineInfoSize,
                    records::kSystemInfoCode))
        return InitOutcome::NotStored;
    AfxMessageBox(kTextInitCompleted, MB_OK | MB_ICONINFORMATION);
    return InitOutcome::Completed;
}

InitOutcome OnInitialization(CTsiSession& session, const InitDialogs& dialogs)
{
    if (!session.SystemRead() && AfxMessageBox(kTextInitNotRead, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
        return InitOutcome::Cancelled;
    if (!dialogs.password || !dialogs.password()) return InitOutcome::Cancelled;
    if (!dialogs.initialization || !dialogs.initialization(*session.System(), *session.Machine()))
        return InitOutcome::Cancelled;
    return SendInitialization(session);
}

} // namespace tellan::tsi
