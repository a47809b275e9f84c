/*
 * Packs each change into a variable-length byte record in one fixed block of storage, then walks
 * those records and calls the matching setter on the target object. The Record methods differ only
 * in opcode and payload and all go through Append, which writes a 16-byte header and the payload
 * at m_nUsed. Replay reads the same layout back, so the two must change together. One mutex guards
 * the storage and its counters, while the replaying thread's id is kept in an atomic that
 * IsRecording reads without the lock. The storage comes from a process-wide pool and goes back to
 * it in Release.
 */
#include "scene/physics/physics_command_buffer.h"

#include <cstring>

#include "platform/kept_blocks.h"
#include "platform/log.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/world_report.h"

namespace SarvelEngine
{

CPhysicsCommandBuffer* g_pPhysicsCommandBuffer = nullptr;

namespace
{

// Copies through memcpy because a record is plain bytes, so a read needs no alignment or aliasing
// guarantee.
int32_t ReadInt(const uint8_t* p_p)
{
    int32_t n;
    std::memcpy(&n, p_p, 4);
    return n;
}

SVector3 ReadVector(const uint8_t* p_p)
{
    SVector3 v;
    std::memcpy(&v, p_p, 12);
    return v;
}

// Each level's physics engine makes a buffer of the same size: its storage
// is kept from one level to the next (two, for a level change that holds the
// old engine while the new one starts), so a level load does not map, fault
// in and clear megabytes of fresh memory, nor a close unmap them. Never
// destroyed: a buffer in a static object gives its storage back at exit.
CKeptBlocks& StorageBlocks()
{
    static CKeptBlocks* s_pBlocks = new CKeptBlocks(size_t(2) * CPhysicsCommandBuffer::kDefaultCapacity, 2);
    return *s_pBlocks;
}

} // namespace

// A negative capacity becomes 0, and then every record is dropped, since even an empty payload
// needs 16 bytes.
CPhysicsCommandBuffer::CPhysicsCommandBuffer(int32_t p_nCapacity)
    : m_nCapacity(p_nCapacity > 0 ? p_nCapacity : 0)
{
    size_t nKept = 0;
    m_pStorage = StorageBlocks().Take(size_t(m_nCapacity), 0, &nKept);
    if (m_pStorage == nullptr)
        m_pStorage = new uint8_t[size_t(m_nCapacity)];
    // The newest buffer takes over the global, even while an older one is still alive.
    g_pPhysicsCommandBuffer = this;
}

CPhysicsCommandBuffer::~CPhysicsCommandBuffer()
{
    Release();
}

// Can be called again, as the destructor does after an explicit call: the null storage pointer
// keeps the block from being given back twice. Later records count as dropped.
void CPhysicsCommandBuffer::Release()
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The block goes back with the size it was taken with, so m_nCapacity must not change before
    // this point.
    if (m_pStorage != nullptr)
        StorageBlocks().GiveBack(m_pStorage, size_t(m_nCapacity));
    m_pStorage = nullptr;
    m_nCapacity = 0;
    m_nUsed = 0;
    // A newer buffer may already have registered itself; its pointer must survive the release of
    // the older one.
    if (g_pPhysicsCommandBuffer == this)
        g_pPhysicsCommandBuffer = nullptr;
}

bool CPhysicsCommandBuffer::IsRecording() const
{
    // Outside a replay the stored id is the default one, which equals no running thread's id, so
    // every thread gets true.
    return m_ReplayThread.load(std::memory_order_acquire) != std::this_thread::get_id();
}

int32_t CPhysicsCommandBuffer::GetUsed() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_nUsed;
}

uint32_t CPhysicsCommandBuffer::GetDroppedCount() const
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    return m_nDropped;
}

