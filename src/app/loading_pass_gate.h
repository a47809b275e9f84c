#pragma once

// Who may touch the engine's per-frame state while the loading thread runs.
//
// The loading thread's passes begin the engine's frame (draw list, dynamic
// buffers, animation composers) and move the sound listeners and voices,
// while the main thread's load creates, resets and frees those same objects.
// The load owns that state from the moment the thread starts until it says
// it is done; between two of its steps it hands the state to a pass that is
// waiting for it, and takes it back once that pass's step is over. A pass
// never waits longer than its own pause: when no hand-over comes in time it
// draws its screen without the step.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

class CLoadingPassGate
{
public:
    // Main thread: the load owns the state (nothing when it already does).
    // Waits for a pass's step that is running to end.
    void BeginLoad();
    // Main thread: the load is over; passes step at once from now on.
    void EndLoad();
    // Main thread, between two load steps: when a pass waits for its step, it
    // runs it now; the load goes on once that step is over (or when no pass
    // took its turn within p_Wait). True when a pass stepped.
    bool Publish(std::chrono::milliseconds p_Wait = std::chrono::milliseconds(200));
    // Loading thread: runs p_rStep when the load is not running or hands the
    // state over within p_Wait. True when it ran.
    bool RunPassStep(const std::function<void()>& p_rStep, std::chrono::milliseconds p_Wait);

    bool IsLoadRunning() const;
    // Pass steps run so far, and how many of them a published load step let in.
    int64_t GetPassSteps() const;
    int64_t GetPublishedSteps() const;

private:
    enum EOwner : uint8_t
    {
        e_Owner_Free,
        e_Owner_Load,
        e_Owner_Pass,
    };
    mutable std::mutex m_Mutex;
    std::condition_variable m_Changed;
    EOwner m_eOwner = e_Owner_Free;
    // The load's owner while a pass borrows the state at a published step.
    bool m_bLending = false;
    bool m_bPassWaiting = false;
    int64_t m_nPassSteps = 0;
    int64_t m_nPublishedSteps = 0;
};

// The game's gate, shared by the level load and the loading thread.
CLoadingPassGate& GetLoadingPassGate();
// Main thread, between two steps of a load: see CLoadingPassGate::Publish.
void PublishLoadStep();
