#include "scene/model/model_store_bytes.h"

#include <algorithm>
#include <cstdint>

#include <unistd.h>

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

CModelStoreBytes::CModelStoreBytes() : m_Block(ModelStoreFileBlocks()) {}

bool CModelStoreBytes::Read(const char* p_szPath, bool p_bFatal)
{
    m_Block.Clear();
    m_bHeld = TakeHeldZunFile(p_szPath, m_aHeld);
    if (m_bHeld)
        return true;
    m_aHeld = std::vector<uint8_t>();
    // A plain file: one open, one size and one read straight into the block.
    uint64_t nSize = 0;
    if (const int nFd = OpenPlainZunFileForRead(p_szPath, nSize); nFd >= 0)
    {
        // (A read that fails keeps what came before it, as a stream's does.)
        m_Block.ReadFileToEnd(nFd, size_t(std::min<uint64_t>(nSize, UINT32_MAX)));
        ::close(nFd);
        return true;
    }
    CZunFile oFile;
    if (!oFile.Open(p_szPath, e_ZunFileRead | e_ZunFileBinary, p_bFatal))
        return false;
    // A file longer than it said reads on to its end, a shorter one keeps
    // what it holds.
    const size_t nStated =
        oFile.IsCompressed() ? std::min<size_t>(oFile.GetSize(), kStatedSizeBound) : size_t(oFile.GetSize());
    m_Block.ReadToEnd(nStated, [&](uint8_t* p_p, size_t p_n) { return oFile.ReadBytes(p_p, p_n); });
    oFile.Close();
    return true;
}