// Stores the target by object id, not by pointer, and copies the payload, so the caller's data
// need not outlive the call. A position record takes 16 + 12 = 28 bytes.
bool CPhysicsCommandBuffer::Append(const CPhysicsMeshData* p_pTarget, int32_t p_nOpcode, int32_t p_nIndex,
                                   const void* p_pPayload, int32_t p_nPayloadSize)
{
    const int32_t nSize = kHeaderSize + p_nPayloadSize;
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // The sum is made in 64 bits so that it cannot overflow. An exact fit is accepted: with
    // 4194304 bytes of capacity and 4194288 used, a 16-byte activate record still goes in, while a
    // 28-byte one is dropped.
    if (m_pStorage == nullptr || static_cast<int64_t>(m_nUsed) + nSize > m_nCapacity)
    {
        ++m_nDropped;
        if (!m_bDropReported)
            WorldReport("Physics: the command buffer is full (%d of %d bytes); a change (opcode %d) is lost "
                        "this frame",
                        m_nUsed, m_nCapacity, p_nOpcode);
        m_bDropReported = true;
        return false;
    }
    // Header order is size, object id, opcode, index, at offsets 0, 4, 8 and 12. A null target is
    // stored as -1, which Replay skips.
    const int32_t anHeader[4] = {nSize, p_pTarget != nullptr ? p_pTarget->GetObjectId() : -1, p_nOpcode,
                                 p_nIndex};
    std::memcpy(m_pStorage + m_nUsed, anHeader, sizeof(anHeader));
    if (p_nPayloadSize > 0)
        std::memcpy(m_pStorage + m_nUsed + kHeaderSize, p_pPayload, static_cast<size_t>(p_nPayloadSize));
    m_nUsed += nSize;
    return true;
}

bool CPhysicsCommandBuffer::RecordSetPosition(const CPhysicsMeshData* p_pTarget, int32_t p_nBody,
                                              const SVector3& p_rV)
{
    return Append(p_pTarget, e_OpSetPosition, p_nBody, &p_rV, 12);
}

bool CPhysicsCommandBuffer::RecordSetRotation(const CPhysicsMeshData* p_pTarget, int32_t p_nBody,
                                              const float p_afRotation[9])
{
    return Append(p_pTarget, e_OpSetRotation, p_nBody, p_afRotation, 36);
}

bool CPhysicsCommandBuffer::RecordSetInertia(const CPhysicsMeshData* p_pTarget, int32_t p_nBody,
                                             const SVector3& p_rV)
{
    return Append(p_pTarget, e_OpSetInertia, p_nBody, &p_rV, 12);
}

bool CPhysicsCommandBuffer::RecordSetLinearVelocity(const CPhysicsMeshData* p_pTarget, int32_t p_nBody,
                                                    const SVector3& p_rV)
{
    return Append(p_pTarget, e_OpSetLinearVelocity, p_nBody, &p_rV, 12);
}

bool CPhysicsCommandBuffer::RecordSetAngularVelocity(const CPhysicsMeshData* p_pTarget, int32_t p_nBody,
                                                     const SVector3& p_rV)
{
    return Append(p_pTarget, e_OpSetAngularVelocity, p_nBody, &p_rV, 12);
}

bool CPhysicsCommandBuffer::RecordActivate(const CPhysicsMeshData* p_pTarget, int32_t p_nBody)
{
    return Append(p_pTarget, e_OpActivate, p_nBody, nullptr, 0);
}

// The header's index field holds a joint here, not a body.
bool CPhysicsCommandBuffer::RecordDisableJoint(const CPhysicsMeshData* p_pTarget, int32_t p_nJoint)
{
    return Append(p_pTarget, e_OpDisableJoint, p_nJoint, nullptr, 0);
}

bool CPhysicsCommandBuffer::RecordEnableJoint(const CPhysicsMeshData* p_pTarget, int32_t p_nJoint)
{
    return Append(p_pTarget, e_OpEnableJoint, p_nJoint, nullptr, 0);
}

