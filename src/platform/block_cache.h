#pragma once

#include <cstdint>

// Shared cache of fixed-size blocks, per size class. Each class keeps its blocks
// in a ring, most recently used first; a block used in the current game-clock
// frame is not handed out again in that frame.
class CBlockCache
{
  public:
    static constexpr int MAX_CLASSES = 16;

    // p_pTable: p_nClassCount pairs (block count, block size); a zero count ends it early.
    static bool Init(int p_nClassCount, const int32_t* p_pTable);
    static void Shutdown();

    // Least recently used block of the class not used in this frame, or null.
    static void* TakeBlock(int p_nClass);
    // Marks a block as used in this frame and moves it to the front of its ring.
    static bool KeepBlock(int p_nClass, void* p_pBlock);

    static int GetClassCount();
    static int GetBlockSize(int p_nClass);
    static int GetBlockCount(int p_nClass);
    static int GetUseCount(int p_nClass);
};
