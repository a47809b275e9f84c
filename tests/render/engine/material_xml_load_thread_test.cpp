// The material XML reader is opened by whichever thread parses the first
// material: threads racing for that first load all get the one table, opened
// once. Also run under ThreadSanitizer.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "render/engine/material_xml_library.h"

using namespace SarvelEngine;

TEST(MaterialXmlLoadThreadTest, EveryThreadGetsTheSameLoad)
{
    std::vector<const SMaterialXmlFunctions*> apSeen(8, nullptr);
    std::vector<std::thread> aThreads;
    for (size_t i = 0; i < apSeen.size(); ++i)
        aThreads.emplace_back([&apSeen, i] { apSeen[i] = LoadMaterialXmlModule(); });
    for (std::thread& rThread : aThreads)
        rThread.join();
    ASSERT_NE(apSeen[0], nullptr) << "the module is built beside the test program";
    for (const SMaterialXmlFunctions* pSeen : apSeen)
        EXPECT_EQ(pSeen, apSeen[0]);
    EXPECT_EQ(LoadedMaterialXmlModule(), apSeen[0]);
    EXPECT_NE(apSeen[0]->m_pfnRead, nullptr);
}
