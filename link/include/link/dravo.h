// Message layer: commands, queries and the device's messages over an open port
// (docs/protocol.md lists the frames each operation exchanges).
//
// One CDravo per port.  It starts one receiver thread for the port on the first call that needs
// it; the thread routes answers to the waiting call and queues unsolicited messages (real-time
// samples, stop, error replies) for GetMessageW.  One thread may call GetMessageW while another
// calls everything else, without any lock of their own.  Every call is bounded by the time-out
// (1000 ms until SetTimeout); closing the port, destroying it or losing the link fails every
// waiting call at once.  No exception leaves these calls.
//
// Reading messages:
//     DravoMessage msg;
//     if (link->GetMessageW(port, &msg) && msg.bytes[5] == 0xFE) {   // real-time sample
//         unsigned short code = 0;
//         short sample = CDravo::GetRT(&msg, &code);
//     }
//     // bytes 4, 5 == 0xFC, 0x7E: error reply, CDravo::GetField(&msg, 0) is its code
// A reader that keeps up with a fast stream takes what is queued at once:
//     DravoMessage batch[256];
//     const std::size_t n = link->GetMessages(port, batch, 256);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "link/device.h"
#include "link_export.h"
#include "platform/wintypes.h"

// One received unsolicited message: bytes 0-8 are the frame header as received (byte 4 the
// message class, byte 5 its kind), then the payload.  Read values through GetRT and GetField.
struct DravoMessage
{
    static constexpr int kSize = 64;
    static constexpr int kPayloadMax = kSize - 9;

    unsigned char bytes[kSize] = {};

    unsigned char operator[](int i) const { return bytes[i]; }
    unsigned char MessageClass() const { return bytes[4]; }
    unsigned char Kind() const { return bytes[5]; }
    int PayloadSize() const { return (bytes[1] << 8) | bytes[2]; }
    const unsigned char* Payload() const { return bytes + 9; }
};

// Counters of one CDravo's link since it was created.
struct DravoStats
{
    std::uint64_t commands = 0;        // requests made
    std::uint64_t failures = 0;        // requests without an accepted answer (NAK, time-out, link down)
    std::uint64_t retransmissions = 0;
    std::uint64_t staleAnswers = 0;    // late, duplicated or stray answers dropped
    std::uint64_t messages = 0;        // unsolicited messages queued
    std::uint64_t droppedMessages = 0; // dropped because the queue was full
    std::uint64_t badFrames = 0;       // header or CRC failures seen by the decoder
    std::uint64_t skippedBytes = 0;    // bytes that belonged to no frame
    std::uint64_t oversized = 0;       // unsolicited messages too long for DravoMessage
    std::size_t queued = 0;            // messages waiting now
    std::uint64_t malformed = 0;       // real-time messages without a signal code and sample, dropped
};

class LINK_EXPORT CDravo
{
public:
    static constexpr unsigned long kDefaultTimeout = 1000;  // ms, until SetTimeout
    static constexpr int kMessageWait = 50;                 // ms GetMessageW waits at most
    // Unsolicited messages (64 bytes each: 4 MiB).  At a flooded line's 6 million samples a
    // second this is 10 ms, so a reader held up for a scheduler's time slice loses nothing.
    static constexpr std::size_t kQueueCapacity = 65536;

    CDravo();
    virtual ~CDravo();
    CDravo(const CDravo&) = delete;
    CDravo& operator=(const CDravo&) = delete;

    // Sets the line speed of the port (before or after OpenDevice).  True unless port is null.
    bool DeviceProgram(CDevice* port, long speed);
    // Handshake: names the device program file; mode is -1 or 9.  True when the device answered.
    bool BeginCommunication(CDevice* port, const wchar_t* programFile, HWND owner, int mode);
    bool HardReset(CDevice* port);
    // Sends the file (relative names are taken from the program directory); true when the device
    // received and verified every byte.
    bool TransmitProgram(CDevice* port, const wchar_t* programFile, HWND owner, int mode);
    // Time-out of every later wait, in milliseconds; returns the previous one.
    unsigned long SetTimeout(unsigned long ms);

    // True when the device accepted the command.  *reply (may be null) receives the reply code:
    // 0, the device's refusal code, or a host code (0xFFFF no answer, 0xFFFE link down, 0xFFFD bad call).
    bool SendData(CDevice* port, unsigned short code, const unsigned char* data, int length, unsigned short* reply);
    // The words go high byte first.
    bool SendDataW(CDevice* port, unsigned short code, const unsigned short* words, int count, unsigned short* reply);
    // -1 on failure, else `size` with the answer in buf.
    int QueryData(CDevice* port, unsigned short code, unsigned char* buf, int size);

    // The next unsolicited message, waiting at most kMessageWait ms.  For the reader thread.
    bool GetMessageW(CDevice* port, DravoMessage* msg);
    // Up to `max` unsolicited messages into out[0..], oldest first, waiting at most kMessageWait
    // ms for the first: what is queued comes out in one go, without a call per message.  Returns
    // how many; 0 when none came (or the link is gone and nothing is left).  For the reader
    // thread, mixed freely with GetMessageW.
    std::size_t GetMessages(CDevice* port, DravoMessage* out, std::size_t max);
    // Sample value of a real-time message; stores its signal code.
    static short GetRT(const DravoMessage* msg, unsigned short* code);
    // Field `index` (32-bit, big-endian in the payload) of a message; 0 when absent.
    static unsigned long GetField(const DravoMessage* msg, int index);

    bool ModeChange(CDevice* port, unsigned char mode, unsigned char sub);
    bool ExecuteTest(CDevice* port, unsigned short test);
    bool TestEnd(CDevice* port);
    bool OpenCtrl(CDevice* port, unsigned short control);
    bool CloseCtrl(CDevice* port, unsigned short control);

    // Messages dropped because the queue was full (real-time samples first).
    unsigned long GetDroppedCount() const;
    DravoStats GetStats() const;

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};
