// qelbrin-mesh: model import for the engine's mesh files.
//   qelbrin-mesh IN.gltf|IN.glb|IN.obj OUT.msh   import a model
//   qelbrin-mesh --model IN.gltf BASE            a level model store model (BASE.mb2, BASE.ins)
//   qelbrin-mesh --anim IN.gltf OUT.big [KEYS]   the scene's animations as an animation store
//   qelbrin-mesh --dump FILE.msh|FILE.big        print a mesh or animation store file
// Nodes keep their names and hierarchy; every node is a bone. Meshes on nodes
// whose names carry a CPU-mesh prefix (poly_, convex_, sphere_, capsule_,
// box_, col_, vol_, ao_, nav_, obs_, house_) become CPU-mesh parts under that
// name (collision, volumes, physics shapes); the others become drawable
// packets with positions, texture coordinates, colours and, when skinned,
// four weights and bone indices per vertex. The scene is first turned into
// the mesh file's frame (model_axes.h: z up, facing -y, in engine units); a
// collision face keeps its corners in source order, which is the engine's
// winding once mirrored, and its plane faces out.
// A ragdoll side file IN.ragdoll beside the source (ragdoll_source.h) gives
// the model its ragdoll: the pieces its body falls into when it dies.

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "anim_export.h"
#include "mesh_dump.h"
#include "model_axes.h"
#include "model_import.h"
#include "ragdoll_source.h"
#include "platform/program_options.h"
#include "render/engine/cpu_mesh.h"
#include "render/engine/mesh_file.h"
#include "support/mesh_file_writer.h"
#include "platform/program_options.h"

