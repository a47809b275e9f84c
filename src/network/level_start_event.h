// The level the host plays, told to the joining machine: the host fires it
// once the two machines play together and again on each level it loads; the
// joining machine loads the same level, so both players meet in it.
// Wire form (the event's payload section): packed level, packed level kind.
#pragma once

#include <cstdint>

#include "network/base_trigger.h"

namespace Network {

constexpr int32_t kLevelStartMaxLevel = 255;
constexpr int32_t kLevelStartMaxKind = 1000;

class CLevelStartEvent : public ReliableEvent {
public:
    using Handler = void (*)(int32_t p_nLevel, int32_t p_nKind);

    CLevelStartEvent() : ReliableEvent(false) {}
    // On the host: tells every peer the level and its kind.
    void Send(int32_t p_nLevel, int32_t p_nKind);
    // A level or kind outside its range is refused whole (counted).
    bool ReadFields(INetworkBufferIn& p_rStream, float p_fTime, bool p_bFirstUpdate) override;
    void WriteFields(INetworkBufferOut& p_rStream, bool p_bKeepOwner) override;
    // Runs on the machines that receive it, not on the host.
    void OnRead() override;
    const char* GetClassName() override { return "CLevelStartEvent"; }

    void SetHandler(Handler p_pfnHandler) { m_pfnHandler = p_pfnHandler; }
    int32_t GetLevel() const { return m_nLevel; }
    int32_t GetKind() const { return m_nKind; }
    int32_t GetRefusedCount() const { return m_nRefused; }

private:
    int32_t m_nLevel = -1;
    int32_t m_nKind = 0;
    int32_t m_nRefused = 0;
    Handler m_pfnHandler = nullptr;
};

}  // namespace Network
