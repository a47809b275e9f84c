/*
 * Declares an abstract touch device and a PC version that supplies its own touch reading. A
 * surface keeps a fixed table of touches and, for each gesture type, a fixed table of movement
 * records. Readers walk the positions up to the active count, turn each position into a movement
 * id, then use that id for state and coordinates. The ids also index the array that GetMovements
 * returns. Surfaces sit in a small static table and are reached by number.
 */
#pragma once

#include <cstdint>

#include "input/cursor.h"
#include "input/device.h"

// Touch surface: up to 20 touches turned into taps, presses, pans and pinches.
class CSurface : public CDevice, public CBaseInput
{
public:
    static constexpr int e_MaxSurface = 4;
    // Sizes the touch and order tables and, halved, the pair distance tables, giving 10 pairs.
    // Keep it even, or the last touch has no pair slot.
    static constexpr int e_MaxTouch = 20;
    static constexpr int e_Movement_MaxMovement = 32;
    static constexpr int e_Coordinate_Max = 65535;

    // The values index the movement tables and the flags in STouch, so they must stay contiguous
    // from 0 with e_Movement_Type_Number last.
    enum EMovementType
    {
        e_Movement_None = 0,
        e_Movement_Pinch = 1,
        e_Movement_Taps = 2,
        e_Movement_Pan = 3,
        e_Movement_Press = 4,
        e_Movement_Type_Number = 5,
    };
    enum EKeyTouch
    {
        e_Key_Touch_First = 0,
        e_Key_Touch_Second = 1,
    };
    enum ETouchState
    {
        e_Touch_None = 0,
        e_Touch_Up = 1,
        e_Touch_JustDown = 2,
        e_Touch_Down = 3,
        e_Touch_JustUp = 4,
    };
    // Numbering starts at 1, so a zero-filled record would hold no valid state. The virtual paddle
    // treats the two middle states as a finger still held.
    enum EMovementState
    {
        e_MovementState_Free = 1,
        e_MovementState_JustStarted = 2,
        e_MovementState_InProgress = 3,
        e_MovementState_Released = 4,
    };

    struct STouch
    {
        CCursor m_sCursor{65535.0f, 65535.0f, 65535.0f};
        uint16_t m_nContact = 0;
        uint16_t m_nContactThreshold = 1;
        int m_nState = e_Touch_Up;
        int m_nPreviousState = e_Touch_Up;
        float m_fTimeInState = 0.0f;
        float m_fPressTime = 1.0f;
        bool m_bMoved = false;
        bool m_abMovementFlag[e_Movement_Type_Number] = {};
        uint16_t m_nSampleX = 0;
        uint16_t m_nSampleY = 0;
        float m_fSampleTime = 0.0f;
        float m_fSampleDistance = 0.0f;
        // -1 lies outside the 0 to 3 range of kinds that CSurfacePC uses.
        int m_nEmulationKind = -1;
    };

    struct SMovement
    {
        int m_nState = e_MovementState_Free;
        int m_nPendingState = e_MovementState_Free; // free = none pending
        int m_nPreviousState = e_MovementState_Free;
        // -1 lies outside the valid touch indexes 0 to 19, so the type must stay signed.
        int16_t m_anTouch[2] = {-1, -1};
        float m_afValue[2] = {0.0f, 0.0f};
    };

    // The list has room for every record of one type, so it cannot overflow while each id is
    // listed once.
    struct SCurrentMovement
    {
        int m_nMovementNumber = 0;
        int m_anId[e_Movement_MaxMovement] = {};
    };

    // Holds one entry per movement type, in enum order. A definition with too few values still
    // compiles and leaves zeros for the rest.
    static const int m_pnNumberOfToucheNeedFor[e_Movement_Type_Number];

    // A new PC surface in the next free place; null (reported) when full.
    static CSurface* Create();
    static CSurface* GetCurrent(int p_nSurface);
    static int GetCurrentNumberOfSurface() { return ms_nCurrentNumberOfSurface; }

    ~CSurface() override;
    void DestroyAll() override;
    void Update(float p_fTimeStep) override;
    float GetPressure(int p_nButton) override;
    // Does nothing by default, so a surface that needs no preparation can leave it alone, as
    // CSurfacePC does.
    virtual void BeginRead() {}
    virtual void ReadTouches() = 0;

