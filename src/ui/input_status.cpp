/*
 * Turns a frame's raw input into the state menus read: pressed actions, pointer positions with
 * button edges, and new touches. Update asks the current IMenuInputSource, by default the input
 * layer, for touches first, then pointers, then actions, and stores the answers in the public
 * records of CEIHM_InputStatus. Edges and moves come from comparing with what the previous update
 * left there, so the records are both output and memory. Pointers and actions share
 * m_bPointerMode: a pointer move sets it and an action press clears it.
 */
#include "ui/input_status.h"

#include <algorithm>
#include <cmath>

#include "input/device.h"
#include "input/mouse.h"
#include "input/paddle_manager.h"
#include "input/surface.h"

CEIHM_InputStatus* g_pInputStatus = nullptr;

namespace
{
constexpr int k_nPrimaryButton = 4;
constexpr int k_nSecondaryButton = 5;
// Pressures run from 0 to 1000, so the primary button counts only when fully down and the
// secondary from half way.
constexpr float k_fFullPressure = 1000.0f;
constexpr float k_fSecondaryPressure = 500.0f;
// Measured on the 0..1000 scale, where one whole step of the 640 x 480 space always passes it: 1 /
// 640 x 1000 = 1.56 across, 1 / 480 x 1000 = 2.08 down.
constexpr float k_fMoveThreshold = 1.0f;

// The input layer: the pad manager's goals, the mice and the touch surfaces.
class CInputLayerSource final : public IMenuInputSource
{
public:
    int GetPlayerCount() const override
    {
        return g_pPaddleManager != nullptr ? g_pPaddleManager->GetNumberOfPlayers() : 0;
    }
    bool IsJustPressed(int p_nPlayer, int p_nGoal) const override
    {
        const CPaddleManager* pManager = g_pPaddleManager;
        // Only goals the player's layout has: asking for others is reported as a fault.
        if (pManager == nullptr || p_nPlayer < 0 || p_nPlayer >= pManager->GetNumberOfPlayers() ||
            !pManager->HasGoal(p_nPlayer, p_nGoal))
            return false;
        return pManager->IsJustPressed(p_nPlayer, p_nGoal);
    }
    bool IsDown(int p_nPlayer, int p_nGoal) const override
    {
        const CPaddleManager* pManager = g_pPaddleManager;
        if (pManager == nullptr || p_nPlayer < 0 || p_nPlayer >= pManager->GetNumberOfPlayers() ||
            !pManager->HasGoal(p_nPlayer, p_nGoal))
            return false;
        return pManager->IsDown(p_nPlayer, p_nGoal);
    }
    bool IsJustPressedMovement(int p_nPlayer, int p_nGoal, int p_nMovement) const override
    {
        const CPaddleManager* pManager = g_pPaddleManager;
        if (pManager == nullptr || p_nPlayer < 0 || p_nPlayer >= pManager->GetNumberOfPlayers())
            return false;
        const CPaddleManager::SGoalEntry* pEntry = pManager->FindGoal(p_nPlayer, p_nGoal);
        if (pEntry == nullptr)
            return false;
        // One surface-type button among the goal's bindings is enough. A goal bound only to other
        // devices must not pass, or its press would be taken for a touch.
        bool bSurface = false;
        for (int i = 0; i < pEntry->m_nButtonCount; ++i)
            bSurface = bSurface || CDevice::IsSurfaceTypeDevice(pEntry->m_asButton[i].GetButtonType());
        return bSurface && pManager->IsJustPressed(p_nPlayer, p_nGoal, p_nMovement);
    }
    int GetSurfaceCount() const override { return CSurface::GetCurrentNumberOfSurface(); }
    bool GetTouchPosition(int p_nSurface, int p_nMovement, float& p_rX, float& p_rY) const override
    {
        const CSurface* pSurface = CSurface::GetCurrent(p_nSurface);
        if (pSurface == nullptr)
            return false;
        p_rX = pSurface->GetXAccordingToTouchAndMovement(CSurface::e_Movement_Taps, p_nMovement, 0);
        p_rY = pSurface->GetYAccordingToTouchAndMovement(CSurface::e_Movement_Taps, p_nMovement, 0);
        return true;
    }
    int GetPointerCount() const override { return CMouseNexGen::GetInstanceCount(); }
    bool GetPointerPosition(int p_nPointer, float& p_rX, float& p_rY) const override
    {
        const CMouseNexGen* pMouse = CMouseNexGen::GetInstance(p_nPointer);
        if (pMouse == nullptr)
            return false;
        p_rX = pMouse->GetCursor().GetX();
        p_rY = pMouse->GetCursor().GetY();
        return true;
    }
    float GetPointerPressure(int p_nPointer, int p_nButton) const override
    {
        CMouseNexGen* pMouse = CMouseNexGen::GetInstance(p_nPointer);
        return pMouse != nullptr ? pMouse->GetPressure(p_nButton) : 0.0f;
    }
};
} // namespace

