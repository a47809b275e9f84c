// Animation sets from glTF animations: every animation of the scene (in file
// order, so ids 0, 1, ...) becomes one animation of the store, sampled at 30
// frames a second. Nodes with a channel are animated tracks (packed
// rotations; positions and scales as keys, or constants when they never
// change), every other node a static record of its own placement. Each frame
// gets the bounding sphere of the skinned meshes (of the joints when there
// are none). Custom keys come from a text file: "animation time payload" a
// line, the animation by name or index, '#' starting a comment. A payload
// that starts with a number is a typed key, "animation time TYPE FIELD...",
// its fields as its type's record asks (see the animation store's typed
// keys); any other payload is one word of text.
#include "anim_export.h"

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model_axes.h"
#include "render/engine/mesh_file.h"
#include "scene/animation/animation_file.h"
#include "support/animation_file_writer.h"

namespace
{

using namespace SarvelEngine;
using AnimTest::Vec3;

constexpr float kFramesPerSecond = 30.0f;
// 18000 samples, with both ends of the clip counted. The limit also bounds the memory of
// ExportAnimations, which holds a placement for every node at every frame.
constexpr int32_t kMaxFrames = 30 * 60 * 10;

// One node of the flattened scene tree. m_nParent is an index into the same list, -1 for the root.
// m_pNode is borrowed from the Assimp scene and is valid only while its importer lives.
struct SNode
{
    const aiNode* m_pNode;
    int32_t m_nParent;
    std::string m_sName;
};

// Walks depth first and appends a node before its children, so a parent's index is always lower
// than its child's. The world matrices in ExportAnimations rely on that order. A nameless node is
// named after its index, for example "node3".
void Collect(const aiNode* p, int32_t p_nParent, std::vector<SNode>& p_rOut)
{
    const int32_t nIndex = int32_t(p_rOut.size());
    std::string sName = p->mName.length ? p->mName.C_Str() : "node" + std::to_string(nIndex);
    if (sName.size() > size_t(kMeshMaxNameLength))
        sName.resize(size_t(kMeshMaxNameLength));
    p_rOut.push_back({p, p_nParent, sName});
    for (unsigned i = 0; i < p->mNumChildren; ++i)
        Collect(p->mChildren[i], nIndex, p_rOut);
}

// A placement kept as separate parts, so that each can be interpolated and tested for change by
// itself. The defaults make up the identity.
struct STrs
{
    aiVector3D m_Position;
    aiQuaternion m_Rotation;
    aiVector3D m_Scale{1, 1, 1};
};

// Value of a key track at a time in ticks; the keys must be in ascending time. Times before the
// first or after the last key hold that key's value, and a track without keys gives p_Default.
// With keys at 0, 10 and 20, tick 15 falls between the second and third, and p_fnMix gets t = 0.5.
template <class K, class V, class F> V SampleKeys(const K* p_pKeys, unsigned p_nCount, double p_fTicks, V p_Default, F p_fnMix)
{
    if (p_nCount == 0)
        return p_Default;
    if (p_fTicks <= p_pKeys[0].mTime)
        return p_pKeys[0].mValue;
    for (unsigned k = 0; k + 1 < p_nCount; ++k)
        if (p_fTicks < p_pKeys[k + 1].mTime)
        {
            const double fSpan = p_pKeys[k + 1].mTime - p_pKeys[k].mTime;
            const float t = fSpan > 0.0 ? float((p_fTicks - p_pKeys[k].mTime) / fSpan) : 0.0f;
            return p_fnMix(p_pKeys[k].mValue, p_pKeys[k + 1].mValue, t);
        }
    return p_pKeys[p_nCount - 1].mValue;
}

// The three parts have key lists of their own, with their own times. A part without keys falls
// back to the node's rest placement, so a channel that only rotates leaves the node where it
// stood.
STrs SampleChannel(const aiNodeAnim* C, double p_fTicks, const STrs& p_Rest)
{
    STrs Out;
    auto Lerp = [](const aiVector3D& a, const aiVector3D& b, float t) { return a + (b - a) * t; };
    // Normalised after the blend so that rounding does not leave a rotation that also scales.
    auto Slerp = [](const aiQuaternion& a, const aiQuaternion& b, float t) {
        aiQuaternion r;
        aiQuaternion::Interpolate(r, a, b, t);
        return r.Normalize();
    };
    Out.m_Position = SampleKeys(C->mPositionKeys, C->mNumPositionKeys, p_fTicks, p_Rest.m_Position, Lerp);
    Out.m_Rotation = SampleKeys(C->mRotationKeys, C->mNumRotationKeys, p_fTicks, p_Rest.m_Rotation, Slerp);
    Out.m_Scale = SampleKeys(C->mScalingKeys, C->mNumScalingKeys, p_fTicks, p_Rest.m_Scale, Lerp);
    return Out;
}

SQuaternion ToQuaternion(const aiQuaternion& q) { return SQuaternion{float(q.x), float(q.y), float(q.z), float(q.w)}; }
Vec3 ToVec3(const aiVector3D& v) { return {float(v.x), float(v.y), float(v.z)}; }

// Scales first, then rotates, then moves. The position ends up in the fourth column (a4, b4, c4),
// which the joint fallback of the bounding spheres reads.
aiMatrix4x4 Compose(const STrs& p)
{
    return aiMatrix4x4(p.m_Scale, p.m_Rotation, p.m_Position);
}

// Compares with the first vector and not with the previous one, so a slow drift is still noticed:
// steps of 5e-7 pass one by one, but the third is already 1.5e-6 from the start. An empty list
// counts as unchanged.
bool SameVectors(const std::vector<Vec3>& p_a)
{
    for (const Vec3& v : p_a)
        for (int c = 0; c < 3; ++c)
            if (std::fabs(v[size_t(c)] - p_a[0][size_t(c)]) > 1e-6f)
                return false;
    return true;
}

bool ParseInt(const std::string& p_s, int32_t* p_pOut)
{
    if (p_s.empty())
        return false;
    char* pEnd = nullptr;
    const long long n = std::strtoll(p_s.c_str(), &pEnd, 10);
    // The whole word must have been consumed, so "12x" fails, and so does a lone "-", where
    // nothing is converted. A number too large for long long comes back saturated and fails the
    // range test. On failure the output is left alone.
    if (*pEnd != '\0' || n < INT32_MIN || n > INT32_MAX)
        return false;
    *p_pOut = int32_t(n);
    return true;
}

bool ParseFloat(const std::string& p_s, float* p_pOut)
{
    std::istringstream In(p_s);
    // The classic locale keeps '.' as the decimal point whatever the user's settings.
    In.imbue(std::locale::classic());
    float f = 0.0f;
    // eof() demands that nothing follows the number: "1.5x" stops at the x and is refused.
    if (!(In >> f) || !In.eof() || !std::isfinite(f))
        return false;
    *p_pOut = f;
    return true;
}

void PutWord(std::vector<uint8_t>& p_rOut, uint32_t p_n)
{
    for (int i = 0; i < 4; ++i)
        p_rOut.push_back(uint8_t(p_n >> (8 * i)));
}

// A typed key's payload from its words (the type first); false with the reason.
bool EncodeTypedKey(const std::vector<std::string>& p_aWords, std::vector<uint8_t>& p_rOut, std::string& p_rWhy)
{
    int32_t nType = -1;
    // The value kAnimKeyUntyped itself is excluded, as it marks payloads that have no type.
    if (!ParseInt(p_aWords[0], &nType) || nType < 0 || nType >= int32_t(kAnimKeyUntyped))
    {
        p_rWhy = "key type \"" + p_aWords[0] + "\" is not 0 to 65534";
        return false;
    }
    // The layout has one character per field, 'f' for a float. A null layout means there is no
    // record to check against: any number of fields is then taken, all of them as integers.
    const char* szLayout = GetAnimKeyLayout(nType);
    const size_t nFields = p_aWords.size() - 1;
    if (szLayout != nullptr && nFields != std::strlen(szLayout))
    {
        p_rWhy = "key type " + std::to_string(nType) + " takes " + std::to_string(std::strlen(szLayout)) +
                 " fields (" + szLayout + "), not " + std::to_string(nFields);
        return false;
    }
    // The payload is the type word followed by one little-endian word per field, so a type with 3
    // fields takes 16 bytes.
    PutWord(p_rOut, uint32_t(nType));
    for (size_t i = 0; i < nFields; ++i)
    {
        const std::string& w = p_aWords[i + 1];
        const bool bFloat = szLayout != nullptr && szLayout[i] == 'f';
        int32_t n = 0;
        float f = 0.0f;
        if (bFloat ? !ParseFloat(w, &f) : !ParseInt(w, &n))
        {
            p_rWhy = "field " + std::to_string(i + 1) + " \"" + w + "\" is not " + (bFloat ? "a number" : "an integer");
            return false;
        }
        // A float is stored by its bit pattern, not converted: 1.0 goes out as 0x3F800000. A
        // negative integer keeps its two's complement bits.
        uint32_t nBits = uint32_t(n);
        if (bFloat)
            std::memcpy(&nBits, &f, 4);
        PutWord(p_rOut, nBits);
    }
    return true;
}

// "animation time payload" lines; false with a message naming the line.
bool ReadKeys(const char* p_szPath, const aiScene* p_pScene, std::vector<std::vector<AnimTest::SCustomKey>>& p_rOut)
{
    std::ifstream In(p_szPath);  // outside-file: a file named on the command line
    if (!In)
    {
        std::fprintf(stderr, "qelbrin-mesh: cannot open %s\n", p_szPath);
        return false;
    }
    std::string sLine;
    // Counts skipped lines too, so the number in a message matches the one an editor shows.
    for (int nLine = 1; std::getline(In, sLine); ++nLine)
    {
        // getline leaves the carriage return of a CRLF file in the line.
        if (!sLine.empty() && sLine.back() == '\r')
            sLine.pop_back();
        const size_t nFirst = sLine.find_first_not_of(" \t");
        // Only a '#' that comes first on the line starts a comment; further along it belongs to
        // the payload.
        if (nFirst == std::string::npos || sLine[nFirst] == '#')
            continue;
        std::istringstream Words(sLine);
        Words.imbue(std::locale::classic());
        std::string sAnim;
        float fTime = 0.0f;
        // The name is read as one word, so an animation with a space in its name can only be
        // addressed by its index.
        if (!(Words >> sAnim >> fTime) || !std::isfinite(fTime) || fTime < 0.0f)
        {
            std::fprintf(stderr, "%s:%d: expected \"animation time payload\"\n", p_szPath, nLine);
            return false;
        }
        std::vector<std::string> aWords;
        for (std::string w; Words >> w;)
            aWords.push_back(w);
        // The name is tried before the index: the word "2" picks an animation called "2" if there
        // is one, and otherwise the third animation. When several share a name the loop runs on,
        // and the last of them is taken.
        int32_t nAnim = -1;
        for (unsigned a = 0; a < p_pScene->mNumAnimations; ++a)
            if (sAnim == p_pScene->mAnimations[a]->mName.C_Str())
                nAnim = int32_t(a);
        if (nAnim < 0 && !sAnim.empty() && sAnim.find_first_not_of("0123456789") == std::string::npos)
            nAnim = std::atoi(sAnim.c_str());
        if (nAnim < 0 || nAnim >= int32_t(p_pScene->mNumAnimations))
        {
            std::fprintf(stderr, "%s:%d: no animation \"%s\"\n", p_szPath, nLine, sAnim.c_str());
            return false;
        }
        std::vector<uint8_t> abPayload;
        // Only digits make a typed key: "12" is a type, while "-1" and "3a" are text. A line
        // without any payload word is accepted too and gives a key with an empty payload.
        const bool bTyped = !aWords.empty() && aWords[0].find_first_not_of("0123456789") == std::string::npos;
        if (bTyped)
        {
            std::string sWhy;
            if (!EncodeTypedKey(aWords, abPayload, sWhy))
            {
                std::fprintf(stderr, "%s:%d: %s\n", p_szPath, nLine, sWhy.c_str());
                return false;
            }
        }
        else if (aWords.size() > 1)
        {
            std::fprintf(stderr, "%s:%d: a text payload is one word\n", p_szPath, nLine);
            return false;
        }
        else if (!aWords.empty())
            abPayload.assign(aWords[0].begin(), aWords[0].end());
        // Applies to both kinds of payload. For a typed key it allows the type and 255 fields, 4 *
        // 256 = 1024 bytes.
        if (abPayload.size() > 1024)
        {
            std::fprintf(stderr, "%s:%d: payload longer than 1024 bytes\n", p_szPath, nLine);
            return false;
        }
        // p_rOut must already have one list per animation; ExportAnimations sizes it before the
        // call.
        auto& rKeys = p_rOut[size_t(nAnim)];
        AnimTest::SCustomKey Key{fTime, abPayload};
        // Keeps the list in ascending time while the file may be in any order. upper_bound places
        // a key after those of equal time, so keys at the same moment stay in file order.
        rKeys.insert(std::upper_bound(rKeys.begin(), rKeys.end(), Key,
                                      [](const auto& a, const auto& b) { return a.m_fTime < b.m_fTime; }),
                     Key);
    }
    return true;
}

} // namespace

