// The map of the current island: the level's image under a fog that lifts
// where the players have walked, with the players' arrows. The revealed
// area (16 x 16 cells) is saved with the level as 256 bytes.
#pragma once

#include "network/saved_object.h"
#include "platform/vector3.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kIslandMapCells = 16;
constexpr int32_t kIslandMapCorners = 17;
constexpr uint32_t kIslandMapSaveSize = 256;
constexpr float kIslandMapScale = 0.7011719f;

// A player as the map draws it.
struct SIslandMapPlayer
{
    SVector3 m_vPosition;
    SVector3 m_vPointer; // the aim point, or 500 ahead along the movement
};

class CIslandMap : public CSavedObject
{
  public:
    // p_bRevealAll: the options' reveal-all switch.
    explicit CIslandMap(bool p_bRevealAll = false);
    ~CIslandMap() override;

    // The map image and two points standing at opposite corners of the mapped
    // area (the corner instances' positions, copied; a null point clears them).
    void SetMapImage(int32_t p_nSprite, const SVector3* p_pCornerA, const SVector3* p_pCornerB);
    // The two corners when the map has them (the rain's splash grid spans them).
    bool GetCorners(SVector3* p_pCornerA, SVector3* p_pCornerB) const;
    // Start of play: the projection from the corners and the image size.
    void Prepare();
    // Reveals the cells whose centre lies within 1200 (horizontally) of the point.
    void RevealAround(const SVector3& p_rPoint);
    // Every corner above 0.001 becomes clear.
    void FinishReveal();
    // The refresh timer to 1 on opening (the HUD flag is the caller's).
    void SetOpen(bool p_bOpen);
    // View 0 full screen, view 1 the small map; the fog lifts by the frame step.
    void Draw(int32_t p_nView, float p_fFrameStep, float p_fTotalTime, const SIslandMapPlayer* p_pPlayers,
              int32_t p_nPlayers);
    // Screen position of a world point on the full-screen map.
    void ToMap(const SVector3& p_rPoint, float* p_pX, float* p_pY) const;

    int32_t GetSaveSize() override { return static_cast<int32_t>(kIslandMapSaveSize); }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;

    bool IsRevealed(int32_t p_nRow, int32_t p_nColumn) const { return m_abRevealed[p_nRow * kIslandMapCells + p_nColumn] != 0; }
    float GetCornerValue(int32_t p_nRow, int32_t p_nColumn) const { return m_afFog[p_nRow * kIslandMapCorners + p_nColumn]; }
    uint32_t GetCornerColour(int32_t p_nRow, int32_t p_nColumn) const { return m_anFogColour[p_nRow * kIslandMapCorners + p_nColumn]; }
    bool IsPrepared() const { return m_bPrepared; }
    // The revealed bytes of a save block (any byte but 0 is a revealed cell);
    // every corner back to grey, those of revealed cells lifting from 0.01.
    void ApplyRevealed(const uint8_t* p_pRevealed);

    // Set by the map menus when they finish the reveal, cleared by the player and the session.
    int32_t m_anRevealWords[2] = {0, 0};

  private:
    void SetCornerIfHidden(int32_t p_nRow, int32_t p_nColumn, float p_fValue);

    SVector3 m_vAxisX = {1.0f, 0.0f, 0.0f};
    SVector3 m_vAxisZ = {0.0f, 0.0f, 1.0f};
    float m_fAreaWidth = 0.0f;
    float m_fAreaDepth = 0.0f;
    float m_fMapWidth = 0.0f;
    float m_fMapHeight = 0.0f;
    float m_fMapLeft = 0.0f;
    float m_fMapTop = 0.0f;
    float m_fRefreshTimer = 0.0f;
    uint8_t m_abRevealed[kIslandMapCells * kIslandMapCells];
    uint32_t m_anFogColour[kIslandMapCorners * kIslandMapCorners];
    float m_afFog[kIslandMapCorners * kIslandMapCorners];
    int32_t m_nSprite = -1;
    SVector3 m_vCornerA = {0.0f, 0.0f, 0.0f};
    SVector3 m_vCornerB = {0.0f, 0.0f, 0.0f};
    bool m_bHasCorners = false;
    bool m_bPrepared = false;
};
extern CIslandMap* g_pIslandMap;

// The save block alone (the level save carries it): 256 revealed bytes, row by row.
void WriteIslandMapBlock(const CIslandMap& p_rMap, uint8_t p_abOut[kIslandMapSaveSize]);
// False (nothing changed) unless the block is exactly 256 bytes.
bool ReadIslandMapBlock(CIslandMap& p_rMap, const uint8_t* p_pData, size_t p_nSize);