namespace
{

using MeshTest::CMeshFileWriter;

// One row of the flattened scene. m_nParent is an index into the same vector, -1 for the root, and
// m_Global is the product of the transformations from the root down to this node. m_pNode points
// into the importer's scene, so a row is good only while the Importer that read the scene lives.
struct SNodeInfo
{
    const aiNode* m_pNode;
    int32_t m_nParent;
    aiMatrix4x4 m_Global;
};

// Walks the tree depth first and appends a node before its children, so a parent has a lower index
// than its children. A root with children A and C, where A has a child B, gives root 0, A 1, B 2,
// C 3 and parents -1, 0, 1, 0. These indices serve as node and bone numbers in the rest of the
// import.
void CollectNodes(const aiNode* p_pNode, int32_t p_nParent, const aiMatrix4x4& p_ParentGlobal,
                  std::vector<SNodeInfo>& p_rOut)
{
    const aiMatrix4x4 Global = p_ParentGlobal * p_pNode->mTransformation;
    // Taken before the push, so it is the index this node is about to get and the parent index its
    // children receive.
    const int32_t nIndex = int32_t(p_rOut.size());
    p_rOut.push_back({p_pNode, p_nParent, Global});
    for (unsigned i = 0; i < p_pNode->mNumChildren; ++i)
        CollectNodes(p_pNode->mChildren[i], nIndex, Global, p_rOut);
}

// A node named "fragment_..." holds the pieces an exploding object's model
// flies apart into: its packets carry the fragment bit in their flags word.
bool IsFragmentName(const char* p_szName)
{
    return std::strncmp(p_szName, "fragment_", 9) == 0;
}

// Decides on the node's name alone, and the match is case sensitive. The two prefixes tested here
// count as CPU parts whatever flags the classifier gives them; other names count when their flags
// are not zero.
bool IsCPUPartName(const char* p_szName)
{
    for (const char* szPrefix : {"poly_", "convex_"})
        if (std::strncmp(p_szName, szPrefix, std::strlen(szPrefix)) == 0)
            return true;
    return SarvelEngine::ClassifyCPUMeshPartName(p_szName) != 0;
}

// Keeps the upper three rows, with the translation in the fourth column. The last row is dropped,
// which loses nothing for a placement, where it is 0 0 0 1.
MeshTest::SMatrix ToMatrix(const aiMatrix4x4& m)
{
    MeshTest::SMatrix Out;
    const float af[3][4] = {{m.a1, m.a2, m.a3, m.a4}, {m.b1, m.b2, m.b3, m.b4}, {m.c1, m.c2, m.c3, m.c4}};
    std::memcpy(Out.m_af, af, sizeof(af));
    return Out;
}

// Appends the four bytes of the float as they lie in memory; memcpy reads them without breaking
// the aliasing rules.
void PutF32(std::vector<uint8_t>& p_rOut, float f)
{
    uint8_t b[4];
    std::memcpy(b, &f, 4);
    p_rOut.insert(p_rOut.end(), b, b + 4);
}

// Reads the source, converts its axes, flattens the nodes, then sorts each mesh reference into a
// CPU part or a packet and hands the lists to the writer. Returns 0, or 1 after a message on
// stderr. The file is saved as the last step, so an error found before it leaves no partly
// converted output.
int Import(const char* p_szIn, const char* p_szOut)
{
    Assimp::Importer Importer;
    // Triangulation gives faces of three corners, the weight limit leaves at most four bones a
    // vertex, which is what the four slots below can hold, and sorting by primitive type splits
    // mixed meshes so that points and lines can be skipped as whole meshes.
    const aiScene* pScene = Importer.ReadFile(p_szIn, aiProcess_Triangulate | aiProcess_LimitBoneWeights |
                                                          aiProcess_SortByPType);
    if (pScene == nullptr || pScene->mRootNode == nullptr)
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: %s\n", p_szIn, Importer.GetErrorString());
        return 1;
    }
    // The importer owns the scene and hands it out as const; it is changed in place here. This
    // must come before CollectNodes, so that node placements, vertices and bone offset matrices
    // are all in the same frame and units.
    ConvertSceneAxes(*const_cast<aiScene*>(pScene), EModelAxes::e_MeshFile);
    std::vector<SNodeInfo> aNodes;
    CollectNodes(pScene->mRootNode, -1, aiMatrix4x4(), aNodes);
    if (aNodes.size() > size_t(SarvelEngine::kMeshMaxNodes))
    {
        std::fprintf(stderr, "qelbrin-mesh: %zu nodes, at most %d\n", aNodes.size(), SarvelEngine::kMeshMaxNodes);
        return 1;
    }
    std::vector<std::string> aNames;
    std::vector<int32_t> aParents;
    std::map<std::string, int32_t> NodeByName;
    for (size_t i = 0; i < aNodes.size(); ++i)
    {
        std::string sName = aNodes[i].m_pNode->mName.C_Str();
        // An unnamed node gets a name from its index, so the fourth node becomes node3.
        if (sName.empty())
            sName = "node" + std::to_string(i);
        // Bones are found again by name: a cut name could stand for another node.
        if (sName.size() > size_t(SarvelEngine::kMeshMaxNameLength))
        {
            std::fprintf(stderr, "qelbrin-mesh: %s: node name %s is longer than %d bytes\n", p_szIn, sName.c_str(),
                         SarvelEngine::kMeshMaxNameLength);
            return 1;
        }
        aNames.push_back(sName);
        aParents.push_back(aNodes[i].m_nParent);
        // emplace keeps the entry already there, so when two nodes share a name, bones and ragdoll
        // pieces that use the name find the one with the lower index.
        NodeByName.emplace(sName, int32_t(i));
    }
    // Skin matrices: the inverse of each node's bind placement, or the
    // offset matrix of a bone that names it.
    std::vector<MeshTest::SMatrix> aSkin;
    // Starts with one matrix per node in node order, so a node index addresses its skin matrix
    // directly. The mesh loop below replaces the entries of nodes that a mesh bone names.
    for (const SNodeInfo& Node : aNodes)
    {
        aiMatrix4x4 Inverse = Node.m_Global;
        Inverse.Inverse();
        aSkin.push_back(ToMatrix(Inverse));
    }
    std::vector<std::string> aMaterials;
    for (unsigned i = 0; i < pScene->mNumMaterials; ++i)
    {
        // The name stays empty when the material has none, and "Default" takes its place. One name
        // is kept for each scene material in order, so a mesh's mMaterialIndex can be used
        // unchanged as the index into this list.
        aiString Name;
        pScene->mMaterials[i]->Get(AI_MATKEY_NAME, Name);
        std::string s = Name.length > 0 ? Name.C_Str() : "Default";
        if (s.size() > size_t(SarvelEngine::kMeshMaxNameLength))
        {
            std::fprintf(stderr, "qelbrin-mesh: %s: material name %s is longer than %d bytes\n", p_szIn, s.c_str(),
                         SarvelEngine::kMeshMaxNameLength);
            return 1;
        }
        aMaterials.push_back(s);
    }

