/*
 * Keeps the list of objects that go into a level save and the byte image of a game record. Objects
 * add themselves on construction and blank their entry on destruction, so the indices of the
 * others hold until the list is emptied. The list and its counters live in the network context
 * that was current at construction. Game records are separate from that list and share only a
 * pointer to the current one.
 */
#include "network/saved_object.h"

#include <cstring>

#include "platform/log.h"

using namespace Network;

SGameSaveRecord* g_pCurrentGameSaveRecord = nullptr;

// The context is remembered so that the destructor works on the same registry even if another
// context is current by then.
CSavedObject::CSavedObject() : m_pContext(&GetContext())
{
    CNetworkContext& rContext = *m_pContext;
    if (rContext.m_nSavedObjectCount >= kSavedObjectRegistrySize) {
        // Left out of saves; the level's first refusal is reported.
        if (rContext.m_nSavedObjectsRefused++ == 0) {
            ErrorBox("CSavedObject :: CSavedObject - Pas assez de place dans la liste des objets � sauver");
            LogPrint("CSavedObject :: CSavedObject - Pas assez de place dans la liste des objets � sauver");
        }
        // The index stays -1, which makes the destructor skip this object.
        return;
    }
    m_nRegistryIndex = rContext.m_nSavedObjectCount++;
    rContext.m_apSavedObjects[static_cast<size_t>(m_nRegistryIndex)] = this;
    ++rContext.m_nSavedObjectsAlive;
}

CSavedObject::~CSavedObject()
{
    CNetworkContext& rContext = *m_pContext;
    // The entry must still be this object: after ClearRegistry the same index may belong to a
    // newer one, which must be neither removed nor counted down.
    if (m_nRegistryIndex >= 0 && m_nRegistryIndex < rContext.m_nSavedObjectCount &&
        rContext.m_apSavedObjects[static_cast<size_t>(m_nRegistryIndex)] == this) {
        rContext.m_apSavedObjects[static_cast<size_t>(m_nRegistryIndex)] = nullptr;
        // The level's saved objects are gone: the next one takes index 0.
        if (--rContext.m_nSavedObjectsAlive <= 0)
            ClearRegistryOf(rContext);
    }
}

int32_t CSavedObject::Save(uint8_t*, uint32_t) { return 0; }
int32_t CSavedObject::Restore(const uint8_t*, uint32_t) { return 0; }

int32_t CSavedObject::GetRegisteredCount() { return GetContext().m_nSavedObjectCount; }

CSavedObject* CSavedObject::GetRegistered(int32_t p_nIndex)
{
    CNetworkContext& rContext = GetContext();
    if (p_nIndex < 0 || p_nIndex >= rContext.m_nSavedObjectCount) return nullptr;
    return rContext.m_apSavedObjects[static_cast<size_t>(p_nIndex)];
}

int32_t CSavedObject::GetAliveCount() { return GetContext().m_nSavedObjectsAlive; }

int32_t CSavedObject::GetRefusedCount() { return GetContext().m_nSavedObjectsRefused; }

void CSavedObject::ClearRegistry()
{
    ClearRegistryOf(GetContext());
}

void CSavedObject::ClearRegistryOf(CNetworkContext& p_rContext)
{
    p_rContext.m_apSavedObjects.fill(nullptr);
    p_rContext.m_nSavedObjectCount = 0;
    p_rContext.m_nSavedObjectsAlive = 0;
    p_rContext.m_nSavedObjectsRefused = 0;
}

// --- Game record ---------------------------------------------------------------

namespace {
// Writes the low byte first whatever the machine's byte order: 1 becomes 01 00 00 00 and -1
// becomes four FF bytes.
void PutI32(uint8_t* p_pData, uint32_t p_nOffset, int32_t p_nValue)
{
    const uint32_t v = static_cast<uint32_t>(p_nValue);
    p_pData[p_nOffset] = static_cast<uint8_t>(v);
    p_pData[p_nOffset + 1] = static_cast<uint8_t>(v >> 8);
    p_pData[p_nOffset + 2] = static_cast<uint8_t>(v >> 16);
    p_pData[p_nOffset + 3] = static_cast<uint8_t>(v >> 24);
}
}  // namespace

void SaveGameRecordReset(SGameSaveRecord* p_pRecord)
{
    if (!p_pRecord) return;
    uint8_t* pData = p_pRecord->m_aData;
    PutI32(pData, 256, 0);
    PutI32(pData, 260, 0);
    std::memset(pData + 264, 0xFF, 512);
    // The last of the 30 values starts at 776 + 4 * 29 = 892 and ends at 895, just before the byte
    // at 896.
    for (uint32_t i = 0; i < 30; ++i) PutI32(pData, 776 + 4 * i, -1);
    pData[896] = 1;
    PutI32(pData, 900, -1);
    PutI32(pData, 904, 1);
    PutI32(pData, 908, 0);
    PutI32(pData, 912, -1);
    PutI32(pData, 916, 0);
    pData[920] = 0;
}

SGameSaveRecord::SGameSaveRecord()
{
    std::memset(m_aData, 0, sizeof(m_aData));   // bytes the reset leaves alone start at 0
    SaveGameRecordReset(this);
}

// With false, the current pointer keeps its value. The pointer does not own the record, so call
// ClearCurrentGameSaveRecord before destroying a published one.
void SGameSaveRecord::Init(bool p_bMakeCurrent)
{
    if (p_bMakeCurrent) g_pCurrentGameSaveRecord = this;
    SaveGameRecordReset(this);
}

void ClearCurrentGameSaveRecord()
{
    g_pCurrentGameSaveRecord = nullptr;
}
