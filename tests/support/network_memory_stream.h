/*
 * Byte vectors behind the network stream interfaces, so that a codec can run without a connection.
 * The input is read front to back through one position; the output grows with each write and hands
 * its bytes back.
 */
#pragma once

#include "network/network_buffer.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// In-memory streams for codec tests: the input holds one message made of the given
// bytes, the output collects everything written.
class CMemoryBufferIn : public Network::INetworkBufferIn
{
  public:
    explicit CMemoryBufferIn(std::vector<uint8_t> p_aBytes) : m_aBytes(std::move(p_aBytes)) {}

    void BeginMessage() override {}
    // What is left, not the original length: of 10 bytes with 4 read, it gives 6.
    uint32_t GetMessageSize() override { return uint32_t(m_aBytes.size() - m_nPosition); }
    // Returns the new state: true on the first call, false on the second.
    bool ToggleSection() override { return m_bSection = !m_bSection; }
    uint32_t Read(void* p_pDestination, uint32_t p_nCount) override;
    uint32_t EndMessage() override;
    bool ToggleDiscard() override { return m_bDiscard = !m_bDiscard; }
    bool IsBad() override { return false; }
    bool NoMessageReady() override { return m_nPosition >= m_aBytes.size(); }

    int GetRemaining() const { return int(m_aBytes.size() - m_nPosition); }

  private:
    std::vector<uint8_t> m_aBytes;
    // Stays within the vector's size, because Read refuses to pass the end; the unsigned
    // subtractions rely on that.
    size_t m_nPosition = 0;
    bool m_bSection = false;
    bool m_bDiscard = false;
};

class CMemoryBufferOut : public Network::INetworkBufferOut
{
  public:
    void BeginMessage() override {}
    uint32_t GetMessageSize() override { return uint32_t(m_aBytes.size()); }
    bool ToggleSection() override { return m_bSection = !m_bSection; }
    void Flush() override {}
    // Write does not consult this, so the 0 sets no limit here.
    uint32_t GetMaxMessageSize() override { return 0; }
    uint32_t Write(const void* p_pSource, uint32_t p_nCount) override;
    void EndMessage() override {}
    bool HasRoom() override { return true; }

    const std::vector<uint8_t>& GetBytes() const { return m_aBytes; }

  private:
    std::vector<uint8_t> m_aBytes;
    bool m_bSection = false;
};
