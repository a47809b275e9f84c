/*
 * Fills a holder, which registers itself globally when constructed, with a memory-only storage
 * object; a null holder is ignored.
 */
#include "platform/title_small_storage.h"

CTitleSmallStorageHolder* g_pTitleSmallStorageHolder = nullptr;

CTitleSmallStorageHolder::CTitleSmallStorageHolder() : m_pStorage(nullptr)
{
    g_pTitleSmallStorageHolder = this;
}

void CreateTitleSmallStorage(CTitleSmallStorageHolder* p_pHolder, int, int)
{
    if (p_pHolder)
        p_pHolder->m_pStorage = new CTitleSmallStoragePC();
}