IMenuInputSource& GetDefaultMenuInputSource()
{
    // Built on the first call and kept until the program ends, so the pointer an input status
    // stores to it stays valid.
    static CInputLayerSource s_sSource;
    return s_sSource;
}

// The table always holds e_ContactCount entries, the bound UpdateSurfaces loops to. The record
// owns it and can't be copied, so the destructor frees it once.
CEIHM_InputStatus::SSurface::SSurface() : m_pContacts(new SContact[e_ContactCount])
{
}

CEIHM_InputStatus::SSurface::~SSurface()
{
    delete[] m_pContacts;
}

CEIHM_InputStatus::CEIHM_InputStatus(float p_fScreenWidth, float p_fScreenHeight)
    : m_fScreenWidth(p_fScreenWidth), m_fScreenHeight(p_fScreenHeight), m_pSource(&GetDefaultMenuInputSource())
{
    // The status built last becomes the global one.
    g_pInputStatus = this;
}

CEIHM_InputStatus::~CEIHM_InputStatus()
{
    // An older status destroyed after a newer one was built must not clear the newer one's
    // pointer.
    if (g_pInputStatus == this)
        g_pInputStatus = nullptr;
}

void CEIHM_InputStatus::SetSource(IMenuInputSource* p_pSource)
{
    // The source is borrowed, never deleted here, so it must outlive its use. m_pSource is never
    // null, which is why the update methods use it unchecked.
    m_pSource = p_pSource != nullptr ? p_pSource : &GetDefaultMenuInputSource();
}

void CEIHM_InputStatus::SetActionCode(int p_nAction, int p_nGoal)
{
    if (p_nAction >= 0 && p_nAction < e_ActionCount)
        m_anActionCode[p_nAction] = p_nGoal;
}

int CEIHM_InputStatus::GetActionCode(int p_nAction) const
{
    // The result -1 means either an action outside the table or one with no goal bound.
    return p_nAction >= 0 && p_nAction < e_ActionCount ? m_anActionCode[p_nAction] : -1;
}

bool CEIHM_InputStatus::IsActionPressed(int p_nPlayer, int p_nAction) const
{
    if (p_nPlayer < 0 || p_nPlayer >= e_MaxPlayer || p_nAction < 0 || p_nAction >= e_ActionCount)
        return false;
    return m_abActionPressed[p_nPlayer][p_nAction];
}

void CEIHM_InputStatus::ClearAction(int p_nPlayer, int p_nAction)
{
    SetActionPressed(p_nPlayer, p_nAction, false);
}

// Overrides one flag until the next UpdateActions, which rewrites the flags of the players the
// source reports.
void CEIHM_InputStatus::SetActionPressed(int p_nPlayer, int p_nAction, bool p_bPressed)
{
    if (p_nPlayer >= 0 && p_nPlayer < e_MaxPlayer && p_nAction >= 0 && p_nAction < e_ActionCount)
        m_abActionPressed[p_nPlayer][p_nAction] = p_bPressed;
}

