/*
 * Checks the registry of saveable objects and the reset of the game save record. The helpers walk
 * the registry by index and join the objects' bytes with no headers between them, so reading back
 * works only when objects of the same sizes are registered in the same order. The registry tests
 * make their own context current before creating objects, and expect indices to start at 0. The
 * record test reads fields by raw byte offset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "network/saved_object.h"

using namespace Network;

namespace {

// Saves a counter and a name of its own length.
class CTestSaved : public CSavedObject {
public:
    CTestSaved(int32_t p_nValue, std::vector<uint8_t> p_aName) : m_nValue(p_nValue), m_aName(std::move(p_aName)) {}

    int32_t GetSaveSize() override { return 4 + static_cast<int32_t>(m_aName.size()); }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nCapacity) override
    {
        if (p_nCapacity < static_cast<uint32_t>(GetSaveSize())) return 0;
        std::memcpy(p_pBuffer, &m_nValue, 4);
        std::memcpy(p_pBuffer + 4, m_aName.data(), m_aName.size());
        return GetSaveSize();
    }
    // The name's length is not stored in the bytes and the vector is not resized here, so the
    // object must already hold a name as long as the saved one. Too few bytes return 0 and leave
    // both fields alone.
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override
    {
        if (p_nSize < static_cast<uint32_t>(GetSaveSize())) return 0;
        std::memcpy(&m_nValue, p_pBuffer, 4);
        std::memcpy(m_aName.data(), p_pBuffer + 4, m_aName.size());
        return GetSaveSize();
    }

    int32_t m_nValue;
    std::vector<uint8_t> m_aName;
};

// The level save's walk: every registered object in registration order.
std::vector<uint8_t> SaveAll()
{
    std::vector<uint8_t> aBytes;
    for (int32_t i = 0; i < CSavedObject::GetRegisteredCount(); ++i) {
        CSavedObject* pObject = CSavedObject::GetRegistered(i);
        // A destroyed object leaves a null entry that still counts, so the walk has to step over
        // it.
        if (!pObject) continue;
        // Kept as an offset, not a pointer, because the resize below may move the buffer.
        const size_t nPos = aBytes.size();
        aBytes.resize(nPos + static_cast<size_t>(pObject->GetSaveSize()));
        pObject->Save(aBytes.data() + nPos, static_cast<uint32_t>(aBytes.size() - nPos));
    }
    return aBytes;
}

void RestoreAll(const std::vector<uint8_t>& p_aBytes)
{
    size_t nPos = 0;
    for (int32_t i = 0; i < CSavedObject::GetRegisteredCount(); ++i) {
        CSavedObject* pObject = CSavedObject::GetRegistered(i);
        if (!pObject) continue;
        // The position moves by what Restore returned, so an object returning 0 would leave its
        // bytes to the next one.
        nPos += static_cast<size_t>(pObject->Restore(p_aBytes.data() + nPos, static_cast<uint32_t>(p_aBytes.size() - nPos)));
    }
}

}  // namespace

TEST(SavedObjectRegistry, RecordsRoundTripInRegistrationOrder)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    std::vector<uint8_t> aSaved;
    {
        CTestSaved A(7, {'a', 'b'});
        CTestSaved B(-3, {'x', 'y', 'z'});
        EXPECT_EQ(A.GetRegistryIndex(), 0);
        EXPECT_EQ(B.GetRegistryIndex(), 1);
        aSaved = SaveAll();
        // A takes 4 + 2 bytes and B 4 + 3, together 13.
        EXPECT_EQ(aSaved.size(), 13u);
        // Cleared while A and B still exist, so the second pair registers into an empty registry.
        CSavedObject::ClearRegistry();
    }
    // Same name lengths as the saved pair, 2 and 3, because Restore fills the existing vector.
    CTestSaved A(0, {0, 0});
    CTestSaved B(0, {0, 0, 0});
    RestoreAll(aSaved);
    EXPECT_EQ(A.m_nValue, 7);
    EXPECT_EQ(A.m_aName, (std::vector<uint8_t>{'a', 'b'}));
    EXPECT_EQ(B.m_nValue, -3);
    EXPECT_EQ(B.m_aName, (std::vector<uint8_t>{'x', 'y', 'z'}));
    EXPECT_EQ(SaveAll(), aSaved);
}

TEST(SavedObjectRegistry, FullRegistryLeavesTheObjectOut)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    std::vector<std::unique_ptr<CSavedObject>> aObjects;
    // The vector keeps the objects alive; a destroyed one would leave its entry null.
    for (int32_t i = 0; i < kSavedObjectRegistrySize; ++i) aObjects.push_back(std::make_unique<CSavedObject>());
    EXPECT_EQ(CSavedObject::GetRegisteredCount(), kSavedObjectRegistrySize);
    CSavedObject Extra;
    EXPECT_EQ(Extra.GetRegistryIndex(), -1);
    EXPECT_EQ(CSavedObject::GetRegisteredCount(), kSavedObjectRegistrySize);
}

TEST(SavedObjectRegistry, DestroyedMemberRemovesOnlyItsEntryUntilLevelClose)
{
    CNetworkContext Context;
    CScopedContext Scope(&Context);
    auto pA = std::make_unique<CTestSaved>(1, std::vector<uint8_t>{});
    auto pB = std::make_unique<CTestSaved>(2, std::vector<uint8_t>{});
    auto pC = std::make_unique<CTestSaved>(3, std::vector<uint8_t>{});
    pB.reset();
    EXPECT_EQ(CSavedObject::GetRegisteredCount(), 3);
    EXPECT_EQ(CSavedObject::GetRegistered(0), pA.get());
    EXPECT_EQ(CSavedObject::GetRegistered(1), nullptr);
    EXPECT_EQ(CSavedObject::GetRegistered(2), pC.get());
    EXPECT_EQ(CSavedObject::GetRegistered(3), nullptr);

    CSavedObject::ClearRegistry();
    CTestSaved Next(4, {});
    EXPECT_EQ(Next.GetRegistryIndex(), 0);
    // A's old index 0 now belongs to Next, so its destructor must not empty that entry.
    pA.reset();
    EXPECT_EQ(CSavedObject::GetRegistered(0), &Next);
}

TEST(GameSaveRecord, ResetValuesAndCurrentRecord)
{
    SGameSaveRecord Record;
    auto I32 = [&](uint32_t nOffset) {
        int32_t v;
        std::memcpy(&v, Record.m_aData + nOffset, 4);
        return v;
    };
    EXPECT_EQ(I32(256), 0);
    EXPECT_EQ(Record.m_aData[264], 0xFF);
    EXPECT_EQ(Record.m_aData[775], 0xFF);
    EXPECT_EQ(I32(776), -1);
    // 776 + 29 * 4 is 892, the last 32-bit value before byte 896.
    EXPECT_EQ(I32(776 + 29 * 4), -1);
    EXPECT_EQ(Record.m_aData[896], 1);
    EXPECT_EQ(I32(900), -1);
    EXPECT_EQ(I32(904), 1);
    EXPECT_EQ(I32(912), -1);
    EXPECT_EQ(Record.m_aData[920], 0);

    // Bytes the reset does not own keep their values.
    Record.m_aData[0] = 0x42;
    // Byte 904 belongs to the reset and returns to 1, while byte 0 keeps 0x42.
    Record.m_aData[904] = 9;
    ClearCurrentGameSaveRecord();
    Record.Init(false);
    EXPECT_EQ(g_pCurrentGameSaveRecord, nullptr);
    EXPECT_EQ(Record.m_aData[0], 0x42);
    EXPECT_EQ(I32(904), 1);
    Record.Init(true);
    EXPECT_EQ(g_pCurrentGameSaveRecord, &Record);
    // The global points at this local record, so it is cleared before the record goes out of
    // scope.
    ClearCurrentGameSaveRecord();
    EXPECT_EQ(g_pCurrentGameSaveRecord, nullptr);
}
