// The base of every scriptable object placed in a level, of the player
// character and of every non-player character. The level-object factory
// replaces a plain engine instance of the world by one of these; from then
// on the world's instance loop updates it, scripts drive it by numbered
// messages, other objects reach it on both machines by typed instance
// messages, an optional visible interface makes its sounds and animations
// heard and seen on both machines, and the level save holds its record.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/objects/instance_lights.h"
#include "network/network_instance.h"
#include "network/network_view.h"
#include "network/network_visible_interface.h"
#include "network/saved_object.h"
#include "render/engine/matrix.h"
#include "scene/model/instance_polygonal.h"

class CInstance_Game;
class CSarvelInstanceGame;
namespace SarvelEngine
{
class CSarvelAnimPlayer;
}

// Type word: category in bits 0-4, kind in bits 5-10.
enum EGameCategory : uint32_t
{
    e_CategoryLevelObject = 0,
    e_CategoryPlayer = 1,
    e_CategoryGenericNpc = 3,
    e_CategoryCinematicNpc = 4,
    e_CategoryPickup = 7,
    e_CategoryKindObject = 9,
    e_CategoryNpcPath = 10,
    e_CategoryPhysicalProp = 11
};
constexpr uint16_t MakeGameClassCode(uint32_t p_nCategory, uint32_t p_nKind)
{
    return static_cast<uint16_t>((p_nCategory & 0x1Fu) | ((p_nKind & 0x3Fu) << 5));
}

// Flags of the engine instance the base uses.
constexpr uint32_t kGameFlagStayOnRestart = 0x20u;
constexpr uint32_t kGameFlagCollisionsOff = 0x40u;

// Level kinds of the main game.
constexpr int32_t kLevelKindStory = 10;
constexpr int32_t kLevelKindTowerDefense = 27;
constexpr int32_t kLevelKindOneShotEscape = 29;

// Capacity of the list of objects registered for a reset (script message 305).
constexpr int32_t kResetListCapacity = 1024;

// The floating "+N" over an object: full alpha for 0.5 s, fading over the
// next second, gone at 1.5 s.
struct SFloatingGainText
{
    int32_t m_nValue = 0;
    float m_fTime = 0.0f;
    int32_t m_bActive = 0;
    CInstance_Game* m_pOwner = nullptr;
    float m_fHeight = 90.0f;

    void Start(int32_t p_nValue);
    void Reset();
    // From the owner's LateUpdate, with the frame's time step.
    void Draw(float p_fTimeStep);
    // The alpha at a time (0-255).
    static int32_t AlphaAt(float p_fTime);
};

// The animation player of a game object as the network's animation view reads it.
class CAnimPlayerLayers : public Network::NetworkView::IAnimationLayers
{
  public:
    // The owner's player is asked at each use: the shared fallback player
    // may go with another object.
    explicit CAnimPlayerLayers(CInstance_Game* p_pOwner) : m_pOwner(p_pOwner) {}
    SarvelEngine::CSarvelAnimPlayer* GetPlayer() const;

    int32_t GetLayerCount() override;
    bool IsAnimationValid(int32_t p_nAnimation) override;
    int32_t GetLayerAnim(int32_t p_nLayer) override;
    Network::NetworkView::SAnimLayerEntry GetLayerEntry(int32_t p_nLayer) override;
    float GetLayerTime(int32_t p_nLayer) override;
    float GetLayerSpeed(int32_t p_nLayer) override;
    float GetLayerPhase(int32_t p_nLayer) override;
    float GetLayerWeight(int32_t p_nLayer) override;
    float GetLayerAnimDuration(int32_t p_nLayer) override;
    void PlayOnce(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlendTime, float p_fWeight) override;
    void PlayLooped(int32_t p_nAnimation, float p_fSpeed, int32_t p_nLayer, int32_t p_nBlendTime,
                    float p_fWeight) override;
    void ResetLayer(int32_t p_nLayer) override;
    void SetLayerTime(float p_fTime, int32_t p_nLayer) override;
    void SetLayerSpeed(float p_fSpeed, int32_t p_nLayer) override;
    void SetLayerWeight(float p_fWeight, int32_t p_nLayer) override;

  private:
    CInstance_Game* m_pOwner;
};