void CEIHM_InputStatus::SetViewAspect(int p_nView, float p_fAspect)
{
    if (p_nView >= 0 && p_nView < e_ViewCount)
        m_afViewAspect[p_nView] = p_fAspect;
}

float CEIHM_InputStatus::GetViewAspect(int p_nView) const
{
    // An index outside the views, such as -1 for the whole display, gives the display's aspect.
    return p_nView >= 0 && p_nView < e_ViewCount ? m_afViewAspect[p_nView] : m_fDisplayAspect;
}

void CEIHM_InputStatus::Update()
{
    // A frame in which a touch starts ends here: pointers and actions keep
    // the previous frame's values.
    if (UpdateSurfaces())
        return;
    UpdatePointers();
    UpdateActions();
}

bool CEIHM_InputStatus::UpdateSurfaces()
{
    // The same index serves as surface number and as player number below, so surface 1 is read
    // with player 1's goals.
    const int nSurfaces = std::min(e_MaxSurface, m_pSource->GetSurfaceCount());
    const int nGoal = m_anActionCode[e_Action_Validate];
    for (int p = 0; p < nSurfaces; ++p)
    {
        SContact* pContacts = m_asSurface[p].m_pContacts;
        for (int nSlot = 0; nSlot < e_ContactCount; ++nSlot)
        {
            SContact& rContact = pContacts[nSlot];
            // With no goal bound to validate, no touch can start and the loop just clears the
            // new-touch flags.
            if (nGoal != -1 && m_pSource->IsJustPressedMovement(p, nGoal, nSlot))
            {
                rContact.m_bNewTouch = true;
                float fX = -1.0f;
                float fY = -1.0f;
                // If no position can be read, the contact keeps its earlier coordinates but still
                // counts as a new touch.
                if (m_pSource->GetTouchPosition(p, nSlot, fX, fY))
                {
                    rContact.m_fX = fX;
                    rContact.m_fY = fY;
                }
                // Only the first new touch found is taken. Slots and surfaces after it are not
                // visited, so their flags stay as they were.
                return true;
            }
            rContact.m_bNewTouch = false;
        }
    }
    return false;
}

void CEIHM_InputStatus::UpdatePointers()
{
    const int nPointers = std::min(e_MaxPointer, m_pSource->GetPointerCount());
    for (int i = 0; i < nPointers; ++i)
    {
        SPointer& rPointer = m_asPointer[i];

        // Primary: the edge for the first frame of a press, then held until release.
        const float fPrimary = m_pSource->GetPointerPressure(i, k_nPrimaryButton);
        // The edge becomes held without a look at the pressure, so it lasts exactly one update.
        // Pressures 1000, 1000, 1000, 0 give edge, held, held, none.
        if (rPointer.m_abEdge[0])
        {
            rPointer.m_abEdge[0] = false;
            rPointer.m_abHeld[0] = true;
        }
        else if (fPrimary >= k_fFullPressure && !rPointer.m_abHeld[0])
            rPointer.m_abEdge[0] = true;
        else if (fPrimary < k_fFullPressure)
            rPointer.m_abHeld[0] = false;

        // Secondary: while held down, an edge every third frame.
        const float fSecondary = m_pSource->GetPointerPressure(i, k_nSecondaryButton);
        // The last branch drops held even while the button is still down, which re-arms the edge.
        // A steady 600 gives edge, held, none, then edge again.
        if (rPointer.m_abEdge[1])
        {
            rPointer.m_abHeld[1] = true;
            rPointer.m_abEdge[1] = false;
        }
        else if (fSecondary >= k_fSecondaryPressure && !rPointer.m_abHeld[1])
            rPointer.m_abEdge[1] = true;
        else
        {
            rPointer.m_abEdge[1] = false;
            rPointer.m_abHeld[1] = false;
        }

        // The buttons are already updated here, so a pointer without a readable position loses
        // only its move test and keeps its old coordinates.
        float fDeviceX = 0.0f;
        float fDeviceY = 0.0f;
        if (!m_pSource->GetPointerPosition(i, fDeviceX, fDeviceY))
            continue;
        const float fX = fDeviceX / 640.0f * 1000.0f;
        const float fY = fDeviceY / 480.0f * 1000.0f;
        // The first reading replaces the -1000 start value and must not count as a move, or
        // pointer mode would switch on by itself. The moved flag is only set here and stays until
        // ClearPointerMoved.
        if (rPointer.HasPosition() &&
            (std::fabs(fX - rPointer.m_fX) > k_fMoveThreshold || std::fabs(fY - rPointer.m_fY) > k_fMoveThreshold))
        {
            rPointer.m_bMoved = true;
            m_bPointerMode = true;
        }
        // Stored even below the threshold, so each update compares with the one before and slow
        // drift never adds up to a move.
        rPointer.m_fX = fX;
        rPointer.m_fY = fY;
    }
}