// Flattens the node tree once, then samples each animation into a description of its tracks,
// static records and spheres, and writes the whole store in one go at the end. A failure before
// that leaves the output path untouched. Failures return 1 with a message on stderr. The importer
// owns the scene, so it has to outlive the node list and the channel pointers taken from it.
int ExportAnimations(const char* p_szIn, const char* p_szOut, const char* p_szKeys)
{
    Assimp::Importer Importer;
    // Assimp rescales the weights it keeps so that they add up to 1, which the weighted sums for
    // the spheres depend on.
    const aiScene* pScene = Importer.ReadFile(p_szIn, aiProcess_Triangulate | aiProcess_LimitBoneWeights);
    if (pScene == nullptr || pScene->mRootNode == nullptr)
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: %s\n", p_szIn, Importer.GetErrorString());
        return 1;
    }
    if (pScene->mNumAnimations == 0)
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: no animation\n", p_szIn);
        return 1;
    }
    // The mesh file's frame, as the figure's mesh was written.
    ConvertSceneAxes(*const_cast<aiScene*>(pScene), EModelAxes::e_MeshFile);
    // Taken after the axes are converted, so the rest placements and the channels are both read
    // from the converted scene.
    std::vector<SNode> aNodes;
    Collect(pScene->mRootNode, -1, aNodes);
    if (aNodes.size() > size_t(kAnimMaxNodes))
    {
        std::fprintf(stderr, "qelbrin-mesh: %s: %zu nodes, at most %d\n", p_szIn, aNodes.size(), kAnimMaxNodes);
        return 1;
    }
    // Resolves the names used by channels and bones. emplace does not overwrite, so of several
    // nodes with one name the first is found.
    std::map<std::string, int32_t> NodeByName;
    std::vector<STrs> aRest(aNodes.size());
    for (size_t i = 0; i < aNodes.size(); ++i)
    {
        NodeByName.emplace(aNodes[i].m_sName, int32_t(i));
        aNodes[i].m_pNode->mTransformation.Decompose(aRest[i].m_Scale, aRest[i].m_Rotation, aRest[i].m_Position);
    }
    AnimTest::SStoreDesc Store;
    // One list per animation, even without a keys file: ReadKeys inserts into them by index, and
    // the summary line at the end of the loop reads their sizes.
    Store.m_aKeys.resize(pScene->mNumAnimations);
    if (p_szKeys != nullptr && !ReadKeys(p_szKeys, pScene, Store.m_aKeys))
        return 1;
    for (unsigned a = 0; a < pScene->mNumAnimations; ++a)
    {
        const aiAnimation* pA = pScene->mAnimations[a];
        // Assimp leaves the tick rate at 0 when the source gives none; 25 is used then. The
        // duration and the key times are in ticks: 2500 ticks at 1000 a second last 2.5 s.
        const double fTicks = pA->mTicksPerSecond > 0.0 ? pA->mTicksPerSecond : 25.0;
        const float fDuration = float(std::max(pA->mDuration, 0.0) / fTicks);
        // Counts both ends. 1.0 s is 30 intervals and 31 frames; 1.01 s is 30.3 intervals, rounded
        // up to 31, and 32 frames. The 1e-3 stops float noise such as 30.00001 from adding a
        // frame. At least 2 frames are made, so an animation of no length still has a first and a
        // last one.
        const int32_t nFrames = std::max(2, int32_t(std::ceil(fDuration * kFramesPerSecond - 1e-3f)) + 1);
        if (nFrames > kMaxFrames)
        {
            std::fprintf(stderr, "qelbrin-mesh: %s: animation %u lasts more than 10 minutes\n", p_szIn, a);
            return 1;
        }
        std::vector<const aiNodeAnim*> aChannel(aNodes.size(), nullptr);
        // A channel whose node is not in the scene is dropped. If two channels name the same node,
        // the later one is used.
        for (unsigned c = 0; c < pA->mNumChannels; ++c)
        {
            const auto it = NodeByName.find(pA->mChannels[c]->mNodeName.C_Str());
            if (it != NodeByName.end())
                aChannel[size_t(it->second)] = pA->mChannels[c];
        }
        // Local placement of every node at every frame.
        std::vector<std::vector<STrs>> aFrames(size_t(nFrames), aRest);
        for (int32_t f = 0; f < nFrames; ++f)
        {
            // The last frame is taken at the very end of the clip and not on the 30 Hz grid: for
            // 1.01 s, frame 31 would be at 1.033 s and is moved back to 1.01 s. Nodes without a
            // channel keep the rest placement the frames were filled with.
            const double fSeconds = std::min(double(f) / kFramesPerSecond, double(fDuration));
            for (size_t n = 0; n < aNodes.size(); ++n)
                if (aChannel[n] != nullptr)
                    aFrames[size_t(f)][n] = SampleChannel(aChannel[n], fSeconds * fTicks, aRest[n]);
        }
        AnimTest::SAnimDesc A;
        A.m_fFrameRate = kFramesPerSecond;
        // Frame count, length of the last interval, duration. For 1.01 s and 32 frames the first
        // 30 intervals take 1.0 s, which leaves 0.01 s for the last.
        A.m_aEntries.push_back(
            {uint32_t(nFrames), fDuration - float(nFrames - 2) / kFramesPerSecond, fDuration});
        // Animated nodes come first and static ones after them, both in tree order. The store
        // tells the two apart by position alone, so names, tracks and static records must be added
        // in this same order. With channels on nodes 1 and 3 of four, the order is 1, 3, 0, 2 and
        // nAnimated is 2.
        std::vector<size_t> aOrder;
        for (size_t n = 0; n < aNodes.size(); ++n)
            if (aChannel[n] != nullptr)
                aOrder.push_back(n);
        const size_t nAnimated = aOrder.size();
        for (size_t n = 0; n < aNodes.size(); ++n)
            if (aChannel[n] == nullptr)
                aOrder.push_back(n);
        for (size_t i = 0; i < nAnimated; ++i)
        {
            const size_t n = aOrder[i];
            std::vector<SQuaternion> aRot;
            std::vector<Vec3> aPos, aScale;
            for (int32_t f = 0; f < nFrames; ++f)
            {
                aRot.push_back(ToQuaternion(aFrames[size_t(f)][n].m_Rotation));
                aPos.push_back(ToVec3(aFrames[size_t(f)][n].m_Position));
                aScale.push_back(ToVec3(aFrames[size_t(f)][n].m_Scale));
            }
            // Rotation and position are present in every track. Rotations always go out per frame,
            // even when they do not change; only positions and scales can be marked constant.
            uint32_t nFlags = e_AnimTrack_Rotation | e_AnimTrack_Packed | e_AnimTrack_Position;
            if (SameVectors(aPos))
                nFlags |= e_AnimTrack_ConstantPosition;
            // A scale that stays at 1 is left out of the flags entirely. Index 0 exists because
            // there are at least 2 frames.
            const bool bUnitScale = SameVectors(aScale) && std::fabs(aScale[0][0] - 1) < 1e-6f &&
                                    std::fabs(aScale[0][1] - 1) < 1e-6f && std::fabs(aScale[0][2] - 1) < 1e-6f;
            if (!bUnitScale)
                nFlags |= e_AnimTrack_Scale | (SameVectors(aScale) ? e_AnimTrack_ConstantScale : 0u);
            AddTrack(A, nFlags, aRot, aPos, aScale);
            // The first frame's position and scale are added for every animated node, whatever its
            // flags say, so the number of constants per node does not vary.
            for (float v : aPos[0])
                A.m_afConstants.push_back(v);
            for (float v : aScale[0])
                A.m_afConstants.push_back(v);
            A.m_aNodes.push_back(aNodes[n].m_sName);
        }
        A.m_bConstants = true;
        // One set of flags covers all static records of the animation, so each record has to carry
        // a position, a rotation and a scale, even a scale of 1.
        A.m_nStaticFlags = e_AnimTrack_Position | e_AnimTrack_Rotation | e_AnimTrack_Scale | e_AnimTrack_Packed;
        for (size_t i = nAnimated; i < aOrder.size(); ++i)
        {
            const size_t n = aOrder[i];
            AddStaticRecord(A, ToQuaternion(aRest[n].m_Rotation), ToVec3(aRest[n].m_Position), ToVec3(aRest[n].m_Scale));
            A.m_aNodes.push_back(aNodes[n].m_sName);
        }
        // Bounding spheres: the skinned vertices (or the joints) at each frame.
        for (int32_t f = 0; f < nFrames; ++f)
        {
            std::vector<aiMatrix4x4> aWorld(aNodes.size());
            // The parent's matrix is already done when a node is reached, because Collect puts
            // parents first.
            for (size_t n = 0; n < aNodes.size(); ++n)
            {
                const aiMatrix4x4 Local = Compose(aFrames[size_t(f)][n]);
                aWorld[n] = aNodes[n].m_nParent >= 0 ? aWorld[size_t(aNodes[n].m_nParent)] * Local : Local;
            }
            std::vector<aiVector3D> aPoints;
            for (size_t n = 0; n < aNodes.size(); ++n)
                for (unsigned k = 0; k < aNodes[n].m_pNode->mNumMeshes; ++k)
                {
                    const aiMesh* pMesh = pScene->mMeshes[aNodes[n].m_pNode->mMeshes[k]];
                    // A mesh without bones moves rigidly with the node that holds it. The vertices
                    // of a skinned mesh are placed by its bones alone, and the node's own matrix
                    // is not applied to them.
                    if (!pMesh->HasBones())
                    {
                        for (unsigned v = 0; v < pMesh->mNumVertices; ++v)
                            aPoints.push_back(aWorld[n] * pMesh->mVertices[v]);
                        continue;
                    }
                    std::vector<aiVector3D> aSkinned(pMesh->mNumVertices, aiVector3D());
                    for (unsigned b = 0; b < pMesh->mNumBones; ++b)
                    {
                        const aiBone* pBone = pMesh->mBones[b];
                        const auto it = NodeByName.find(pBone->mName.C_Str());
                        // The offset matrix takes a vertex from the mesh's space into the bone's,
                        // and the bone's world matrix takes it from there to its place in this
                        // frame. A bone without a node counts as standing at the origin.
                        const aiMatrix4x4 M =
                            (it != NodeByName.end() ? aWorld[size_t(it->second)] : aiMatrix4x4()) * pBone->mOffsetMatrix;
                        for (unsigned w = 0; w < pBone->mNumWeights; ++w)
                            if (pBone->mWeights[w].mVertexId < pMesh->mNumVertices)
                                aSkinned[pBone->mWeights[w].mVertexId] +=
                                    (M * pMesh->mVertices[pBone->mWeights[w].mVertexId]) * pBone->mWeights[w].mWeight;
                    }
                    aPoints.insert(aPoints.end(), aSkinned.begin(), aSkinned.end());
                }
            // Without any vertices the joint positions stand in. There is at least the root, so
            // the list is not empty when its first point is read below.
            if (aPoints.empty())
                for (const aiMatrix4x4& W : aWorld)
                    aPoints.push_back(aiVector3D(W.a4, W.b4, W.c4));
            aiVector3D Low = aPoints[0], High = aPoints[0];
            for (const aiVector3D& P : aPoints)
            {
                Low = aiVector3D(std::min(Low.x, P.x), std::min(Low.y, P.y), std::min(Low.z, P.z));
                High = aiVector3D(std::max(High.x, P.x), std::max(High.y, P.y), std::max(High.z, P.z));
            }
            // The centre is the middle of the bounding box and the radius reaches the farthest
            // point. The sphere holds all points but need not be the smallest that does. Points at
            // x = 0 and x = 4 give centre 2 and radius 2.
            const aiVector3D Centre = (Low + High) * 0.5f;
            float fRadius = 0.0f;
            for (const aiVector3D& P : aPoints)
                fRadius = std::max(fRadius, (P - Centre).Length());
            // Four floats per frame; DumpAnimStore divides by 4 to count the spheres.
            for (float v : {Centre.x, Centre.y, Centre.z, fRadius})
                A.m_afSpheres.push_back(v);
        }
        Store.m_aAnims.push_back(A);
        std::printf("%s: animation %u \"%s\": %.3f s, %d frames, %zu tracks, %zu static nodes, %zu keys\n", p_szOut,
                    a, pA->mName.C_Str(), double(fDuration), nFrames, nAnimated, aOrder.size() - nAnimated,
                    Store.m_aKeys[a].size());
    }
    bool bAnyKeys = false;
    for (const auto& Keys : Store.m_aKeys)
        bAnyKeys = bAnyKeys || !Keys.empty();
    // Replaces a list of empty lists by no list at all. This has to wait until after the loop,
    // which still indexes the lists for its summary.
    if (!bAnyKeys)
        Store.m_aKeys.clear();
    if (!AnimTest::SaveBytes(p_szOut, AnimTest::WriteAnimStoreFile(Store)))
    {
        std::fprintf(stderr, "qelbrin-mesh: cannot write %s\n", p_szOut);
        return 1;
    }
    return 0;
}