bool CPhysicsCommandBuffer::RecordSetMode(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, int32_t p_nMode,
                                          bool p_bOn)
{
    // The mode fills bytes 0 to 3 and the flag byte 4; zeroing the array gives the three padding
    // bytes a defined value.
    uint8_t aPayload[8] = {};
    std::memcpy(aPayload, &p_nMode, 4);
    aPayload[4] = p_bOn ? 1 : 0;
    return Append(p_pTarget, e_OpSetMode, p_nBody, aPayload, 8);
}

// Holds the mutex throughout, so other threads' records wait until the buffer is emptied. The
// mutex is not recursive: a setter called from here must not record, or read GetUsed or
// GetDroppedCount, or it would deadlock.
void CPhysicsCommandBuffer::Replay(std::span<CPhysicsMeshData* const> p_apObjects)
{
    std::lock_guard<std::mutex> Lock(m_Mutex);
    // Set before the first setter runs, so that IsRecording is already false on this thread.
    m_ReplayThread.store(std::this_thread::get_id(), std::memory_order_release);
    int32_t nOffset = 0;
    while (m_pStorage != nullptr && nOffset + kHeaderSize <= m_nUsed)
    {
        const uint8_t* p = m_pStorage + nOffset;
        const int32_t nSize = ReadInt(p);
        if (nSize < kHeaderSize || nOffset + nSize > m_nUsed)
            break; // never written so; stop rather than read out of step
        const int32_t nTarget = ReadInt(p + 4);
        const int32_t nOpcode = ReadInt(p + 8);
        const int32_t nIndex = ReadInt(p + 12);
        const uint8_t* pPayload = p + kHeaderSize;
        const int32_t nPayload = nSize - kHeaderSize;
        CPhysicsMeshData* pTarget = nTarget >= 0 && static_cast<size_t>(nTarget) < p_apObjects.size()
                                        ? p_apObjects[nTarget]
                                        : nullptr;
        // Advances before any skip, so a record without a target cannot stall the loop.
        nOffset += nSize;
        if (pTarget == nullptr)
            continue;
        switch (nOpcode)
        {
        case e_OpSetPosition:
            if (nPayload >= 12)
                pTarget->SetBodyPosition(nIndex, ReadVector(pPayload));
            break;
        case e_OpSetRotation:
            if (nPayload >= 36)
            {
                float af[9];
                std::memcpy(af, pPayload, 36);
                pTarget->SetBodyRotation(nIndex, af);
            }
            break;
        case e_OpSetInertia:
            if (nPayload >= 12)
                pTarget->SetInertia(nIndex, ReadVector(pPayload));
            break;
        case e_OpSetLinearVelocity:
            if (nPayload >= 12)
                pTarget->SetLinearVelocity(nIndex, ReadVector(pPayload));
            break;
        case e_OpSetAngularVelocity:
            if (nPayload >= 12)
                pTarget->SetAngularVelocity(nIndex, ReadVector(pPayload));
            break;
        case e_OpReserved5:
            // The third argument is read at p + 28, which is payload offset 12, hence the minimum
            // of 16 bytes.
            if (nPayload >= 16)
                pTarget->Reserved3(nIndex, pPayload, ReadInt(p + 28));
            break;
        case e_OpReserved6:
            pTarget->Reserved1(nIndex);
            break;
        case e_OpActivate:
            pTarget->Activate(nIndex);
            break;
        case e_OpDisableJoint:
            pTarget->DisableJoint(nIndex);
            break;
        case e_OpEnableJoint:
            pTarget->EnableJoint(nIndex);
            break;
        case e_OpSetMode:
            if (nPayload >= 5)
                pTarget->SetMode(nIndex, ReadInt(pPayload), pPayload[4] != 0);
            break;
        default:
            break;
        }
    }
    // Only the fill level is reset; the storage stays for the next cycle. Clearing the report flag
    // lets the next overflow be logged again, while m_nDropped keeps its running total.
    m_nUsed = 0;
    m_bDropReported = false;
    m_ReplayThread.store(std::thread::id(), std::memory_order_release);
}

} // namespace SarvelEngine
