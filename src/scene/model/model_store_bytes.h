// The bytes of a model-store file, read through the game's file object into a
// block kept from one read to the next.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "platform/kept_blocks.h"

// One file's bytes at a time. A plain or compressed file is read straight
// into a block of its size, which goes back to a small store of blocks when
// the next file needs a larger one or this object goes: the next level's load
// reads into memory already mapped, and no byte is cleared or copied twice.
class CModelStoreBytes
{
  public:
    CModelStoreBytes();
    CModelStoreBytes(const CModelStoreBytes&) = delete;
    CModelStoreBytes& operator=(const CModelStoreBytes&) = delete;

    // The whole file at p_szPath, as ReadWholeZunFile reads it (data root
    // rules, gzip twin, a held set's bytes first), in place of the last
    // file's bytes. False, with no bytes, when it cannot be opened.
    bool Read(const char* p_szPath, bool p_bFatal = false);
    std::span<const uint8_t> Get() const
    {
        return m_bHeld ? std::span<const uint8_t>(m_aHeld) : std::span<const uint8_t>(m_Block.Data(), m_Block.Size());
    }
    // The bytes read last, handed over (a kept block goes back to its store
    // when the taker is done with it); this holds none after.
    COwnedBytes Take()
    {
        if (!m_bHeld)
            return COwnedBytes(m_Block);
        m_bHeld = false;
        return COwnedBytes(std::exchange(m_aHeld, std::vector<uint8_t>()));
    }

  private:
    CKeptBlock m_Block;
    // A held set's bytes, handed over as they are.
    std::vector<uint8_t> m_aHeld;
    bool m_bHeld = false;
};
