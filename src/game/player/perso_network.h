// The player's replicated fields: what the owner of a player character sends
// on the unreliable channel every update (orientation, position, move
// direction, velocity, maximum health and the animation layers), how a
// replica reads them (every value checked; a bad record is refused whole)
// and the network part that carries them for a CPersonnage.
#pragma once

#include <cstdint>

#include "network/network_object.h"
#include "platform/vector3.h"

class CPersonnage;
class IPersoAnimLayers;

// Layers of the player's animation player sent in each update (both machines
// build the same player, so the count is not sent).
constexpr int32_t kPersoNetLayerCount = 15;
// A replica further than this from its received position is put there at once.
constexpr float kPersoNetSnapDistance = 400.0f;
// Bounds of the received values (anything outside is a damaged or hostile record).
constexpr float kPersoNetMaxSpeed = 1.0e5f;      // units per second
constexpr float kPersoNetMaxHealth = 1.0e6f;
constexpr float kPersoNetMaxAnimSpeed = 100.0f;
constexpr float kPersoNetMaxAnimWeight = 10.0f;
constexpr float kPersoNetMaxLayerTime = 1.0e5f;  // seconds

struct SPersoNetLayerEntry
{
    int32_t m_nAnim = -1; // negative: the layer has nothing (more)
    bool m_bLoop = false;
    float m_fWeight = 1.0f;
    float m_fSpeed = 1.0f;
    int32_t m_nBlend = -1;
    float m_fTime = 0.0f; // the current entry only
};

struct SPersoNetLayer
{
    SPersoNetLayerEntry m_Current;
    SPersoNetLayerEntry m_Next;
};

struct SPersoNetFields
{
    float m_aafRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVector3 m_vPosition = {0, 0, 0};
    SVector3 m_vMoveDirection = {0, 0, 1};
    SVector3 m_vVelocity = {0, 0, 0};
    float m_fHealthMax = 100.0f;
    // False when the record was the object's first update (no layers sent on).
    bool m_bHasLayers = false;
    SPersoNetLayer m_aLayers[kPersoNetLayerCount];
};

// Writes rows 1-6 of the player's network part.
void WritePersoNetFields(Network::INetworkBufferOut& p_rStream, const SPersoNetFields& p_rFields);
// Reads them into p_pFields; the layers are not read for a first update.
// False, with *p_pReason set and p_pFields unspecified, when the record is
// truncated or holds a value no sender writes (not finite, out of range).
bool ReadPersoNetFields(Network::INetworkBufferIn& p_rStream, bool p_bFirstUpdate, SPersoNetFields* p_pFields,
                        const char** p_pReason);

// The layer time a replica takes for a received current entry: the sent time
// advanced by the message's age at the entry's speed, wrapped into a looping
// animation or held at the end of one played once (0 for an animation of no
// length). A sent time of exactly 0 is not applied: returns false.
bool AdvanceReceivedLayerTime(const SPersoNetLayerEntry& p_rEntry, float p_fMessageAge, float p_fDuration,
                              float* p_pTime);

// Reads the layers a player's animation player shows now into p_pFields.
void CapturePersoNetLayers(const IPersoAnimLayers* p_pLayers, SPersoNetFields* p_pFields);
// Plays received layers on a replica's animation player.
void ApplyPersoNetLayers(IPersoAnimLayers& p_rLayers, const SPersoNetFields& p_rFields, float p_fMessageAge);

// The player's network part (class name "CPersonnage", unreliable channel).
// It is registered on both machines in the same order and owned by the peer
// whose player it is.
class CPersoNetworkPart : public Network::NetworkObject
{
  public:
    explicit CPersoNetworkPart(CPersonnage& p_rPerso);

    int32_t GetChannel() override { return 1; }
    bool HasDataToSend() override;
    bool WantsFirstUpdate() override { return true; }
    const char* GetClassName() override { return "CPersonnage"; }
    bool ReadFields(Network::INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(Network::INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;

    // Records refused since the part was made.
    int32_t GetRefusedCount() const { return m_nRefused; }

  private:
    CPersonnage& m_rPerso;
    int32_t m_nRefused = 0;
};
