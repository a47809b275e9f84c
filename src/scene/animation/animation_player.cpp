/*
 * Plays skeletal animations in layers and turns them into bone matrices for an owner. Requests
 * fill a small ring of entries per layer; Update moves each layer along the engine clock and
 * writes its animation, time and weight as an output. EvaluatePose mixes and fades poses from
 * these outputs, and ProcessKeys fires custom keys from them, so both work on the state Update
 * left. Animation ids span several stores: a set table, which players can share, maps an id to a
 * store and an index in it. Cross-fades start from the last evaluated pose and need
 * CreateBlendRecords first.
 */
#include "scene/animation/animation_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "render/engine/engine_log.h"
#include "render/engine/engine_view.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "render/engine/polygonal.h"
#include "scene/animation/collada_file_manager.h"

namespace SarvelEngine
{

namespace
{

int32_t ModelNodeCount(int32_t p_nModel)
{
    return GetHierarchyNodeCount(GetPolygonalHierarchy(p_nModel));
}

// Nodes of the model's skin arrays (0 without them).
int32_t SkinNodeCount(int32_t p_nModel)
{
    if (GetPolygonalSkinMatrices(p_nModel) == nullptr)
        return 0;
    const CInstancePolygonal* pModel = GetPolygonal(p_nModel);
    return pModel != nullptr ? pModel->m_nNodeCount : 0;
}

// Builds rotation times scale with the position in the fourth column. The scale multiplies
// columns, so it acts along the bone's own axes before the rotation. The quaternion must have unit
// length: a quarter turn about z (w = z = 0.7071) gives zz = wz = 0.5, so R[0][0] = 0, R[0][1] =
// -1 and R[1][0] = 1.
void MatrixFromPose(const SBonePose& p, SMatrix34* p_pOut)
{
    const SQuaternion& q = p.m_Rotation;
    const float xx = q.x * q.x, yy = q.y * q.y, zz = q.z * q.z;
    const float xy = q.x * q.y, xz = q.x * q.z, yz = q.y * q.z;
    const float wx = q.w * q.x, wy = q.w * q.y, wz = q.w * q.z;
    const float R[3][3] = {{1 - 2 * (yy + zz), 2 * (xy - wz), 2 * (xz + wy)},
                           {2 * (xy + wz), 1 - 2 * (xx + zz), 2 * (yz - wx)},
                           {2 * (xz - wy), 2 * (yz + wx), 1 - 2 * (xx + yy)}};
    for (int r = 0; r < 3; ++r)
    {
        for (int c = 0; c < 3; ++c)
            p_pOut->m_af[r][c] = R[r][c] * p.m_afScale[c];
        p_pOut->m_af[r][3] = p.m_afPosition[r];
    }
}

} // namespace

// The default answer matches what the player does without an owner: a change on layer 0 fades the
// whole pose, and other layers get the default-constructed answer.
SAnimCrossFade IAnimPlayerOwner::AskCrossFade(int32_t, int32_t, int32_t p_nLayer)
{
    SAnimCrossFade Answer;
    if (p_nLayer == 0)
    {
        Answer.m_bRootFade = true;
        Answer.m_fBlendTime = kAnimDefaultRootBlend;
    }
    return Answer;
}

// Sizes the layers and their rings; a count below 1 selects the default. Queued entries are lost
// and the key history is cleared.
void CSarvelAnimPlayer::Init(int32_t p_nLayers, int32_t p_nQueueLength)
{
    m_nLayerCount = p_nLayers < 1 ? kAnimDefaultLayers : p_nLayers;
    m_nQueueLength = p_nQueueLength < 1 ? kAnimDefaultQueueLength : p_nQueueLength;
    m_aOutputs.assign(size_t(m_nLayerCount), SAnimLayerOutput());
    m_aLayers.resize(size_t(m_nLayerCount));
    m_aQueueEntries.assign(size_t(m_nLayerCount) * size_t(m_nQueueLength), SAnimQueueEntry());
    for (size_t i = 0; i < m_aLayers.size(); ++i)
    {
        SAnimLayer& L = m_aLayers[i];
        // Each layer's ring is a window into one shared array: with a queue length of 4, layer 2
        // owns entries 8 to 11. Resizing m_aQueueEntries without setting these spans again would
        // leave them dangling.
        L.m_aQueue = std::span<SAnimQueueEntry>(m_aQueueEntries.data() + i * size_t(m_nQueueLength),
                                                size_t(m_nQueueLength));
        L.m_fElapsed = 0.0f;
        L.m_nCurrent = 0;
        L.m_fFadeIn = L.m_fFadeOut = 0.0f;
        L.m_nLastKeyAnim = -1;
        L.m_fLastKeyTime = 0.0f;
    }
    // EvaluatePose indexes the layer fades by output number, so once they exist they must stay as
    // many as the layers. Added layers start from a copy of the first record.
    if (!m_aLayerFades.empty())
        m_aLayerFades.resize(size_t(m_nLayerCount), m_aLayerFades.front());
}

// The table is made once and its slot count is then fixed; later calls do nothing. A player that
// needs several sets must call this before the first set is attached, because attaching without a
// table makes one with a single slot.
void CSarvelAnimPlayer::AllocAnimSets(int32_t p_nCount)
{
    if (m_pSets != nullptr || p_nCount < 1)
        return;
    m_pSets = std::make_shared<SAnimSetTable>();
    m_pSets->m_aSlots.assign(size_t(p_nCount), SAnimSetSlot());
}

// Takes the first slot whose first id is -1, so the table fills from the front without gaps, which
// FindAnimSet relies on. The set with first id 0 also becomes the base store, without which
// EvaluatePose shows the bind pose. False means a bad argument or a full table.
bool CSarvelAnimPlayer::AddAnimSet(SarvelAnimStore* p_pStore, int32_t p_nFirstId)
{
    if (p_pStore == nullptr || p_nFirstId < 0)
        return false;
    if (m_pSets == nullptr)
        AllocAnimSets(1);
    for (SAnimSetSlot& Slot : m_pSets->m_aSlots)
        if (Slot.m_nFirstId == -1)
        {
            Slot.m_pStore = p_pStore;
            Slot.m_nFirstId = p_nFirstId;
            if (p_nFirstId == 0)
                m_pBaseStore = p_pStore;
            return true;
        }
    return false;
}

void CSarvelAnimPlayer::LoadAnimSet(const char* p_szPath, int32_t p_nFirstId)
{
    if (p_szPath == nullptr || p_nFirstId < 0)
        return;
    if (m_pSets == nullptr)
        AllocAnimSets(1);
    bool bFree = false;
    // The free slot is looked for before the file is read, so a full table costs no load and no
    // pool memory.
    for (const SAnimSetSlot& Slot : m_pSets->m_aSlots)
        bFree = bFree || Slot.m_nFirstId == -1;
    if (!bFree)
        return;
    ColladaFileManager* pTable = GetColladaFileManager();
    // Stores are shared by path: a second player asking for the same file gets the store already
    // in memory. The cast requires that whatever is registered under this path is a
    // SarvelAnimStore.
    SarvelAnimStore* pStore = pTable != nullptr ? static_cast<SarvelAnimStore*>(pTable->Find(p_szPath)) : nullptr;
    if (pStore == nullptr)
    {
        CMixedAllocator* pPool = GetLevelPool();
        pStore = pPool != nullptr ? pPool->Alloc<SarvelAnimStore>(1) : nullptr;
        if (pStore == nullptr)
        {
            EngineLogPlain("CSarvelAnimPlayer : no room for the animation file %s\n", p_szPath);
            return;
        }
        // An unreadable or empty file attaches nothing: the slot stays free and the pose stays the bind pose.
        if (!LoadAnimStore(pStore, p_szPath) || pStore->GetAnimCount() <= 0)
        {
            EngineLogPlain("CSarvelAnimPlayer : animation file %s holds no animation, nothing attached\n", p_szPath);
            return;
        }
        // Registered after a successful load only, so a path that failed is tried again on the
        // next request.
        if (pTable != nullptr)
            pTable->Add(p_szPath, pStore);
    }
    if (pStore->GetAnimCount() <= 0)
        return;
    AddAnimSet(pStore, p_nFirstId);
}

// Shares the slot table itself, so a set attached later through either player is found by both.
// The base store is a plain pointer copied now; a first-id-0 set attached afterwards through the
// other player does not change it here.
void CSarvelAnimPlayer::CopyAnimSetsFrom(const CSarvelAnimPlayer& p_rOther)
{
    m_pBaseStore = p_rOther.m_pBaseStore;
    m_pSets = p_rOther.m_pSets;
}

// Finds the store whose id range holds the id and reports the range's first id, which callers
// subtract to get the index in the store. With overlapping ranges the earlier slot wins.
SarvelAnimStore* CSarvelAnimPlayer::FindAnimSet(int32_t p_nId, int32_t* p_pFirstId) const
{
    if (p_pFirstId != nullptr)
        *p_pFirstId = 0;
    if (m_pSets == nullptr || p_nId < 0)
        return nullptr;
    for (const SAnimSetSlot& Slot : m_pSets->m_aSlots)
    {
        if (Slot.m_pStore == nullptr)
            break;
        // A first id of 100 with 20 animations covers 100 to 119. The sum is made in 64 bits
        // because a first id near the int32 limit plus the count would overflow.
        if (p_nId >= Slot.m_nFirstId && int64_t(p_nId) < int64_t(Slot.m_nFirstId) + Slot.m_pStore->GetAnimCount())
        {
            if (p_pFirstId != nullptr)
                *p_pFirstId = Slot.m_nFirstId;
            return Slot.m_pStore;
        }
    }
    return nullptr;
}

SarvelAnimStore* CSarvelAnimPlayer::FindAnimSet(int32_t p_nId) const { return FindAnimSet(p_nId, nullptr); }

float CSarvelAnimPlayer::GetAnimDuration(int32_t p_nId) const
{
    int32_t nFirst = 0;
    const SarvelAnimStore* pStore = FindAnimSet(p_nId, &nFirst);
    return pStore != nullptr ? pStore->GetDuration(p_nId - nFirst) : 0.0f;
}

SAnimLayer* CSarvelAnimPlayer::Layer(int32_t p_nLayer)
{
    return p_nLayer >= 0 && size_t(p_nLayer) < m_aLayers.size() ? &m_aLayers[size_t(p_nLayer)] : nullptr;
}

const SAnimLayer* CSarvelAnimPlayer::Layer(int32_t p_nLayer) const
{
    return p_nLayer >= 0 && size_t(p_nLayer) < m_aLayers.size() ? &m_aLayers[size_t(p_nLayer)] : nullptr;
}

const SAnimLayer* CSarvelAnimPlayer::GetLayer(int32_t p_nLayer) const { return Layer(p_nLayer); }

// Gate for play and queue requests. A refused id is logged when it differs from the one refused
// before it, so a request repeated every frame gives one line, while the counter still rises each
// time.
bool CSarvelAnimPlayer::Known(int32_t p_nId)
{
    if (FindAnimSet(p_nId) != nullptr)
        return true;
    if (p_nId != m_nLastRefusedId)
        EngineLogPlain("CSarvelAnimPlayer : animation %d is in no animation set, request refused\n", p_nId);
    m_nLastRefusedId = p_nId;
    ++m_nRefusedCount;
    return false;
}

// Empties the ring and forgets the key history, so the next ProcessKeys treats the layer as newly
// started. Speed and start time are left alone; PlayOnce sets them right afterwards.
void CSarvelAnimPlayer::ResetLayerState(SAnimLayer& L)
{
    for (SAnimQueueEntry& E : L.m_aQueue)
        E = SAnimQueueEntry();
    L.m_fElapsed = 0.0f;
    L.m_nCurrent = 0;
    L.m_fFadeIn = L.m_fFadeOut = 0.0f;
    L.m_nLastKeyAnim = -1;
    L.m_fLastKeyTime = 0.0f;
}

// Asks the owner how to pass from one animation to the next and starts the fades it wants. Both
// may start from one answer, with the same blend time.
void CSarvelAnimPlayer::AskCrossFade(int32_t p_nPrevious, int32_t p_nNext, int32_t p_nLayer)
{
    SAnimCrossFade Answer;
    if (m_pOwner != nullptr)
        Answer = m_pOwner->AskCrossFade(p_nPrevious, p_nNext, p_nLayer);
    else if (p_nLayer == 0)
        Answer = SAnimCrossFade{true, false, kAnimDefaultRootBlend};
    if (Answer.m_bRootFade)
        StartBlend(Answer.m_fBlendTime);
    if (Answer.m_bLayerFade)
        StartLayerBlend(p_nLayer, Answer.m_fBlendTime);
}

// Replaces whatever the layer plays and drops its queue. True also covers the case where the
// animation is already running and nothing is changed, so a caller may repeat the request every
// frame; the new speed and weight are then not taken over.
bool CSarvelAnimPlayer::PlayOnce(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode,
                                 float p_fWeight)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr || !Known(p_nId))
        return false;
    SAnimQueueEntry& Current = L->m_aQueue[size_t(L->m_nCurrent)];
    // Speed 0 counts as not running. Layer 0 gets speed 0 when it holds the last frame of a
    // finished animation, so asking for that same animation again restarts it.
    if (!(m_bForceRestart || Current.m_nAnim != p_nId || L->m_fSpeed == 0.0f))
        return true;
    if (Current.m_nAnim != -1)
        AskCrossFade(Current.m_nAnim, p_nId, p_nLayer);
    ResetLayerState(*L);
    L->m_fStart = GetEngineTime();
    L->m_fSpeed = p_fSpeed;
    // ResetLayerState set the current index to 0, so the new entry has to go into slot 0.
    L->m_aQueue[0] = SAnimQueueEntry{p_nId, p_fSpeed, p_nSubsetNode, p_fWeight, 0};
    return true;
}

