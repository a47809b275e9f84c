#pragma once

// The level's decal store: up to 100 textures projected onto the level's
// surfaces (blood pools that spread, splashes, scorches), each removed when
// the level-session time passes its expiry time. The store is a saved object:
// its 5204-byte record holds the live decals followed by their count.

#include <cstddef>
#include <cstdint>

#include "EngineExtensions/Framework/technique.h"
#include "network/saved_object.h"
#include "platform/vector3.h"

constexpr int32_t kFxDecalCapacity = 100;
constexpr int32_t kFxDecalRecordBytes = 52;
constexpr int32_t kFxDecalSaveSize = kFxDecalCapacity * kFxDecalRecordBytes + 4; // 5204
constexpr float kFxDecalFadeTime = 5.0f;
// The largest values a stored decal may hold: size (100 m), growth speed
// (units a second) and time left before its expiry (a day).
constexpr float kFxDecalMaxSize = 10000.0f;
constexpr float kFxDecalMaxGrowthSpeed = 10000.0f;
constexpr float kFxDecalMaxLifeTime = 86400.0f;

// One decal; these 52 bytes in this order are also its save record, where
// the expiry is the time the decal has left when it is saved.
struct SFxDecal
{
    float m_afPosition[3] = {0, 0, 0};
    int32_t m_nTextureId = -1;
    float m_fSize = 0.0f;
    float m_fGrowthSpeed = 0.0f;
    float m_fGrowthChange = 0.0f;
    uint8_t m_bLit = 0;
    uint8_t m_bFlipA = 0;
    uint8_t m_bFlipB = 0;
    uint8_t m_nPadding = 0;
    float m_fExpiry = 0.0f;
    float m_afOrientation[4] = {0, 0, 0, 1}; // quaternion x, y, z, w
};
static_assert(sizeof(SFxDecal) == kFxDecalRecordBytes, "the decal is its own save record");

// The decal as one frame shows it (what the decal draw item carries).
struct SFxDecalLook
{
    float m_afBox[3][4];   // inverse box transform, three rows of four
    uint8_t m_aColor[4];   // red, green, blue, alpha
};

class CFX_Decal : public CSavedObject
{
  public:
    CFX_Decal();
    ~CFX_Decal() override;

    // Stores a decal; a full store overwrites the one that expires first
    // (the lowest index on equal times). Angle in radians about the normal.
    void Add(const SVector3& p_vPosition, const SVector3& p_vNormal, float p_fAngle, int32_t p_nTextureId,
             float p_fSize, bool p_bLit, bool p_bFlipA, bool p_bFlipB, float p_fGrowthSpeed,
             float p_fGrowthTime, float p_fLifeTime);
    // Per frame: removes expired decals, grows the spreading ones and hands
    // every visible one to the decal drawer.
    void Update();
    void Clear() { m_nCount = 0; }

    int32_t GetCount() const { return m_nCount; }
    const SFxDecal& GetDecal(int32_t p_nIndex) const { return m_aDecals[p_nIndex]; }

    // The save record. WriteSave fills 5204 bytes; ReadSave refuses (with a
    // report, no decal loaded) a record that is short, a count outside
    // 0..100, or a live decal whose numbers are not finite or outside the
    // limits above (a spreading decal whose spread speeds up, an orientation
    // that is not a unit quaternion).
    int32_t GetSaveSize() override { return kFxDecalSaveSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    void WriteSave(uint8_t p_aRecord[kFxDecalSaveSize]) const;
    bool ReadSave(const uint8_t* p_pRecord, size_t p_nSize);

    // The look of a live decal at level-session time T (alpha fades over the
    // last 5 s; lit decals take the ambient light and the storm).
    SFxDecalLook ComputeLook(int32_t p_nIndex, float p_fTime) const;

  private:
    SFxDecal m_aDecals[kFxDecalCapacity];
    int32_t m_nCount = 0;
};

extern CFX_Decal* g_pFxDecal;

// Level-session time in seconds and the light the lit decals take. Until the
// level session and the environment set their sources (the game gives the
// open level session's time), the store counts its own time from the
// effects' time step, the ambient colour is (0.33, 0.33, 0.33) and the storm
// amount 0.
struct SFxDecalEnvironment
{
    float (*m_pfnSessionTime)() = nullptr;
    void (*m_pfnAmbientColor)(float p_afOut[3]) = nullptr;
    float (*m_pfnStormAmount)() = nullptr;
    // Where a visible decal goes; null hands it to the frame's decal drawer
    // (DrawFxDecalItem). Tests may look at what is drawn here.
    void (*m_pfnDrawDecal)(const SFxDecal& p_rDecal, const SFxDecalLook& p_rLook) = nullptr;
    // The view test of a decal's sphere; null means every decal is in view
    // (the game installs the engine's test of view 0).
    bool (*m_pfnIsSphereInView)(const SVector3& p_vCentre, float p_fRadius) = nullptr;
};
SFxDecalEnvironment& GetFxDecalEnvironment();
float GetFxDecalTime();
// The day/night clock's ambient colour as the effects take it (the stand-in
// value above until the clock sets its source).
void GetFxAmbientColor(float p_afOut[3]);

// The technique of every decal draw item: the decal technique's answer, with
// its "decline" (0) turned into "no pass" (-1).
int32_t DecalItemTechnique(STechniqueContext* p_pContext);

// The frame's decal drawer: one camera-facing quad of edge 2 x size, moved
// 2 x size toward view 0's camera, queued on list 27 with the decal's centre
// and size, its world-to-box rows, its colour and texture. What the store
// hands visible decals to when the environment names no drawer.
void DrawFxDecalItem(const SVector3& p_vCentre, float p_fSize, const float p_afBox[3][4], const uint8_t p_aColor[4],
                     int32_t p_nTextureId);

// Draws one decal in this frame only (no storage, growth, fading or view
// test). Colour is alpha, red, green, blue; a lit decal has red, green and
// blue multiplied by the ambient light x 3 x the storm weight. The second
// in-plane axis is mirrored when the handedness is 0, the first when flip is
// set. A normal along the vertical axis takes (1, 0, 1) as reference.
void DrawDecalNow(const SVector3& p_vPosition, const SVector3& p_vNormal, float p_fAngle, int32_t p_nTextureId,
                  const uint8_t p_aColor[4], float p_fSize, bool p_bLit, bool p_bFlip, bool p_bHandedness);
// The look DrawDecalNow gives (its colour red, green, blue, alpha).
SFxDecalLook ComputeDecalNowLook(const SVector3& p_vPosition, const SVector3& p_vNormal, float p_fAngle,
                                 const uint8_t p_aColor[4], float p_fSize, bool p_bLit, bool p_bFlip,
                                 bool p_bHandedness);

// The effects manager's steps for the store.
void CreateFxDecal();
void UpdateFxDecal();
void DestroyFxDecal();
