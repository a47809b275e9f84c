// The base of everything placed in a world: game objects with a model,
// lights of the light system, camera points of view and the rendering
// engine's instances. The world's instance table gives each its index.
#pragma once

#include <cstdint>

#include "platform/vector3.h"
#include "render/engine/matrix.h"

struct SScriptMessage;

// The id that stands for no instance; a table lookup of it yields none.
constexpr uint32_t kVantorInstanceNoId = 0x12300000u;
constexpr uint32_t kVantorInstanceIndexMask = 0xFFFFFFu;

// Kinds, in the low 5 bits of the flag word.
enum EVantorInstanceKind : uint32_t
{
    e_VantorKindGameObject = 1,
    e_VantorKindLight = 2,
    e_VantorKindCameraPOV = 3,
    e_VantorKindRenderInstance = 4,
    e_VantorKindRenderLight = 5
};

constexpr uint32_t kVantorKindMask = 0x1Fu;
// Always visible and member of the dynamic collision list; also "position not
// driven by the root node" for path movement (one bit, both effects).
constexpr uint32_t kVantorFlagAlwaysVisible = 0x20u;
constexpr uint32_t kVantorFlagNoCollision = 0x40u;
constexpr uint32_t kVantorFlagVisible = 0x80u;
constexpr uint32_t kVantorFlagCameraTransparent = 0x100u;

// UpdateVisual flags.
constexpr uint32_t kVisualEvaluatePose = 1u;
constexpr uint32_t kVisualSubmit = 4u;

// A query id that tests every kind of collision: the index in the low 16
// bits, the high 16 bits all set.
inline uint32_t AllCollisionsQueryId(uint32_t p_nId) { return p_nId | 0xFFFF0000u; }

class CVantorInstance
{
  public:
    // 1. The destructor ends the object; it does not unlink it from its cell.
    virtual ~CVantorInstance() = default;
    // 2. Resets the world links (no cell, no zone, visit stamp -1, distance mask 0).
    virtual void Init();
    // 3.
    virtual void Restart() {}
    // 4. Flag 1 evaluates the pose, flag 4 submits the model.
    virtual void UpdateVisual(uint32_t) {}
    // 5-8.
    virtual void PreUpdate() {}
    virtual void PostUpdate() {}
    virtual void LateUpdate() {}
    virtual void Update() {}
    // 9. Non-zero makes the instance visible this frame.
    virtual uint32_t GetVisibleViewMask() { return 0; }
    // 10. The address of the game class code word; null for non-game objects.
    virtual const uint16_t* GetGameClassCode() { return nullptr; }
    // 11-16. Collision operations; answers go to the collision result record.
    // Implementations keep the contract of AcceptQuery.
    virtual void CollideSegment(const SVector3&, const SVector3&, uint32_t) {}
    virtual void CollideRay(const SVector3&, const SVector3&, uint32_t) {}
    virtual void ProbeGround(const SVector3&, uint32_t) {}
    // The transform holds three axis columns and the origin (see collision.h).
    virtual bool CollideSweptSphere(const SVector3&, float, float, float, SVector3&, SVector3&, uint32_t,
                                    const SMatrix34*)
    {
        return false;
    }
    virtual bool CollideSphere(const SVector3&, float, SVector3&, SVector3&, uint32_t) { return false; }
    virtual bool GatherSphereContacts(const SVector3&, float, SVector3&, SVector3&, uint32_t) { return false; }
    // 17. A numbered message below 500; true when handled.
    virtual bool OnScriptMessage(const SScriptMessage&) { return false; }
    // 18.
    virtual void GetPositionPtr(SVector3** p_ppOut) { *p_ppOut = &m_vPosition; }
    // 19-20. Entered or left the world's active list.
    virtual void OnActivated() {}
    virtual void OnDeactivated() {}

    // World links (the current world). A null point means the position.
    void AddToWorldCell(const SVector3* p_pPoint);
    void UpdateWorldCell(const SVector3* p_pPoint);
    void RemoveFromWorldCell();

    // The collision contract: placed, not excluded, not yet tested at this
    // value of the world's instance-visit counter (the stamp is taken here),
    // and the query's mask (high 16 bits) shares a bit with the collision bits.
    bool AcceptQuery(uint32_t p_nQueryId, uint32_t p_nCollisionBits);

    uint32_t GetKind() const { return m_nFlags & kVantorKindMask; }
    uint32_t GetIndex() const { return m_nId & kVantorInstanceIndexMask; }

    uint32_t m_nId = kVantorInstanceNoId;
    uint32_t m_nFlags = 0;
    SVector3 m_vPosition = {0, 0, 0};
    int32_t m_nZone = -1;
    int32_t m_nPlacementCell = -1;
    int32_t m_nVisitStamp = -1;
    int32_t m_nDistanceMask = 0;
    CVantorInstance* m_pNextInCell = nullptr;
    // The instance before this one in its cell (null at the head): leaving
    // the cell costs the same however many the cell holds.
    CVantorInstance* m_pPreviousInCell = nullptr;
    CVantorInstance* m_pNextActive = nullptr;
};
