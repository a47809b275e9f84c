/*
 * Mirrors a whole imported scene in place into one of two target frames and scales it to engine
 * units. One table of axis picks and signs drives every conversion, so node placements, vertices,
 * bone offsets and animation keys stay consistent with each other. ConvertSceneAxes must run once
 * on a scene, since a second run would mirror and scale it again. OutwardPlane is the counterpart
 * for faces, whose corner order the mirroring leaves as it was.
 */
#include "model_axes.h"

#include <assimp/scene.h>

#include <cmath>

namespace
{

// Output axis i takes the source axis m_an[i] times m_af[i]. Both changes
// are reflections (determinant -1).
struct SAxes
{
    int m_an[3];
    float m_af[3];
};

// For the mesh file a source vector (1, 2, 3) becomes (-1, -3, 2), which puts the source's y up
// along z. The other frame keeps y up and only negates x, giving (-1, 2, 3).
SAxes AxesOf(EModelAxes p_eAxes)
{
    if (p_eAxes == EModelAxes::e_MeshFile)
        return {{0, 2, 1}, {-1.0f, -1.0f, 1.0f}};
    return {{0, 1, 2}, {-1.0f, 1.0f, 1.0f}};
}

aiVector3D Direction(const SAxes& A, const aiVector3D& v)
{
    return {A.m_af[0] * v[A.m_an[0]], A.m_af[1] * v[A.m_an[1]], A.m_af[2] * v[A.m_an[2]]};
}

aiVector3D Point(const SAxes& A, const aiVector3D& v)
{
    return Direction(A, v) * kModelUnitsPerMetre;
}

// C M C^-1 for a placement M (column vectors): the 3 x 3 part conjugated by
// the reflection, the translation converted as a point.
aiMatrix4x4 Placement(const SAxes& A, const aiMatrix4x4& M)
{
    aiMatrix4x4 Out;
    for (unsigned i = 0; i < 3; ++i)
    {
        // The scale of the units cancels out in the 3 x 3 part, so only the translation below is
        // multiplied by it.
        for (unsigned j = 0; j < 3; ++j)
            Out[i][j] = A.m_af[i] * A.m_af[j] * M[unsigned(A.m_an[i])][unsigned(A.m_an[j])];
        Out[i][3] = kModelUnitsPerMetre * A.m_af[i] * M[unsigned(A.m_an[i])][3];
    }
    Out[3][0] = Out[3][1] = Out[3][2] = 0.0f;
    Out[3][3] = 1.0f;
    return Out;
}

// A rotation conjugated by a reflection R turns the other way about R a:
// its quaternion's vector part becomes -R v.
aiQuaternion Rotation(const SAxes& A, const aiQuaternion& q)
{
    // Direction does not scale, so a unit quaternion stays one.
    const aiVector3D v = Direction(A, aiVector3D(q.x, q.y, q.z));
    return aiQuaternion(q.w, -v.x, -v.y, -v.z);
}

void ConvertNode(const SAxes& A, aiNode* p_pNode)
{
    p_pNode->mTransformation = Placement(A, p_pNode->mTransformation);
    for (unsigned i = 0; i < p_pNode->mNumChildren; ++i)
        ConvertNode(A, p_pNode->mChildren[i]);
}

} // namespace

void ConvertSceneAxes(aiScene& p_rScene, EModelAxes p_eAxes)
{
    const SAxes A = AxesOf(p_eAxes);
    // Converting each local transformation is enough: in a product of C M C^-1 terms the inner
    // C^-1 C cancel, so the global placements come out converted too.
    if (p_rScene.mRootNode != nullptr)
        ConvertNode(A, p_rScene.mRootNode);
    for (unsigned m = 0; m < p_rScene.mNumMeshes; ++m)
    {
        aiMesh* pMesh = p_rScene.mMeshes[m];
        for (unsigned v = 0; v < pMesh->mNumVertices; ++v)
        {
            pMesh->mVertices[v] = Point(A, pMesh->mVertices[v]);
            // Normals, tangents and bitangents are mirrored but not scaled, so they keep their
            // length.
            if (pMesh->mNormals != nullptr)
                pMesh->mNormals[v] = Direction(A, pMesh->mNormals[v]);
            if (pMesh->mTangents != nullptr)
                pMesh->mTangents[v] = Direction(A, pMesh->mTangents[v]);
            if (pMesh->mBitangents != nullptr)
                pMesh->mBitangents[v] = Direction(A, pMesh->mBitangents[v]);
        }
        for (unsigned b = 0; b < pMesh->mNumBones; ++b)
            pMesh->mBones[b]->mOffsetMatrix = Placement(A, pMesh->mBones[b]->mOffsetMatrix);
        pMesh->mAABB = aiAABB(Point(A, pMesh->mAABB.mMin), Point(A, pMesh->mAABB.mMax));
    }
    for (unsigned a = 0; a < p_rScene.mNumAnimations; ++a)
    {
        aiAnimation* pAnimation = p_rScene.mAnimations[a];
        for (unsigned c = 0; c < pAnimation->mNumChannels; ++c)
        {
            aiNodeAnim* pChannel = pAnimation->mChannels[c];
            for (unsigned k = 0; k < pChannel->mNumPositionKeys; ++k)
                pChannel->mPositionKeys[k].mValue = Point(A, pChannel->mPositionKeys[k].mValue);
            for (unsigned k = 0; k < pChannel->mNumRotationKeys; ++k)
                pChannel->mRotationKeys[k].mValue = Rotation(A, pChannel->mRotationKeys[k].mValue);
            for (unsigned k = 0; k < pChannel->mNumScalingKeys; ++k)
            {
                // Scale factors only change places. A sign would enter twice, once on each side of
                // the matrix, and cancel.
                const aiVector3D s = pChannel->mScalingKeys[k].mValue;
                pChannel->mScalingKeys[k].mValue = aiVector3D(s[A.m_an[0]], s[A.m_an[1]], s[A.m_an[2]]);
            }
        }
    }
}

// Writes the unit normal and the distance term, so that points on the face give n . p + d = 0. The
// normal is ac x ab, the reverse of the usual order, because of the mirroring. Corners (0,0,5),
// (0,1,5), (1,0,5) give (0, 0, 1, -5).
void OutwardPlane(const float* a, const float* b, const float* c, float* p_afPlane)
{
    const float ab[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float ac[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {ac[1] * ab[2] - ac[2] * ab[1], ac[2] * ab[0] - ac[0] * ab[2],
                  ac[0] * ab[1] - ac[1] * ab[0]};
    const float fLength = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A face without area has no direction; its normal stays zero instead of being divided by
    // zero.
    if (fLength > 0.0f)
        for (float& f : n)
            f /= fLength;
    p_afPlane[0] = n[0];
    p_afPlane[1] = n[1];
    p_afPlane[2] = n[2];
    p_afPlane[3] = -(n[0] * a[0] + n[1] * a[1] + n[2] * a[2]);
}
