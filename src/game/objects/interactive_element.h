// Interactive elements: places where a player picks up a quantity of an item
// (fertilizer from a heap, say) and whose stock grows back after a delay. The
// host decides every take; every machine shows the element's stock parts
// while stocked and hides them once taken. Stocked, enabled elements list
// themselves each frame for the player's search of an element in reach.
#pragma once

#include <cstdint>

#include "game/objects/instance_game.h"

constexpr int32_t kInteractiveElementType = 1650;
constexpr int32_t kInteractiveFrameListCapacity = 512;
constexpr int32_t kInteractiveSaveSize = 8;

enum EInteractiveMessage : uint16_t
{
    e_InterMsgTake = 62,
    e_InterMsgTaken = 63,
    e_InterMsgStocked = 64
};

class CInteractiveElement : public CInstance_Game
{
  public:
    explicit CInteractiveElement(bool p_bWithVirtualBase = true);
    ~CInteractiveElement() override;

    void Init() override;
    void Update() override;
    void UpdateVisual(uint32_t p_nFlags) override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return kInteractiveSaveSize; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return true; }
    const char* GetLevelClassName() const override { return "CInteractiveElement"; }

    // The host's answer to message 62.
    void Take(int32_t p_nRequesterId);
    void UpdateShownParts();

    static CInteractiveElement* FindNear(const SVector3& p_rPoint);
    static int32_t GetFrameListCount();
    static void ForgetAll();

    int32_t m_nItem = -1;
    int32_t m_nCount = 0;
    float m_fRegrowDelay = 2.0f;
    uint8_t m_bAvailable = 1;
    float m_fAvailableTime = 0.0f;
};

// What the elements ask of the game: whether two players play.
struct SInteractiveElementHooks
{
    bool (*m_pfnIsTwoPlayerGame)() = nullptr;
};
SInteractiveElementHooks& GetInteractiveElementHooks();
