// The bounded queue of unsolicited messages.
#include <cstring>

#include "dravo_detail.h"

namespace tellan::link::detail {

MessageRing::MessageRing(std::size_t capacity)
    : m_slots(std::max<std::size_t>(capacity, 1)), m_limit(m_slots.size())
{
}

void MessageRing::push(std::span<const std::uint8_t> message, std::uint64_t& dropped)
{
    const std::size_t size = std::min(message.size(), std::size_t(DravoMessage::kSize));
    DravoMessage m;
    // An empty span may hold a null pointer, which memcpy must not be given.
    if (size) std::memcpy(m.bytes, message.data(), size);
    pushOne(m, dropped);
}

void MessageRing::push(std::span<const DravoMessage> messages, std::uint64_t& dropped)
{
    const std::size_t cap = m_slots.size();
    while (!messages.empty()) {
        // When full, messages go one by one, since each arrival needs its own choice of what to
        // drop.
        if (m_count >= m_limit) {
            pushOne(messages.front(), dropped);
            messages = messages.subspan(1);
            continue;
        }
        // Up to the end of the free space, or of the slots when it wraps.
        const std::size_t tail = slot(m_count);
        // With 8 slots, limit 8, head 6 and one message queued, five arrivals go as one into slot
        // 7, then four into slots 0 to 3.
        const std::size_t n = std::min({messages.size(), m_limit - m_count, cap - tail});
        std::memcpy(&m_slots[tail], messages.data(), n * sizeof(DravoMessage));
        m_count += n;
        messages = messages.subspan(n);
    }
}

void MessageRing::pushOne(const DravoMessage& m, std::uint64_t& dropped)
{
    if (m_count >= m_limit) {
        // Bytes 4 and 5 are the class and kind, where encodeFrame() puts them.
        const bool sample = isRealTime(m.bytes[4], m.bytes[5]);
        const std::size_t k =
            messageToDrop(m_count, [this](std::size_t i) { return isRealTime(at(i).bytes[4], at(i).bytes[5]); }, sample);
        ++dropped;
        // The arriving message is the one given up. This also covers a limit of 0 on an empty
        // ring, where every kind of message is dropped.
        if (k == m_count) return;
        erase(k);
    }
    at(m_count) = m;
    ++m_count;
}

// Closes the gap at k by moving the k older messages one place up, keeping their order.
void MessageRing::erase(std::size_t k)
{
    // Goes from k down so that nothing is overwritten before it is copied: with A B C D and k = 2
    // the slots become A A B D, and moving the head on leaves A B D.
    for (std::size_t i = k; i > 0; --i) at(i) = at(i - 1);
    m_head = slot(1);
    --m_count;
}

// `out` needs room for the smaller of `max` and size(). With 8 slots, head 6 and four messages to
// take, two come from slots 6 and 7, two from 0 and 1, and the head ends at 2.
std::size_t MessageRing::pop(DravoMessage* out, std::size_t max)
{
    const std::size_t n = std::min(max, m_count);
    if (n == 0) return 0;
    const std::size_t first = std::min(n, m_slots.size() - m_head);
    std::memcpy(out, &m_slots[m_head], first * sizeof(DravoMessage));
    std::memcpy(out + first, m_slots.data(), (n - first) * sizeof(DravoMessage));
    m_head = slot(n);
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
