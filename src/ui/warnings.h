#pragma once

// Short notices over whatever is on screen: the saving and loading notices,
// a free text (a save transfer's progress, a network error), the voice-chat
// indicator. Each fades in, stays and fades out under a small fade machine;
// one manager owns the 13 warnings, shown by index.
//
// The main thread and the loading thread both update warnings (the loading
// thread warnings 1 and 2 while the main thread waits for a level), so every
// operation of the manager takes its lock.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "render/text/game_text.h"

namespace ErrorViewer
{

// States of a fade machine.
enum EFadeState : int32_t
{
    e_Fade_Hidden = 0,
    e_Fade_In = 1,
    e_Fade_Shown = 2,
    e_Fade_Out = 3,
};

class CFadeStateMachine
{
public:
    CFadeStateMachine() = default;
    CFadeStateMachine(float p_fFadeIn, float p_fShown, float p_fFadeOut);
    virtual ~CFadeStateMachine() = default;

    virtual void Hide();
    virtual void EnterShown();
    virtual void StartFadeIn();
    virtual void StartFadeOut();
    virtual void Refresh();
    virtual int32_t Update(float p_fDt) = 0;

    // 0..1: how far the notice has faded in.
    float GetFadeLevel() const;
    int32_t GetState() const { return m_nState; }
    float GetTimer() const { return m_fTimer; }

protected:
    float m_fFadeIn = 0.0f;
    float m_fShown = 0.0f;
    float m_fFadeOut = 0.0f;
    int32_t m_nState = e_Fade_Hidden;
    float m_fTimer = 0.0f;
};

// Fades out by itself once its shown time has passed.
class CFadeAutoStateMachine : public CFadeStateMachine
{
public:
    CFadeAutoStateMachine(float p_fFadeIn, float p_fShown, float p_fFadeOut);
    int32_t Update(float p_fDt) override;
};

// Stays shown past its shown time until its close is requested.
class CFadeCommandStateMachine : public CFadeStateMachine
{
public:
    using CFadeStateMachine::CFadeStateMachine;
    void Hide() override;
    void Refresh() override;
    int32_t Update(float p_fDt) override;
    void RequestClose() { m_bCloseRequested = 1; }
    bool IsCloseRequested() const { return m_bCloseRequested != 0; }

private:
    uint8_t m_bCloseRequested = 0;
};

// What the warnings ask of the game: its busy bit (set while a save or a
// load notice shows), the voice-chat layout and the direct drawing of the
// loading thread. The defaults keep the bit in the manager.
class IWarningHost
{
public:
    virtual ~IWarningHost() = default;
    virtual void SetBusyFlag(bool) {}
    // True while the main game's frame mode is not the menu frame or an
    // in-game screen is on top (the voice-chat indicator moves then).
    virtual bool IsInGameLayout() const { return false; }
};

class CBaseWarning
{
public:
    virtual ~CBaseWarning() = default;
    virtual bool Show();
    virtual void Refresh() {}
    virtual void Hide();
    // 1 when the warning has finished.
    virtual int32_t Update(float p_fDt);
    virtual void Render() {}

