/*
 * Builds the audio backend through a replaceable factory, SFML by default, and keeps stream
 * formats and music parameters in fixed tables.
 */
#include "media/audio_backend.h"

#include "media/sfml_audio_backend.h"

CAudioBackend* g_pAudioBackend = nullptr;

namespace
{
std::unique_ptr<CAudioBackend> CreateSfmlBackend()
{
    return std::make_unique<CSfmlAudioBackend>();
}
PFN_CreateAudioBackend g_pfnBackendFactory = &CreateSfmlBackend;
} // namespace

bool CAudioBackend::RegisterStreamFormat(int p_nChannels, int p_nBits, int p_nSampleRate)
{
    // A full table refuses the format. Duplicates are not detected and take another slot.
    if (m_nFormatCount >= k_nFormatCount)
        return false;
    m_aFormats[m_nFormatCount++] = {p_nChannels, p_nBits, p_nSampleRate};
    return true;
}

void CAudioBackend::MusicSetParams(int p_nMusic, int p_nA, int p_nB)
{
    if (p_nMusic < 0 || p_nMusic >= k_nMusicCount)
        return;
    m_anMusicParams[p_nMusic][0] = p_nA;
    m_anMusicParams[p_nMusic][1] = p_nB;
}

void SetAudioBackendFactory(PFN_CreateAudioBackend p_pfnFactory)
{
    // Null restores the SFML factory, so CreateAudioBackend can call the pointer without a check.
    g_pfnBackendFactory = p_pfnFactory != nullptr ? p_pfnFactory : &CreateSfmlBackend;
}

std::unique_ptr<CAudioBackend> CreateAudioBackend()
{
    return g_pfnBackendFactory();
}
