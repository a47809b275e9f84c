// Views: continuous visible state on the unreliable channel.
//
// CBaseView wire form: each fixed field's bytes in list order; then for each
// present optional field its index (u32) and its bytes; then the terminator
// (u32) 16 x m, m the optional capacity. CBaseAnimationView adds, in one
// section, for each layer of its animation player: the packed animation (-1
// idle), and for a playing layer the loop flag (its own section), entry
// weight, entry speed, packed entry animation, packed entry blend time,
// layer time, speed, phase and weight (floats).
#pragma once

#include <cstdint>
#include <vector>

#include "network/network_object.h"

namespace Network::NetworkView {

struct SViewField {
    void* m_pAddress = nullptr;
    uint32_t m_nSize = 0;
    bool m_bSectioned = false;
    bool m_bPresent = false;   // optional fields: sent when set
};

class CBaseView : public NetworkObject {
public:
    CBaseView(int32_t p_nFixedCapacity, int32_t p_nOptionalCapacity);
    ~CBaseView() override = default;

    // Declares a field; false (reported) beyond the capacity.
    bool AddFixedField(void* p_pAddress, uint32_t p_nSize, bool p_bSectioned);
    // Declares an optional field; returns its index, -1 beyond the capacity.
    int32_t AddOptionalField(void* p_pAddress, uint32_t p_nSize, bool p_bSectioned);
    void SetOptionalPresent(int32_t p_nIndex, bool p_bPresent);

    void SetDirty(bool p_bDirty) { m_bDirty = p_bDirty ? 1 : 0; }
    bool IsDirty() const { return m_bDirty != 0; }
    float GetLastReceivedTime() const { return m_fLastReceivedTime; }
    uint32_t GetTerminator() const { return m_nTerminator; }

    int32_t GetChannel() override { return 1; }
    bool HasDataToSend() override { return m_bDirty != 0; }
    bool WantsFirstUpdate() override { return true; }
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

protected:
    // Reads the view's fields into a staging area without touching them;
    // false when the message does not hold them or names an unknown field.
    bool ParseViewFields(INetworkBufferIn& p_rStream);
    // Copies the staged fields in and stamps the received time.
    void CommitViewFields(float p_fTime);

private:
    struct SStaged {
        SViewField* m_pField;
        uint32_t m_nOffset;
    };

    int32_t m_nFixedCapacity;
    int32_t m_nOptionalCapacity;
    std::vector<SViewField> m_aFixed;
    std::vector<SViewField> m_aOptional;
    uint32_t m_nTerminator;
    uint8_t m_bDirty = 0;
    float m_fLastReceivedTime = 0.0f;
    std::vector<uint8_t> m_aStagingBytes;
    std::vector<SStaged> m_aStaged;
};

// The current entry of an animation layer.
struct SAnimLayerEntry {
    int32_t m_nAnimation = -1;
    float m_fSpeed = 1.0f;
    int32_t m_nBlendTime = 0;
    float m_fWeight = 1.0f;
    bool m_bLoop = false;
};

// The layers of an animation player, as the view reads and replays them
// (the scene layer adapts its CSarvelAnimPlayer to this).
class IAnimationLayers {
public:
    virtual ~IAnimationLayers() = default;
    virtual int32_t GetLayerCount() = 0;
    // Whether an animation id received from the peer names an animation of
    // this player; an update naming another is dropped.
    virtual bool IsAnimationValid(int32_t p_nAnimation) = 0;
    virtual int32_t GetLayerAnim(int32_t p_nLayer) = 0;   // -1 idle
    virtual SAnimLayerEntry GetLayerEntry(int32_t p_nLayer) = 0;
    virtual float GetLayerTime(int32_t p_nLayer) = 0;
    virtual float GetLayerSpeed(int32_t p_nLayer) = 0;
    virtual float GetLayerPhase(int32_t p_nLayer) = 0;
    virtual float GetLayerWeight(int32_t p_nLayer) = 0;
    virtual float GetLayerAnimDuration(int32_t p_nLayer) = 0;
    virtual void PlayOnce(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlendTime, float p_fWeight) = 0;
    virtual void PlayLooped(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlendTime, float p_fWeight) = 0;
    virtual void ResetLayer(int32_t p_nLayer) = 0;
    virtual void SetLayerTime(float p_fTime, int32_t p_nLayer) = 0;
    virtual void SetLayerSpeed(float p_fSpeed, int32_t p_nLayer) = 0;
    virtual void SetLayerWeight(float p_fWeight, int32_t p_nLayer) = 0;
};

class CBaseAnimationView : public CBaseView {
public:
    CBaseAnimationView(int32_t p_nFixedCapacity, int32_t p_nOptionalCapacity);

    void SetPlayer(IAnimationLayers* p_pPlayer) { m_pPlayer = p_pPlayer; }
    IAnimationLayers* GetPlayer() const { return m_pPlayer; }

    const char* GetClassName() override { return "CBaseAnimationView"; }
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

private:
    struct SLayerState {
        int32_t m_nAnimation = -1;
        SAnimLayerEntry m_Entry;
        float m_fTime = 0.0f;
        float m_fSpeed = 0.0f;
        float m_fPhase = 0.0f;
        float m_fWeight = 0.0f;
    };

    IAnimationLayers* m_pPlayer = nullptr;
    std::vector<SLayerState> m_aReceived;
};

}  // namespace Network::NetworkView