    int GetMovementIdActivated(int p_eMovType, int p_nPositionInTable) const;
    int GetMovementStateAccordingToTouchAndMovement(int p_eMov, int p_nIdMov) const;
    // The virtual paddle compares this result directly with its zone edges, so both must stay on
    // the same scale.
    float GetXAccordingToTouchAndMovement(int p_eMov, int p_nIdMov, int p_eIdTouch) const;
    float GetYAccordingToTouchAndMovement(int p_eMov, int p_nIdMov, int p_eIdTouch) const;
    int GetActiveMovementCount(int p_eMov) const;
    // The movement records of a type, null for a bad type.
    const SMovement* GetMovements(int p_eMov) const;

    // The index is not checked and must be 0 to 19. The reference is to the live record, not a
    // copy.
    const STouch& GetTouch(int p_nTouch) const { return m_asTouch[p_nTouch]; }
    int GetTouchCount() const { return m_nTouchCount; }
    int GetOrder(int p_nPosition) const { return m_anOrder[p_nPosition]; }

protected:
    CSurface();

    void UpdateTouchStates(float p_fTimeStep);
    void UpdatePairs();
    void SampleMotion(float p_fTimeStep);
    void UpdateMovementStates();
    void ProcessTaps();
    void ProcessPress();
    void ProcessPan();
    void ProcessPinch();
    int StartMovement(int p_eMov, int p_nTouch0, int p_nTouch1, const char* p_szFullReport);
    int FindMovementOfTouch(int p_eMov, int p_nTouch) const;
    void ResetMovementInfoOnTouch(int p_eMov, const SMovement& p_rMovement);
    float GetCoordinate(int p_eMov, int p_nIdMov, int p_eIdTouch, bool p_bX) const;

    STouch m_asTouch[e_MaxTouch];
    int m_anOrder[e_MaxTouch];
    int m_nTouchCount = 0;
    float m_afPairDistance[e_MaxTouch / 2] = {};
    float m_afPairDistanceStart[e_MaxTouch / 2] = {};
    SMovement m_asMovement[e_Movement_Type_Number][e_Movement_MaxMovement];
    SCurrentMovement m_psCurrentMovement[e_Movement_Type_Number];

    // One hundredth of e_Coordinate_Max: 65535 / 100 = 655.35. The sampling distance below is 0.2
    // percent of it, 131.07. Both need changing if the coordinate range does.
    float m_fMovedDistance = 655.35f;
    float m_fPinchChange = 655.35f;
    float m_fSamplingTime = 0.1f;
    float m_fSamplingDistance = 131.07f;

    static CSurface* ms_ppCurrent[e_MaxSurface];
    static int ms_nCurrentNumberOfSurface;
};

// Surface made of the mouse buttons and two keyboard-driven points.
class CSurfacePC : public CSurface
{
public:
    static constexpr int e_EmulationKindCount = 4;

    void ReadTouches() override;

private:
    // Lets the static CSurface::Create reach the private constructor.
    friend class CSurface;
    CSurfacePC();
    void RunEmulationKind(int p_nKind);

    uint16_t m_anPointX[2] = {30000, 50000};
    uint16_t m_anPointY[2] = {30000, 10000};
    // One slot longer than the number of kinds, which leaves room for a -1 after a full list. The
    // values are written out by hand: raising the count alone would fill the new slots with 0,
    // which is a valid kind.
    int m_anListedKinds[e_EmulationKindCount + 1] = {-1, -1, -1, -1, -1};
    int m_anNewListedKinds[e_EmulationKindCount + 1] = {-1, -1, -1, -1, -1};
    int m_nNewListedCount = 0;
    // Starts with kind n mapped to touch n.
    int m_anTouchOfKind[e_EmulationKindCount] = {0, 1, 2, 3};
    bool m_abHandled[e_EmulationKindCount] = {};
};

// Free forms of the surface queries, taking the surface number first.
int GetMovementIdActivated(int p_nSurface, int p_eMovType, int p_nPositionInTable);
int GetMovementStateAccordingToTouchAndMovement(int p_nSurface, int p_eMov, int p_nIdMov);
float GetXAccordingToTouchAndMovement(int p_nSurface, int p_eMov, int p_nIdMov, int p_eIdTouch);
float GetYAccordingToTouchAndMovement(int p_nSurface, int p_eMov, int p_nIdMov, int p_eIdTouch);