void CEIHM_InputStatus::UpdateActions()
{
    const int nPlayers = std::min(e_MaxPlayer, m_pSource->GetPlayerCount());
    for (int p = 0; p < nPlayers; ++p)
    {
        for (int a = 0; a < e_ActionCount; ++a)
        {
            const int nGoal = m_anActionCode[a];
            const bool bPressed = nGoal != -1 && m_pSource->IsJustPressed(p, nGoal);
            // Written for unbound actions too, so a press lasts one update. Players beyond the
            // reported count keep their old flags.
            m_abActionPressed[p][a] = bPressed;
            // Runs after the pointers, so when a pointer moves and an action is pressed in the
            // same frame, the action wins.
            if (bPressed)
                m_bPointerMode = false;
        }
    }
}

// Leaves m_bPointerMode as it is; only the per-pointer flags are reset.
void CEIHM_InputStatus::ClearPointerMoved()
{
    for (SPointer& rPointer : m_asPointer)
        rPointer.m_bMoved = false;
}

void CEIHM_InputStatus::SyncPointerPositions()
{
    const int nPointers = std::min(e_MaxPointer, m_pSource->GetPointerCount());
    for (int i = 0; i < nPointers; ++i)
    {
        float fDeviceX = 0.0f;
        float fDeviceY = 0.0f;
        if (!m_pSource->GetPointerPosition(i, fDeviceX, fDeviceY))
            continue;
        // Must use the same scaling as UpdatePointers, which compares its next reading with these
        // values. A cursor that jumped before this call is then not seen as moved.
        m_asPointer[i].m_fX = fDeviceX / 640.0f * 1000.0f;
        m_asPointer[i].m_fY = fDeviceY / 480.0f * 1000.0f;
    }
}

void CEIHM_InputStatus::PointerToMenuScreen(float p_fX, float p_fY, int p_nView, float& p_rX, float& p_rY) const
{
    // The menu screen is taken to fill the view's height and sit centred across its width, so only
    // x needs a band removed.
    float fAspect = p_nView >= 0 && p_nView < e_ViewCount ? m_afViewAspect[p_nView] : m_fDisplayAspect;
    const float fScreenAspect = m_fScreenHeight > 0.0f ? m_fScreenWidth / m_fScreenHeight : 1.3333334f;
    // A view of unknown size counts as the menu screen's own shape.
    if (!(fAspect > 0.0f) || !std::isfinite(fAspect))
        fAspect = fScreenAspect;
    // The side band of the centred menu screen, on the 0..1000 scale.
    const float fBand = (100.0f * fAspect - 100.0f * fScreenAspect) * 0.5f * (1000.0f / (100.0f * fAspect));
    // For a 960 x 720 screen in a 16:9 view the band is 22.2 x 5.625 = 125, so x 125 maps to 0,
    // 500 to 480 and 875 to 960. Positions inside the bands fall outside 0..960 and are not
    // clamped. A view narrower than the screen gives a negative band.
    p_rX = (p_fX - fBand) / (1000.0f - 2.0f * fBand) * m_fScreenWidth;
    p_rY = m_fScreenHeight / 1000.0f * p_fY;
}
