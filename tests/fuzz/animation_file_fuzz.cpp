// libFuzzer target: the animation store reader on arbitrary bytes, then every
// read record sampled (its own node list as the skeleton, at a few times),
// its bounding spheres and its custom keys fired (typed keys split into
// their type and record).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/engine/mixed_allocator.h"
#include "render/engine/name_table.h"
#include "scene/animation/animation_file.h"

using namespace SarvelEngine;

namespace
{
class CCountingReceiver : public IAnimKeyReceiver
{
  public:
    void OnAnimCustomKey(const SAnimCustomKey& p_rKey, int32_t) override
    {
        for (uint32_t i = 0; i < p_rKey.m_nPayloadSize; ++i)
            m_nSum += p_rKey.m_pPayload[i];
        // Typed keys: the type and each field of the record.
        SAnimTypedKey Typed;
        if (DecodeAnimKey(p_rKey.m_pPayload, p_rKey.m_nPayloadSize, &Typed) == EAnimKeyDecode::e_Typed)
            for (uint32_t i = 0; i < Typed.m_nRecordSize; ++i)
                m_nSum += Typed.m_pRecord[i] + Typed.m_nType;
    }
    uint32_t m_nSum = 0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    CreateLevelPool(4u * 1024 * 1024);
    InitNameTable(0, 4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    ResetNameTable();
    if (CMixedAllocator* pPool = GetLevelPool())
        pPool->NextBuffer();
    SarvelAnimStore Store;
    ReadAnimStore(&Store, p_pData, p_nSize, "fuzz.big");
    CCountingReceiver Receiver;
    SetAnimKeyReceiver(&Receiver);
    std::vector<int32_t> aNames;
    std::vector<SBonePose> aPose;
    for (int32_t a = 0; a < Store.GetAnimCount(); ++a)
    {
        const SAnimRecord* pRecord = Store.GetAnim(a);
        aNames.clear();
        for (const SAnimNode& Node : pRecord->m_aNodes)
            aNames.push_back(Node.m_nNameId);
        aPose.assign(aNames.size(), SBonePose());
        SAnimSkeleton Skeleton;
        Skeleton.m_nNodeCount = int32_t(aNames.size());
        Skeleton.m_pnNameIds = aNames.data();
        for (float t : {0.0f, 0.37f, Store.GetDuration(a) * 0.999f, 1e9f, -1.0f})
        {
            SampleAnimationSkeleton(aPose.data(), pRecord, t, Skeleton, nullptr);
            float afCentre[3];
            float fRadius = 0.0f;
            SampleAnimSphere(*pRecord, t, afCentre, &fRadius);
        }
        FireCustomKeys(&Store, 0.0f, kAnimKeySectionEnd, a, 0);
    }
    SetAnimKeyReceiver(nullptr);
    return 0;
}