class CInstance_Game : public CInstance_Polygonal, public CNetworkInstance, public CSavedObject
{
  public:
    // p_bWithVirtualBase is true when this class is the most derived one.
    explicit CInstance_Game(bool p_bWithVirtualBase = true);
    ~CInstance_Game() override;
    CInstance_Game(const CInstance_Game&) = delete;
    CInstance_Game& operator=(const CInstance_Game&) = delete;

    // Frame and life cycle.
    void Init() override;
    void Restart() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    virtual void UpdateLights();
    void PostUpdate() override {}
    void LateUpdate() override;
    void Update() override;
    uint32_t GetVisibleViewMask() override;
    const uint16_t* GetGameClassCode() override { return &m_nClassCode; }
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnActivated() override {}
    void OnDeactivated() override {}
    virtual float GetSpeedFactor() { return 1.0f; }
    void OnAnimKeys(const SAnimKey*, int32_t) override {}
    virtual void AddMapMarkerPosition(int32_t p_nValue, SVector3* p_pPositions, int32_t p_nCapacity,
                                      int32_t& p_rCount);
    // After the level has loaded.
    virtual void OnLevelLoaded() {}
    virtual void SetFadeSpeed(float p_fSpeed) { m_fFadeSpeed = p_fSpeed; }
    virtual void SetTargetFade(float p_fTarget, bool p_bImmediately);
    virtual void RequestHalfFade();
    virtual void GetCenter(SVector3* p_pOut) { *p_pOut = m_vPosition; }
    // True for objects that offer a character control.
    virtual bool IsController() { return false; }
    virtual float GetScreenDistanceSq(float p_fX, float p_fY);
    virtual void SetTransparencyType(float p_fValue);
    virtual int32_t RemapSoundId(int32_t p_nSoundId) { return p_nSoundId; }
    virtual void GetAnimBlend(bool* p_pFlagA, bool* p_pFlagB, float* p_pTime, int32_t p_nWhich);
    virtual void WorldToBone(SVector3* p_pOut, const SVector3& p_rPoint, int32_t p_nBone);
    virtual void BoneToWorld(SVector3* p_pOut, const SVector3& p_rPoint, int32_t p_nBone);
    virtual void RemoveFromLevel();
    virtual void KeepInLevel() {}

    // Instance messages (none at this level) and the level save (nothing saved).
    void OnInstanceMessage(uint16_t, const void*, int32_t) override {}
    int32_t GetSaveSize() override { return 0; }
    int32_t Save(uint8_t*, uint32_t) override { return 0; }
    int32_t Restore(const uint8_t*, uint32_t) override { return 0; }
    bool GetSaveFlag() override { return false; }

    // The custom keys of the object's animations.
    void OnAnimCustomKey(float p_fTime, uint16_t p_nType, const uint8_t* p_pData, size_t p_nSize) override;
    // Plays a 3D sound on the object on every machine (through the visible interface).
    void SendSound(int32_t p_nSoundId, float p_fVolume, int32_t p_nReferenceDistance);

    // Quest visibility.
    bool IsEnabledByQuests() const;
    void RefreshQuestVisibility();
    bool HasModelProperty(int32_t p_nBit) const;

    // Render model, animation player and bones.
    CSarvelInstanceGame* GetRenderModel() const;
    SarvelEngine::CSarvelAnimPlayer* GetAnimPlayer();
    int32_t GetBoneIndex(const char* p_szName) const;
    SMatrix34 GetBoneMatrix(int32_t p_nBone) const;
    void TransformBoneHierarchy(int32_t p_nBone, const SMatrix34& p_rMatrix);
    void CreateScriptModelBody();
    void SetDissolve(float p_fProgress, float p_fOpacity, int32_t p_nPart, bool p_bBlackTransparency);
    // A coloured light over the whole model drawn with the dissolve's
    // techniques (light percent, colour with alpha, bloom percent); the clear
    // removes the override of every node.
    void SetLightFlash(float p_fPercent, const float* p_pColour, float p_fBloom);
    void ClearMaterialOverride();
    // Adds the file ("./" and the path under the data folder) as an
    // alternative skin of this instance's parts whose diffuse map is the named
    // texture. False (reported) for a path that would leave the data folder.
    bool ReplaceTexture(const char* p_szTextureName, const char* p_szFilePath);

