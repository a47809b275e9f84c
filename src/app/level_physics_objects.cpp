#include "app/level_physics_objects.h"

#include "scene/physics/mesh_physics_desc.h"
#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"

namespace
{
CLevelPhysicsObjectPool* s_pPool = nullptr;

// A thrown item's body: a box 40 x 8 x 8 units, about a hand weapon's size.
SarvelEngine::SMeshPhysicsDesc ThrownItemShape()
{
    SarvelEngine::SMeshPhysicsDesc Desc;
    SarvelEngine::SPhysicsBodyDesc Body;
    SarvelEngine::SPhysicsBoxDesc Box;
    Box.m_afHalfExtents[0] = 20.0f;
    Box.m_afHalfExtents[1] = 4.0f;
    Box.m_afHalfExtents[2] = 4.0f;
    Body.m_aBoxes.push_back(Box);
    Body.m_nNode = 0;
    Desc.m_aBodies.push_back(Body);
    Desc.m_nRootBody = 0;
    return Desc;
}
} // namespace

CLevelPhysicsObjectPool::CLevelPhysicsObjectPool(SarvelEngine::CPhysicsEngine& p_rEngine)
{
    static const float s_afIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    // The same shape for every level: described once.
    static const SarvelEngine::SMeshPhysicsDesc Shape = ThrownItemShape();
    m_aRows.resize(1);
    m_aRows[kThrownItemDoubleRow].reserve(size_t(kThrownItemDoubleCount));
    for (int32_t i = 0; i < kThrownItemDoubleCount; ++i)
    {
        // Parked apart from each other so that none starts in contact.
        const SVector3 vAt = {100.0f * float(i), kPhysicsObjectParkingHeight, 0.0f};
        SarvelEngine::CPhysicsMeshData* pObject = p_rEngine.CreateMeshData(&Shape, vAt, s_afIdentity, nullptr, nullptr);
        if (pObject == nullptr || pObject->GetBodyCount() < 1)
            continue;
        // The object counts as dynamic for what it collides with (the level
        // included) while its body waits kinematic and without gravity: the
        // borrower switches the body alone.
        pObject->SetModeAll(SarvelEngine::e_PhysicsModeDynamic, true);
        pObject->SetMode(0, SarvelEngine::e_PhysicsModeDynamic, false);
        pObject->SetMode(0, SarvelEngine::e_PhysicsModeGravity, false);
        m_aRows[kThrownItemDoubleRow].push_back({pObject, false});
    }
}

SarvelEngine::CPhysicsMeshData* CLevelPhysicsObjectPool::Take(int32_t p_nRow)
{
    if (p_nRow < 0 || p_nRow >= GetRowCount())
        return nullptr;
    for (SSlot& r : m_aRows[size_t(p_nRow)])
        if (!r.m_bTaken)
        {
            r.m_bTaken = true;
            return r.m_pObject;
        }
    return nullptr;
}

void CLevelPhysicsObjectPool::Give(int32_t p_nRow, SarvelEngine::CPhysicsMeshData* p_pObject)
{
    if (p_nRow < 0 || p_nRow >= GetRowCount() || p_pObject == nullptr)
        return;
    for (SSlot& r : m_aRows[size_t(p_nRow)])
        if (r.m_pObject == p_pObject)
        {
            r.m_bTaken = false;
            return;
        }
}

int32_t CLevelPhysicsObjectPool::GetFreeCount(int32_t p_nRow) const
{
    if (p_nRow < 0 || p_nRow >= GetRowCount())
        return 0;
    int32_t n = 0;
    for (const SSlot& r : m_aRows[size_t(p_nRow)])
        n += r.m_bTaken ? 0 : 1;
    return n;
}

void OpenLevelPhysicsObjects(SarvelEngine::CPhysicsEngine* p_pEngine)
{
    CloseLevelPhysicsObjects();
    if (p_pEngine == nullptr)
        return;
    s_pPool = new CLevelPhysicsObjectPool(*p_pEngine);
    SetFxPhysicalDoublePool(s_pPool);
}

void CloseLevelPhysicsObjects()
{
    if (s_pPool == nullptr)
        return;
    SetFxPhysicalDoublePool(nullptr);
    delete s_pPool;
    s_pPool = nullptr;
}

CLevelPhysicsObjectPool* GetLevelPhysicsObjects()
{
    return s_pPool;
}
