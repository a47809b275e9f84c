// What a render instance needs of its layered animation player: advancing
// once per frame, the bounding sphere of the current pose, the node and
// skinning matrices written into the render record, and the loading of
// animation sets. The layered player is plugged in through the factory; until
// one is installed, instances get a player that holds the model's rest pose.
#pragma once

#include <cstdint>

class CSarvelInstance;
struct SSarvelRenderRecord;

constexpr int32_t kAnimPlayerDefaultLayers = 8;
constexpr int32_t kAnimPlayerDefaultQueue = 4;

class CInstanceAnimPlayer
{
  public:
    virtual ~CInstanceAnimPlayer() = default;
    // Values below 1 give the defaults (8 layers, 4 queued entries).
    virtual void Setup(int32_t p_nLayers, int32_t p_nQueueSize);
    // The instance whose custom-key and transition operations the player calls.
    virtual void SetOwner(CSarvelInstance* p_pOwner) { m_pOwner = p_pOwner; }
    // Once per engine frame, before the pose is read.
    virtual void Advance() {}
    // Centre (world) and radius of the current pose.
    virtual void ComputeBoundingSphere(const CSarvelInstance& p_rInstance, float p_afCentre[3], float& p_rRadius);
    // Node matrices (node to world) and skinning matrices (model to world
    // through each node) of the current pose, into the record's arrays.
    virtual void WriteMatrices(const CSarvelInstance& p_rInstance, SSarvelRenderRecord& p_rRecord);
    // Adds an animation set numbered from the first id; false when refused.
    virtual bool AddAnimSet(const char* p_szPath, int32_t p_nFirstAnimation);

    int32_t GetLayerCount() const { return m_nLayers; }
    int32_t GetQueueSize() const { return m_nQueueSize; }
    CSarvelInstance* GetOwner() const { return m_pOwner; }

  protected:
    CSarvelInstance* m_pOwner = nullptr;
    int32_t m_nLayers = kAnimPlayerDefaultLayers;
    int32_t m_nQueueSize = kAnimPlayerDefaultQueue;
};

// Makes the player of a render instance (the layered player registers
// itself here); null restores the rest-pose player.
using PFN_CreateInstanceAnimPlayer = CInstanceAnimPlayer* (*)();
void SetInstanceAnimPlayerFactory(PFN_CreateInstanceAnimPlayer p_pfnCreate);
CInstanceAnimPlayer* CreateInstanceAnimPlayer();