    std::vector<MeshTest::SLodPacket> aPackets;
    std::vector<uint32_t> aPartFlags; // per packet; written only when some packet is a fragment
    bool bFragments = false;
    std::vector<MeshTest::SCPUPart> aParts;
    // The model's bounds hold its drawable packets and its CPU parts alike, so
    // that a model of collision parts alone is not culled as a point.
    float afMin[3] = {1e30f, 1e30f, 1e30f}, afMax[3] = {-1e30f, -1e30f, -1e30f};
    auto Grow = [&](const aiVector3D& P) {
        for (unsigned k = 0; k < 3; ++k)
        {
            afMin[k] = std::min(afMin[k], P[k]);
            afMax[k] = std::max(afMax[k], P[k]);
        }
    };
    // Meshes are visited through the nodes that refer to them. A mesh used by two nodes is
    // therefore written twice, each time placed by its own node and bound to it.
    for (size_t n = 0; n < aNodes.size(); ++n)
    {
        const aiNode* pNode = aNodes[n].m_pNode;
        const aiMatrix4x4& G = aNodes[n].m_Global;
        for (unsigned k = 0; k < pNode->mNumMeshes; ++k)
        {
            const aiMesh* pMesh = pScene->mMeshes[pNode->mMeshes[k]];
            if (!(pMesh->mPrimitiveTypes & aiPrimitiveType_TRIANGLE))
                continue;
            // 65536 vertices have indices 0 to 65535, just what the 16-bit indices below can hold.
            if (pMesh->mNumVertices > 65536)
            {
                std::fprintf(stderr, "qelbrin-mesh: mesh %s has %u vertices, at most 65536\n", pMesh->mName.C_Str(),
                             pMesh->mNumVertices);
                return 1;
            }
            // Vertices are stored in model space. For an unskinned mesh the node's inverse bind
            // matrix undoes this: on a node raised by 200, a vertex at height 5 is stored at 205,
            // and the skin matrix brings it back to 5 before the node's current placement is
            // applied.
            std::vector<aiVector3D> aPositions;
            for (unsigned v = 0; v < pMesh->mNumVertices; ++v)
                aPositions.push_back(G * pMesh->mVertices[v]);
            // Corners keep their source order, and faces without exactly three corners are left
            // out, so the list length is always a multiple of three.
            std::vector<uint16_t> aIndices;
            for (unsigned f = 0; f < pMesh->mNumFaces; ++f)
                if (pMesh->mFaces[f].mNumIndices == 3)
                    for (unsigned c = 0; c < 3; ++c)
                        aIndices.push_back(uint16_t(pMesh->mFaces[f].mIndices[c]));
            // The node's name decides, not the mesh's, so all triangle meshes on one node go the
            // same way, and several meshes on a CPU node become several parts of the same name.
            if (IsCPUPartName(aNames[n].c_str()))
            {
                MeshTest::SCPUPart P;
                P.m_sName = aNames[n];
                P.m_nVertexCount = int32_t(aPositions.size());
                // A CPU part is rigid: each vertex has the single weight 1 and follows the node
                // the mesh hangs on.
                P.m_nWeightsPerVertex = 1;
                P.m_nFaceCount = int32_t(aIndices.size() / 3);
                P.m_nIndexCount = int32_t(aIndices.size());
                P.m_anBones[0] = uint32_t(n);
                P.m_nMaterial = int32_t(pMesh->mMaterialIndex);
                aiVector3D Low(1e30f, 1e30f, 1e30f), High(-1e30f, -1e30f, -1e30f);
                for (const aiVector3D& V : aPositions)
                {
                    P.m_aVertices.insert(P.m_aVertices.end(), {V.x, V.y, V.z, 1.0f});
                    P.m_aNodes.push_back(uint16_t(n));
                    P.m_aWeights.push_back(1.0f);
                    Low = aiVector3D(std::min(Low.x, V.x), std::min(Low.y, V.y), std::min(Low.z, V.z));
                    High = aiVector3D(std::max(High.x, V.x), std::max(High.y, V.y), std::max(High.z, V.z));
                    Grow(V);
                }
                // The box is aligned to the model's axes, since it is measured on vertices already
                // in model space. Position, extents, radii and capsule axis are filled for every
                // part, whatever its kind.
                const aiVector3D Centre = (Low + High) * 0.5f, Half = (High - Low) * 0.5f;
                P.m_afPosition[0] = Centre.x;
                P.m_afPosition[1] = Centre.y;
                P.m_afPosition[2] = Centre.z;
                // A box shape's size is stored in hundreds of units (the
                // physics and the hit shapes multiply it by 100); other parts
                // keep their half extents as they are.
                const float fSizeScale =
                    (SarvelEngine::ClassifyCPUMeshPartName(aNames[n].c_str()) & SarvelEngine::e_CPUPart_Box) != 0
                        ? 0.01f
                        : 1.0f;
                P.m_afHalfExtents[0] = Half.x * fSizeScale;
                P.m_afHalfExtents[1] = Half.y * fSizeScale;
                P.m_afHalfExtents[2] = Half.z * fSizeScale;
                // The largest half extent, so the sphere reaches the farthest faces of the box,
                // though not its corners.
                P.m_fSphereRadius = std::max({Half.x, Half.y, Half.z});
                // A capsule lies along the box's longest side.
                const unsigned nLong = Half.z >= Half.x && Half.z >= Half.y ? 2u : (Half.y >= Half.x ? 1u : 0u);
                // The radius is the smaller of the two other half extents, and the half axis is
                // what remains of the longest one, so axis and cap together span the full length.
                // Half extents 20, 30, 80 give nLong 2, radius 20 and a half axis of 60 along z.
                // On a tie z goes before y, and y before x.
                P.m_fCapsuleRadius = std::min(Half[(nLong + 1) % 3], Half[(nLong + 2) % 3]);
                P.m_afCapsuleHalfAxis[nLong] = std::max(0.0f, Half[nLong] - P.m_fCapsuleRadius);
                for (size_t t = 0; t + 2 < aIndices.size(); t += 3)
                {
                    const aiVector3D &a = aPositions[aIndices[t]], &b = aPositions[aIndices[t + 1]],
                                     &c = aPositions[aIndices[t + 2]];
                    float afPlane[4];
                    // Passing the address of x as an array of three floats relies on x, y and z
                    // lying next to each other in aiVector3D.
                    OutwardPlane(&a.x, &b.x, &c.x, afPlane);
                    // A face start is the position of the face's first corner in the index list,
                    // so triangle 0 starts at 0, triangle 1 at 3 and triangle 2 at 6.
                    P.m_aFaceStarts.push_back(uint16_t(t));
                    P.m_aFaceSizes.push_back(3);
                    P.m_aPlanes.insert(P.m_aPlanes.end(), afPlane, afPlane + 4);
                }
                P.m_aIndices = aIndices;
                // Face starts are 16 bits wide. 65535 indices, which is 21845 triangles, still
                // pass; a larger part is refused here, before it joins aParts, so starts cut short
                // in the loop above never reach the file.
                if (aIndices.size() > 65535)
                {
                    std::fprintf(stderr, "qelbrin-mesh: part %s has too many faces\n", P.m_sName.c_str());
                    return 1;
                }
                // A shape (sphere, capsule, box) is its header alone: the
                // reader makes its few vertices from it and takes no streams.
                if ((SarvelEngine::ClassifyCPUMeshPartName(P.m_sName.c_str()) &
                     (SarvelEngine::e_CPUPart_Sphere | SarvelEngine::e_CPUPart_Capsule | SarvelEngine::e_CPUPart_Box)) != 0)
                {
                    // The streams go, while the centre, extents, radii, half axis, bone and
                    // material set above stay with the part.
                    P.m_aVertices.clear();
                    P.m_aNodes.clear();
                    P.m_aWeights.clear();
                    P.m_aIndices.clear();
                    P.m_aFaceStarts.clear();
                    P.m_aFaceSizes.clear();
                    P.m_aPlanes.clear();
                }
                aParts.push_back(P);
                continue;
            }
            // A drawable packet.
            MeshTest::SLodPacket Packet;
            // The streams must describe the bytes the vertex loop writes, in the same order: seven
            // floats and a four-byte colour make 32 bytes a vertex, and four weights and four bone
            // bytes bring a skinned vertex to 52.
            Packet.m_aStreams = MeshTest::TexturedStreams();
            Packet.m_nMaterial = int32_t(pMesh->mMaterialIndex);
            // Both start at zero, and a weight of zero marks a slot that is still free.
            std::vector<std::array<float, 4>> aWeights(pMesh->mNumVertices, {0, 0, 0, 0});
            std::vector<std::array<uint8_t, 4>> aBones(pMesh->mNumVertices, {0, 0, 0, 0});
            const bool bSkinned = pMesh->HasBones();
            if (bSkinned)
            {
                if (pMesh->mNumBones > unsigned(SarvelEngine::kMeshMaxPalette))
                {
                    std::fprintf(stderr, "qelbrin-mesh: mesh %s has %u bones, at most 64\n", pMesh->mName.C_Str(),
                                 pMesh->mNumBones);
                    return 1;
                }
                MeshTest::SStreamElement Weights, Indices;
                Weights.m_nCode = 32;
                Weights.m_nType = 3;
                Indices.m_nCode = 33;
                Indices.m_nType = 4;
                // Weights go before indices, as the vertex loop appends them.
                Packet.m_aStreams.push_back(Weights);
                Packet.m_aStreams.push_back(Indices);
                for (unsigned b = 0; b < pMesh->mNumBones; ++b)
                {
                    const aiBone* pBone = pMesh->mBones[b];
                    const auto it = NodeByName.find(pBone->mName.C_Str());
                    // A bone whose name matches no node is bound to node 0, the root.
                    const int32_t nNode = it != NodeByName.end() ? it->second : 0;
                    // Entry b of the palette is bone b of this mesh. The vertices store that
                    // palette position, not the node index, which is why a byte is enough for it.
                    Packet.m_aPalette.push_back(uint32_t(nNode));
                    // There is one skin matrix per node for the whole file, so when several meshes
                    // use the same bone, the offset matrix of the last one read stays.
                    aSkin[size_t(nNode)] = ToMatrix(pBone->mOffsetMatrix);
                    for (unsigned w = 0; w < pBone->mNumWeights; ++w)
                    {
                        const aiVertexWeight& W = pBone->mWeights[w];
                        auto& rWeights = aWeights[W.mVertexId];
                        // Puts the influence in the first free slot. A vertex weighted 0.7 to bone
                        // 2 and 0.3 to bone 5 ends with weights 0.7, 0.3, 0, 0 and bones 2, 5, 0,
                        // 0. With all four slots taken the loop ends without storing anything.
                        for (int s = 0; s < 4; ++s)
                            if (rWeights[size_t(s)] == 0.0f)
                            {
                                rWeights[size_t(s)] = W.mWeight;
                                aBones[W.mVertexId][size_t(s)] = uint8_t(b);
                                break;
                            }
                    }
                }
            }
            else
            {
                // An unskinned packet has a palette of one entry, the node it hangs on, and
                // carries no weight or index streams.
                Packet.m_aPalette.push_back(uint32_t(n));
                Packet.m_anBones[0] = uint32_t(n);
            }
            MeshTest::SRange Range;
            Range.m_nVertexCount = pMesh->mNumVertices;
            for (unsigned v = 0; v < pMesh->mNumVertices; ++v)
            {
                const aiVector3D& P = aPositions[v];
                const aiVector3D UV = pMesh->HasTextureCoords(0) ? pMesh->mTextureCoords[0][v] : aiVector3D();
                // The second texture coordinate is turned over, so 0.25 is stored as 0.75. A mesh
                // without texture coordinates gets 0 and 1.
                for (float f : {P.x, P.y, P.z, 1.0f, UV.x, 1.0f - UV.y, 0.0f})
                    PutF32(Range.m_aVertices, f);
                // Opaque white, used for meshes without vertex colours.
                uint32_t nColor = 0xFFFFFFFFu;
                if (pMesh->HasVertexColors(0))
                {
                    const aiColor4D& C = pMesh->mColors[0][v];
                    // Clamps before scaling, so a value outside 0 to 1 cannot spill into the
                    // neighbouring channel, and rounds to nearest: 0.5 gives 127.5, stored as 128.
                    auto Byte = [](float f) { return uint32_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); };
                    nColor = (Byte(C.a) << 24) | (Byte(C.r) << 16) | (Byte(C.g) << 8) | Byte(C.b);
                }
                // The lowest byte goes first, so the order in the file is blue, green, red, alpha.
                // Opaque red, 0xFFFF0000, is written as 00 00 FF FF.
                for (int k = 0; k < 4; ++k)
                    Range.m_aVertices.push_back(uint8_t(nColor >> (8 * k)));
                if (bSkinned)
                {
                    for (float w : aWeights[v])
                        PutF32(Range.m_aVertices, w);
                    Range.m_aVertices.insert(Range.m_aVertices.end(), aBones[v].begin(), aBones[v].end());
                }
                Grow(P);
            }
            Range.m_aIndices = aIndices;
            Packet.m_aRanges.push_back(Range);
            aPackets.push_back(Packet);
            // The other parts are the intact object: every bit but the fragments'.
            const bool bFragment = IsFragmentName(aNames[n].c_str());
            bFragments = bFragments || bFragment;
            // Pushed once for each packet, right after it, so the same index means the same packet
            // in both lists.
            aPartFlags.push_back(bFragment ? SarvelEngine::kMeshPartFragmentBit : ~SarvelEngine::kMeshPartFragmentBit);
        }
    }
    // No vertex was added, so the bounds become a point at the origin instead of the huge starting
    // values. Testing x is enough because Grow changes all three axes together.
    if (afMin[0] > afMax[0])
        afMin[0] = afMin[1] = afMin[2] = afMax[0] = afMax[1] = afMax[2] = 0.0f;
    const float afCentre[3] = {(afMin[0] + afMax[0]) * 0.5f, (afMin[1] + afMax[1]) * 0.5f,
                               (afMin[2] + afMax[2]) * 0.5f};
    // Half the diagonal of the box, so the sphere about its centre reaches the corners. A box of
    // 60 by 80 by 0 gives half of 100, a radius of 50.
    const float fRadius = 0.5f * std::sqrt((afMax[0] - afMin[0]) * (afMax[0] - afMin[0]) +
                                           (afMax[1] - afMin[1]) * (afMax[1] - afMin[1]) +
                                           (afMax[2] - afMin[2]) * (afMax[2] - afMin[2]));
    // Each packet carries the bounds of the whole model, not its own, so they can be filled in
    // only after the last mesh has been added.
    for (MeshTest::SLodPacket& Packet : aPackets)
    {
        Packet.m_afCentre[0] = afCentre[0];
        Packet.m_afCentre[1] = afCentre[1];
        Packet.m_afCentre[2] = afCentre[2];
        Packet.m_afHalfExtents[0] = (afMax[0] - afMin[0]) * 0.5f;
        Packet.m_afHalfExtents[1] = (afMax[1] - afMin[1]) * 0.5f;
        Packet.m_afHalfExtents[2] = (afMax[2] - afMin[2]) * 0.5f;
    }

    // The ragdoll side file, when the source has one.
    SarvelEngine::SMeshRagdoll Ragdoll;
    bool bRagdoll = false;
    {
        std::string sSide = p_szIn;
        const size_t nDot = sSide.find_last_of('.');
        const size_t nSlash = sSide.find_last_of('/');
        // Cuts the extension only when the last dot comes after the last slash.
        // "models/tree.v2.gltf" becomes "models/tree.v2.ragdoll", while a dot in a directory name,
        // as in "../rocks/tree", is left alone.
        if (nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash))
            sSide.resize(nDot);
        sSide += ".ragdoll";
        FILE* pSide = std::fopen(sSide.c_str(), "rb"); // outside-file: beside the source named on the command line
        // A model without a side file is normal and goes on without a ragdoll. A side file that is
        // there but cannot be read as a ragdoll ends the import.
        if (pSide != nullptr)
        {
            std::string sText;
            char aBuffer[4096];
            size_t n;
            // Reading stops once the text holds 1048576 bytes, which is 256 full buffers.
            while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pSide)) > 0 && sText.size() < (1u << 20))
                sText.append(aBuffer, n);
            std::fclose(pSide);
            std::string sError;
            if (!ReadRagdollSource(sText, NodeByName, Ragdoll, sError))
            {
                std::fprintf(stderr, "qelbrin-mesh: %s: %s\n", sSide.c_str(), sError.c_str());
                return 1;
            }
            bRagdoll = true;
        }
    }

    CMeshFileWriter W;
    // The header takes the packet count and the bounds of the whole model, so it can be written
    // only when the mesh loop is done.
    W.Header(uint32_t(aPackets.size()), afCentre, fRadius);
    if (!aMaterials.empty())
        W.Materials(aMaterials);
    W.Nodes(aNames, aParents);
    if (bRagdoll)
        W.Ragdoll(Ragdoll);
    // Bones repeat the node names in node order. A bone index is thus also a node index, and
    // aSkin, built in that order, matches both.
    W.Bones(aNames);
    W.BoneBinds(aSkin);
    for (const MeshTest::SLodPacket& Packet : aPackets)
        W.LodPacket(Packet);
    if (bFragments)
        W.PartFlags(aPartFlags);
    for (size_t i = 0; i < aParts.size(); ++i)
        W.CPUPart(aParts[i], uint32_t(i));
    W.End();
    if (!W.Save(p_szOut))
    {
        std::fprintf(stderr, "qelbrin-mesh: cannot write %s\n", p_szOut);
        return 1;
    }
    std::printf("%s: %zu nodes, %zu materials, %zu packets, %zu parts\n", p_szOut, aNames.size(), aMaterials.size(),
                aPackets.size(), aParts.size());
    return 0;
}

