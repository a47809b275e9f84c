#include "scene/model/model_store_bytes.h"

#include <algorithm>
#include <cstring>

#include "platform/kept_blocks.h"
#include "platform/zun_file.h"
#include "scene/world/world_file.h"

namespace
{
// Blocks a level's model-store files are read into: the ".ins" file's and
// the ".col" file's of one load, kept for the next.
CKeptBlocks& ModelStoreFileBlocks()
{
    // Never destroyed: a store may be freed during exit.
    static CKeptBlocks* const s_pBlocks = new CKeptBlocks(size_t(32) << 20, 2);
    return *s_pBlocks;
}

// A compressed file's stated size is trusted only up to this bound (it reads
// on past it, growing its block).
constexpr size_t kStatedSizeBound = size_t(64) << 20;
} // namespace

CModelStoreBytes::~CModelStoreBytes() { ModelStoreFileBlocks().GiveBack(m_pBlock, m_nCapacity); }

void CModelStoreBytes::Reserve(size_t p_nCapacity)
{
    if (p_nCapacity <= m_nCapacity)
        return;
    size_t nCapacity = 0;
    uint8_t* p = ModelStoreFileBlocks().Take(p_nCapacity, p_nCapacity, &nCapacity);
    if (p == nullptr)
    {
        p = new uint8_t[p_nCapacity];
        nCapacity = p_nCapacity;
    }
    if (m_nSize > 0)
        std::memcpy(p, m_pBlock, m_nSize);
    ModelStoreFileBlocks().GiveBack(m_pBlock, m_nCapacity);
    m_pBlock = p;
    m_nCapacity = nCapacity;
}

bool CModelStoreBytes::Read(const char* p_szPath, bool p_bFatal)
{
    m_nSize = 0;
    m_bHeld = TakeHeldZunFile(p_szPath, m_aHeld);
    if (m_bHeld)
        return true;
    m_aHeld = std::vector<uint8_t>();
    CZunFile oFile;
    if (!oFile.Open(p_szPath, e_ZunFileRead | e_ZunFileBinary, p_bFatal))
        return false;
    // One byte more than the stated size, so that the read which meets the
    // end is the one that fills the block no further. A file longer than it
    // said reads on to its end, a shorter one keeps what it holds.
    const size_t nStated =
        oFile.IsCompressed() ? std::min<size_t>(oFile.GetSize(), kStatedSizeBound) : size_t(oFile.GetSize());
    Reserve(nStated + 1);
    for (;;)
    {
        if (m_nSize == m_nCapacity)
            Reserve(2 * m_nCapacity);
        const size_t n = oFile.ReadBytes(m_pBlock + m_nSize, m_nCapacity - m_nSize);
        if (n == 0)
            break;
        m_nSize += n;
    }
    oFile.Close();
    return true;
}