bool CSarvelAnimPlayer::PlayLooped(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode,
                                   float p_fWeight)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr || !Known(p_nId))
        return false;
    const SAnimQueueEntry& Current = L->m_aQueue[size_t(L->m_nCurrent)];
    if (Current.m_nAnim == p_nId && L->m_fSpeed != 0.0f)
        return true;
    // PlayOnce restarts the layer (another animation, or speed 0) and asks the
    // cross-fade question for the entry it replaces.
    PlayOnce(p_nId, p_fSpeed, p_nLayer, p_nSubsetNode, p_fWeight);
    L->m_aQueue[size_t(L->m_nCurrent)].m_bLoop = 1;
    return true;
}

// Puts an entry into the first free slot, searching the ring from the current one so that entries
// play in the order they were queued. With a length of 4 and current slot 3, the search goes 3, 0,
// 1, 2.
bool CSarvelAnimPlayer::Enqueue(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode,
                                float p_fWeight, bool p_bLoop)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr || !Known(p_nId))
        return false;
    const int32_t Q = m_nQueueLength;
    for (int32_t i = 0; i < Q; ++i)
    {
        SAnimQueueEntry& E = L->m_aQueue[size_t((L->m_nCurrent + i) % Q)];
        if (E.m_nAnim == -1)
        {
            E = SAnimQueueEntry{p_nId, p_fSpeed, p_nSubsetNode, p_fWeight, uint8_t(p_bLoop ? 1 : 0)};
            return true;
        }
    }
    return false; // the ring is full: dropped
}

