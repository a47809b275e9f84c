// A sound manager on the recording back end, set up as the game sets it up
// (150 voices, 4 streams, the default controller, the 15 music tracks), with
// a small sound bank in bank 0 and frames stepped by the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "media/audio_backend.h"
#include "media/fake_audio_backend.h"
#include "media/music_manager.h"
#include "media/sound_bank.h"
#include "media/sound_controller.h"
#include "media/sound_manager.h"
#include "media/sound_view.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "sound_switch.h"
#include "support/sound_test_data.h"

// Message boxes shown while the fixture lives.
inline std::vector<std::string>& CapturedBoxes()
{
    static std::vector<std::string> s_aBoxes;
    return s_aBoxes;
}

class SoundFixture : public ::testing::Test
{
protected:
    static constexpr float k_fFrame = 1.0f / 60.0f;

    void SetUp() override
    {
        CapturedBoxes().clear();
        SetMessageBoxHook([](const char*, const char* p_szText) { CapturedBoxes().push_back(p_szText); });
        SetErrorBoxEnabled(true);
        SetAudioBackendFactory(&CreateFakeAudioBackend);
        ResetSoundViews();
        m_pSettings = std::make_unique<STestSoundSettings>();
        UseTestSoundSettings(m_pSettings.get());
        m_pManager = std::make_unique<CSoundManager>();
        m_pManager->Init(SSoundOptions());
        ASSERT_TRUE(m_pManager->CreatePools(150, 4));
        m_pController = std::make_unique<CVantorDefaultSoundController>(-1);
        ASSERT_TRUE(m_pManager->OpenDevice());
        m_pFake = g_pFakeAudioBackend;
        m_pManager->SetMusicTracks(g_apszMusicTracks, k_nGameMusicTrackCount);
        m_pManager->RegisterMusicTracks();
        for (const char* szTrack : std::vector<const char*>(g_apszMusicTracks, g_apszMusicTracks + k_nGameMusicTrackCount))
            AddFakeFile(szTrack, 10.0f);
        m_pManager->m_bEnabled = 1;
        m_pManager->GetListener(0)->m_bWantedActive = 1;
        // Bank 0: 0 a 1 s tone, 1 a 0.5 s tone, 2 a 0.25 s tone (mono, 22050 Hz).
        const std::vector<uint8_t> aBank =
            MakeSoundBankImage({MakeToneItem(1.0), MakeToneItem(0.5, 660.0), MakeToneItem(0.25, 880.0)});
        ASSERT_TRUE(LoadSoundBankImage(aBank.data(), static_cast<uint32_t>(aBank.size()), 0));
    }

    void TearDown() override
    {
        FreeAllSoundBanks();
        m_pController.reset();
        m_pManager.reset();
        m_pSettings.reset();
        UseTestSoundSettings(nullptr);
        SetAudioBackendFactory(nullptr);
        SetErrorBoxEnabled(false);
        SetMessageBoxHook(nullptr);
        ResetSoundViews();
    }

    // A file the fake can open, by its data path.
    void AddFakeFile(const std::string& p_sName, float p_fDuration)
    {
        std::string sResolved;
        ASSERT_TRUE(ResolveDataPath(p_sName.c_str(), false, sResolved));
        m_pFake->m_Files[sResolved] = p_fDuration;
    }

    // Frames: music time moves with them.
    void Step(int p_nFrames = 1, float p_fDt = k_fFrame)
    {
        for (int i = 0; i < p_nFrames; ++i)
        {
            m_pFake->AdvanceMusic(p_fDt);
            m_pManager->Update(p_fDt);
        }
    }

    bool BoxShown(const std::string& p_sText) const
    {
        for (const std::string& s : CapturedBoxes())
            if (s.find(p_sText) != std::string::npos)
                return true;
        return false;
    }

    std::unique_ptr<STestSoundSettings> m_pSettings;
    std::unique_ptr<CSoundManager> m_pManager;
    std::unique_ptr<CVantorDefaultSoundController> m_pController;
    CFakeAudioBackend* m_pFake = nullptr;
};

// An owner that can move and leave the world.
struct STestOwner final : ISoundOwner
{
    float m_v[3] = {};
    bool m_bInWorld = true;
    bool GetSoundPosition(float* p_pOut) const override
    {
        if (!m_bInWorld)
            return false;
        for (int i = 0; i < 3; ++i)
            p_pOut[i] = m_v[i];
        return true;
    }
};
