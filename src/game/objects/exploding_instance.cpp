/*
 * Breaks a model into flying pieces, hides it for a while and brings it back. A script message or
 * a direct call to Explode shows the fragment parts, records each piece's pivot and gives it a
 * velocity and a spin. From then on Update runs the timers and the states (flying, fading,
 * waiting, then Restart), while UpdateVisual moves the pieces and writes them into the model's
 * matrices. The fragment array and the node array are parallel: entry i of one belongs to entry i
 * of the other, and GetFragmentPivots rebuilds the node list on each call.
 */
#include "game/objects/exploding_instance.h"

#include <algorithm>
#include <cmath>

#include "game/objects/level_object_factory.h"
#include "game/objects/level_object_services.h"
#include "game/objects/placed_helpers.h"
#include "game/objects/standing_model.h"
#include "platform/script_message.h"
#include "platform/game_clock.h"
#include "platform/log.h"
#include "render/engine/polygonal.h"
#include "render/engine/random.h"
#include "scene/instances/sarvel_instance_game.h"
#include "script/zun_script.h"

namespace
{
int32_t Frame()
{
    // Without a clock the frame is 0 on each call, so the pieces get a single step per explosion.
    return g_pGameClock != nullptr ? g_pGameClock->m_nFrameCount : 0;
}

SVector3 Cross(const SVector3& a, const SVector3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Length(const SVector3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// q := q x r (Hamilton product, x, y, z, w).
void MultiplyQuaternion(float* q, const float* r)
{
    // The four results go to locals first because each one reads all of the old q.
    const float x = q[3] * r[0] + q[0] * r[3] + q[1] * r[2] - q[2] * r[1];
    const float y = q[3] * r[1] - q[0] * r[2] + q[1] * r[3] + q[2] * r[0];
    const float z = q[3] * r[2] + q[0] * r[1] - q[1] * r[0] + q[2] * r[3];
    const float w = q[3] * r[3] - q[0] * r[0] - q[1] * r[1] - q[2] * r[2];
    q[0] = x;
    q[1] = y;
    q[2] = z;
    q[3] = w;
}

// The rotation of a unit quaternion as three rows (column form).
void RowsOf(const float* q, float r[3][3])
{
    const float x = q[0], y = q[1], z = q[2], w = q[3];
    // The rows multiply column vectors: a quarter turn about z, (0, 0, 0.7071, 0.7071), gives
    // first column (0, 1, 0), so x turns to y.
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y - z * w);
    r[0][2] = 2 * (x * z + y * w);
    r[1][0] = 2 * (x * y + z * w);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z - x * w);
    r[2][0] = 2 * (x * z - y * w);
    r[2][1] = 2 * (y * z + x * w);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// m := A x m with A the rotation r about the pivot followed by the offset.
void ApplyAbout(SMatrix34& m, const float r[3][3], const SVector3& p_rPivot, const SVector3& p_rOffset)
{
    const float p[3] = {p_rPivot.x, p_rPivot.y, p_rPivot.z};
    const float o[3] = {p_rOffset.x, p_rOffset.y, p_rOffset.z};
    SMatrix34 out;
    for (int i = 0; i < 3; ++i)
    {
        for (int j = 0; j < 4; ++j)
            out.m_af[i][j] = r[i][0] * m.m_af[0][j] + r[i][1] * m.m_af[1][j] + r[i][2] * m.m_af[2][j];
        // This is pivot + offset - r x pivot, which keeps the pivot fixed under the turn. With
        // pivot (2, 0, 0), a quarter turn about z and no offset, it is (2, -2, 0); a node sitting
        // at the pivot turns to (0, 2, 0) and lands back on (2, 0, 0).
        const float t = p[i] + o[i] - (r[i][0] * p[0] + r[i][1] * p[1] + r[i][2] * p[2]);
        out.m_af[i][3] += t;
    }
    m = out;
}
} // namespace

CExplodingInstance::CExplodingInstance() : CInstance_Game(false)
{
    // Each object draws its own flight values here, so two neighbours don't break alike. The
    // tuning message can replace them, and Restart leaves them as they are.
    m_fHorizontalSpeed = 150.0f + 400.0f * RandomUnit();
    m_fVerticalSpeed = 300.0f + 700.0f * RandomUnit();
    m_fGravity = 1400.0f + 200.0f * RandomUnit();
    m_fSpinSpeed = 1.5f + RandomUnit();
    m_fRestitution = 0.6f + 0.19999999f * RandomUnit();
    m_fGroundOffset = -9900.0f;
    m_fSpinDamping = 1.0f;
}

void CExplodingInstance::Init()
{
    CInstance_Game::Init();
    m_nClassCode = MakeGameClassCode(e_CategoryKindObject, kExplodingInstanceKind);
    m_fRespawnDelay = kExplodingRespawnDelay;
    std::vector<SVector3> aPivots;
    m_aFragments.assign(static_cast<size_t>(GetFragmentPivots(&aPivots)), SExplodingFragment());
    ResetFragments();
}

void CExplodingInstance::ResetFragments()
{
    // The rest pivots are not cleared, since Explode fills them again for each piece before they
    // are used.
    for (SExplodingFragment& f : m_aFragments)
    {
        f.m_vOffset = {0, 0, 0};
        f.m_vVelocity = {0, 0, 0};
        f.m_afRotation[0] = f.m_afRotation[1] = f.m_afRotation[2] = 0.0f;
        f.m_afRotation[3] = 1.0f;
        f.m_afSpin[0] = f.m_afSpin[1] = f.m_afSpin[2] = 0.0f;
        f.m_afSpin[3] = 1.0f;
    }
}

void CExplodingInstance::Restart()
{
    // The base restart whitens the tint; the object keeps its own.
    const uint32_t nColour = m_nInstanceColour;
    CInstance_Game::Restart();
    m_nInstanceColour = nColour;
    // Explode sets both of these flags, so they are cleared here to make the object solid again
    // and subject to restarts.
    m_nFlags &= ~(kGameFlagStayOnRestart | kGameFlagCollisionsOff);
    SetPartMask(kExplodingIntactMask);
    m_nState = e_ExplodingIntact;
    SetTargetFade(0.0f, true);
    if (m_nPlacementCell >= 0)
        UpdateWorldCell(nullptr);
    ResetFragments();
}

int32_t CExplodingInstance::GetFragmentPivots(std::vector<SVector3>* p_pPivots)
{
    // Both lists are emptied before the model test, so an object without a model ends with no
    // pieces and no leftover nodes.
    p_pPivots->clear();
    m_anFragmentNodes.clear();
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
        return 0;
    // The node matrices are read just below, so the pose has to be evaluated first. The call goes
    // straight to the standing model, past UpdateVisual, so no flight is mixed into the pivots.
    UpdateStandingModel(*this, kVisualEvaluatePose);
    // A fragment part turns about its first bone's node; parts sharing a node
    // move as one piece.
    const std::vector<SMatrix34>& aNodes = pModel->GetRenderRecord().m_aNodeMatrices;
    const int32_t nModel = pModel->GetModel();
    for (int32_t i = 0; i < SarvelEngine::GetPolygonalPartCount(nModel); ++i)
    {
        if (!(SarvelEngine::GetPolygonalPartFlags(nModel, i) & kExplodingFragmentBit))
            continue;
        const int32_t* pBones = SarvelEngine::GetPolygonalPartBoneList(nModel, i);
        const int32_t nNode = SarvelEngine::GetPolygonalPartBoneCount(nModel, i) > 0 && pBones != nullptr ? pBones[0] : -1;
        // Parts whose first bones are 4, 7 and 4 yield two pieces, nodes 4 and 7. A part with no
        // bone, or with a node outside the pose, yields none and stays where the pose puts it.
        if (nNode < 0 || static_cast<size_t>(nNode) >= aNodes.size() ||
            std::find(m_anFragmentNodes.begin(), m_anFragmentNodes.end(), nNode) != m_anFragmentNodes.end())
            continue;
        const SMatrix34& m = aNodes[static_cast<size_t>(nNode)];
        // Node and pivot are pushed together, because ApplyFragmentsToPose pairs them by index.
        m_anFragmentNodes.push_back(nNode);
        p_pPivots->push_back({m.m_af[0][3], m.m_af[1][3], m.m_af[2][3]});
    }
    return static_cast<int32_t>(p_pPivots->size());
}

void CExplodingInstance::CheckType()
{
    if (m_nType != 0)
        LevelObjectReport("Unknow type for exploding object (Id=%x)", m_nId);
}

bool CExplodingInstance::OnScriptMessage(const SScriptMessage& p_rMessage)
{
    auto Arg = [&](int32_t i) { return i < p_rMessage.m_nArgc ? p_rMessage.m_anArgs[i] : 0; };
    switch (p_rMessage.m_nCode)
    {
    case kExplodingMsgRestart:
        Restart();
        return false;
    case kExplodingMsgExplode:
        Explode(nullptr);
        return false;
    // These two codes are consumed without effect and don't reach the base class.
    case 342:
    case 346:
        return false;
    case kExplodingMsgType:
        m_nType = Arg(1);
        if (m_nType == 0)
            LevelObjectReport("You can't redefine a generic box, this is the default setting !!!");
        else
            LevelObjectReport("Unknow type for exploding object (Id=%x)", m_nId);
        return false;
    case kExplodingMsgTuning:
    {
        // -1 leaves a value as it is; the spin, bounce and damping values are hundredths.
        auto Set = [&](int32_t i, float& r, float fScale)
        {
            // An argument the script left out is skipped just like -1. For the bounce, 60 in
            // argument 5 becomes 0.6; argument 7 is not read.
            if (i < p_rMessage.m_nArgc && Arg(i) != -1)
                r = static_cast<float>(Arg(i)) * fScale;
        };
        Set(1, m_fHorizontalSpeed, 1.0f);
        Set(2, m_fVerticalSpeed, 1.0f);
        Set(3, m_fGravity, 1.0f);
        Set(4, m_fSpinSpeed, 0.01f);
        Set(5, m_fRestitution, 0.01f);
        Set(6, m_fGroundOffset, 1.0f);
        Set(8, m_fSpinDamping, 0.01f);
        return false;
    }
    case kExplodingMsgShowPieces:
        // Only the mask changes, not the state, so the fragments show in their rest pose and no
        // timer starts.
        SetPartMask(kExplodingFragmentBit);
        CheckType();
        return false;
    case kExplodingMsgQueryExploded:
        // Flying, fading and waiting all answer 1; only the intact state answers 0.
        ZunScript::SetVariable(Arg(1), m_nState > e_ExplodingIntact ? 1 : 0);
        return false;
    default:
        return CInstance_Game::OnScriptMessage(p_rMessage);
    }
}

void CExplodingInstance::Explode(const SVector3* p_pPush)
{
    // One entry in the level's reset list, however many times it explodes.
    bool bListed = false;
    for (int32_t i = 0; i < GetResetListCount() && !bListed; ++i)
        bListed = GetResetListEntry(i) == this;
    if (!bListed)
        RegisterForReset();
    CheckType();
    LogPrint("Exploding object %x explodes at %.2f s\n", m_nId, double(PlacedGameTime()));

    SetPartMask(kExplodingFragmentBit);
    // No frame number is -1, so the next pose update animates the new flight even if the old one
    // was already posed this frame.
    m_nAnimatedFrame = -1;
    std::vector<SVector3> aPivots;
    const int32_t nCount = GetFragmentPivots(&aPivots);
    m_aFragments.resize(static_cast<size_t>(nCount));
    // A second explosion in mid-flight starts again from rest: the old offsets and turns are
    // dropped before the new velocities are set.
    ResetFragments();
    if (nCount > 0)
    {
        SVector3 vMin = aPivots[0], vMax = aPivots[0];
        for (const SVector3& p : aPivots)
        {
            vMin = {std::min(vMin.x, p.x), std::min(vMin.y, p.y), std::min(vMin.z, p.z)};
            vMax = {std::max(vMax.x, p.x), std::max(vMax.y, p.y), std::max(vMax.z, p.z)};
        }
        // With the default offset the bounce plane lies 9900 units under the lowest pivot; a
        // script that wants visible bounces sets the offset near 0.
        m_fGroundHeight = m_fGroundOffset + vMin.y;
        // The centre takes the lowest pivot's height, not the middle one, so no piece gets a
        // downward direction from it. Pivots at heights 0 and 2 give directions with y 0 and a
        // positive y.
        const SVector3 vCentre = {(vMin.x + vMax.x) * 0.5f, vMin.y, (vMin.z + vMax.z) * 0.5f};
        float fPushLength = p_pPush != nullptr ? Length(*p_pPush) : 0.0f;
        for (int32_t i = 0; i < nCount; ++i)
        {
            SExplodingFragment& f = m_aFragments[static_cast<size_t>(i)];
            f.m_vRestPivot = aPivots[static_cast<size_t>(i)];
            SVector3 d = {f.m_vRestPivot.x - vCentre.x, f.m_vRestPivot.y - vCentre.y, f.m_vRestPivot.z - vCentre.z};
            // Only the push's direction counts, not its strength: (0, 0, 5) and (0, 0, 50) both
            // take 10 from d.z. Its vertical part bends nothing itself but adds to the length, so
            // a steep push bends the paths less.
            if (fPushLength > 0.0f)
            {
                d.x -= 10.0f * p_pPush->x / fPushLength;
                d.z -= 10.0f * p_pPush->z / fPushLength;
            }
            const float fLength = Length(d);
            // A single piece sits exactly on the centre, so without a push its direction is zero.
            // The test avoids dividing by zero, and the piece then moves by the random terms
            // alone.
            if (fLength > 0.0f)
                d = {d.x / fLength, d.y / fLength, d.z / fLength};
            // A nearly vertical direction has almost no cross product with the (0, 1, 0)
            // reference, so such a piece gets no axis from it.
            if (std::fabs(d.y) < 0.95f)
            {
                const SVector3 vReference = RandomInt(2) == 0 ? SVector3{0, 0, -1} : SVector3{0, 1, 0};
                SVector3 vAxis = Cross(vReference, d);
                const float fAxis = Length(vAxis);
                if (fAxis > 0.0f)
                    vAxis = {vAxis.x / fAxis, vAxis.y / fAxis, vAxis.z / fAxis};
                f.m_afSpin[0] = vAxis.x;
                f.m_afSpin[1] = vAxis.y;
                f.m_afSpin[2] = vAxis.z;
                f.m_afSpin[3] = m_fSpinSpeed + RandomSignedUnit() * 0.2f * m_fSpinSpeed;
            }
            for (float& a : f.m_afSpin)
                a += 0.577f;
            f.m_vVelocity = {d.x * m_fHorizontalSpeed + RandomSignedUnit() * 0.1f * m_fHorizontalSpeed,
                             d.y * m_fVerticalSpeed + RandomSignedUnit() * 0.1f * m_fVerticalSpeed,
                             d.z * m_fHorizontalSpeed + RandomSignedUnit() * 0.1f * m_fHorizontalSpeed};
        }
    }
    m_nFlags |= kGameFlagStayOnRestart | kGameFlagCollisionsOff;
    m_nState = e_ExplodingFlying;
    m_fStateTimer = kExplodingTime;
    // The fade-out barely moves at first; Update raises the speed once one second of flight is
    // left.
    SetFadeSpeed(0.01f);
    // A model without fragment parts (a level model's box, whose parts every
    // visible-part mask lets through) has nothing to fly: it goes at once
    // and comes back as the others do.
    SetTargetFade(1.0f, nCount == 0);
}

void CExplodingInstance::StepFragments(float p_fStep)
{
    for (SExplodingFragment& f : m_aFragments)
    {
        // A quaternion holds half the turn angle, hence the 0.5: an angular speed of 2 over a step
        // of 0.02 gives h = -0.02.
        const float h = -0.5f * f.m_afSpin[3] * p_fStep;
        const float s = std::sin(h);
        const float afTurn[4] = {f.m_afSpin[0] * s, f.m_afSpin[1] * s, f.m_afSpin[2] * s, std::cos(h)};
        MultiplyQuaternion(f.m_afRotation, afTurn);
        f.m_vOffset = {f.m_vOffset.x + f.m_vVelocity.x * p_fStep, f.m_vOffset.y + f.m_vVelocity.y * p_fStep,
                       f.m_vOffset.z + f.m_vVelocity.z * p_fStep};
        f.m_vVelocity.y -= m_fGravity * p_fStep;
        // The falling test matters as much as the height: a piece still under the plane just after
        // a bounce would otherwise be flipped back down on the next step. Falling at 500 with a
        // restitution of 0.6, it leaves upwards at 300.
        if (m_fGroundHeight > f.m_vRestPivot.y + f.m_vOffset.y && f.m_vVelocity.y < 0.0f)
        {
            f.m_vVelocity.y = -m_fRestitution * f.m_vVelocity.y;
            f.m_afSpin[3] *= m_fSpinDamping;
        }
    }
}

void CExplodingInstance::ApplyFragmentsToPose()
{
    CSarvelInstanceGame* pModel = GetRenderModel();
    if (pModel == nullptr)
        return;
    SSarvelRenderRecord& r = pModel->GetRenderRecord();
    const size_t nCount = std::min(m_aFragments.size(), m_anFragmentNodes.size());
    for (size_t i = 0; i < nCount; ++i)
    {
        const SExplodingFragment& f = m_aFragments[i];
        const size_t nNode = static_cast<size_t>(m_anFragmentNodes[i]);
        if (nNode >= r.m_aNodeMatrices.size())
            continue;
        float afRows[3][3];
        RowsOf(f.m_afRotation, afRows);
        ApplyAbout(r.m_aNodeMatrices[nNode], afRows, f.m_vRestPivot, f.m_vOffset);
        // The skin matrix gets the same transform as its node, so the drawn vertices follow the
        // piece.
        if (nNode < r.m_aSkinMatrices.size())
            ApplyAbout(r.m_aSkinMatrices[nNode], afRows, f.m_vRestPivot, f.m_vOffset);
    }
}

void CExplodingInstance::UpdateVisual(uint32_t p_nFlags)
{
    SetPartMask(m_nNodeMask);
    if (m_nState != e_ExplodingFlying || !(p_nFlags & kVisualEvaluatePose))
    {
        UpdateStandingModel(*this, p_nFlags);
        return;
    }
    // Stepping at most once per frame keeps the flight's speed independent of how many callers ask
    // for the pose.
    if (m_nAnimatedFrame != Frame())
    {
        m_nAnimatedFrame = Frame();
        // The pose is built afresh because ApplyFragmentsToPose multiplies into the matrices; over
        // last frame's result, the turns and offsets would pile up. While paused the pieces aren't
        // stepped but are still applied, so they hang in the air.
        UpdateStandingModel(*this, kVisualEvaluatePose);
        if (!AreGameObjectsPaused())
            StepFragments(FrameStep());
        ApplyFragmentsToPose();
    }
    // The pose bit is removed, or this call would evaluate the pose again over the displaced
    // pieces.
    if (p_nFlags & ~kVisualEvaluatePose)
        UpdateStandingModel(*this, p_nFlags & ~kVisualEvaluatePose);
}

uint32_t CExplodingInstance::GetVisibleViewMask()
{
    // The pieces fly beyond the object's own bounds.
    if (m_nState == e_ExplodingFlying)
        return 1u;
    return CInstance_Game::GetVisibleViewMask();
}

void CExplodingInstance::SetPartMask(uint32_t p_nMask)
{
    // The visible-part mask picks the intact parts or the fragments of a
    // model given by script as it does the level model's.
    m_nNodeMask = p_nMask;
    if (CSarvelInstanceGame* pModel = GetRenderModel())
    {
        pModel->m_nPartMask = p_nMask;
        // The pieces fade out with the object (a model is not drawn once
        // fully faded), and the whole box fades back in with it.
        pModel->m_fFade = m_fFade;
    }
}

void CExplodingInstance::Update()
{
    // A model given by script after the restart takes the mask here.
    SetPartMask(m_nNodeMask);
    // A pause returns before the timers and the base update, so the whole cycle stands still.
    if (AreGameObjectsPaused())
        return;
    const float fStep = FrameStep();
    switch (m_nState)
    {
    case e_ExplodingFlying:
        // The flight timer starts at 2: for about a second the object stays almost opaque, then it
        // fades at speed 1, and at 0 the state only waits for the fade to finish.
        m_fStateTimer -= fStep;
        if (m_fStateTimer <= 0.0f)
            m_nState = e_ExplodingFading;
        if (m_fStateTimer <= 1.0f)
            SetFadeSpeed(1.0f);
        break;
    case e_ExplodingFading:
        if (m_fFade > 0.99f)
        {
            m_nState = e_ExplodingWaiting;
            m_fRespawnTimer = m_fRespawnDelay;
            LogPrint("Exploding object %x has faded out at %.2f s\n", m_nId, double(PlacedGameTime()));
        }
        break;
    case e_ExplodingWaiting:
        m_fRespawnTimer -= fStep;
        if (m_fRespawnTimer <= 0.0f)
        {
            Restart();
            LogPrint("Exploding object %x comes back at %.2f s\n", m_nId, double(PlacedGameTime()));
            // Restart has just set the fade to fully visible, so the object is first hidden at
            // once and then given a gradual target of 0. In the other order it would pop in
            // without a fade.
            SetTargetFade(1.0f, true);
            SetFadeSpeed(1.0f);
            SetTargetFade(0.0f, false);
        }
        break;
    default:
        break;
    }
    CInstance_Game::Update();
}
