/*
 * Creates a holder, attaches a storage to it through the global pointer, and checks the state of
 * both when fresh.
 */
#include "platform/title_small_storage.h"

#include <gtest/gtest.h>

TEST(TitleSmallStorage, HolderAndPlatformStorage)
{
    CTitleSmallStorageHolder* pHolder = new CTitleSmallStorageHolder();
    EXPECT_EQ(g_pTitleSmallStorageHolder, pHolder);
    EXPECT_EQ(pHolder->m_pStorage, nullptr);
    CreateTitleSmallStorage(g_pTitleSmallStorageHolder, 18, 0);
    CTitleSmallStorage* pStorage = pHolder->m_pStorage;
    ASSERT_NE(pStorage, nullptr);
    EXPECT_NE(pStorage->GetData(), nullptr);
    EXPECT_EQ(pStorage->Query(5), 0);
    EXPECT_FALSE(pStorage->IsBusy());
    delete pStorage;
    delete pHolder;
    // The global still points at the freed holder, so it is cleared by hand.
    g_pTitleSmallStorageHolder = nullptr;
}