// Appends the listing to p_rOut and leaves what was there. A failed read does not stop it:
// whatever the store holds by then is still listed, and the failure only shows in the result.
bool DumpAnimStore(const std::vector<uint8_t>& p_aBytes, const char* p_szName, std::string& p_rOut)
{
    SarvelAnimStore Store;
    const bool bRead = ReadAnimStore(&Store, p_aBytes.data(), p_aBytes.size(), p_szName);
    char szLine[512];
    std::snprintf(szLine, sizeof(szLine), "%s: %d animations, %s\n", p_szName, Store.GetAnimCount(),
                  Store.m_bHasKeys ? "custom keys" : "no custom keys");
    p_rOut += szLine;
    bool bDamagedKey = false;
    for (int32_t a = 0; a < Store.GetAnimCount(); ++a)
    {
        const SAnimRecord& R = *Store.GetAnim(a);
        std::snprintf(szLine, sizeof(szLine),
                      "animation %d%s: %.3f s, %d frames at %.1f fps (last interval %.4f s), %d tracks, %zu nodes, "
                      "%zu key bytes, static flags %x, %s, %zu spheres\n",
                      a, R.m_bRefused ? " (refused)" : "", double(R.m_fDuration), R.m_nFrameCount,
                      double(R.m_fFrameRate), double(R.m_fLastInterval), R.m_nAnimatedCount, R.m_aNodes.size(),
                      R.m_abKeyData.size(), R.m_nStaticFlags, R.m_bHasConstants ? "constants" : "no constants",
                      R.m_afSpheres.size() / 4);
        p_rOut += szLine;
        for (size_t j = 0; j < R.m_aNodes.size(); ++j)
        {
            // The first m_nAnimatedCount names are tracks, the rest static nodes. A track word has
            // its flags in the low 8 bits and an offset in the upper 24: 0x00012007 prints as
            // flags 07, offset 288.
            if (int32_t(j) < R.m_nAnimatedCount)
                std::snprintf(szLine, sizeof(szLine), "  track %s flags %02x offset %u\n", R.m_aNodes[j].m_sName.c_str(),
                              R.m_anTrackFlags[j] & 0xFFu, R.m_anTrackFlags[j] >> 8);
            else
                std::snprintf(szLine, sizeof(szLine), "  static %s\n", R.m_aNodes[j].m_sName.c_str());
            p_rOut += szLine;
        }
        if (const std::vector<uint8_t>* pBlock = Store.GetKeyBlock(a))
        {
            const uint8_t* p = pBlock->data();
            // The block starts with the key count, followed by 8 bytes per key: a float time, a
            // 16-bit offset and a 16-bit size. Offsets count from just after the key count, so an
            // offset of 16 means p + 20.
            const uint32_t nKeys = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
            for (uint32_t k = 0; k < nKeys; ++k)
            {
                const uint8_t* pKey = p + 4 + 8 * size_t(k);
                float fTime;
                std::memcpy(&fTime, pKey, 4);
                const uint32_t nOffset = uint32_t(pKey[4] | pKey[5] << 8), nSize = uint32_t(pKey[6] | pKey[7] << 8);
                SAnimTypedKey Typed;
                const EAnimKeyDecode eKind = DecodeAnimKey(p + 4 + nOffset, nSize, &Typed);
                if (eKind == EAnimKeyDecode::e_Untyped)
                {
                    // The text has no terminating zero, so its length is passed to the format.
                    std::snprintf(szLine, sizeof(szLine), "  key %.3f s \"%.*s\"\n", double(fTime), int(nSize),
                                  reinterpret_cast<const char*>(p + 4 + nOffset));
                    p_rOut += szLine;
                    continue;
                }
                if (eKind == EAnimKeyDecode::e_Damaged)
                {
                    std::snprintf(szLine, sizeof(szLine), "  key %.3f s damaged (%u bytes)\n", double(fTime), nSize);
                    p_rOut += szLine;
                    // Remembered for the result instead of returning at once, so the remaining
                    // keys are still listed.
                    bDamagedKey = true;
                    continue;
                }
                std::snprintf(szLine, sizeof(szLine), "  key %.3f s type %d", double(fTime), int(Typed.m_nType));
                p_rOut += szLine;
                const char* szLayout = GetAnimKeyLayout(Typed.m_nType);
                for (uint32_t f = 0; f < Typed.m_nRecordSize / 4; ++f)
                {
                    int32_t n;
                    float fValue;
                    // The same 4 bytes are read both ways and the layout decides which is printed:
                    // 0x3F800000 shows as 1 for an 'f' field and as 1065353216 otherwise. Copied
                    // with memcpy, as the record may not be aligned. A type without a layout
                    // prints integers throughout.
                    std::memcpy(&n, Typed.m_pRecord + 4 * f, 4);
                    std::memcpy(&fValue, Typed.m_pRecord + 4 * f, 4);
                    if (szLayout != nullptr && szLayout[f] == 'f')
                        std::snprintf(szLine, sizeof(szLine), " %g", double(fValue));
                    else
                        std::snprintf(szLine, sizeof(szLine), " %d", int(n));
                    p_rOut += szLine;
                }
                p_rOut += "\n";
            }
        }
    }
    return bRead && Store.m_nErrorCount == 0 && !bDamagedKey;
}
