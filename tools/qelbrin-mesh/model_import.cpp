// Nodes keep the scene's hierarchy (first child, next sibling) and names (in
// the mesh blocks); names starting "poly_col" or "col_" make collision nodes.
// Vertices of each node's meshes go to model space (the world's frame, in
// engine units: model_axes.h), grouped by node, and the node's centre is its
// placement's origin. Faces keep their corners in source order: once
// mirrored, that is the store's winding (clockwise seen from outside). Animations become node tracks in
// key-time units of 1/30 s: position keys (time, x, y, z) and rotation
// records (time, x, y, z, w) that the loader packs into three-word keys.
// The rotation stored is the conjugate of the file's: the engine applies a
// key's rotation matrix to row vectors.
#include "model_import.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "model_axes.h"
#include "scene/model/level_model.h"
#include "scene/model/model_builder.h"
#include "scene/model/model_store_file.h"

namespace
{
constexpr double kKeyUnitsPerSecond = 30.0;

uint32_t FloatWord(float f)
{
    uint32_t n;
    std::memcpy(&n, &f, 4);
    return n;
}

struct SNode
{
    const aiNode* m_pNode;
    aiMatrix4x4 m_Global;
};

void Collect(const aiNode* p, const aiMatrix4x4& p_Parent, std::vector<SNode>& p_rOut, std::map<const aiNode*, int32_t>& p_rIndex)
{
    const aiMatrix4x4 G = p_Parent * p->mTransformation;
    p_rIndex[p] = int32_t(p_rOut.size());
    p_rOut.push_back({p, G});
    for (unsigned i = 0; i < p->mNumChildren; ++i)
        Collect(p->mChildren[i], G, p_rOut, p_rIndex);
}

bool Save(const std::string& p_sPath, const std::vector<uint8_t>& p_ab)
{
    std::ofstream f(p_sPath, std::ios::binary);  // outside-file: the output named on the command line
    f.write(reinterpret_cast<const char*>(p_ab.data()), std::streamsize(p_ab.size()));
    return bool(f);
}
} // namespace

