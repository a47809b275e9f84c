// Item wear counter: on the Brankel difficulties an item that declares a
// minimum and maximum number of uses wears out after a random number of uses
// in that range; the limit is drawn again after each wear-out and at every
// level close.
#pragma once

#include <cstdint>

struct SObjectDescriptor;

// What the counter asks of the game (difficulty, players, the percent deck).
// Until a context is installed no use is ever counted.
class IItemWearContext
{
public:
    virtual ~IItemWearContext() = default;
    virtual bool IsBrankelDifficulty() const = 0;
    // Player index (0 or 1) of a player character's instance id; -1 for any
    // other instance.
    virtual int GetPlayerIndexOfInstance(int32_t p_nInstanceId) const = 0;
    // The selected character entry of a player, -1 when none.
    virtual int GetSelectedCharacterEntry(int p_nPlayer) const = 0;
    virtual bool HasPlayerFlag(int p_nPlayer, int p_nFlag) const = 0;
    // The next number (1-100) of the shared percent deck.
    virtual int DrawPercent() = 0;
};

// Installs the context; returns the previous one.
IItemWearContext* SetItemWearContext(IItemWearContext* p_pContext);

struct SItemWearCounter
{
    static constexpr int k_nBatType = 7;
    static constexpr int k_nSturdyPlayerFlag = 36;

    SItemWearCounter(int32_t p_nMinimum, int32_t p_nMaximum);

    // limit = random integer in [minimum, maximum]; uses counted = 0.
    void DrawLimit();
    // True when this use wears the item out.
    bool RegisterUse(int32_t p_nUserInstanceId, const SObjectDescriptor& p_oEntry);

    int32_t m_nMinimum;
    int32_t m_nMaximum;
    int32_t m_nLimit = 0;
    int32_t m_nUses = 0;
};
