// qelbrin-save: prints a save, options or control bindings file, and rewrites
// an older options or character file as the current version.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "network/saves/save_records.h"
#include "platform/whole_file.h"
#include "platform/program_options.h"

using namespace Saves;

namespace
{
// Reads one file whole into memory, works out its kind from its bytes, then either prints its
// fields or parses it into a record and writes that record out again. Dump and Upgrade share this
// path: ReadFile fills a byte vector, DescribeSaveFile names the kind, and the matching reader
// fills a record or gives a reason for refusing. Fields go to standard output and failures to
// standard error through Fail. The exit code is 0 on success, 1 when a file cannot be read, parsed
// or written, and 2 for a wrong command line.
const char* const kUsage = "usage: qelbrin-save --dump FILE        print what a save, options or bindings file holds\n"
                           "       qelbrin-save --upgrade FILE [--output OUT]\n"
                           "                                       rewrite an older options or character file as the\n"
                           "                                       current version (in place unless --output is given)\n"
                           "       qelbrin-save --help | --version\n";

void Usage(FILE* p_pOut)
{
    std::fputs(kUsage, p_pOut);
}

// A regular file no larger than the largest save (a FIFO or a huge file is
// refused, never waited on or read whole).
bool ReadFile(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    return ReadWholeFile(p_sPath.c_str(), p_rOut, kLargestSaveFileSize);
}

// The first four bytes as a number in the machine's own byte order, copied with memcpy because the
// buffer promises no alignment. A file shorter than four bytes gives 0 instead of a read past its
// end.
uint32_t TagOf(const std::vector<uint8_t>& p_a)
{
    uint32_t n = 0;
    if (p_a.size() >= 4)
        std::memcpy(&n, p_a.data(), 4);
    return n;
}

// Returns 1 so that a caller can report and leave in one statement, with that value becoming the
// program's exit code.
int Fail(const std::string& p_sPath, const std::string& p_sWhy)
{
    std::fprintf(stderr, "qelbrin-save: %s: %s\n", p_sPath.c_str(), p_sWhy.c_str());
    return 1;
}

void PrintOptions(const SSaveOptions& o)
{
    std::printf("options version 0x%x\n", o.m_nTag);
    std::printf("music %d\nmaster %d\neffects %d\nvoice level %d\n", o.m_nMusicVolume, o.m_nMasterVolume,
                o.m_nEffectsVolume, o.m_nVoiceLevel);
    std::printf("subtitles %d\nvoice chat %d\ngame option A %d\nscreen scale %.3f\n", o.m_bSubtitles, o.m_bVoiceChat,
                o.m_bGameOptionA, static_cast<double>(o.m_fScreenScale));
    std::printf("pointer sensitivity %d\nshow tutorials %d\ntomb display %d\ninvert camera %d\n",
                o.m_nPointerSensitivity, o.m_bShowTutorials, o.m_nTombDisplay, o.m_bInvertCamera);
    int nHerbs = 0;
    // Counts non-zero bytes, so an entry holding 1 and one holding 5 each add one.
    for (uint8_t b : o.m_abHerbarium)
        nHerbs += b != 0 ? 1 : 0;
    std::printf("herbarium %d of %d\nmedal total %d\nsolo total %d\nduo total %d\n", nHerbs, kHerbariumEntries,
                o.GetChallengeMedalTotal(), o.GetSoloScoreTotal(), o.GetDuoScoreTotal());
    for (int i = 0; i < kTowerDefensePairs; ++i)
        std::printf("tower defence %d: solo %d duo %d\n", i, o.m_aTowerDefense[i].m_nSolo, o.m_aTowerDefense[i].m_nDuo);
}

// The version comes in separately because it is taken from the file's raw bytes, not from the
// parsed record.
void PrintCharacter(const SPlayerRecord& r, uint32_t p_nFileTag)
{
    std::printf("character file version 0x%x\n", p_nFileTag);
    std::printf("character entry %d\nfresh %d\nexperience %d\nlevel %d\nfree skill points %d\n", r.m_nCharacterIndex,
                r.m_bFresh, r.m_nExperience, r.m_nLevel, r.GetFreeSkillPoints());
    // The precision in %.20s stops the date after 20 characters even if no terminator comes before
    // that.
    std::printf("save date %.20s\nday %d\nhour %.2f\nlevel index %d\nworld state %d\ndifficulty %d\nhealth %.1f\n",
                r.m_szSaveDate, r.m_nDay, static_cast<double>(r.m_fHour), r.m_nLevelIndex, r.m_bHasWorldState,
                r.m_nDifficulty, static_cast<double>(r.m_fHealth));
    int nStarted = 0;
    for (const auto& rQuest : r.m_aQuests)
    {
        int32_t n = 0;
        // A quest counts as started when the 32-bit value at rQuest + 4 is non-zero. It is copied
        // out so that the read does not depend on alignment.
        std::memcpy(&n, rQuest + 4, 4);
        nStarted += n != 0 ? 1 : 0;
    }
    std::printf("quests started %d\nforced quest %d\nquest items %d\nequipment %d %d %d %d\nescape run %s\n", nStarted,
                r.m_nForcedQuest, r.m_nQuestItemCount, r.m_anEquip[0], r.m_anEquip[1], r.m_anEquip[2], r.m_anEquip[3],
                r.HasEscapeRun() ? "yes" : "no");
}

void PrintControls(const SControlBindings& b)
{
    std::printf("controls version 0x%x\n", b.m_nTag);
    for (int p = 0; p < kBindingPlayers; ++p)
    {
        std::printf("player %d: %s\n", p, b.m_anUsePad[p] != 0 ? "game pad" : "keyboard and mouse");
        for (int g = 0; g < kGoalCount; ++g)
        {
            // A negative code means nothing is bound, while 0 is a valid code and is printed. The
            // two tests are independent, so a goal can give two lines, one or none, whichever
            // device the player has selected.
            if (b.m_anCodes[p][g] >= 0)
                std::printf("  goal %d: %s %d\n", g, b.m_anDevices[p][g] != 0 ? "mouse" : "key", b.m_anCodes[p][g]);
            if (b.m_anPadCodes[p][g] >= 0)
                std::printf("  goal %d: pad %d\n", g, b.m_anPadCodes[p][g]);
        }
    }
}

// Each branch returns by itself, so the message at the end is reached only when no kind matched.
// Recognising the kind does not mean the contents are good: the reader can still refuse the file,
// and nothing of it has been printed by then.
int Dump(const std::string& p_sPath)
{
    std::vector<uint8_t> a;
    if (!ReadFile(p_sPath, a))
        return Fail(p_sPath, std::strerror(errno));
    const std::string sKind = DescribeSaveFile(a.data(), a.size());
    std::string sError;
    if (sKind == "options")
    {
        SSaveOptions o;
        const EOptionsRead e = ReadOptionsFile(a.data(), a.size(), o, sError);
        if (e == e_OptionsRefused)
            return Fail(p_sPath, sError);
        // The old version has to come from the raw bytes, as the record printed next is the
        // upgraded one.
        if (e == e_OptionsUpgraded)
            std::printf("older version 0x%x, shown upgraded\n", TagOf(a));
        PrintOptions(o);
        return 0;
    }
    if (sKind == "character")
    {
        // The record is held on the heap, which keeps its size off the stack; the level and game
        // branches do the same.
        auto p = std::make_unique<SPlayerRecord>();
        if (!ReadCharacterFile(a.data(), a.size(), *p, sError))
            return Fail(p_sPath, sError);
        PrintCharacter(*p, TagOf(a));
        return 0;
    }
    if (sKind == "controls")
    {
        SControlBindings b;
        if (!ReadControlsFile(a.data(), a.size(), p_sPath.c_str(), b, sError))
            return Fail(p_sPath, sError);
        PrintControls(b);
        return 0;
    }
    if (sKind == "level")
    {
        auto p = std::make_unique<CLevelSaveRecord>();
        if (!ReadLevelSaveFile(a.data(), a.size(), *p, sError))
            return Fail(p_sPath, sError);
        std::printf("level save\nvalid %d\nobjects %d\nclock %.3f %.3f\n", p->m_bValid, p->m_nObjectCount,
                    p->m_fClockTotal1, p->m_fClockTotal2);
        return 0;
    }
    if (sKind == "game")
    {
        auto p = std::make_unique<SGameSaveImage>();
        if (!ReadGameSaveFile(a.data(), a.size(), *p, sError))
            return Fail(p_sPath, sError);
        std::printf("game save image, %d records of %zu bytes\n", kGameRecordCount, kGameRecordSize);
        return 0;
    }
    // The size helps to tell an empty or cut-off file, which shows as "(0 bytes)" or a small
    // number, from one of another kind.
    return Fail(p_sPath, "not a save, options or bindings file (" + std::to_string(a.size()) + " bytes)");
}

// The input is read, parsed and turned into new bytes in aOut before the target is opened for
// writing, so a refused file leaves the target as it was. That order matters most when the file is
// rewritten in place. A file already in the current version is not turned away; it is written
// again.
int Upgrade(const std::string& p_sPath, const std::string& p_sOutput)
{
    std::vector<uint8_t> a;
    if (!ReadFile(p_sPath, a))
        return Fail(p_sPath, std::strerror(errno));
    const std::string sKind = DescribeSaveFile(a.data(), a.size());
    std::string sError;
    std::vector<uint8_t> aOut;
    if (sKind == "options")
    {
        SSaveOptions o;
        if (ReadOptionsFile(a.data(), a.size(), o, sError) == e_OptionsRefused)
            return Fail(p_sPath, sError);
        aOut = WriteOptionsFile(o);
    }
    else if (sKind == "character")
    {
        auto p = std::make_unique<SPlayerRecord>();
        if (!ReadCharacterFile(a.data(), a.size(), *p, sError))
            return Fail(p_sPath, sError);
        aOut = WriteCharacterFile(*p);
    }
    else
        return Fail(p_sPath, "only options and character files have older versions");
    // An empty output name means in place, so --output "" also writes over the input.
    const std::string sTarget = p_sOutput.empty() ? p_sPath : p_sOutput;
    // From here on a failure names the target, which may differ from the input.
    if (!WriteWholeFile(sTarget.c_str(), aOut.data(), aOut.size()))
        return Fail(sTarget, std::string("cannot be written: ") + std::strerror(errno));
    std::printf("%s: version 0x%x written as 0x%x (%zu bytes)\n", sTarget.c_str(), TagOf(a), TagOf(aOut),
                aOut.size());
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // A negative answer means that neither option was handled and the program goes on; any other
    // value is the exit code.
    const int nAnswer = HandleHelpAndVersion(argc, argv, "qelbrin-save", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    std::vector<std::string> aArgs(argv + 1, argv + argc);
    if (aArgs.empty())
    {
        Usage(stderr);
        return 2;
    }
    // --list does the same as --dump. The argument counts are exact, so "--dump a b" matches
    // nothing here and ends at the usage text with exit code 2.
    if ((aArgs[0] == "--dump" || aArgs[0] == "--list") && aArgs.size() == 2)
        return Dump(aArgs[1]);
    if (aArgs[0] == "--upgrade" && (aArgs.size() == 2 || (aArgs.size() == 4 && aArgs[2] == "--output")))
        return Upgrade(aArgs[1], aArgs.size() == 4 ? aArgs[3] : std::string());
    Usage(stderr);
    return 2;
}