int ImportLevelModel(const char* p_szIn, const char* p_szBase)
{
    Assimp::Importer Importer;
    const aiScene* pScene = Importer.ReadFile(p_szIn, aiProcess_Triangulate | aiProcess_SortByPType);
    if (pScene == nullptr || pScene->mRootNode == nullptr)
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: %s\n", p_szIn, Importer.GetErrorString());
        return 1;
    }
    // The level model store holds the world's frame (model_axes.h).
    ConvertSceneAxes(*const_cast<aiScene*>(pScene), EModelAxes::e_LevelModel);
    std::vector<SNode> aNodes;
    std::map<const aiNode*, int32_t> Index;
    Collect(pScene->mRootNode, aiMatrix4x4(), aNodes, Index);
    if (aNodes.size() > size_t(kMaxModelNodes))
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: %zu nodes, at most %d\n", p_szIn, aNodes.size(), kMaxModelNodes);
        return 1;
    }
    SMeshBlockFile Blocks;
    SInsModel m;
    std::map<std::string, int32_t> ByName;
    for (size_t k = 0; k < aNodes.size(); ++k)
    {
        const aiNode* p = aNodes[k].m_pNode;
        std::string sName = p->mName.length ? p->mName.C_Str() : "node" + std::to_string(k);
        SInsNode n;
        n.m_nMeshBlock = AddMeshBlock(Blocks, sName);
        const bool bCollision = sName.rfind("poly_col", 0) == 0 || sName.rfind("col_", 0) == 0;
        n.m_nFlags = bCollision ? kNodeKindCollision : 0u;
        ByName.emplace(sName, int32_t(k));
        const aiMatrix4x4& G = aNodes[k].m_Global;
        n.m_afCentre[0] = G.a4;
        n.m_afCentre[1] = G.b4;
        n.m_afCentre[2] = G.c4;
        if (p->mNumChildren > 0)
            n.m_nFirstChild = Index[p->mChildren[0]] + 1;
        if (p->mParent)
        {
            const aiNode* pP = p->mParent;
            for (unsigned i = 0; i + 1 < pP->mNumChildren; ++i)
                if (pP->mChildren[i] == p)
                    n.m_nNextSibling = Index[pP->mChildren[i + 1]] + 1;
        }
        // Geometry in model space.
        const uint32_t nFirst = uint32_t(m.m_afPositions.size() / 3);
        for (unsigned i = 0; i < p->mNumMeshes; ++i)
        {
            const aiMesh* pMesh = pScene->mMeshes[p->mMeshes[i]];
            const uint32_t nBase = uint32_t(m.m_afPositions.size() / 3);
            if (nBase + pMesh->mNumVertices > 65536)
            {
                std::fprintf(stderr, "qelbrin-mesh: %s: more than 65536 vertices in the model\n", p_szIn);
                return 1;
            }
            for (unsigned v = 0; v < pMesh->mNumVertices; ++v)
            {
                const aiVector3D q = G * pMesh->mVertices[v];
                const aiVector3D nrm = pMesh->mNormals ? pMesh->mNormals[v] : aiVector3D(0, 1, 0);
                for (float f : {q.x, q.y, q.z})
                    m.m_afPositions.push_back(f);
                for (float f : {nrm.x, nrm.y, nrm.z})
                    m.m_afNormals.push_back(f);
                for (int c = 0; c < 3; ++c)
                    m.m_afThirds.push_back(0.0f);
            }
            for (unsigned f = 0; f < pMesh->mNumFaces; ++f)
            {
                const aiFace& face = pMesh->mFaces[f];
                if (face.mNumIndices < 3)
                    continue;
                std::vector<uint32_t> anIndices;
                for (unsigned j = 0; j < face.mNumIndices; ++j)
                    anIndices.push_back(nBase + face.mIndices[j]);
                m.AddFace(anIndices);
                ++n.m_nFaceCount;
            }
        }
        n.m_nVertexCount = uint32_t(m.m_afPositions.size() / 3) - nFirst;
        m.m_aNodes.push_back(n);
    }
    m.m_nVertexCountCopy = uint32_t(m.m_afPositions.size() / 3);
    m.m_nFirstNode = 1;
    const size_t A = pScene->mNumAnimations;
    // Position and rotation keys of each node, with their tables of one
    // entry per animation, handed to the model once every animation is read.
    struct SNodeKeys
    {
        std::vector<uint32_t> m_anStream[2];
        std::vector<SInsTrackEntry> m_aTable[2];
    };
    std::vector<SNodeKeys> aKeys(m.m_aNodes.size());
    for (SNodeKeys& k : aKeys)
        for (auto& a : k.m_aTable)
            a.assign(A, SInsTrackEntry());
    for (size_t a = 0; a < A; ++a)
    {
        const aiAnimation* pA = pScene->mAnimations[a];
        const double fTicks = pA->mTicksPerSecond > 0.0 ? pA->mTicksPerSecond : 25.0;
        const double fSeconds = pA->mDuration / fTicks;
        m.m_aAnimations.push_back({int32_t(std::lround(fSeconds * kKeyUnitsPerSecond)),
                                   int32_t(std::lround(fSeconds * 4096.0))});
        for (unsigned c = 0; c < pA->mNumChannels; ++c)
        {
            const aiNodeAnim* pC = pA->mChannels[c];
            auto it = ByName.find(pC->mNodeName.C_Str());
            if (it == ByName.end())
                continue;
            SNodeKeys& n = aKeys[size_t(it->second)];
            auto KeyTime = [&](double t) {
                const double u = t / fTicks * kKeyUnitsPerSecond;
                return float(u < 0.0 ? 0.0 : (u > double(kPackedKeyMaxTime) ? double(kPackedKeyMaxTime) : u));
            };
            n.m_aTable[0][a] = {uint32_t(n.m_anStream[0].size()), pC->mNumPositionKeys};
            for (unsigned k = 0; k < pC->mNumPositionKeys; ++k)
            {
                const aiVectorKey& K = pC->mPositionKeys[k];
                for (float f : {KeyTime(K.mTime), float(K.mValue.x), float(K.mValue.y), float(K.mValue.z)})
                    n.m_anStream[0].push_back(FloatWord(f));
            }
            n.m_aTable[1][a] = {uint32_t(n.m_anStream[1].size()), pC->mNumRotationKeys};
            for (unsigned k = 0; k < pC->mNumRotationKeys; ++k)
            {
                const aiQuatKey& K = pC->mRotationKeys[k];
                for (float f : {KeyTime(K.mTime), -float(K.mValue.x), -float(K.mValue.y), -float(K.mValue.z),
                                float(K.mValue.w)})
                    n.m_anStream[1].push_back(FloatWord(f));
            }
        }
    }
    // A stream without keys has no table.
    for (size_t k = 0; k < aKeys.size(); ++k)
        for (int i = 0; i < 2; ++i)
            if (!aKeys[k].m_anStream[i].empty())
            {
                const int nStream = i == 0 ? e_InsStreamPosition : e_InsStreamRotation;
                m.SetStream(m.m_aNodes[k], nStream, aKeys[k].m_anStream[i]);
                m.SetTable(m.m_aNodes[k], nStream, aKeys[k].m_aTable[i]);
            }
    SInsFile Ins;
    Ins.m_nInstanceTableSize = 16;
    Ins.m_aModels.push_back(m);
    const std::string sBase = p_szBase;
    if (!Save(sBase + ".mb2", WriteMeshBlockFile(Blocks)) || !Save(sBase + ".ins", WriteInsFile(Ins)))
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: cannot be written\n", p_szBase);
        return 1;
    }
    std::printf("%s: %zu nodes, %zu animations, %zu vertices, %zu faces\n", p_szIn, m.m_aNodes.size(), A,
                m.m_afPositions.size() / 3, m.m_aFaces.size());
    return 0;
}