    // The reset list (script message 305).
    void RegisterForReset();
    // The map-marker list.
    void LinkMapMarker();

    uint16_t GetCategory() const { return static_cast<uint16_t>(m_nClassCode & 0x1Fu); }
    uint16_t GetKind() const { return static_cast<uint16_t>((m_nClassCode >> 5) & 0x3Fu); }
    // The class this object is, for the tools and the reports.
    virtual const char* GetLevelClassName() const { return "CInstance_Game"; }
    CInstance_Game* GetNextGameInstance() const { return m_pNextGameInstance; }
    CInstance_Game* GetNextMapMarker() const { return m_pNextMapMarker; }

    float m_fFadeTarget = 0.0f;
    float m_fFadeSpeed = 100.0f;
    bool m_bHalfFadeHeld = false;
    bool m_bHalfFadeRequested = false;
    bool m_bScriptModel = false;
    int16_t m_nShowAfterQuest = -1;
    int16_t m_nHideAfterQuest = -1;
    Network::NetworkView::CBaseAnimationView m_AnimView;
    CInstance_Game* m_pNextGameInstance = nullptr;
    CInstance_Game* m_pNextMapMarker = nullptr;
    float m_fScreenHeight = 0.0f;
    bool m_bScreenTest = true;
    bool m_bEnabledByQuests = true;
    void* m_pPhysicBody = nullptr;
    void* m_pPhysicDesc = nullptr;
    SProximityFade m_ProximityFade;
    int32_t m_bProximityOnBone = 0;
    int32_t m_nProximityBone = 0;
    uint32_t m_nLevelKindMask = 0xFFFFFFFFu;
    std::unique_ptr<CNetworkVisibleInterface> m_pVisibleInterface;
    std::unique_ptr<SFloatingGainText> m_pGainText;
    uint8_t m_aMapQuestValues[4] = {0, 0, 0, 0};
    int32_t m_bFirstTwoViewsOnly = 1;
    int32_t m_nUpdateFrame = -1;
    uint16_t m_nClassCode = 0;
    CInstanceLightManager m_LightManager;

  protected:
    CAnimPlayerLayers m_AnimLayers;

  private:
    // The shared preparation of the animation messages 3, 4, 7 and 8; null to stop.
    SarvelEngine::CSarvelAnimPlayer* PrepareAnimationMessage(const SScriptMessage& p_rMessage, float* p_pSpeed);
    bool IsInMapMarkerList() const;
};

// The list of all game objects, newest first.
CInstance_Game* GetFirstGameInstance();
CInstance_Game* GetFirstMapMarker();
// The reset list.
int32_t GetResetListCount();
CInstance_Game* GetResetListEntry(int32_t p_nIndex);
void ClearResetList();
// The paused copy: the main game sets it every frame from its pause state.
void SetGameObjectsPaused(bool p_bPaused);
bool AreGameObjectsPaused();
// Empties the shared lists without touching the objects (the level is gone).
void ForgetAllGameInstances();

// Applies every object's level-kind mask for the level kind of the level.
void ApplyLevelKindMasks(int32_t p_nLevelKind);
// False when the instance is a game object of that category and, when the
// kind is 0 or more, that kind; true otherwise.
bool InstanceTypeDiffers(CVantorInstance* p_pInstance, int32_t p_nCategory, int32_t p_nKind);
// The quest test of gameplay commands: always true outside story levels.
bool AreQuestConditionsMet(int32_t p_nShowQuest, int32_t p_nHideQuest);
// A point into, or out of, node p_nNode of any world instance.
bool WorldToInstanceNode(int32_t p_nInstanceId, const SVector3& p_rIn, SVector3* p_pOut, int32_t p_nNode);
bool InstanceNodeToWorld(int32_t p_nInstanceId, const SVector3& p_rIn, SVector3* p_pOut, int32_t p_nNode);
// The path a script names, under the data folder: "\\" becomes "/", and an
// absolute path or one that climbs out with ".." is refused (false).
bool MakeScriptDataPath(const char* p_szPath, std::string& p_rOut);
// The shadow target that script messages 491 and 494 bound to an engine
// light (3 or 0), -1 when none was.
int32_t GetShadowLightTarget(int32_t p_nLight);
