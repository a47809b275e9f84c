#pragma once

#include <cstdint>

namespace Network
{
// Message buffers between the object layer and a socket. Each message is framed
// with its length and CRC-32 by the buffer; callers read and write its payload.
class INetworkBuffer
{
  public:
    virtual ~INetworkBuffer() = default;
    virtual void BeginMessage() = 0;
    virtual uint32_t GetMessageSize() = 0;
    virtual bool ToggleSection() = 0;
};

class INetworkBufferIn : public INetworkBuffer
{
  public:
    // Bytes left in the current message.
    uint32_t GetMessageSize() override = 0;
    // Copies p_nCount bytes of the current message and returns p_nCount, or returns 0
    // and leaves the destination untouched when the message holds fewer bytes.
    virtual uint32_t Read(void* p_pDestination, uint32_t p_nCount) = 0;
    // The next p_nCount bytes of the current message where the buffer holds them,
    // consumed as by Read; null, with nothing consumed, when the message holds fewer
    // or the buffer keeps no such run (the caller then uses Read).
    virtual const uint8_t* ReadInPlace(uint32_t p_nCount)
    {
        (void)p_nCount;
        return nullptr;
    }
    // Discards what is left of the current message and returns that count.
    virtual uint32_t EndMessage() = 0;
    virtual bool ToggleDiscard() = 0;
    virtual bool IsBad() = 0;
    virtual bool NoMessageReady() = 0;
};

class INetworkBufferOut : public INetworkBuffer
{
  public:
    // Bytes of the current message so far, its frame header included.
    uint32_t GetMessageSize() override = 0;
    virtual void Flush() = 0;
    virtual uint32_t GetMaxMessageSize() = 0;
    // Appends to the current message; returns the count written.
    virtual uint32_t Write(const void* p_pSource, uint32_t p_nCount) = 0;
    // Appends p_nCount bytes to the current message and returns where they are, for the
    // caller to fill before its next call on the buffer (what it does not fill is
    // undefined); null, with nothing appended, where the buffer keeps no such run or
    // refuses the bytes (the caller then uses Write).
    virtual uint8_t* WriteInPlace(uint32_t p_nCount)
    {
        (void)p_nCount;
        return nullptr;
    }
    virtual void EndMessage() = 0;
    virtual bool HasRoom() = 0;
};
} // namespace Network
