// In-memory message streams: one message of bytes to read field by field, and
// an output that collects what is written, with a chosen message limit.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "network/network_buffer.h"

namespace QelbrinTest {

// Holds one message and a read position. Everything is measured from m_nPos, so GetMessageSize is
// the count of bytes still unread, not the full length.
class CMemoryIn : public Network::INetworkBufferIn {
public:
    CMemoryIn(const uint8_t* p_pData, size_t p_nSize) : m_aBytes(p_pData, p_pData + p_nSize) {}
    explicit CMemoryIn(std::vector<uint8_t> p_aBytes) : m_aBytes(std::move(p_aBytes)) {}
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return static_cast<uint32_t>(m_aBytes.size() - m_nPos); }
    bool ToggleSection() override { return true; }
    uint32_t Read(void* p_pDestination, uint32_t p_nCount) override
    {
        // A read is all or nothing: with 6 bytes and m_nPos at 4, asking for 4 returns 0 and
        // leaves the position alone, and asking for 2 then still works.
        if (GetMessageSize() < p_nCount) return 0;
        if (p_nCount) std::memcpy(p_pDestination, m_aBytes.data() + m_nPos, p_nCount);
        m_nPos += p_nCount;
        return p_nCount;
    }
    const uint8_t* ReadInPlace(uint32_t p_nCount) override
    {
        if (GetMessageSize() < p_nCount) return nullptr;
        // Points into m_aBytes, which no method resizes, so it stays valid while this object keeps
        // its bytes.
        const uint8_t* p = m_aBytes.data() + m_nPos;
        m_nPos += p_nCount;
        return p;
    }
    uint32_t EndMessage() override
    {
        // The unread count has to be taken before the position jumps to the end: 10 bytes with 6
        // read return 4, and NoMessageReady is true afterwards.
        const uint32_t n = GetMessageSize();
        m_nPos = m_aBytes.size();
        return n;
    }
    bool ToggleDiscard() override { return true; }
    bool IsBad() override { return false; }
    bool NoMessageReady() override { return GetMessageSize() == 0; }

private:
    std::vector<uint8_t> m_aBytes;
    size_t m_nPos = 0;
};

// Collects output in m_aBytes. BeginMessage and EndMessage do nothing, so several messages run on
// without a break and GetMessageSize counts them all together.
class CMemoryOut : public Network::INetworkBufferOut {
public:
    // The limit is what GetMaxMessageSize reports; the write methods do not compare against it.
    explicit CMemoryOut(uint32_t p_nMax = 0x40000) : m_nMax(p_nMax) {}
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return static_cast<uint32_t>(m_aBytes.size()); }
    bool ToggleSection() override { return true; }
    void Flush() override {}
    uint32_t GetMaxMessageSize() override { return m_nMax; }
    uint32_t Write(const void* p_pSource, uint32_t p_nCount) override
    {
        const uint8_t* p = static_cast<const uint8_t*>(p_pSource);
        m_aBytes.insert(m_aBytes.end(), p, p + p_nCount);
        return p_nCount;
    }
    uint8_t* WriteInPlace(uint32_t p_nCount) override
    {
        const size_t nAt = m_aBytes.size();
        m_aBytes.resize(nAt + p_nCount);
        // The new bytes are zero until the caller fills them. The caller must do so before the
        // next write, which may move the vector's storage.
        return m_aBytes.data() + nAt;
    }
    void EndMessage() override {}
    bool HasRoom() override { return true; }
    std::vector<uint8_t> m_aBytes;

private:
    uint32_t m_nMax;
};

}  // namespace QelbrinTest
