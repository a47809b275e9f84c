/*
 * Builds small physical models by hand and runs them in a physics engine. The model functions
 * assemble nodes and parts into a source; CPhysicsScene::Create turns that into a description
 * through the engine's cache, then into a body. The scene owns its world and engine, and Frame
 * drives both halves of a step. ThreadNames stands apart and reads Linux's /proc.
 */
#include "support/physics_samples.h"

namespace PhysicsTest
{

using namespace SarvelEngine;

const float kIdentityRows[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

SMatrix34 TranslationMatrix(float p_fX, float p_fY, float p_fZ)
{
    return SMatrix34{{{1, 0, 0, p_fX}, {0, 1, 0, p_fY}, {0, 0, 1, p_fZ}}};
}

SPhysicsModelNode MakeNode(const char* p_szName, int32_t p_nParent, float p_fX, float p_fY, float p_fZ)
{
    SPhysicsModelNode Node;
    Node.m_sName = p_szName;
    Node.m_nParent = p_nParent;
    Node.m_Bind = TranslationMatrix(p_fX, p_fY, p_fZ);
    // The inverse of the bind matrix. Negating the offset is enough because a node has no
    // rotation: the head, bound at y = 60, gets -60 and the two cancel.
    Node.m_Skin = TranslationMatrix(-p_fX, -p_fY, -p_fZ);
    return Node;
}

SPhysicsModelPart MakePart(const char* p_szName, std::vector<int32_t> p_anNodes, float p_fX, float p_fY,
                           float p_fZ)
{
    SPhysicsModelPart Part;
    Part.m_sName = p_szName;
    Part.m_anNodes = std::move(p_anNodes);
    Part.m_afPosition[0] = p_fX;
    Part.m_afPosition[1] = p_fY;
    Part.m_afPosition[2] = p_fZ;
    return Part;
}

SPhysicsModelSource CrateModel(int32_t p_nModel, float p_fShapeSize)
{
    SPhysicsModelSource Source;
    Source.m_nModel = p_nModel;
    // Crate 1 gets 0x101 and figure 1 gets 0x201, so the two kinds keep distinct ids while model
    // numbers stay below 0x100.
    Source.m_nInstanceId = 0x100 + static_cast<uint32_t>(p_nModel);
    Source.m_bHasCPUMesh = true;
    Source.m_aNodes.push_back(MakeNode("crate", -1, 0, 0, 0));
    // The default size 0.25 gives the half extent of 25 that kCrateHalfHeight holds; another size
    // does not change that constant.
    SPhysicsModelPart Box = MakePart("box_phy_crate", {0}, 0, 0, 0);
    for (float& f : Box.m_afShapeSize)
        f = p_fShapeSize;
    Source.m_aParts.push_back(MakePart("crate_lid", {0}, 0, 0, 0)); // drawn only
    Source.m_aParts.push_back(Box);
    return Source;
}

SPhysicsModelSource FigureModel(int32_t p_nModel)
{
    SPhysicsModelSource Source;
    Source.m_nModel = p_nModel;
    Source.m_nInstanceId = 0x200 + static_cast<uint32_t>(p_nModel);
    Source.m_bHasCPUMesh = true;
    Source.m_aNodes.push_back(MakeNode("torso", -1, 0, 0, 0));
    Source.m_aNodes.push_back(MakeNode("head", 0, 0, kFigureNeckLength, 0));
    // The position is one end of the capsule's axis and m_afSecond the other. The radius adds 15
    // beyond each end, so the torso spans y -45 to 45.
    SPhysicsModelPart Torso = MakePart("capsule_phy_torso", {0}, 0, -30, 0);
    Torso.m_afSecond[1] = 30.0f;
    Torso.m_fRadius = 15.0f;
    // Spans y 65 to 95, which leaves a gap of 20 above the torso; the joint at 60 lies in it.
    SPhysicsModelPart Head = MakePart("sphere_phy_head", {1}, 0, 80, 0);
    Head.m_fRadius = 15.0f;
    SPhysicsModelPart Neck = MakePart("sphere_phyjoint_neck", {0, 1}, 0, kFigureNeckLength, 0);
    Source.m_aParts.push_back(Torso);
    Source.m_aParts.push_back(Head);
    Source.m_aParts.push_back(Neck);
    return Source;
}

} // namespace PhysicsTest

#include <dirent.h>
#include <fstream>

#include "scene/physics/physics_engine.h"
#include "scene/physics/physics_mesh_data.h"
#include "scene/world/vantor_world.h"
#include "support/world_fixture.h"

namespace PhysicsTest
{

CPhysicsScene::CPhysicsScene(bool p_bLevel)
{
    m_pWorld = new CVantorWorld(nullptr);
    m_pWorld->SetGeometry(WorldTest::TwoCellWorld());
    m_pEngine = static_cast<CPhysicsEngineImpl*>(CreateLevelPhysics());
    if (p_bLevel)
        m_pEngine->CreateLevelCollision(nullptr);
}

CPhysicsScene::~CPhysicsScene()
{
    // Ends a step a test may have begun itself, before the engine is deleted. After Frame this is
    // a second EndStep in a row.
    m_pEngine->EndStep();
    delete m_pEngine;
    delete m_pWorld;
}

CPhysicsMeshDataImpl* CPhysicsScene::Create(const SPhysicsModelSource& p_rSource, float p_fX, float p_fY,
                                            float p_fZ, const float* p_afRotation)
{
    const SMeshPhysicsDesc* pDesc =
        GetMeshPhysicsDesc(m_pEngine->GetDescriptionCache(), p_rSource, kJointDefaultLimit);
    const SVector3 vAt{p_fX, p_fY, p_fZ};
    return static_cast<CPhysicsMeshDataImpl*>(m_pEngine->CreateMeshData(
        pDesc, vAt, p_afRotation != nullptr ? p_afRotation : kIdentityRows, nullptr, nullptr));
}

void CPhysicsScene::Frame()
{
    m_pEngine->BeginStep(2.0f / 60.0f);
    m_pEngine->EndStep();
}

void CPhysicsScene::Frames(int p_nCount)
{
    for (int i = 0; i < p_nCount; ++i)
        Frame();
}

std::vector<std::string> ThreadNames()
{
    std::vector<std::string> aNames;
    // Linux lists one directory per thread here. If it cannot be opened, the result is empty.
    DIR* pDir = opendir("/proc/self/task");
    if (pDir == nullptr)
        return aNames;
    while (dirent* pEntry = readdir(pDir))
    {
        if (pEntry->d_name[0] == '.')
            continue;
        // A thread may end between the listing and this open; the read then fails and its name is
        // left out.
        std::ifstream File(std::string("/proc/self/task/") + pEntry->d_name + "/comm");
        std::string sName;
        if (std::getline(File, sName))
            aNames.push_back(sName);
    }
    closedir(pDir);
    return aNames;
}

} // namespace PhysicsTest