bool CSarvelAnimPlayer::QueueOnce(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode,
                                  float p_fWeight)
{
    return Enqueue(p_nId, p_fSpeed, p_nLayer, p_nSubsetNode, p_fWeight, false);
}

bool CSarvelAnimPlayer::QueueLooped(int32_t p_nId, float p_fSpeed, int32_t p_nLayer, int32_t p_nSubsetNode,
                                    float p_fWeight)
{
    return Enqueue(p_nId, p_fSpeed, p_nLayer, p_nSubsetNode, p_fWeight, true);
}

void CSarvelAnimPlayer::ResetLayer(int32_t p_nLayer)
{
    if (SAnimLayer* L = Layer(p_nLayer))
        ResetLayerState(*L);
}

// Drops the waiting entries but lets the current one play on.
void CSarvelAnimPlayer::ClearQueue(int32_t p_nLayer)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr)
        return;
    for (int32_t i = 0; i < m_nQueueLength; ++i)
        if (i != L->m_nCurrent)
            L->m_aQueue[size_t(i)] = SAnimQueueEntry();
}

void CSarvelAnimPlayer::ResetAllLayers()
{
    for (size_t n = 0; n < m_aLayers.size(); ++n)
    {
        ResetLayerState(m_aLayers[n]);
        // A zero weight makes EvaluatePose and ProcessKeys skip the layer even if they run before
        // the next Update.
        m_aOutputs[n].m_fWeight = 0.0f;
    }
    CancelBlend();
    for (size_t n = 0; n < m_aLayerFades.size(); ++n)
        CancelLayerBlend(int32_t(n));
}

