#include "game/objects/instance_payloads.h"

// Fields go in the declaration order of the protocol; AddField puts each at
// the head of the record's list, which gives the reversed wire order.

SNetMsgSound::SNetMsgSound()
{
    AddField(&m_nSoundId, 4);
    AddField(&m_nRefDistance, 4);
    AddField(&m_fVolume, 4);
}

SNetMsgSoundAtPos::SNetMsgSoundAtPos()
{
    AddField(&m_nSoundId, 4);
    AddField(&m_fVolume, 4);
    AddField(&m_vPosition, 12);
}

SNetMsgIntFloatByte::SNetMsgIntFloatByte()
{
    AddField(&m_nA, 4);
    AddField(&m_fF, 4);
    AddField(&m_nC, 1);
}

SNetMsgInt16::SNetMsgInt16()
{
    AddField(&m_nValue, 2);
}

SNetMsgByte::SNetMsgByte()
{
    AddField(&m_nValue, 1);
}

SNetMsgPointShort::SNetMsgPointShort()
{
    AddField(&m_vP, 12);
    AddField(&m_nS, 2);
}

SNetMsgTwoPointsShort::SNetMsgTwoPointsShort()
{
    AddField(&m_vP, 12);
    AddField(&m_vQ, 12);
    AddField(&m_nS, 2);
}

SNetMsgBoomerangLaunch::SNetMsgBoomerangLaunch()
{
    AddField(&m_vP, 12);
    AddField(&m_vQ, 12);
    AddField(&m_nN, 4);
    AddField(&m_vR, 12);
    AddField(&m_nS, 2);
    AddField(&m_nT, 2);
    AddField(&m_nC, 1);
    AddField(&m_nM, 4);
}

bool ReadInstancePayload(CNetworkEventData& p_rPayload, const void* p_pData, int32_t p_nSize)
{
    if (p_nSize < 0)
        return false;
    if (p_pData == nullptr)
        return p_nSize == 0 && p_rPayload.GetDataSize() == 0;
    // Unpack reports a size mismatch and leaves every field as it was.
    return p_rPayload.Unpack(p_pData, static_cast<uint32_t>(p_nSize));
}
