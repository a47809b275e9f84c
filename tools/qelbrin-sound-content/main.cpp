// Generates the game's sample sound content into a data folder:
//   Musics/*.wav               the 15 music tracks (2 channels, 16 bits, 22050 Hz)
//   Voices/Quests/*.wav        three short dialogue lines
//   Voices/Characters/*.wav    the characters' voice lines (formant-filtered
//                              pulse trains, one file a take)
//   Layer1/Sounds_PC.rck       the sound bank: sound items (type 0) of bank 0
//                              (among them the walker zombies' moans, groans,
//                              feeding sounds, hurt cries and grunts, the
//                              flamethrower's hiss, ignition, roar and stop)
// Everything is synthesised here: tones, noise bursts and chords.
//   qelbrin-sound-content DATA_DIR
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>
#include "platform/program_options.h"

namespace
{
constexpr double k_dPi = 3.14159265358979323846;
constexpr int k_nMusicRate = 22050;
constexpr int k_nBankCount = 1200;

struct SRandom
{
    uint32_t m_nState = 0x2545F491u;
    double Next() // -1 .. 1
    {
        m_nState ^= m_nState << 13;
        m_nState ^= m_nState >> 17;
        m_nState ^= m_nState << 5;
        return static_cast<double>(m_nState) / 2147483647.5 - 1.0;
    }
};

void PutU16(std::vector<uint8_t>& p_rOut, uint32_t p_nValue)
{
    p_rOut.push_back(static_cast<uint8_t>(p_nValue));
    p_rOut.push_back(static_cast<uint8_t>(p_nValue >> 8));
}

void PutU32(std::vector<uint8_t>& p_rOut, uint32_t p_nValue)
{
    PutU16(p_rOut, p_nValue & 0xFFFF);
    PutU16(p_rOut, p_nValue >> 16);
}

void PutTag(std::vector<uint8_t>& p_rOut, const char* p_szTag)
{
    p_rOut.insert(p_rOut.end(), p_szTag, p_szTag + 4);
}

int16_t ToSample(double p_dValue)
{
    if (p_dValue > 1.0)
        p_dValue = 1.0;
    if (p_dValue < -1.0)
        p_dValue = -1.0;
    return static_cast<int16_t>(std::lround(p_dValue * 32767.0));
}

// A short fade at both ends keeps the clips free of clicks.
double Envelope(int p_nFrame, int p_nFrames, int p_nRate)
{
    const int nEdge = p_nRate / 100;
    if (p_nFrame < nEdge)
        return static_cast<double>(p_nFrame) / nEdge;
    if (p_nFrames - p_nFrame < nEdge)
        return static_cast<double>(p_nFrames - p_nFrame) / nEdge;
    return 1.0;
}

bool WriteFile(const std::filesystem::path& p_rPath, const std::vector<uint8_t>& p_rData)
{
    std::filesystem::create_directories(p_rPath.parent_path());
    FILE* pFile = std::fopen(p_rPath.string().c_str(), "wb");  // outside-file: a file of the output folder named on the command line
    if (pFile == nullptr)
        return false;
    const bool bOk = std::fwrite(p_rData.data(), 1, p_rData.size(), pFile) == p_rData.size();
    return std::fclose(pFile) == 0 && bOk;
}

bool WriteWav(const std::filesystem::path& p_rPath, const std::vector<int16_t>& p_rSamples, int p_nChannels, int p_nRate)
{
    std::vector<uint8_t> aOut;
    const uint32_t nData = static_cast<uint32_t>(p_rSamples.size() * 2);
    PutTag(aOut, "RIFF");
    PutU32(aOut, 36 + nData);
    PutTag(aOut, "WAVE");
    PutTag(aOut, "fmt ");
    PutU32(aOut, 16);
    PutU16(aOut, 1);
    PutU16(aOut, static_cast<uint32_t>(p_nChannels));
    PutU32(aOut, static_cast<uint32_t>(p_nRate));
    PutU32(aOut, static_cast<uint32_t>(p_nRate * p_nChannels * 2));
    PutU16(aOut, static_cast<uint32_t>(p_nChannels * 2));
    PutU16(aOut, 16);
    PutTag(aOut, "data");
    PutU32(aOut, nData);
    for (int16_t nSample : p_rSamples)
        PutU16(aOut, static_cast<uint16_t>(nSample));
    return WriteFile(p_rPath, aOut);
}

// A music track: a chord on a base frequency. Side -1 plays it on the left
// channel only, 1 on the right only, 0 on both.
std::vector<int16_t> MusicTrack(double p_dBase, int p_nSide, double p_dSeconds)
{
    const int nFrames = static_cast<int>(p_dSeconds * k_nMusicRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames) * 2);
    for (int i = 0; i < nFrames; ++i)
    {
        const double t = static_cast<double>(i) / k_nMusicRate;
        const double v = 0.25 * (std::sin(2 * k_dPi * p_dBase * t) + 0.5 * std::sin(2 * k_dPi * p_dBase * 1.5 * t) +
                                 0.3 * std::sin(2 * k_dPi * p_dBase * 2.0 * t));
        aSamples[2 * i] = ToSample(p_nSide <= 0 ? v : 0.0);
        aSamples[2 * i + 1] = ToSample(p_nSide >= 0 ? v : 0.0);
    }
    return aSamples;
}