// Times are in real seconds; FadeFactor scales them by the playing speed. Starting an animation
// with PlayOnce resets them to 0, so they must be set after the play call. Moving on to a queued
// entry keeps them.
void CSarvelAnimPlayer::SetLayerFadeTimes(int32_t p_nLayer, float p_fFadeIn, float p_fFadeOut)
{
    if (SAnimLayer* L = Layer(p_nLayer))
    {
        L->m_fFadeIn = p_fFadeIn;
        L->m_fFadeOut = p_fFadeOut;
    }
}

int32_t CSarvelAnimPlayer::GetLayerAnim(int32_t p_nLayer) const
{
    const SAnimQueueEntry* E = GetLayerEntry(p_nLayer);
    return E != nullptr ? E->m_nAnim : -1;
}

int32_t CSarvelAnimPlayer::GetNextQueuedAnim(int32_t p_nLayer) const
{
    const SAnimQueueEntry* E = GetNextQueuedEntry(p_nLayer);
    return E != nullptr ? E->m_nAnim : -1;
}

const SAnimQueueEntry* CSarvelAnimPlayer::GetLayerEntry(int32_t p_nLayer) const
{
    const SAnimLayer* L = Layer(p_nLayer);
    return L != nullptr ? &L->m_aQueue[size_t(L->m_nCurrent)] : nullptr;
}

// The slot after the current one; its animation is -1 when nothing waits. With a ring of one slot
// this is the current entry itself.
const SAnimQueueEntry* CSarvelAnimPlayer::GetNextQueuedEntry(int32_t p_nLayer) const
{
    const SAnimLayer* L = Layer(p_nLayer);
    return L != nullptr ? &L->m_aQueue[size_t((L->m_nCurrent + 1) % m_nQueueLength)] : nullptr;
}

const SAnimLayerOutput* CSarvelAnimPlayer::GetLayerOutput(int32_t p_nLayer) const
{
    return Layer(p_nLayer) != nullptr ? &m_aOutputs[size_t(p_nLayer)] : nullptr;
}

float CSarvelAnimPlayer::GetLayerSpeed(int32_t p_nLayer) const
{
    const SAnimLayer* L = Layer(p_nLayer);
    return L != nullptr ? L->m_fSpeed : 0.0f;
}

float CSarvelAnimPlayer::GetLayerWeight(int32_t p_nLayer) const
{
    const SAnimQueueEntry* E = GetLayerEntry(p_nLayer);
    return E != nullptr ? E->m_fWeight : 0.0f;
}

void CSarvelAnimPlayer::SetLayerWeight(float p_fWeight, int32_t p_nLayer)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr)
        return;
    // Written as a negated comparison so that NaN also becomes 0.
    if (!(p_fWeight >= 0.0f))
        p_fWeight = 0.0f;
    else if (p_fWeight > 1.0f)
        p_fWeight = 1.0f;
    L->m_aQueue[size_t(L->m_nCurrent)].m_fWeight = p_fWeight;
}

void CSarvelAnimPlayer::SetLayerSpeed(float p_fSpeed, int32_t p_nLayer)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr)
        return;
    // The phase must be read before the speed changes, because GetLayerTime derives it from the
    // old speed. Forward example with a duration of 2: 0.5 s at speed 1 is phase 0.25; at speed 2
    // the start becomes now - 0.25, which again gives time 0.5. From speed 0 the paused time is
    // picked up the same way.
    const float fPhase = GetLayerPhase(p_nLayer);
    L->m_fSpeed = p_fSpeed;
    L->m_aQueue[size_t(L->m_nCurrent)].m_fSpeed = p_fSpeed;
    SetLayerPhase(fPhase, p_nLayer);
}

// Sets the elapsed time and moves the start back to match, since Update recomputes elapsed from
// the start while the speed is not 0. At speed 0 the stored elapsed time counts by itself.
void CSarvelAnimPlayer::SetLayerTime(float p_fTime, int32_t p_nLayer)
{
    SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr || L->m_aQueue[size_t(L->m_nCurrent)].m_nAnim == -1)
        return;
    L->m_fElapsed = p_fTime;
    const float fSpeed = std::fabs(L->m_fSpeed);
    L->m_fStart = fSpeed > 0.0f ? GetEngineTime() - p_fTime / fSpeed : GetEngineTime();
}

void CSarvelAnimPlayer::SetLayerPhase(float p_fPhase, int32_t p_nLayer)
{
    SetLayerTime(p_fPhase * GetLayerAnimDuration(p_nLayer), p_nLayer);
}

// Computes the time from the clock instead of the last Update, so it is current between updates. A
// paused layer uses its stored elapsed time.
float CSarvelAnimPlayer::GetLayerTime(int32_t p_nLayer) const
{
    const SAnimLayer* L = Layer(p_nLayer);
    if (L == nullptr)
        return 0.0f;
    const SAnimQueueEntry& E = L->m_aQueue[size_t(L->m_nCurrent)];
    if (E.m_nAnim == -1)
        return 0.0f;
    float t = L->m_fSpeed == 0.0f ? L->m_fElapsed : (GetEngineTime() - L->m_fStart) * std::fabs(L->m_fSpeed);
    const float d = GetAnimDuration(E.m_nAnim);
    if (E.m_bLoop)
    {
        // Looped time wraps: 5 s into a 2 s animation is 1 s. A single play stops 0.001 s before
        // the end, which lies within kAnimHeldEndMargin and so shows the last key.
        if (d > 0.0f)
            t = std::fmod(t, d);
    }
    else if (t > d)
        t = std::max(d - 0.001f, 0.0f);
    // Elapsed time runs upwards in both directions; backwards play mirrors it, so 0.5 s into a 2 s
    // animation samples at 1.5 s.
    if (L->m_fSpeed < 0.0f)
        t = d - t;
    return t;
}