// Loads the file into memory and prints it as text. Returns 0 for a file read through to its end,
// 1 when it cannot be opened or the reader reports a failure.
int Dump(const char* p_szPath)
{
    FILE* pFile = std::fopen(p_szPath, "rb");  // outside-file: a file named on the command line
    if (pFile == nullptr)
    {
        std::fprintf(stderr, "qelbrin-mesh: cannot open %s\n", p_szPath);
        return 1;
    }
    std::vector<uint8_t> aBytes;
    uint8_t aBuffer[65536];
    size_t n;
    while ((n = std::fread(aBuffer, 1, sizeof(aBuffer), pFile)) > 0 && aBytes.size() < SarvelEngine::kMeshMaxFileSize)
        aBytes.insert(aBytes.end(), aBuffer, aBuffer + n);
    std::fclose(pFile);
    std::string sOut;
    const std::string sPath = p_szPath;
    // The extension picks the reader, in all lower or all upper case only; other names are read as
    // mesh files. The length test comes first so that size() - 4 cannot wrap on a short path.
    const bool bStore = sPath.size() > 4 && (sPath.compare(sPath.size() - 4, 4, ".big") == 0 ||
                                             sPath.compare(sPath.size() - 4, 4, ".BIG") == 0);
    const bool bOk = bStore ? DumpAnimStore(aBytes, p_szPath, sOut) : DumpMeshFile(aBytes, sOut);
    // Printed even on failure, so the user sees what was read up to the damage and the line that
    // names it.
    std::fputs(sOut.c_str(), stdout);
    return bOk ? 0 : 1;
}

} // namespace

