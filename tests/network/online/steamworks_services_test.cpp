#include <gtest/gtest.h>

#include <string>

#include "network/steamworks_services.h"
#include "support/app_process.h"

// The accessors answer null while the services are not running, so that every
// caller takes its offline path; they answer the layer's objects while it runs.
TEST(OnlineServicesWrapper, AccessorsFollowTheServicesLife)
{
    AppTest::CTempFolder sFolder;
    StopOnlineServices();
    EXPECT_FALSE(AreOnlineServicesRunning());
    EXPECT_EQ(SteamMatchmaking(), nullptr);
    EXPECT_EQ(SteamNetworking(), nullptr);
    EXPECT_EQ(SteamUserStats(), nullptr);
    EXPECT_EQ(SteamRemoteStorage(), nullptr);
    RunOnlineCallbacks(); // harmless without services

    // A data folder that cannot be made: the services do not start.
    ASSERT_TRUE(AppTest::WriteBinaryFile(sFolder.File("file"), {'x'}));
    Online::SOnlineSettings sSettings;
    sSettings.m_sDataFolder = sFolder.File("file") + "/online";
    sSettings.m_nDiscoveryAddress = Online::kLoopbackAddress;
    EXPECT_FALSE(StartOnlineServices(&sSettings));
    EXPECT_EQ(SteamUser(), nullptr);

    sSettings.m_sDataFolder = sFolder.File("user");
    sSettings.m_nUserId = 1001;
    sSettings.m_sPersonaName = "Alpha";
    ASSERT_TRUE(StartOnlineServices(&sSettings));
    ASSERT_NE(SteamUser(), nullptr);
    EXPECT_EQ(SteamUser()->GetLocalUserId(), 1001u);
    EXPECT_TRUE(SteamUser()->IsLoggedOn());
    EXPECT_STREQ(SteamFriends()->GetPersonaName(1001), "Alpha");
    EXPECT_STREQ(SteamFriends()->GetPersonaName(4242), "");
    EXPECT_FALSE(SteamFriends()->RequestUserInformation(1001, true));
    EXPECT_EQ(SteamUtils()->GetAppId(), 1u);
    EXPECT_NE(SteamUtils()->GetServerRealTime(), 0u);
    EXPECT_STREQ(SteamApps()->GetCurrentGameLanguage(), "english");
    EXPECT_FALSE(SteamUtils()->IsOverlayEnabled());
    EXPECT_FALSE(SteamFriends()->ActivateOverlay("Achievements"));
    ASSERT_NE(SteamRemoteStorage(), nullptr);
    EXPECT_TRUE(SteamRemoteStorage()->FileWrite("/Controls.dat", "ab", 2));
    EXPECT_TRUE(SteamRemoteStorage()->FileExists("Controls.dat"));
    ASSERT_NE(SteamUserStats(), nullptr);
    RunOnlineCallbacks();
    StopOnlineServices();
    EXPECT_EQ(SteamMatchmaking(), nullptr);
}
