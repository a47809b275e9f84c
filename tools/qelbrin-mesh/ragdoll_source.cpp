/*
 * Turns the text of a ragdoll description into pieces and joints in the mesh file's frame. A first
 * pass over the lines builds the pieces and keeps bone names, parent names and limits in arrays
 * that share the pieces' index. A second pass looks the parent names up and makes one joint for
 * each piece but the root, so a child may stand before its parent in the text. The result is then
 * written to bytes and read back, and the caller's ragdoll is assigned only once that succeeds.
 */
#include "ragdoll_source.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "model_axes.h"

namespace
{
// A source point (metres, y up) in the mesh file's frame: 100 (-x, -z, y).
void ToMeshFrame(const float p_af[3], float p_afOut[3])
{
    // For example, (1, 2, 3) becomes (-100, -300, 200).
    p_afOut[0] = -p_af[0] * kModelUnitsPerMetre;
    p_afOut[1] = -p_af[2] * kModelUnitsPerMetre;
    p_afOut[2] = p_af[1] * kModelUnitsPerMetre;
}
} // namespace

bool ReadRagdollSource(const std::string& p_sText, const std::map<std::string, int32_t>& p_rNodeByName,
                       SarvelEngine::SMeshRagdoll& p_rOut, std::string& p_rError)
{
    using namespace SarvelEngine;
    SMeshRagdoll R;
    R.m_nRoot = -1;
    std::vector<std::string> aBones, aParents;
    std::vector<float> aLimits;
    std::istringstream Lines(p_sText);
    std::string sLine;
    // Skipped lines are counted too, so the number in a message is the line's place in the text.
    for (int nLine = 1; std::getline(Lines, sLine); ++nLine)
    {
        std::istringstream In(sLine);
        std::string sWord;
        if (!(In >> sWord) || sWord[0] == '#')
            continue;
        std::string sBone, sParent, sShape;
        float afA[3], afB[3], fRadius = 0.0f, fMass = 0.0f, fLimit = 0.0f;
        // Every shape needs all twelve fields, even a sphere. The last read has to fail: a
        // thirteenth word, such as a remark at the end of the line, refuses it.
        if (sWord != "piece" || !(In >> sBone >> sParent >> sShape >> afA[0] >> afA[1] >> afA[2] >> afB[0] >> afB[1] >>
                                  afB[2] >> fRadius >> fMass >> fLimit) ||
            (In >> sWord))
        {
            p_rError = "line " + std::to_string(nLine) + ": expected piece BONE PARENT SHAPE A(3) B(3) RADIUS MASS LIMIT";
            return false;
        }
        const auto it = p_rNodeByName.find(sBone);
        if (it == p_rNodeByName.end())
        {
            p_rError = "line " + std::to_string(nLine) + ": no node " + sBone;
            return false;
        }
        SRagdollPiece Piece;
        Piece.m_nNode = it->second;
        if (sShape == "box")
            Piece.m_nShape = e_RagdollBox;
        else if (sShape == "sphere")
            Piece.m_nShape = e_RagdollSphere;
        else if (sShape == "capsule")
            Piece.m_nShape = e_RagdollCapsule;
        else
        {
            p_rError = "line " + std::to_string(nLine) + ": unknown shape " + sShape;
            return false;
        }
        ToMeshFrame(afA, Piece.m_afA);
        if (Piece.m_nShape == e_RagdollBox)
        {
            // Half sizes swap their y and z with the frame.
            Piece.m_afB[0] = afB[0] * kModelUnitsPerMetre;
            // Sizes have no direction, so they take the swap without the minus signs: (0.1, 0.2,
            // 0.3) becomes (10, 30, 20).
            Piece.m_afB[1] = afB[2] * kModelUnitsPerMetre;
            Piece.m_afB[2] = afB[1] * kModelUnitsPerMetre;
        }
        else
            ToMeshFrame(afB, Piece.m_afB);
        Piece.m_fRadius = fRadius * kModelUnitsPerMetre;
        Piece.m_fMass = fMass;
        // Written as a negated range so that a NaN, which fails both comparisons, is refused as
        // well.
        if (!(fLimit >= 0.0f && fLimit <= 180.0f))
        {
            p_rError = "line " + std::to_string(nLine) + ": limit outside 0..180 degrees";
            return false;
        }
        if (sParent == "-")
        {
            if (R.m_nRoot >= 0)
            {
                p_rError = "line " + std::to_string(nLine) + ": a second root piece";
                return false;
            }
            // The size before the push below is the index this piece is about to get.
            R.m_nRoot = int32_t(R.m_aPieces.size());
        }
        R.m_aPieces.push_back(Piece);
        aBones.push_back(sBone);
        aParents.push_back(sParent);
        aLimits.push_back(fLimit * 3.1415927f / 180.0f);
    }
    if (R.m_nRoot < 0)
    {
        p_rError = "no root piece (parent -)";
        return false;
    }
    for (size_t i = 0; i < aParents.size(); ++i)
    {
        if (aParents[i] == "-")
            continue;
        SRagdollJoint Joint;
        Joint.m_nChild = int32_t(i);
        // The search runs on to the end, so if two pieces share the parent's bone, the later one
        // is taken.
        for (size_t k = 0; k < aBones.size(); ++k)
            if (aBones[k] == aParents[i])
                Joint.m_nParent = int32_t(k);
        if (Joint.m_nParent < 0)
        {
            p_rError = "piece " + aBones[i] + ": no piece on its parent " + aParents[i];
            return false;
        }
        // Three pairs of lowest and highest angle, in radians: a limit of 90 degrees gives -1.5708
        // and 1.5708 three times.
        for (int k = 0; k < 6; ++k)
            Joint.m_afLimits[k] = k % 2 == 0 ? -aLimits[i] : aLimits[i];
        R.m_aJoints.push_back(Joint);
    }
    // What the engine reads back is what is written: the same checks.
    const std::vector<uint8_t> aBytes = WriteRagdollChunk(R);
    SMeshRagdoll Check;
    const char* szReason = "";
    int32_t nNodes = 0;
    // The highest index plus one serves as the node count: nodes 0, 4 and 7 give 8.
    for (const auto& [sName, nNode] : p_rNodeByName)
        nNodes = std::max(nNodes, nNode + 1);
    if (!ReadRagdollChunk(aBytes.data(), aBytes.size(), nNodes, Check, &szReason))
    {
        p_rError = std::string("the ragdoll would be refused: ") + szReason;
        return false;
    }
    p_rOut = std::move(R);
    return true;
}
