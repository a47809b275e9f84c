// Pickups placed in a level: a box of ammunition, three medical kits and a
// grenade. A pickup spins and bobs in place and is collected by a player
// character that comes within reach (ammunition by walking into it, the
// others through the character's interaction entry); it then flies into the
// taker, shrinks away and hides on every machine. Spares (made so by the
// level script) are hidden and recycled: a drop request shows a hidden spare
// of the kind (or, failing that, the farthest one) at the drop point, from
// where it rises and falls to the ground. The host decides taking and
// showing through three events of the pickup.
#pragma once

#include <cstdint>
#include <functional>

#include "game/objects/perso_control_instance.h"
#include "network/perso_control.h"

constexpr int32_t kBonusMsgMakeSpare = 360;
constexpr int32_t kBonusControlType = 14;
constexpr int32_t kBonusUseCode = 17;

enum EBonusKind : int32_t
{
    e_BonusAmmo = 0,
    e_BonusMedicSmall = 1,
    e_BonusMedicMedium = 2,
    e_BonusMedicLarge = 3,
    e_BonusGrenade = 4,
    e_BonusKindCount = 5
};

enum EBonusState : int32_t
{
    e_BonusAvailable = 0,
    e_BonusCollecting = 1,
    e_BonusTaken = 3
};

// What the pickups ask of the characters: the entry a character gets for a
// pickup it may take by its activation, what a taker receives (asked on
// every machine that runs the take: the answer belongs to the machine that
// owns the taker), the frame's views (whether one sees a sphere), the
// grenade hints and the floating marker.
struct SBonusServices
{
    std::function<void(CInstance_Game&, CPersoControlInstance&, float)> m_fnAddController;
    std::function<void(CInstance_Game&, int32_t)> m_fnGive;
    std::function<bool(const SVector3&, float)> m_fnSphereInView;
    std::function<void(CInstance_Game&, int32_t)> m_fnVoiceComment;
    std::function<void(const SVector3&, const SVector3&)> m_fnSpark;
    // The level script's running time (the marker waits for its first second).
    std::function<float()> m_fnScriptTime;
    // Whether a dialog line is playing (the grenade hint waits for silence).
    std::function<bool()> m_fnDialogPlaying;
    // The marker over a pickup at a point with an opacity (0..1).
    std::function<void(const SVector3&, float)> m_fnDrawMarker;
    // A character's ground point (where it stands); its position without it.
    std::function<SVector3(CInstance_Game&)> m_fnGroundPoint;
};
SBonusServices& GetBonusServices();

class CBonus3D : public CPersoControlInstance, public IPickupTarget, public IHideTarget
{
  public:
    CBonus3D();
    ~CBonus3D() override;

    // The factory's type to kind: 701 -> 0, 702 -> 4, 704 -> 1, 705 -> 2,
    // 706 -> 3; other types leave the kind.
    void SetKindFromType(int32_t p_nFactoryType);
    static int32_t KindOfType(int32_t p_nFactoryType);
    int32_t GetBonusKind() const { return m_nBonusKind; }

    // CInstance_Game
    void Init() override;
    void Restart() override;
    void Update() override;
    // The floating marker: shown to players near but not too near.
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t, const void*, int32_t) override {}
    const char* GetLevelClassName() const override { return "CBonus3D"; }
    virtual void ShowAt(const SVector3& p_rPosition) override;

    // CPersoControl
    int32_t GetControlType() override { return kBonusControlType; }
    void Activate(CInstance_Game* p_pCharacter, int32_t p_nUseCode) override;
    bool CanActivate(CInstance_Game* p_pCharacter, float* p_pDistanceSq, float* p_pDot,
                     float* p_pAngleLimit) override;
    float GetUseCost(CInstance_Game*) override { return 0.0f; }
    bool IsExclusive(CInstance_Game*) override { return false; }
    void GetUsePoint(const SVector3&, SVector3* p_pPoint, SVector3* p_pDirection) override;
    void GetCharacterPoint(SVector3* p_pPoint, CInstance_Game* p_pCharacter) override;

    // The events' side.
    void OnTaken(int32_t p_nTaker) override;
    // Hides the pickup (the hide event on every machine).
    void RemoveFromWorldCell() override;

    void MakeSpare();
    // A pickup of the kind at a point: a hidden spare, else the spare of
    // the kind farthest from the point; null when the spare list has none.
    static CBonus3D* PlaceDrop(int32_t p_nKind, const SVector3& p_rPosition);
    static CBonus3D* PlaceDropOfType(int32_t p_nFactoryType, const SVector3& p_rPosition);
    static CBonus3D* GetFirstSpare();
    // On the host: tells the other machine, whose level started after these
    // pickups changed, which ones are out of the world (taken, or spares set
    // aside) and which spares lie at a drop point. Returns how many were told.
    static int32_t TellStateToPeers();

    int32_t GetState() const { return m_nState; }
    bool IsSpare() const { return m_bSpare; }
    bool Falls() const { return m_bFalls; }
    const SVector3& GetBasePosition() const { return m_vBasePosition; }
    const SVector3& GetVelocity() const { return m_vVelocity; }
    CInstance_Game* GetTaker() const { return m_pTaker; }
    float GetMarkerAlpha() const { return m_fMarkerAlpha; }

    Network::GetEvent m_GetEvent;
    Network::HideEvent m_HideEvent;
    Network::DisplayBonusEvent m_DisplayEvent;

  private:
    void UpdateAvailable(float p_fStep);
    void UpdateCollecting(float p_fStep);
    void SetUniformScale(float p_fScale);
    void UpdateMarker(float p_fStep);

    int32_t m_nBonusKind = e_BonusAmmo;
    SVector3 m_vBasePosition = {0, 0, 0};
    float m_aafBaseRotation[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    SVector3 m_vVelocity = {0, 0, 0};
    bool m_bLanded = false;
    float m_fLandingHeight = 0.0f;
    float m_fGroundHeight = -1.0e30f;
    float m_fGroundProbeTimer = 0.0f;
    float m_fBaseScale = 1.0f;
    int32_t m_nState = e_BonusAvailable;
    CInstance_Game* m_pTaker = nullptr;
    float m_fCollectSpeed = 0.0f;
    float m_fCollectTime = 0.0f;
    float m_fSparkTimer = 0.0f;
    float m_fMarkerAlpha = 0.0f;
    bool m_bHintGiven = false;
    CBonus3D* m_pNextSpare = nullptr;
    bool m_bSpare = false;
    bool m_bFalls = false;
    // Shown at a drop point since the level started (its display event holds the point).
    bool m_bShownAtDrop = false;
};

// The builders of the pickup types (701, 702, 704-706) and the drop event's handler.
void RegisterPickups();
