// The bounded queue of unsolicited messages.
#include <cstring>

#include "dravo_detail.h"

namespace tellan::link::detail {

MessageRing::MessageRing(std::size_t capacity) : m_slots(std::max<std::size_t>(capacity, 1)) {}

void MessageRing::push(std::span<const std::uint8_t> message, std::uint64_t& dropped)
{
    const std::size_t size = std::min(message.size(), std::size_t(DravoMessage::kSize));
    if (m_count == m_slots.size()) {
        const bool sample = size > 5 && isRealTime(message[4], message[5]);
        const std::size_t k =
            messageToDrop(m_count, [this](std::size_t i) { return isRealTime(at(i).bytes[4], at(i).bytes[5]); }, sample);
        ++dropped;
        if (k == m_count) return;
        erase(k);
    }
    DravoMessage& slot = at(m_count);
    std::memcpy(slot.bytes, message.data(), size);
    std::memset(slot.bytes + size, 0, DravoMessage::kSize - size);
    ++m_count;
}

// Closes the gap at k by moving the k older messages one place up, keeping their order.
void MessageRing::erase(std::size_t k)
{
    for (std::size_t i = k; i > 0; --i) at(i) = at(i - 1);
    m_head = (m_head + 1) % m_slots.size();
    --m_count;
}

std::size_t MessageRing::pop(DravoMessage* out, std::size_t max)
{
    const std::size_t n = std::min(max, m_count);
    for (std::size_t i = 0; i < n; ++i) out[i] = at(i);
    m_head = (m_head + n) % m_slots.size();
    m_count -= n;
    return n;
}

ReceiverStats& ReceiverStats::operator+=(const ReceiverStats& o)
{
    staleAnswers += o.staleAnswers;
    messages += o.messages;
    droppedMessages += o.droppedMessages;
    badFrames += o.badFrames;
    skippedBytes += o.skippedBytes;
    oversized += o.oversized;
    malformed += o.malformed;
    return *this;
}

} // namespace tellan::link::detail