    bool IsShown() const { return m_bShown != 0; }
    // The warning's fade machine (null for the base).
    virtual CFadeStateMachine* GetMachine() { return nullptr; }
    // Asks a command warning to close (nothing for an auto warning).
    void RequestClose();

protected:
    uint8_t m_bShown = 0;
};

// The warnings' manager-wide drawing state, read by Render.
struct SWarningDrawState
{
    int32_t m_nHudDrawing = 1;  // 1: HUD layer 9; 0: the direct list of the loading screen
    IWarningHost* m_pHost = nullptr;
    std::atomic<bool>* m_pBusy = nullptr;
    // Bottom of the last top-right notice drawn in this update (0: none yet).
    mutable float m_fStackBottom = 0.0f;
};

class CWarningFactory
{
public:
    static constexpr int32_t k_nCount = 13;
    virtual ~CWarningFactory() = default;
    virtual void CreateWarnings(SWarningDrawState* p_pState);
    CBaseWarning* Get(int32_t p_nIndex) const
    {
        return p_nIndex >= 0 && p_nIndex < k_nCount ? m_apWarnings[p_nIndex].get() : nullptr;
    }

protected:
    std::unique_ptr<CBaseWarning> m_apWarnings[k_nCount];
};

// Warning indices the game names.
enum EWarning : int32_t
{
    e_Warning_StorageFull = 0,
    e_Warning_SaveInProgress = 1,
    e_Warning_HomeButtonDisabled = 2,
    e_Warning_Custom = 3,
    e_Warning_LoadInProgress = 11,
    e_Warning_AudioChat = 12,
};

// Game texts of the notices.
constexpr uint32_t kSavingTextId = 134061;
constexpr uint32_t kLoadingTextId = 142619;
constexpr uint32_t kTransferTextId = 138761;
constexpr uint32_t kNetworkErrorTextId = 138720;
constexpr int32_t kWarningTextCapacity = 512;

class CWarningManager
{
public:
    CWarningManager();
    ~CWarningManager();
    CWarningManager(const CWarningManager&) = delete;
    CWarningManager& operator=(const CWarningManager&) = delete;

    void SetHost(IWarningHost* p_pHost);
    // Null when warning n does not exist or its Show refuses; a shown
    // warning is refreshed.
    CBaseWarning* ShowWarning(int32_t p_nIndex);
    CBaseWarning* GetShownWarning(int32_t p_nIndex);
    void UpdateAll(float p_fDt, int32_t p_nHudDrawing);
    void UpdateOne(float p_fDt, int32_t p_nHudDrawing, int32_t p_nIndex);

    // The usual sequences, each under the lock: show, set the text, request
    // the close. Texts longer than the buffer are cut.
    void ShowCustomText(const TextCode* p_pText);
    void ShowCustomAscii(const char* p_szText);
    void ShowCustomTextId(uint32_t p_nTextId);
    void ShowAudioChat(const TextCode* p_pName);
    // Shows warning n and requests its close at once.
    void ShowAndRequestClose(int32_t p_nIndex);
    // Requests the close of a shown warning.
    void RequestClose(int32_t p_nIndex);

    // The current text of warning 3 (for tests and the log), empty when hidden.
    void CopyCustomText(TextCode* p_pDestination, int32_t p_nSize);
    // The machine's state and fade level of warning n (0 when hidden).
    int32_t GetState(int32_t p_nIndex);
    float GetFadeLevel(int32_t p_nIndex);
    // Set while warning 1 or 11 shows, when no host keeps the bit.
    bool IsBusy() const { return m_bBusy.load(); }

private:
    CBaseWarning* ShowLocked(int32_t p_nIndex);
    void UpdateLocked(float p_fDt, int32_t p_nIndex);

    std::recursive_mutex m_Mutex;
    CWarningFactory m_Factory;
    SWarningDrawState m_DrawState;
    std::atomic<bool> m_bBusy{false};
};

// Where the loading thread's warnings draw their box (its sprite list); the
// default queues the box like the HUD does.
using PFN_WarningDirectBox = void (*)(float p_fX, float p_fY, float p_fScaleX, float p_fScaleY, uint32_t p_nColor,
                                      int32_t p_nMode);
void SetWarningDirectBoxSink(PFN_WarningDirectBox p_pfnSink);

// The game's manager: created by the main game's start-up, null before.
extern CWarningManager* g_pWarningManager;
CWarningManager* GetWarningManager();
void CreateWarningManager();
void DestroyWarningManager();

// Bounded copy of game text: at most p_nSize - 1 codes, always terminated.
void CopyTextBounded(const TextCode* p_pSource, TextCode* p_pDestination, int32_t p_nSize);

} // namespace ErrorViewer