float CSarvelAnimPlayer::GetLayerPhase(int32_t p_nLayer) const
{
    const float d = GetLayerAnimDuration(p_nLayer);
    return d > 0.0f ? GetLayerTime(p_nLayer) / d : 0.0f;
}

float CSarvelAnimPlayer::GetLayerAnimDuration(int32_t p_nLayer) const
{
    const SAnimQueueEntry* E = GetLayerEntry(p_nLayer);
    return E != nullptr && E->m_nAnim != -1 ? GetAnimDuration(E->m_nAnim) : 0.0f;
}

// Makes the root record and one record per layer, sized by the owner's model. It does this once,
// so the owner must have its model by then: records made with no nodes stay that way and fade
// nothing. Until this is called, StartBlend and StartLayerBlend have no effect.
void CSarvelAnimPlayer::CreateBlendRecords()
{
    if (m_pRootFade != nullptr)
        return;
    const int32_t nModel = m_pOwner != nullptr ? m_pOwner->GetAnimModel() : -1;
    const int32_t nCount = std::clamp(ModelNodeCount(nModel), 0, kAnimMaxNodes);
    SBonePose Identity;
    SetIdentityPose(&Identity);
    SAnimBlendRecord Record;
    Record.m_aCurrent.assign(size_t(nCount), Identity);
    Record.m_aSnapshot.assign(size_t(nCount), Identity);
    m_pRootFade = std::make_unique<SAnimBlendRecord>(Record);
    m_aLayerFades.assign(size_t(std::max(m_nLayerCount, 0)), Record);
}

// Freezes the pose last shown as the start of the fade. As that pose already includes a fade in
// progress, a new fade begun halfway does not jump.
void CSarvelAnimPlayer::StartBlend(float p_fDuration)
{
    if (m_pRootFade == nullptr)
        return;
    m_pRootFade->m_aSnapshot = m_pRootFade->m_aCurrent;
    m_pRootFade->m_fStart = GetEngineTime();
    m_pRootFade->m_fDuration = p_fDuration;
}

void CSarvelAnimPlayer::StartLayerBlend(int32_t p_nLayer, float p_fDuration)
{
    if (p_nLayer < 0 || size_t(p_nLayer) >= m_aLayerFades.size())
        return;
    SAnimBlendRecord& R = m_aLayerFades[size_t(p_nLayer)];
    R.m_aSnapshot = R.m_aCurrent;
    R.m_fStart = GetEngineTime();
    R.m_fDuration = p_fDuration;
}

const SAnimBlendRecord* CSarvelAnimPlayer::GetBlendState(int32_t p_nLayer) const
{
    if (p_nLayer == -1)
        return m_pRootFade.get();
    if (p_nLayer < 0 || size_t(p_nLayer) >= m_aLayerFades.size())
        return nullptr;
    return &m_aLayerFades[size_t(p_nLayer)];
}

// Restores a saved fade, -1 meaning the root one. Both pose arrays must match this model's node
// count; otherwise the fade is set idle and the record refused, because ApplyBlend reads them by
// node index.
bool CSarvelAnimPlayer::SetBlendState(int32_t p_nLayer, const SAnimBlendRecord& p_rRecord)
{
    if (p_nLayer != -1 && (p_nLayer < 0 || p_nLayer >= m_nLayerCount))
        return false;
    CreateBlendRecords();
    if (m_pRootFade == nullptr)
        return false;
    SAnimBlendRecord& R = p_nLayer == -1 ? *m_pRootFade : m_aLayerFades[size_t(p_nLayer)];
    if (p_rRecord.m_aCurrent.size() != R.m_aCurrent.size() || p_rRecord.m_aSnapshot.size() != R.m_aSnapshot.size())
    {
        R.m_fStart = kAnimBlendIdle;
        R.m_fDuration = 0.0f;
        return false;
    }
    R = p_rRecord;
    return true;
}

void CSarvelAnimPlayer::CancelBlend()
{
    if (m_pRootFade != nullptr)
    {
        m_pRootFade->m_fStart = kAnimBlendIdle;
        m_pRootFade->m_fDuration = 0.0f;
    }
}

void CSarvelAnimPlayer::CancelLayerBlend(int32_t p_nLayer)
{
    if (p_nLayer < 0 || size_t(p_nLayer) >= m_aLayerFades.size())
        return;
    m_aLayerFades[size_t(p_nLayer)].m_fStart = kAnimBlendIdle;
    m_aLayerFades[size_t(p_nLayer)].m_fDuration = 0.0f;
}

// Weight factor for fading in at the start and out at the end of an animation, t being the sample
// time and D the duration. At speed 0 both ranges are 0 and the factor is 1.
float CSarvelAnimPlayer::FadeFactor(const SAnimLayer& L, float t, float D) const
{
    const float s = L.m_fSpeed;
    // Fade seconds become animation seconds through the speed. Backwards play begins at D and ends
    // at 0, so the two fades swap ends. With a fade-in of 0.2 at speed 2 the range is 0.4, and t =
    // 0.1 gives f = 0.25.
    const float a = s >= 0.0f ? L.m_fFadeIn * s : L.m_fFadeOut * -s;
    const float b = s >= 0.0f ? L.m_fFadeOut * s : L.m_fFadeIn * -s;
    float f = 1.0f;
    if (a > 0.0f && t < a)
        f = t / a;
    else if (b > 0.0f && t > D - b)
        f = (D - t) / b;
    f = std::clamp(f, 0.0f, 1.0f);
    // Eases the ramp at both ends: 0.25 becomes 0.125, 0.5 stays 0.5 and 0.75 becomes 0.875.
    return f <= 0.5f ? 2.0f * f * f : 1.0f - 2.0f * (1.0f - f) * (1.0f - f);
}