namespace
{
const char* const kUsage =
    "usage: qelbrin-mesh IN.gltf|IN.glb|IN.obj OUT.msh\n"
    "       qelbrin-mesh --model IN.gltf BASE   level model with its animations: BASE.mb2, BASE.ins\n"
    "       qelbrin-mesh --anim IN.gltf OUT.big [KEYS.txt]   animations as an animation store\n"
    "       qelbrin-mesh --dump FILE.msh|FILE.big\n"
    "       qelbrin-mesh --help | --version\n"
    "Sources are y-up, in metres; outputs are in engine units (100 a metre).\n"
    "A file IN.ragdoll beside IN.gltf gives the model a ragdoll, one piece a line:\n"
    "  piece BONE PARENT(- for the root) box|sphere|capsule AX AY AZ BX BY BZ RADIUS MASS LIMIT_DEGREES\n"
    "  (box: centre A, half sizes B; sphere: centre A; capsule: A to B; in the bone's space, metres).\n";
} // namespace

int main(int argc, char** argv)
{
    // A negative answer means neither help nor version was asked for; otherwise the answer is the
    // exit code.
    const int nAnswer = HandleHelpAndVersion(argc, argv, "qelbrin-mesh", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    if (argc == 3 && std::strcmp(argv[1], "--dump") == 0)
        return Dump(argv[2]);
    if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--anim") == 0)
        return ExportAnimations(argv[2], argv[3], argc == 5 ? argv[4] : nullptr);
    if (argc == 4 && std::strcmp(argv[1], "--model") == 0)
        return ImportLevelModel(argv[2], argv[3]);
    // A first argument with a leading dash is never taken as a source file, so a mistyped option
    // ends at the usage text.
    if (argc == 3 && argv[1][0] != '-')
        return Import(argv[1], argv[2]);
    std::fputs(kUsage, stderr);
    // Wrong usage exits with 2, which a script can tell from the 1 of a failed import or dump.
    return 2;
}
