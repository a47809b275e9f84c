// Objects stored in level saves register here when they are constructed; the
// level save walks the registry in registration order (index 0 first), so an
// object's place in the save is its place in the registry.
#pragma once

#include <cstdint>

#include "network/network_context.h"

class CSavedObject {
public:
    // Appends the object; with 3000 registered the object is left out of
    // saves, and the level's first refusal reports "CSavedObject ::
    // CSavedObject - Pas assez de place dans la liste des objets � sauver".
    CSavedObject();
    // Removes this object's own entry (the others keep their places); when
    // it was the last one alive the registry is emptied.
    virtual ~CSavedObject();
    CSavedObject(const CSavedObject&) = delete;
    CSavedObject& operator=(const CSavedObject&) = delete;

    virtual int32_t GetSaveSize() { return 0; }
    // Writes at most p_nCapacity bytes; returns the bytes written.
    virtual int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity);
    // Reads at most p_nSize bytes; returns the bytes read.
    virtual int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize);
    virtual bool GetSaveFlag() { return false; }

    // Index in the registry, -1 when left out.
    int32_t GetRegistryIndex() const { return m_nRegistryIndex; }

    // Registry of the current context: entries 0 .. count - 1, null where an
    // object was destroyed.
    static int32_t GetRegisteredCount();
    static CSavedObject* GetRegistered(int32_t p_nIndex);
    // Registered objects not yet destroyed; objects refused since the
    // registry was last emptied.
    static int32_t GetAliveCount();
    static int32_t GetRefusedCount();
    // Empties the registry (level close); the next object takes index 0.
    static void ClearRegistry();

private:
    static void ClearRegistryOf(Network::CNetworkContext& p_rContext);

    int32_t m_nRegistryIndex = -1;
    Network::CNetworkContext* m_pContext;
};

constexpr uint32_t kGameSaveRecordSize = 924;

// One game record of the game-save image, kept as its 924 bytes.
struct SGameSaveRecord {
    SGameSaveRecord();
    // Publishes the record as the current one when asked, then resets it.
    void Init(bool p_bMakeCurrent);

    uint8_t m_aData[kGameSaveRecordSize];
};

// Reset values of a game record, by offset: 256 i32 0; 260 i32 0; 264-775
// bytes 0xFF; 776 30 x i32 -1; 896 u8 1; 900 i32 -1; 904 i32 1; 908 i32 0;
// 912 i32 -1; 916 i32 0; 920 u8 0. Other bytes keep their values.
void SaveGameRecordReset(SGameSaveRecord* p_pRecord);
void ClearCurrentGameSaveRecord();

extern SGameSaveRecord* g_pCurrentGameSaveRecord;
