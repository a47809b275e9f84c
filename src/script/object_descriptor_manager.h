// The item catalogue: up to 512 items read from "ItemVars2.dat" at start-up,
// named by catalogue index, found by name code, name or inventory icon.
#pragma once

#include <cstdint>

#include "script/object_descriptor.h"

// Item code of a name: the CRC-32 of all its characters from the fixed start
// value. A name shorter than 4 characters is reported (its code is the start
// value).
int32_t ItemNameCode(const char* p_pszName);

// Loads an item's model for the level (null when it cannot be loaded).
using FItemMeshLoader = void* (*)(const char* p_pszMesh);
// Installs the loader used by ResolveMeshes; returns the previous one.
FItemMeshLoader SetItemMeshLoader(FItemMeshLoader p_fnLoader);

class CObjectDescriptorManager
{
public:
    static constexpr int k_nMaxDescriptors = 512;
    static constexpr int k_nMaxLine = 511;
    static constexpr size_t k_nChunkSize = 0x40000;
    static constexpr int k_nTypedKeyCount = 90;
    static constexpr const char* k_pszFileName = "ItemVars2.dat";

    // Registers itself as the global catalogue and reads the data root's
    // "ItemVars2.dat".
    CObjectDescriptorManager();
    virtual ~CObjectDescriptorManager();
    CObjectDescriptorManager(const CObjectDescriptorManager&) = delete;
    CObjectDescriptorManager& operator=(const CObjectDescriptorManager&) = delete;

    void Load();
    void ParseLine(const char* p_pszLine, int p_nLength, int p_nLineNumber);
    void CloseObject(SObjectDescriptor* p_pDescriptor);

    // Null outside 0..count-1.
    SObjectDescriptor* GetDescriptor(int p_nIndex) const;
    // Index of the first item with that code / name / icon, or -1.
    int FindByCode(int32_t p_nCode) const;
    int FindByName(const char* p_pszName) const;
    int FindByIcon(int32_t p_nIcon) const;

    // Level load: every item with a mesh name gets its model; level close:
    // models dropped and every wear counter draws a new limit.
    void ResolveMeshes();
    void ReleaseMeshes();

    int GetCount() const { return m_nCount; }
    bool IsDataCheckPassed() const { return m_bDataCheck; }

private:
    void ValidateHitPercentages() const;
    void CreateWearCounters();

    SObjectDescriptor* m_apDescriptors[k_nMaxDescriptors] = {};
    int m_nCount = 0;
    SObjectDescriptor* m_pCurrent = nullptr;
    bool m_bCurrentMeshSeen = false; // a "Mesh" line, even an empty one, in the open record
    bool m_bDataCheck = true;
};

extern CObjectDescriptorManager* g_pObjectDescriptorManager;
