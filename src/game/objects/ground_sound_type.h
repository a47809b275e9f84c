// Ground sound zones: a stretch of ground with its own five footstep sounds
// (wood, metal...). The only factory-built class that is a plain polygonal
// instance and not a game object: no network part, no save, nothing drawn.
// The level script gives its first sound id, and the zone has the level load
// the five sounds.
#pragma once

#include <cstdint>

#include "scene/model/instance_polygonal.h"

constexpr int32_t kGroundSoundType = 1230;
constexpr int32_t kGroundSoundCount = 5;

class CGroundSoundType : public CInstance_Polygonal
{
  public:
    CGroundSoundType() = default;
    ~CGroundSoundType() override;
    const char* GetLevelClassName() const { return "CGroundSoundType"; }

    void Init() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;

    // The zones in creation order; the level's default ground sound.
    static CGroundSoundType* GetFirst();
    static int32_t GetDefaultGroundSound();
    // A level is prepared: no zones, no default.
    static void ResetAll();
    // The first of the five sounds of the first zone (in creation order)
    // whose box holds the point and that has its sounds; -1 when none does.
    static int32_t FindFirstSoundAt(const SVector3& p_rPoint);

    int32_t m_nFirstSound = -1;
    CGroundSoundType* m_pNext = nullptr;
    int32_t m_nScriptRecord = -1; // the instance's index in the world's table
};
