/*
 * Keeps a level-wide table that maps a hashed file path to an object pointer or a render model
 * handle. Callers look a path up first and add the result of their own load after a miss, since
 * adding does not check for an existing entry. Both kinds share one vector and one capacity, and a
 * flag in the entry keeps their lookups apart. The table stores plain pointers and deletes none of
 * the objects when it is destroyed.
 */
#include "scene/animation/collada_file_manager.h"

#include <memory>

#include "platform/crc32.h"
#include "platform/log.h"

namespace SarvelEngine
{

namespace
{
std::unique_ptr<ColladaFileManager> g_pColladaFileManager;
}

uint32_t HashAnimPath(const char* p_szPath)
{
    if (p_szPath == nullptr)
        return CRC32_START_VALUE;
    char szKey[kColladaPathLimit + 1];
    size_t n = 0;
    // The limit counts kept characters, so separators use none of it. "Anim\Run" and "anim/run"
    // both become "animrun", and so would "an/imrun".
    for (const char* p = p_szPath; *p != '\0' && n < kColladaPathLimit; ++p)
    {
        char c = *p;
        if (c == '/' || c == '\\')
            continue;
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        szKey[n++] = c;
    }
    return Crc32(szKey, n, CRC32_START_VALUE);
}

ColladaFileManager::ColladaFileManager(int32_t p_nCapacity) : m_nCapacity(p_nCapacity > 0 ? p_nCapacity : 0)
{
    m_aEntries.reserve(size_t(m_nCapacity));
}

void* ColladaFileManager::Find(const char* p_szPath) const
{
    const uint32_t nHash = HashAnimPath(p_szPath);
    // The first match wins, so a second entry under the same path is never returned.
    for (const SEntry& Entry : m_aEntries)
        if (!Entry.m_bModel && Entry.m_nHash == nHash)
            return Entry.m_pObject;
    return nullptr;
}

bool ColladaFileManager::Full() const
{
    if (int32_t(m_aEntries.size()) < m_nCapacity)
        return false;
    ErrorBoxAndLog("ColladaFileManager : plus de place pour stocker les objets max = %d", m_nCapacity);
    return true;
}

bool ColladaFileManager::Add(const char* p_szPath, void* p_pObject)
{
    if (Full())
        return false;
    SEntry Entry;
    Entry.m_pObject = p_pObject;
    Entry.m_nHash = HashAnimPath(p_szPath);
    m_aEntries.push_back(Entry);
    return true;
}

bool ColladaFileManager::FindModel(const char* p_szPath, int32_t* p_pnModel) const
{
    const uint32_t nHash = HashAnimPath(p_szPath);
    for (const SEntry& Entry : m_aEntries)
        if (Entry.m_bModel && Entry.m_nHash == nHash)
        {
            // The caller's handle is written only on a hit and keeps its old value on a miss.
            if (p_pnModel != nullptr)
                *p_pnModel = Entry.m_nModel;
            return true;
        }
    return false;
}

bool ColladaFileManager::AddModel(const char* p_szPath, int32_t p_nModel)
{
    if (Full())
        return false;
    SEntry Entry;
    Entry.m_nHash = HashAnimPath(p_szPath);
    Entry.m_bModel = true;
    Entry.m_nModel = p_nModel;
    m_aEntries.push_back(Entry);
    return true;
}

void CreateColladaFileManager(int32_t p_nCapacity)
{
    // Replacing a live table frees it, so pointers taken earlier from GetColladaFileManager must
    // not be kept across this call.
    g_pColladaFileManager = std::make_unique<ColladaFileManager>(p_nCapacity);
}

void DestroyColladaFileManager() { g_pColladaFileManager.reset(); }

ColladaFileManager* GetColladaFileManager() { return g_pColladaFileManager.get(); }

} // namespace SarvelEngine