// A dialogue line: a voiced tone with a syllable rhythm.
std::vector<int16_t> DialogueLine(double p_dPitch, double p_dSeconds)
{
    const int nFrames = static_cast<int>(p_dSeconds * k_nMusicRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    for (int i = 0; i < nFrames; ++i)
    {
        const double t = static_cast<double>(i) / k_nMusicRate;
        const double dSyllable = 0.5 + 0.5 * std::sin(2 * k_dPi * 4.0 * t);
        double v = 0.0;
        for (int h = 1; h <= 5; ++h)
            v += std::sin(2 * k_dPi * p_dPitch * h * t) / h;
        aSamples[i] = ToSample(0.3 * v * dSyllable * Envelope(i, nFrames, k_nMusicRate));
    }
    return aSamples;
}

// A spoken line: a glottal pulse train (a sawtooth at the speaker's pitch,
// with a slow vibrato and the line's rise or fall) through three formant
// resonators that glide from vowel to vowel, one vowel a syllable, each
// syllable opening and closing like a mouth.
std::vector<int16_t> SpokenLine(double p_dPitch, int p_nSyllables, double p_dSyllableSeconds, double p_dIntonation,
                                int p_nVowelSeed)
{
    // Formant frequencies (Hz) of a, e, i, o, u.
    static const double s_aadVowels[5][3] = {
        {800, 1200, 2500}, {450, 1900, 2600}, {300, 2300, 3000}, {500, 900, 2400}, {330, 800, 2300}};
    const int nRate = k_nMusicRate;
    const double dSeconds = p_nSyllables * p_dSyllableSeconds + 0.08;
    const int nFrames = static_cast<int>(dSeconds * nRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    double dPhase = 0.0;
    double adState[3][2] = {};
    for (int i = 0; i < nFrames; ++i)
    {
        const double t = static_cast<double>(i) / nRate;
        const double dProgress = t / dSeconds;
        const double f0 = p_dPitch * (1.0 + p_dIntonation * dProgress) * (1.0 + 0.02 * std::sin(2 * k_dPi * 5.5 * t));
        dPhase += f0 / nRate;
        dPhase -= std::floor(dPhase);
        const double dSource = 2.0 * dPhase - 1.0;
        // Which vowels the moment lies between.
        const double dSyllable = std::min(t / p_dSyllableSeconds, static_cast<double>(p_nSyllables) - 1e-6);
        const int nSyllable = static_cast<int>(dSyllable);
        const double dIn = dSyllable - nSyllable;
        const int nVowel = (p_nVowelSeed + 3 * nSyllable) % 5;
        const int nNext = (p_nVowelSeed + 3 * (nSyllable + 1)) % 5;
        const double dGlide = dIn > 0.7 ? (dIn - 0.7) / 0.3 : 0.0;
        double v = 0.0;
        for (int f = 0; f < 3; ++f)
        {
            const double dFreq = s_aadVowels[nVowel][f] * (1 - dGlide) + s_aadVowels[nNext][f] * dGlide;
            // Two-pole resonator with a bandwidth of about 80 Hz.
            const double r = std::exp(-k_dPi * 80.0 / nRate);
            const double c = 2.0 * r * std::cos(2 * k_dPi * dFreq / nRate);
            const double y = (1.0 - r) * dSource + c * adState[f][0] - r * r * adState[f][1];
            adState[f][1] = adState[f][0];
            adState[f][0] = y;
            v += y / (1.0 + f);
        }
        const double dMouth = std::sin(k_dPi * std::min(dIn / 0.9, 1.0));
        aSamples[i] = ToSample(0.3 * v * dMouth * Envelope(i, nFrames, nRate));
    }
    return aSamples;
}

// One sound item of the bank: mono 16-bit samples.
void PutSoundItem(std::vector<uint8_t>& p_rOut, const std::vector<int16_t>& p_rSamples, int p_nRate)
{
    const uint32_t nData = static_cast<uint32_t>(p_rSamples.size() * 2);
    PutU32(p_rOut, 16 + nData);
    PutTag(p_rOut, "SND ");
    PutU32(p_rOut, nData);
    PutU32(p_rOut, static_cast<uint32_t>(p_nRate));
    PutU32(p_rOut, 16);
    PutU32(p_rOut, 1);
    for (int16_t nSample : p_rSamples)
        PutU16(p_rOut, static_cast<uint16_t>(nSample));
}

std::vector<int16_t> Tone(double p_dFrequency, double p_dSeconds, int p_nRate, double p_dVolume)
{
    const int nFrames = static_cast<int>(p_dSeconds * p_nRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    for (int i = 0; i < nFrames; ++i)
        aSamples[i] = ToSample(p_dVolume * std::sin(2 * k_dPi * p_dFrequency * i / p_nRate) * Envelope(i, nFrames, p_nRate));
    return aSamples;
}

std::vector<int16_t> Noise(double p_dSeconds, int p_nRate, double p_dVolume, double p_dSmooth, bool p_bDecay, SRandom& p_rRandom)
{
    const int nFrames = static_cast<int>(p_dSeconds * p_nRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    double dLow = 0.0;
    for (int i = 0; i < nFrames; ++i)
    {
        dLow += (p_rRandom.Next() - dLow) * p_dSmooth;
        const double dDecay = p_bDecay ? std::exp(-4.0 * i / nFrames) : 1.0;
        aSamples[i] = ToSample(p_dVolume * dLow * dDecay * Envelope(i, nFrames, p_nRate));
    }
    return aSamples;
}

// A step on boards: a hollow knock (two damped body tones of the plank)
// over the scuff's short noise.
std::vector<int16_t> WoodStep(double p_dPitch, int p_nRate, SRandom& p_rRandom)
{
    const int nFrames = static_cast<int>(0.14 * p_nRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    double dLow = 0.0;
    for (int i = 0; i < nFrames; ++i)
    {
        const double t = static_cast<double>(i) / p_nRate;
        dLow += (p_rRandom.Next() - dLow) * 0.5;
        const double dKnock = std::sin(2 * k_dPi * p_dPitch * t) + 0.6 * std::sin(2 * k_dPi * p_dPitch * 2.7 * t);
        const double v = 0.55 * dKnock * std::exp(-t / 0.03) + 0.25 * dLow * std::exp(-t / 0.015);
        aSamples[i] = ToSample(v * Envelope(i, nFrames, p_nRate));
    }
    return aSamples;
}

// A walker's voice: a rough, low voiced sound whose pitch falls from the
// start to the end, with a slow wobble and breath noise mixed in.
std::vector<int16_t> ZombieVoice(double p_dPitch, double p_dFall, double p_dSeconds, double p_dRough, int p_nRate,
                                 SRandom& p_rRandom)
{
    const int nFrames = static_cast<int>(p_dSeconds * p_nRate);
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    double dPhase = 0.0, dNoise = 0.0;
    for (int i = 0; i < nFrames; ++i)
    {
        const double u = static_cast<double>(i) / nFrames;
        const double t = static_cast<double>(i) / p_nRate;
        const double dPitch = p_dPitch * (1.0 - p_dFall * u) * (1.0 + 0.04 * std::sin(2 * k_dPi * 5.0 * t));
        dPhase += 2 * k_dPi * dPitch / p_nRate;
        double v = 0.0;
        for (int h = 1; h <= 6; ++h)
            v += std::sin(h * dPhase) / h;
        dNoise += (p_rRandom.Next() - dNoise) * 0.2;
        const double dSwell = std::sin(k_dPi * u);
        aSamples[i] = ToSample((0.35 * v + p_dRough * dNoise) * dSwell * Envelope(i, nFrames, p_nRate));
    }
    return aSamples;
}

// The head of a sound bank file holding a number of items.
// A small two-stroke engine for looping: a pulse train at the firing rate,
// its harmonics and a rasp of noise, whole cycles in one second so the loop
// joins without a click.
std::vector<int16_t> EngineLoop(double p_dRate, double p_dRasp, double p_dVolume, int p_nSampleRate,
                                SRandom& p_rRandom)
{
    const int nFrames = p_nSampleRate;
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    const double dRate = std::round(p_dRate);
    double dLow = 0.0;
    for (int i = 0; i < nFrames; ++i)
    {
        const double t = static_cast<double>(i) / p_nSampleRate;
        const double dPhase = std::fmod(dRate * t, 1.0);
        const double dPulse = std::exp(-dPhase * 6.0) * 2.0 - 0.6;
        dLow += (p_rRandom.Next() - dLow) * 0.35;
        const double v = 0.5 * dPulse + 0.25 * std::sin(2 * k_dPi * dRate * 3.0 * t) + p_dRasp * dLow;
        aSamples[i] = ToSample(p_dVolume * std::clamp(v, -1.0, 1.0));
    }
    return aSamples;
}

// A torch's crackle for looping: a soft roar with sharp pops scattered over it.
std::vector<int16_t> CrackleLoop(int p_nSampleRate, SRandom& p_rRandom)
{
    const int nFrames = p_nSampleRate;
    std::vector<int16_t> aSamples(static_cast<size_t>(nFrames));
    double dLow = 0.0;
    double dPop = 0.0;
    for (int i = 0; i < nFrames; ++i)
    {
        dLow += (p_rRandom.Next() - dLow) * 0.05;
        if (p_rRandom.Next() > 0.9993)
            dPop = 0.9;
        dPop *= 0.995;
        aSamples[i] = ToSample(0.5 * dLow + dPop * p_rRandom.Next());
    }
    return aSamples;
}

std::vector<uint8_t> BankHeader(int p_nCount)
{
    std::vector<uint8_t> aOut;
    PutTag(aOut, "RKET");
    PutU32(aOut, 0);          // version
    PutU32(aOut, 0x01234567); // sentinel
    aOut.push_back(0);
    aOut.push_back(0); // bank 0 (the loader names the bank)
    aOut.insert(aOut.end(), 10, 0);
    PutU32(aOut, 0); // data-block section size
    PutU32(aOut, 0);
    PutU32(aOut, static_cast<uint32_t>(p_nCount)); // sounds
    PutU32(aOut, 0);
    PutU32(aOut, 0);
    PutU32(aOut, 0);
    aOut.insert(aOut.end(), 8, 0);
    return aOut;
}

// A character's own sounds: four footsteps (0-3), then five hurt cries (4-8).
std::vector<uint8_t> CharacterSoundBank(double p_dVoicePitch)
{
    SRandom sRandom;
    constexpr int nRate = 22050;
    std::vector<uint8_t> aItems;
    for (int i = 0; i < 4; ++i)
        PutSoundItem(aItems, Noise(0.1 + 0.01 * i, nRate, 0.7, 0.1 + 0.03 * i, true, sRandom), nRate);
    for (int i = 0; i < 5; ++i)
        PutSoundItem(aItems, DialogueLine(p_dVoicePitch * (1.0 + 0.06 * i), 0.3), k_nMusicRate);
    std::vector<uint8_t> aOut = BankHeader(9);
    aOut.insert(aOut.end(), aItems.begin(), aItems.end());
    return aOut;
}

std::vector<uint8_t> SoundBank()
{
    SRandom sRandom;
    // The loops below draw from their own sequence, so the other sounds stay
    // as they were.
    SRandom sLoopRandom;
    sLoopRandom.m_nState = 0x6A09E667u;
    std::vector<uint8_t> aItems;
    for (int nId = 0; nId < k_nBankCount; ++nId)
    {
        constexpr int nRate = 22050;
        if (nId == 0)
            PutSoundItem(aItems, Tone(880.0, 0.3, nRate, 0.8), nRate); // the beep
        else if (nId == 1)
            PutSoundItem(aItems, Noise(0.3, nRate, 0.8, 1.0, true, sRandom), nRate);
        else if (nId == 2)
            PutSoundItem(aItems, Tone(440.0, 1.0, nRate, 0.6), nRate); // a loop
        else if (nId == 816 || nId == 926)
            PutSoundItem(aItems, Noise(1.0, nRate, 0.6, nId == 816 ? 0.3 : 1.0, false, sRandom), nRate); // fire, rain
        else if (nId >= 919 && nId <= 925)
            PutSoundItem(aItems, Noise(0.5, 11025, 0.9, 0.05, true, sRandom), 11025); // thunder
        else if (nId >= 648 && nId <= 657)
            PutSoundItem(aItems, Noise(0.18, nRate, 0.5, 0.6, true, sRandom), nRate); // wet steps
        else if (nId >= 1082 && nId <= 1091)
            PutSoundItem(aItems, Noise(0.12, nRate, 0.6, 0.15, true, sRandom), nRate); // boots, special ground
        else if (nId >= 1110 && nId <= 1114)
            PutSoundItem(aItems, WoodStep(150.0 + 12.0 * (nId - 1110), nRate, sRandom), nRate); // steps on wood
        else if (nId == 997 || nId == 999)
            PutSoundItem(aItems, Noise(1.0, nRate, nId == 997 ? 0.3 : 0.7, nId == 997 ? 0.08 : 0.4, false, sRandom),
                         nRate); // the flamethrower's idle hiss and running roar (loops)
        else if (nId == 998 || nId == 1000)
            PutSoundItem(aItems, Noise(nId == 998 ? 0.4 : 0.3, nRate, 0.8, nId == 998 ? 0.5 : 0.2, true, sRandom),
                         nRate); // its ignition and its stop
        else if (nId >= 687 && nId <= 690)
            PutSoundItem(aItems, EngineLoop(nId % 2 == 1 ? 28.0 : 55.0, nId % 2 == 1 ? 0.2 : 0.5,
                                            nId % 2 == 1 ? 0.5 : 0.8, nRate, sLoopRandom),
                         nRate); // the chainsaw's idle chugging and running roar (the golden saw's the same)
        else if (nId == 420)
            PutSoundItem(aItems, CrackleLoop(nRate, sLoopRandom), nRate); // a torch burning
        else if (nId == 829)
            PutSoundItem(aItems, Tone(1320.0, 0.25, nRate, 0.5), nRate); // a timed effect ends
        else if ((nId >= 12 && nId <= 18) || (nId >= 631 && nId <= 637))
            PutSoundItem(aItems, ZombieVoice((nId < 600 ? 85.0 : 60.0) + 4.0 * (nId % 7), 0.3, 1.3 + 0.08 * (nId % 7),
                                             0.35, nRate, sRandom), nRate); // walker moans, the tall one's lower
        else if ((nId >= 27 && nId <= 32) || (nId >= 621 && nId <= 624))
            PutSoundItem(aItems, ZombieVoice((nId < 600 ? 110.0 : 75.0) + 6.0 * (nId % 6), 0.15, 0.6, 0.5, nRate,
                                             sRandom), nRate); // walker groans
        else if (nId >= 449 && nId <= 453)
            PutSoundItem(aItems, ZombieVoice(70.0 + 5.0 * (nId % 5), 0.1, 0.7, 0.9, nRate, sRandom), nRate); // feeding
        else if ((nId >= 42 && nId <= 51) || (nId >= 626 && nId <= 630))
            PutSoundItem(aItems, ZombieVoice((nId < 600 ? 180.0 : 130.0) + 8.0 * (nId % 10), -0.2, 0.35, 0.6, nRate,
                                             sRandom), nRate); // walker hurt cries
        else if (nId >= 618 && nId <= 620)
            PutSoundItem(aItems, ZombieVoice(110.0 + 10.0 * (nId % 3), 0.6, 1.1, 0.5, nRate, sRandom), nRate); // tall dies
        else if ((nId >= 19 && nId <= 26) || (nId >= 33 && nId <= 36) || (nId >= 52 && nId <= 65))
            PutSoundItem(aItems, ZombieVoice(100.0 + 5.0 * (nId % 9), 0.2, 0.4, 0.7, nRate, sRandom), nRate); // walker grunts
        else
            PutSoundItem(aItems, Tone(200.0 + 7.0 * (nId % 200), 0.05, 11025, 0.5), 11025);
    }
    std::vector<uint8_t> aOut = BankHeader(k_nBankCount);
    aOut.insert(aOut.end(), aItems.begin(), aItems.end());
    return aOut;
}
} // namespace

const char* const kUsage = "usage: qelbrin-sound-content DATA_DIR\n"
                           "       qelbrin-sound-content --help | --version\n";

int main(int p_nArgc, char** p_aArgv)
{
    const int nAnswer = HandleHelpAndVersion(p_nArgc, p_aArgv, "qelbrin-sound-content", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    // An option is never taken for the folder to write into.
    if (p_nArgc == 2 && p_aArgv[1][0] == '-')
        return RefuseArgument("qelbrin-sound-content", p_aArgv[1], kUsage);
    if (p_nArgc != 2 || p_aArgv[1][0] == '\0')
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::filesystem::path sRoot = p_aArgv[1];
    static const char* const s_apszTracks[15] = {
        "menu",       "Ambient_Night", "Giant",      "ambient_01", "ambient_02",
        "ambient_03", "ambient_04",    "ambient_05", "ambient_06", "action_01",
        "action_02",  "action_03",     "action_04",  "action_05",  "GameOver"};
    bool bOk = true;
    for (int t = 0; t < 15; ++t)
    {
        // ambient_03 (track 5) sits on the left channel, ambient_04 (track 6)
        // on the right: a cross-fade between them shows per channel.
        const int nSide = t == 5 ? -1 : t == 6 ? 1 : 0;
        const double dBase = 110.0 * std::pow(2.0, t / 12.0);
        bOk = WriteWav(sRoot / "Musics" / (std::string(s_apszTracks[t]) + ".wav"), MusicTrack(dBase, nSide, 2.0), 2,
                       k_nMusicRate) && bOk;
    }
    for (int nPage = 1; nPage <= 3; ++nPage)
    {
        char szName[96];
        std::snprintf(szName, sizeof(szName), "VOICE_QUEST_%02d_%s_PAGE_%02d%s.wav", 1, "BEGIN", nPage, "");
        bOk = WriteWav(sRoot / "Voices" / "Quests" / szName, DialogueLine(150.0 + 40.0 * nPage, 0.6), 1, k_nMusicRate) &&
              bOk;
    }
    // The characters' voices: for each character number (the bank), two takes
    // of every line the game asks for, "VOICE_CHARA_<bank>_<id>.wav" with the
    // voice id 100 + 10 x line + take, as the player's voice table names them.
    static const int s_anLines[] = {0, 3, 11, 22, 39, 48, 61};
    static const double s_adPitch[4] = {210.0, 125.0, 235.0, 110.0};
    for (int nBank = 0; nBank < 4; ++nBank)
        for (int nLine : s_anLines)
            for (int nTake = 0; nTake < 2; ++nTake)
            {
                char szName[64];
                std::snprintf(szName, sizeof(szName), "VOICE_CHARA_%d_%d.wav", nBank, 100 + 10 * nLine + nTake);
                // Calls rise, the other lines fall; each take says a different number of syllables.
                const bool bCall = nLine == 3 || nLine == 39;
                const std::vector<int16_t> aLine =
                    SpokenLine(s_adPitch[nBank] * (1.0 + 0.04 * nTake), 2 + (nLine + nTake) % 3, bCall ? 0.22 : 0.17,
                               bCall ? 0.25 : -0.15, nLine + nTake);
                bOk = WriteWav(sRoot / "Voices" / "Characters" / szName, aLine, 1, k_nMusicRate) && bOk;
            }
    bOk = WriteFile(sRoot / "Layer1" / "Sounds_PC.rck", SoundBank()) && bOk;
    // Each playable character's own steps and hurt cries, in its voice's pitch.
    bOk = WriteFile(sRoot / "dlc" / "characters" / "maren" / "Sounds.rck", CharacterSoundBank(220.0)) && bOk;
    bOk = WriteFile(sRoot / "dlc" / "characters" / "brody" / "Sounds.rck", CharacterSoundBank(110.0)) && bOk;
    bOk = WriteFile(sRoot / "dlc" / "characters" / "idris" / "Sounds.rck", CharacterSoundBank(130.0)) && bOk;
    bOk = WriteFile(sRoot / "dlc" / "characters" / "Ivana" / "Sounds.rck", CharacterSoundBank(245.0)) && bOk;
    if (!bOk)
    {
        std::fprintf(stderr, "qelbrin-sound-content: cannot write under %s\n", sRoot.string().c_str());
        return 1;
    }
    return 0;
}