// Advances each layer to the current time, passing finished entries on to the next, and then
// writes the layer's output. An empty layer keeps the zero weight set at the top.
void CSarvelAnimPlayer::Update()
{
    const float fNow = GetEngineTime();
    for (int32_t n = 0; n < int32_t(m_aLayers.size()); ++n)
    {
        SAnimLayer& L = m_aLayers[size_t(n)];
        SAnimLayerOutput& Out = m_aOutputs[size_t(n)];
        Out.m_fWeight = 0.0f;
        if (L.m_aQueue[size_t(L.m_nCurrent)].m_nAnim == -1)
            continue;
        // One frame may pass the end of several short entries, so the step repeats; the limit
        // bounds the work when many entries end at once, for example with duration 0.
        for (int32_t nStep = 0; nStep < kAnimUpdateSteps; ++nStep)
        {
            SAnimQueueEntry& E = L.m_aQueue[size_t(L.m_nCurrent)];
            const float fSpeed = std::fabs(L.m_fSpeed);
            if (fSpeed != 0.0f)
                L.m_fElapsed = (fNow - L.m_fStart) * fSpeed;
            const float d = GetAnimDuration(E.m_nAnim);
            if (L.m_fElapsed < d)
                break;
            if (E.m_bLoop && d > 0.0f)
            {
                // Drops whole rounds: elapsed 5 with d = 2 leaves 1. The start moves along so that
                // the next pass computes the same value and leaves the loop. A looping entry with
                // a duration therefore does not give way to queued ones.
                L.m_fElapsed -= std::trunc(L.m_fElapsed / d) * d;
                L.m_fStart = fSpeed != 0.0f ? fNow - L.m_fElapsed / fSpeed : fNow;
                continue;
            }
            // Finished: the next entry takes over with the overflow.
            const float fOverflow = L.m_fElapsed - d;
            // Copied before the slot is cleared, because E refers to the slot itself and layer 0
            // may need the entry back.
            const SAnimQueueEntry Finished = E;
            const int32_t nFinished = L.m_nCurrent;
            E = SAnimQueueEntry();
            L.m_nCurrent = (L.m_nCurrent + 1) % m_nQueueLength;
            const SAnimQueueEntry& Next = L.m_aQueue[size_t(L.m_nCurrent)];
            if (Next.m_nAnim == -1)
            {
                if (n == 0)
                {
                    // Layer 0 holds its last frame (its first when playing backwards).
                    L.m_aQueue[size_t(nFinished)] = Finished;
                    L.m_nCurrent = nFinished;
                    L.m_fSpeed = 0.0f;
                    L.m_fStart = fNow - (d - 0.001f);
                    // Speed is 0 from here on, so GetLayerTime returns this value without
                    // mirroring it. That is why backwards play stores 0 and forward play a time
                    // just short of the end, which also keeps elapsed below d in later updates.
                    L.m_fElapsed = Finished.m_fSpeed < 0.0f ? 0.0f : std::max(d - 0.001f, 0.0f);
                }
                break;
            }
            AskCrossFade(Finished.m_nAnim, Next.m_nAnim, n);
            L.m_fSpeed = Next.m_fSpeed;
            // The time left over carries into the next entry in real seconds: an overflow of 0.25
            // with a next speed of 2 sets the start to now - 0.125, and the next pass gets elapsed
            // 0.25.
            if (L.m_fSpeed != 0.0f)
                L.m_fStart = fNow - fOverflow / std::fabs(L.m_fSpeed);
            else
            {
                L.m_fStart = fNow;
                L.m_fElapsed = 0.0f;
            }
        }
        const SAnimQueueEntry& E = L.m_aQueue[size_t(L.m_nCurrent)];
        if (E.m_nAnim == -1)
            continue;
        Out.m_fWeight = E.m_fWeight;
        Out.m_nAnim = E.m_nAnim;
        Out.m_fTime = GetLayerTime(n);
        Out.m_nSubsetNode = E.m_nSubsetNode;
        Out.m_fWeight *= FadeFactor(L, Out.m_fTime, GetAnimDuration(E.m_nAnim));
    }
}

// Fades the masked nodes of a pose from the record's snapshot towards the freshly sampled pose, in
// place. An idle or finished fade leaves the pose as it is.
void CSarvelAnimPlayer::ApplyBlend(SAnimBlendRecord& R, SBonePose* p_pPose, const uint8_t* p_pMask,
                                   int32_t p_nCount) const
{
    const int32_t nCount = std::min(p_nCount, int32_t(R.m_aCurrent.size()));
    const float fElapsed = GetEngineTime() - R.m_fStart;
    if (R.m_fDuration > 0.0f && fElapsed < R.m_fDuration)
    {
        // With a duration of 0.25 and 0.05 s elapsed, w is 0.2: still mostly the snapshot. The
        // lower bound keeps w at 0 if the clock reads before the start.
        const float w = std::max(fElapsed, 0.0f) / R.m_fDuration;
        for (int32_t i = 0; i < nCount; ++i)
            if (p_pMask == nullptr || p_pMask[i] != 0)
                BlendBonePose(&p_pPose[i], R.m_aSnapshot[size_t(i)], p_pPose[i], w);
    }
    // Stored even without a running fade, since the next StartBlend or StartLayerBlend takes its
    // snapshot from here.
    std::copy(p_pPose, p_pPose + nCount, R.m_aCurrent.begin());
}

