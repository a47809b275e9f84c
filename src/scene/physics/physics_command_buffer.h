// The physics command buffer: changes that game code makes to physics
// objects while the worker may be stepping are recorded here and replayed,
// in order, at the next BeginStep, before the worker is released.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <thread>

#include "platform/vector3.h"

namespace SarvelEngine
{

class CPhysicsMeshData;

class CPhysicsCommandBuffer
{
  public:
    static constexpr int32_t kDefaultCapacity = 4194304;
    static constexpr int32_t kHeaderSize = 16;

    enum EOpcode : int32_t
    {
        e_OpSetPosition = 0,
        e_OpSetRotation = 1,
        e_OpSetInertia = 2,
        e_OpSetLinearVelocity = 3,
        e_OpSetAngularVelocity = 4,
        e_OpReserved5 = 5,
        e_OpReserved6 = 6,
        e_OpActivate = 7,
        e_OpDisableJoint = 8,
        e_OpEnableJoint = 9,
        e_OpSetMode = 10,
    };

    explicit CPhysicsCommandBuffer(int32_t p_nCapacity);
    ~CPhysicsCommandBuffer();
    CPhysicsCommandBuffer(const CPhysicsCommandBuffer&) = delete;
    CPhysicsCommandBuffer& operator=(const CPhysicsCommandBuffer&) = delete;

    // Frees the storage and clears g_pPhysicsCommandBuffer.
    void Release();
    // True except on the thread that is replaying: setters called there act at once.
    bool IsRecording() const;

    // Each returns false when the record does not fit (dropped and reported).
    bool RecordSetPosition(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, const SVector3& p_rV);
    bool RecordSetRotation(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, const float p_afRotation[9]);
    bool RecordSetInertia(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, const SVector3& p_rV);
    bool RecordSetLinearVelocity(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, const SVector3& p_rV);
    bool RecordSetAngularVelocity(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, const SVector3& p_rV);
    bool RecordActivate(const CPhysicsMeshData* p_pTarget, int32_t p_nBody);
    bool RecordDisableJoint(const CPhysicsMeshData* p_pTarget, int32_t p_nJoint);
    bool RecordEnableJoint(const CPhysicsMeshData* p_pTarget, int32_t p_nJoint);
    bool RecordSetMode(const CPhysicsMeshData* p_pTarget, int32_t p_nBody, int32_t p_nMode, bool p_bOn);

    // Replays every record on its object, found by the object's id in the
    // table (records naming no object there are skipped), then empties the buffer.
    void Replay(std::span<CPhysicsMeshData* const> p_apObjects);

    int32_t GetCapacity() const { return m_nCapacity; }
    int32_t GetUsed() const;
    // Records dropped since construction because the buffer was full.
    uint32_t GetDroppedCount() const;

  private:
    bool Append(const CPhysicsMeshData* p_pTarget, int32_t p_nOpcode, int32_t p_nIndex,
                const void* p_pPayload, int32_t p_nPayloadSize);

    mutable std::mutex m_Mutex; // recording threads and the replay
    uint8_t* m_pStorage = nullptr;
    int32_t m_nCapacity = 0;
    int32_t m_nUsed = 0;
    uint32_t m_nDropped = 0;
    bool m_bDropReported = false; // one report per replay cycle
    std::atomic<std::thread::id> m_ReplayThread{};
};

extern CPhysicsCommandBuffer* g_pPhysicsCommandBuffer;

} // namespace SarvelEngine
