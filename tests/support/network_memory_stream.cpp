/*
 * Moves bytes between a caller's buffer and a vector: reads advance a position, writes append at
 * the end.
 */
#include "support/network_memory_stream.h"

#include <cstring>

uint32_t CMemoryBufferIn::Read(void* p_pDestination, uint32_t p_nCount)
{
    // All or nothing: with 3 bytes left, a read of 4 returns 0 and moves nothing.
    if (p_nCount > m_aBytes.size() - m_nPosition)
        return 0;
    if (p_nCount > 0 && !m_bDiscard)
        std::memcpy(p_pDestination, m_aBytes.data() + m_nPosition, p_nCount);
    // Discarded bytes are skipped and counted as read, though not copied.
    m_nPosition += p_nCount;
    return p_nCount;
}

uint32_t CMemoryBufferIn::EndMessage()
{
    const uint32_t l_nLeft = GetMessageSize();
    m_nPosition = m_aBytes.size();
    return l_nLeft;
}

uint32_t CMemoryBufferOut::Write(const void* p_pSource, uint32_t p_nCount)
{
    const uint8_t* l_pBytes = static_cast<const uint8_t*>(p_pSource);
    m_aBytes.insert(m_aBytes.end(), l_pBytes, l_pBytes + p_nCount);
    return p_nCount;
}