// Gets the owner's node and skin arrays, allocating from the frame pool where a slot is still
// null. An array already in a slot is reused and must hold at least p_nCount matrices. False means
// nothing may be written.
bool CSarvelAnimPlayer::TakeMatrixArrays(int32_t p_nCount, SMatrix34** p_ppNodes, SMatrix34** p_ppSkin)
{
    if (m_pOwner == nullptr)
        return false;
    SMatrix34** ppNodes = m_pOwner->GetAnimNodeMatrixSlot();
    SMatrix34** ppSkin = m_pOwner->GetAnimSkinMatrixSlot();
    if (ppNodes == nullptr || ppSkin == nullptr)
        return false;
    CMixedAllocator* pPool = GetFramePool();
    if (*ppNodes == nullptr && pPool != nullptr)
        *ppNodes = pPool->AllocArray<SMatrix34>(uint32_t(p_nCount));
    if (*ppSkin == nullptr && pPool != nullptr)
        *ppSkin = pPool->AllocArray<SMatrix34>(uint32_t(p_nCount));
    *p_ppNodes = *ppNodes;
    *p_ppSkin = *ppSkin;
    return *ppNodes != nullptr && *ppSkin != nullptr;
}

void CSarvelAnimPlayer::WriteBindPose(int32_t p_nModel, int32_t p_nCount)
{
    SMatrix34 *pNodes = nullptr, *pSkin = nullptr;
    if (!TakeMatrixArrays(p_nCount, &pNodes, &pSkin))
        return;
    const SMatrix34& World = m_pOwner->GetAnimWorldMatrix();
    const SMatrix34* pBind = GetPolygonalBindMatrices(p_nModel);
    const int32_t nBind = SkinNodeCount(p_nModel);
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        if (pBind != nullptr && i < nBind)
            MultiplyMatrix34(&pNodes[i], &World, &pBind[i]);
        else
            pNodes[i] = World;
        // In the bind pose the skin is not deformed, so it follows the owner's world matrix alone.
        pSkin[i] = World;
    }
}

// Chains each node's local matrix onto its parent's finished one, which works in a single pass
// because parents come first. The skin matrix adds the model's offset on the right, so the offset
// acts on a vertex before the node does; nodes without an offset use the node matrix.
void CSarvelAnimPlayer::WriteMatrices(const SBonePose* p_pPose, int32_t p_nModel, int32_t p_nCount)
{
    SMatrix34 *pNodes = nullptr, *pSkin = nullptr;
    if (!TakeMatrixArrays(p_nCount, &pNodes, &pSkin))
        return;
    const SMatrix34& World = m_pOwner->GetAnimWorldMatrix();
    const int32_t h = GetPolygonalHierarchy(p_nModel);
    const SMatrix34* pOffsets = GetPolygonalSkinMatrices(p_nModel);
    const int32_t nOffsets = SkinNodeCount(p_nModel);
    for (int32_t i = 0; i < p_nCount; ++i)
    {
        SMatrix34 Local;
        MatrixFromPose(p_pPose[i], &Local);
        const int32_t nParent = GetHierarchyNodeParent(h, i);
        // A parent listed after its child is not ready: the node hangs from the owner.
        const SMatrix34& Parent = nParent >= 0 && nParent < i ? pNodes[nParent] : World;
        MultiplyMatrix34(&pNodes[i], &Parent, &Local);
        if (pOffsets != nullptr && i < nOffsets)
            MultiplyMatrix34(&pSkin[i], &pNodes[i], &pOffsets[i]);
        else
            pSkin[i] = pNodes[i];
    }
}

// Mixes the layer outputs in ascending order over the bind pose, applies the root fade last and
// writes the matrices. Each higher layer covers or blends with what the lower ones left.
void CSarvelAnimPlayer::EvaluatePose()
{
    if (m_pOwner == nullptr)
        return;
    const int32_t nModel = m_pOwner->GetAnimModel();
    const int32_t nCount = ModelNodeCount(nModel);
    if (nCount <= 0)
        return;
    if (nCount > kAnimMaxNodes)
    {
        if (!m_bReportedSkeleton)
            EngineLogPlain("CSarvelAnimPlayer : skeleton of %d nodes, at most %d: shown in its bind pose\n", nCount,
                           kAnimMaxNodes);
        m_bReportedSkeleton = true;
        WriteBindPose(nModel, nCount);
        return;
    }
    if (m_pBaseStore == nullptr)
    {
        WriteBindPose(nModel, nCount);
        return;
    }
    // Work buffers kept per thread instead of on the stack. Their fixed size is the reason larger
    // skeletons have to leave above.
    static thread_local SBonePose s_aWork[kAnimMaxNodes];
    static thread_local SBonePose s_aLayer[kAnimMaxNodes];
    static thread_local uint8_t s_abMask[kAnimMaxNodes];
    // Nodes no layer samples keep the model's bind pose.
    for (int32_t i = 0; i < nCount; ++i)
        SetIdentityPose(&s_aWork[i]);
    SampleAnimation(s_aWork, nullptr, 0.0f, nModel, nullptr);
    const int32_t h = GetPolygonalHierarchy(nModel);
    const bool bLayerFades = !m_aLayerFades.empty();
    for (int32_t n = 0; n < int32_t(m_aOutputs.size()); ++n)
    {
        const SAnimLayerOutput& Out = m_aOutputs[size_t(n)];
        if (!(Out.m_fWeight > 0.0f))
            continue;
        int32_t nFirst = 0;
        const SarvelAnimStore* pStore = FindAnimSet(Out.m_nAnim, &nFirst);
        if (pStore == nullptr)
            continue; // no set holds it: the layer adds nothing
        const SAnimRecord* pRecord = pStore->GetAnim(Out.m_nAnim - nFirst);
        GetHierarchySubtreeMask(h, Out.m_nSubsetNode, s_abMask);
        // Layer 0 has nothing below it to blend with, so it is written in full at any weight above
        // 0. Other layers at almost full weight skip the blend in the same way.
        if (Out.m_fWeight >= 0.999f || n == 0)
        {
            SampleAnimation(s_aWork, pRecord, Out.m_fTime, nModel, s_abMask);
            if (bLayerFades)
                ApplyBlend(m_aLayerFades[size_t(n)], s_aWork, s_abMask, nCount);
        }
        else
        {
            SampleAnimation(s_aLayer, pRecord, Out.m_fTime, nModel, s_abMask);
            // The layer's own fade runs before it is mixed in, so its record holds the layer's
            // pose and not the combined one.
            if (bLayerFades)
                ApplyBlend(m_aLayerFades[size_t(n)], s_aLayer, s_abMask, nCount);
            for (int32_t i = 0; i < nCount; ++i)
                if (s_abMask[i] != 0)
                    BlendBonePose(&s_aWork[i], s_aWork[i], s_aLayer[i], Out.m_fWeight);
        }
    }
    if (m_pRootFade != nullptr)
        ApplyBlend(*m_pRootFade, s_aWork, nullptr, nCount);
    WriteMatrices(s_aWork, nModel, nCount);
}

// Fires the custom keys passed since the last call, with the owner as receiver; the previous
// receiver is put back at the end. Ranges include their start but not their end, so a key exactly
// at t fires on the next call and not twice.
void CSarvelAnimPlayer::ProcessKeys()
{
    IAnimKeyReceiver* pPrevious = GetAnimKeyReceiver();
    auto Fire = [&](int32_t p_nAnim, float p_fFrom, float p_fTo, int32_t p_nLayer) {
        int32_t nFirst = 0;
        const SarvelAnimStore* pStore = FindAnimSet(p_nAnim, &nFirst);
        if (pStore == nullptr)
            return;
        SetAnimKeyReceiver(m_pOwner);
        FireCustomKeys(pStore, p_fFrom, p_fTo, p_nAnim - nFirst, p_nLayer);
    };
    for (int32_t n = 0; n < int32_t(m_aLayers.size()); ++n)
    {
        const SAnimLayerOutput& Out = m_aOutputs[size_t(n)];
        if (!(Out.m_fWeight > 0.0f))
            continue;
        SAnimLayer& L = m_aLayers[size_t(n)];
        const int32_t a = Out.m_nAnim, a0 = L.m_nLastKeyAnim;
        const float t = Out.m_fTime, t0 = L.m_fLastKeyTime;
        if (L.m_fSpeed != 0.0f)
        {
            if (a != a0)
            {
                // The old animation ended or was replaced between two calls, so its remaining keys
                // are fired before those of the new one.
                if (a0 != -1)
                    Fire(a0, t0, kAnimKeySectionEnd, n);
                Fire(a, 0.0f, t, n);
            }
            else if (t >= t0)
                Fire(a, t0, t, n);
            else
            {
                // A smaller time means the animation wrapped: from 1.9 to 0.1, the keys from 1.9
                // to the end fire first, then those from 0 up to 0.1.
                Fire(a, t0, kAnimKeySectionEnd, n);
                Fire(a, 0.0f, t, n);
            }
        }
        L.m_nLastKeyAnim = a;
        L.m_fLastKeyTime = t;
    }
    SetAnimKeyReceiver(pPrevious);
}

// Gives layer 0's sphere at its current time, or the model's own sphere when no set holds an
// animation for it. The outputs stay untouched on a null argument, without an owner or when the
// animation has no spheres, so callers should preset them.
void CSarvelAnimPlayer::GetAnimatedBoundingSphere(float p_afCentre[3], float* p_pRadius) const
{
    if (m_pOwner == nullptr || p_afCentre == nullptr || p_pRadius == nullptr)
        return;
    float afCentre[3] = {0, 0, 0};
    float fRadius = 0.0f;
    const int32_t nAnim = GetLayerAnim(0);
    int32_t nFirst = 0;
    const SarvelAnimStore* pStore = nAnim != -1 ? FindAnimSet(nAnim, &nFirst) : nullptr;
    if (pStore != nullptr)
    {
        const SAnimRecord* pRecord = pStore->GetAnim(nAnim - nFirst);
        if (pRecord == nullptr || !SampleAnimSphere(*pRecord, GetLayerTime(0), afCentre, &fRadius))
            return;
    }
    else
    {
        const int32_t nModel = m_pOwner->GetAnimModel();
        GetPolygonalCenter(nModel, afCentre);
        fRadius = GetPolygonalRadius(nModel) * m_pOwner->GetAnimScaleFactor();
    }
    const SMatrix34& W = m_pOwner->GetAnimWorldMatrix();
    // The centre goes through the full world matrix, translation included.
    for (int r = 0; r < 3; ++r)
        p_afCentre[r] = W.m_af[r][0] * afCentre[0] + W.m_af[r][1] * afCentre[1] + W.m_af[r][2] * afCentre[2] +
                        W.m_af[r][3];
    *p_pRadius = fRadius;
}

} // namespace SarvelEngine
