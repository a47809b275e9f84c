// The level scripts' gameplay commands: each decodes its arguments and hands
// the work to the service that does it. A command whose service is not in the
// game yet is refused with a log line; a command naming an instance or a
// sound handle that does not exist is reported and dropped.
#include "script/gameplay/gameplay_commands.h"

#include "media/script_sound.h"
#include "platform/log.h"
#include "script/gameplay/escape_rules.h"
#include "script/gameplay/gameplay_host.h"
#include "script/gameplay/level_session.h"
#include "script/gameplay/loop_sound_table.h"
#include "script/object_descriptor.h"
#include "script/object_descriptor_manager.h"
#include "script/script_message.h"
#include "script/zun_script.h"

#include <bitset>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace
{
// Radians in one degree. Command 1159 multiplies its whole-degree heading by this, so 90 reaches
// the camera as about 1.5708.
constexpr float kDegrees = 0.017453292f;
constexpr int32_t kHandleCount = CScriptSoundHandles::k_nEntryCount;

SGameplayCommandStats g_Stats;
// One counter per code from 1000 to 1499, kept at index code - 1000. It drives the log limit in
// ReportRefusedCommand and is cleared together with g_Stats.
uint32_t g_anRefusedPerCode[500] = {};

// Script arguments are integers, so fractional values travel as hundredths: 250 becomes 2.5.
float Hundredths(int32_t p_nValue)
{
    return static_cast<float>(p_nValue) * 0.01f;
}

// Lets the first 16 occurrences through and after that each multiple of 1024 (1024, 2048, ...), so
// a command repeated every frame does not flood the log.
bool ShouldReport(uint32_t p_nCount)
{
    return p_nCount <= 16 || (p_nCount & 1023u) == 0;
}
} // namespace

SGameplayCommandStats& GetGameplayCommandStats()
{
    return g_Stats;
}

void ResetGameplayCommandStats()
{
    g_Stats = SGameplayCommandStats();
    // Clearing the per-code counters also restarts the log limit: the next 16 refusals of each
    // code are printed again.
    for (uint32_t& rn : g_anRefusedPerCode)
        rn = 0;
}

void ReportGameplayError(const char* p_szFormat, ...)
{
    char szText[kZunBoxBufferSize];
    va_list Args;
    va_start(Args, p_szFormat);
    // vsnprintf cuts a text longer than the buffer and still terminates it. The finished text is
    // then printed through "%s", so a percent sign that came in with an argument is not read as a
    // format again.
    std::vsnprintf(szText, sizeof(szText), p_szFormat, Args);
    va_end(Args);
    if (IsErrorBoxEnabled())
        ErrorBox("%s", szText);
    else
        LogPrint("%s", szText);
}

void ReportRefusedCommand(int32_t p_nCode, const char* p_szReceiver)
{
    ++g_Stats.m_nRefused;
    // Codes outside 1000..1499 fall into slot 0 and share it, and its log limit, with code 1000.
    // The total above is counted even when the line is not printed.
    uint32_t& rnCount = g_anRefusedPerCode[(p_nCode >= 1000 && p_nCode < 1500) ? p_nCode - 1000 : 0];
    ++rnCount;
    if (ShouldReport(rnCount))
        LogPrint("Gameplay command %d refused: no %s yet", p_nCode, p_szReceiver);
}

int32_t NpcTypeToKind(int32_t p_nType)
{
    // The kinds do not follow the order of the types (606 gives 23, 607 gives 21), so this has to
    // stay a table. The -1 for an unknown type also means "every kind" to commands 1047 and 1048,
    // which must tell the two apart themselves.
    switch (p_nType)
    {
    case 594: return 10;
    case 596: return 11;
    case 597: return 15;
    case 604: return 20;
    case 605: return 22;
    case 606: return 23;
    case 607: return 21;
    case 610: return 27;
    case 611: return 28;
    case 612: return 29;
    case 615: return 32;
    case 1299: return 5; // the minimal generic kind of the test levels
    default: return -1;
    }
}

namespace
{
// The checks that come before anything else in the rows that name them.
struct SCommandContext
{
    // The context keeps references and a pointer to the message's arguments, so it must not
    // outlive the ExecuteGameplayCommand call that builds it.
    IGameplayHost& m_rHost;
    const SScriptMessage& m_rMessage;
    const int32_t* a;

    // A mismatch is not an error: the command is skipped without a report, since it is meant for
    // another mission.
    bool Mission(int p_nArg) const { return a[p_nArg] == m_rHost.GetMissionId(); }
    bool Story() const { return m_rHost.IsStoryLevel(); }
    bool HostOrAlone() const
    {
        // Peer ids -1 and 0 both pass. With any other id command 1045 skips its spawn silently.
        const int32_t nPeer = m_rHost.GetLocalPeerId();
        return nPeer == -1 || nPeer == 0;
    }
    bool Variant(std::initializer_list<int32_t> p_anList) const
    {
        const int32_t nVariant = m_rHost.GetPlatformVariant();
        for (int32_t n : p_anList)
            if (n == nVariant)
                return true;
        return false;
    }
    // Checks the quest conditions of commands 1124, 1125 and 1193. State 2 counts as done, and a
    // negative quest number means no condition: (5, -1) needs quest 5 in state 2, (-1, 7) needs
    // quest 7 in any other state. Outside story levels both conditions are waived.
    bool Quest(int32_t p_nDone, int32_t p_nNotDone) const
    {
        if (!m_rHost.IsStoryLevel())
            return true;
        if (p_nDone >= 0 && m_rHost.GetQuestState(p_nDone) != 2)
            return false;
        if (p_nNotDone >= 0 && m_rHost.GetQuestState(p_nNotDone) == 2)
            return false;
        return true;
    }
    // An instance argument that names an instance of the world; reported otherwise.
    bool Instance(int p_nArg) const
    {
        // The low 24 bits are the index. The sign is tested on the raw value because a negative
        // argument such as 0x80000005 would mask to index 5 and look valid. Callers go on to pass
        // the unmasked argument to the host.
        const int32_t nIndex = a[p_nArg] & 0xFFFFFF;
        if (a[p_nArg] >= 0 && nIndex < m_rHost.GetInstanceCount())
            return true;
        ++g_Stats.m_nBadArgument;
        ReportGameplayError("Gameplay command %d: instance %x does not exist, dropped", m_rMessage.m_nCode,
                            static_cast<uint32_t>(a[p_nArg]));
        return false;
    }
    bool Position(int p_nArg, SVector3& p_rOut) const
    {
        // The two failures are counted apart: a bad index as a bad argument, a position the host
        // cannot give as a refusal. Use p_rOut only when the result is true.
        if (!Instance(p_nArg))
            return false;
        if (m_rHost.GetInstancePosition(a[p_nArg], p_rOut))
            return true;
        ReportRefusedCommand(m_rMessage.m_nCode, "world instance position");
        return false;
    }
    // A script sound handle: a slot of the 100-entry handle table.
    bool Handle(int p_nArg) const
    {
        // Only the upper limit is tested. Negative values pass because command 1111 reads them as
        // a request to keep no handle.
        if (a[p_nArg] < kHandleCount)
            return true;
        ++g_Stats.m_nBadArgument;
        ReportGameplayError("Gameplay command %d: sound handle %d outside 0..%d, dropped", m_rMessage.m_nCode,
                            a[p_nArg], kHandleCount - 1);
        return false;
    }
    void Refused(const char* p_szReceiver) const { ReportRefusedCommand(m_rMessage.m_nCode, p_szReceiver); }
    // The host's calls return false when nothing took the work; Do turns that result into the
    // refusal report and otherwise stays quiet.
    void Do(bool p_bDone, const char* p_szReceiver) const
    {
        if (!p_bDone)
            Refused(p_szReceiver);
    }
    const char* String(int p_nArg) const
    {
        // A missing string becomes an empty one, so the host calls that take a name are not handed
        // null.
        const char* psz = ZunScript::GetString(a[p_nArg]);
        return psz != nullptr ? psz : "";
    }
};

int32_t ItemByName(const char* p_szName)
{
    // Without a manager the answer is -1, which the caller handles the same way as an unknown
    // name.
    return g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByName(p_szName) : -1;
}
} // namespace

// Runs one script message. The meaning of each argument depends on the code, and the checks of the
// context come before the work, so a dropped command changes nothing. Results go to the host, to
// script variables, or into members of the session such as the start status and the weapon cache.
// Codes without a case are ignored.
void CLevelSession::ExecuteGameplayCommand(const SScriptMessage& p_rMessage)
{
    IGameplayHost& rHost = GetGameplayHost();
    const SCommandContext c{rHost, p_rMessage, p_rMessage.m_anArgs};
    const int32_t* a = p_rMessage.m_anArgs;
    const int32_t nCode = p_rMessage.m_nCode;
    // Only the init passes (frame 0) may change these settings.
    const bool bInit = rHost.GetClockFrameCount() == 0;

    switch (nCode)
    {
    // Session, screen and level flow.
    case 1008:
    {
        SVector3 vA;
        SVector3 vB;
        // The && resolves the second corner only after the first succeeded, and the map image is
        // left as it was unless both are known.
        if (c.Position(1, vA) && c.Position(2, vB))
            m_pIslandMap->SetMapImage(a[0], &vA, &vB);
        break;
    }
    case 1030: SaveGame(a[0]); break;
    case 1031: ZunScript::SetVariable(a[0], 0); break;
    case 1190: ZunScript::SetVariable(a[0], 1); break;
    case 1036:
        m_nMinObstacles = a[0];
        m_nMaxObstacles = a[1];
        break;
    case 1038:
    {
        if (!c.Mission(0))
            break;
        // Percentages are stored as fractions, 75 as 0.75. The flag gathers the range test over
        // all four values so that one report covers them; the report does not undo the store.
        bool bOutside = false;
        for (int i = 0; i < 4; ++i)
        {
            m_afStartStatus[i] = Hundredths(a[1 + i]);
            bOutside |= m_afStartStatus[i] < 0.0f || m_afStartStatus[i] > 1.0f;
        }
        if (bOutside)
            ReportGameplayError("SetPlayersStartStatus : erreur de parametres, valeurs entre 0 et 100");
        break;
    }
    case 1039:
        m_anExitVehicles[0] = a[0];
        m_anExitVehicles[1] = a[1];
        break;
    case 1042:
        // The instance is checked before any member is written, so a bad path leaves the previous
        // weapon cache settings whole.
        if (!c.Instance(0))
            break;
        m_nWeaponCachePath = a[0];
        m_nWeaponCacheCount = a[1];
        m_fWeaponCacheSpacing = static_cast<float>(a[2]);
        break;
    case 1070: c.Do(rHost.RequestLevelChange(a[0]), "level change"); break;
    case 1071: c.Do(rHost.RequestEndTransition(), "end-of-level transition"); break;
    case 1080: c.Do(rHost.StartFade(true, Hundredths(a[0]), 0x000000u), "fade"); break;
    case 1081: c.Do(rHost.StartFade(false, Hundredths(a[0]), 0x000000u), "fade"); break;
    case 1083: c.Do(rHost.StartFade(true, Hundredths(a[0]), 0xFFFFFFu), "fade"); break;
    case 1084: c.Do(rHost.StartFade(false, Hundredths(a[0]), 0xFFFFFFu), "fade"); break;
    case 1082:
    case 1085:
        // The fill holds the screen on every following frame of the level.
        if (!rHost.DrawOverlayFill(nCode == 1082 ? 0xFF000000u : 0xFFFFFFFFu))
            c.Refused("overlay fill");
        else if (!rHost.RepostMessage(p_rMessage))
            c.Refused("queued-message list");
        break;
    case 1172:
        // The session's own flag is set before the host is asked, so the wish is remembered even
        // when the HUD call is refused.
        m_bHudHidden = true;
        c.Do(rHost.SetHudVisible(false), "HUD");
        break;
    case 1173:
        m_bHudHidden = false;
        c.Do(rHost.SetHudVisible(true), "HUD");
        break;
    case 1174: ResetGameCamera(); break;
    // The host receives the bare 24-bit index here, while the other instance commands pass the
    // argument whole.
    case 1179: c.Do(rHost.SetDesignatedInstance(a[0] & 0xFFFFFF), "designated instance"); break;
    case 1188:
        if (c.Mission(0))
            c.Do(rHost.StopDayClock(), "day/night clock");
        break;
    case 1189:
        if (c.Mission(0))
            c.Do(rHost.SetGaugesFrozen(), "player layer");
        break;
    case 1191: c.Do(rHost.SetSpareValue(a[0]), "main game spare value"); break;

    // Dialog voices and tutorials.
    case 1015: c.Do(rHost.ClearVoices(), "dialog voices"); break;
    case 1016: c.Do(rHost.QueueVoice(a[0], a[1]), "dialog voices"); break;
    case 1012:
    case 1009:
    case 1011:
    case 1013:
    case 1014:
    case 1026:
    case 1027:
    case 1028:
    case 1029:
    {
        // These codes differ only in the platform variants that show the tutorial and in the kind
        // given to Add: 1009 and 1027 both need variant 4 but pass kinds 0 and 1. Code 1012 takes
        // the default branch and is shown on every variant with kind 0. On other variants the
        // command is skipped without a report.
        int32_t nKind = 0;
        bool bShown = true;
        switch (nCode)
        {
        case 1009: bShown = c.Variant({4}); break;
        case 1011: bShown = c.Variant({3, 6}); break;
        case 1013: bShown = c.Variant({0}); nKind = 4; break;
        case 1014: bShown = c.Variant({1, 2, 5}); break;
        case 1026: bShown = c.Variant({0}); nKind = 5; break;
        case 1027: bShown = c.Variant({4}); nKind = 1; break;
        case 1028: bShown = c.Variant({4}); nKind = 2; break;
        case 1029: bShown = c.Variant({4}); nKind = 3; break;
        default: break;
        }
        if (bShown)
            m_pTutorials->Add(a[0], a[1], Hundredths(a[2]), a[3], nKind);
        break;
    }

    // Zombies, NPCs, items and world.
    case 1025: c.Do(rHost.SetCorpseFlag(a[0] != 0), "NPC layer"); break;
    case 1033:
        // This test comes before the init test, so a command for another mission, or on a one-shot
        // escape level, does not raise the init error.
        if (!c.Mission(0) || rHost.IsOneShotEscapeLevel())
            break;
        if (!bInit)
        {
            ReportGameplayError("SetZombieArmoredFrequencies doit etre fait dans Init sans delay");
            break;
        }
        // A negative a[1] names no instance and sets the zombie layer's own values, with the
        // percentage held to 0..100 (130 becomes 100). Otherwise the whole message is forwarded to
        // that one instance, and an index past the end is dropped without a report.
        if (a[1] < 0)
            c.Do(rHost.SetArmoredZombies(std::clamp(a[2], 0, 100), a[3], a[4], a[5]), "zombie layer");
        else if ((a[1] & 0xFFFFFF) < rHost.GetInstanceCount())
            c.Do(rHost.SendScriptMessageToInstance(a[1], p_rMessage), "instance script messages");
        break;
    case 1034:
        if (!c.Mission(0))
            break;
        if (!bInit)
        {
            ReportGameplayError("SetZombieTallFrequency doit etre fait dans Init sans delay");
            break;
        }
        c.Do(rHost.SetTallZombiePercent(std::clamp(a[1], 0, 100)), "zombie layer");
        break;
    case 1037:
        if (c.Mission(0))
        {
            // The hour is written as hours times 100 plus minutes: 1430 gives 14 + 30 / 60 = 14.5.
            // The integer division and remainder must happen before the conversion to float. The
            // member keeps the value even if the clock call is refused.
            m_fStartHour = static_cast<float>(a[1] / 100) + static_cast<float>(a[1] % 100) / 60.0f;
            c.Do(rHost.SetStartHour(m_fStartHour), "day/night clock");
        }
        break;
    case 1040:
        if (c.Mission(0))
            AddItemWithRandomPos(a[1], a[2], a[3], a[4], a[5], a[6]);
        break;
    case 1045:
        // The peer test stands first, so peers that would not spawn anything do not report a bad
        // instance either.
        if (c.HostOrAlone() && c.Instance(0))
            c.Do(rHost.SpawnPooledNpc(a[0], NpcTypeToKind(a[1])), "NPC pool");
        break;
    case 1046: c.Do(rHost.ResetSpawnedNpcTable(), "spawned-NPC table"); break;
    case 1047:
    case 1048:
    {
        int32_t nCount = 0;
        // -1 is tested on the raw type because NpcTypeToKind also returns -1 for an unknown one.
        // Without that, type 600 would count every kind instead of setting the variable to 0.
        const int32_t nKind = a[1] == -1 ? -1 : NpcTypeToKind(a[1]);
        // A type outside the table counts none (-1 alone means every kind).
        if (a[1] != -1 && nKind == -1)
            ZunScript::SetVariable(a[0], 0);
        else if (rHost.CountSpawnedNpcs(nKind, nCode == 1047, nCount))
            ZunScript::SetVariable(a[0], nCount);
        else
            c.Refused("spawned-NPC table");
        break;
    }
    case 1061:
    case 1062:
        if (c.Mission(0))
            c.Do(rHost.SetCustomDrop(nCode == 1062, c.String(1)), "NPC loot layer");
        break;
    case 1075:
        if (c.Instance(0))
            c.Do(rHost.ConfigureDestructibleSwitch(a[0], static_cast<float>(a[2]), a[3]), "destructible switches");
        break;
    case 1108: break;
    case 1145:
        if (c.Instance(0))
            c.Do(rHost.SetInstancePartMask(a[0], a[1]), "instance part masks");
        break;
    case 1150: c.Do(rHost.SetGroundSoundEnvironment(a[0]), "ground sounds"); break;
    case 1160:
        if (g_pGameRulesOneShotEscape != nullptr)
            g_pGameRulesOneShotEscape->SetIslandValue(a[0], a[1], a[2]);
        else
            c.Refused("one-shot escape rules");
        break;
    case 1176:
        if (c.Instance(0))
            c.Do(rHost.AddPathCostAround(a[0], static_cast<float>(a[1]), Hundredths(a[2])), "pathfinding graph");
        break;
    case 1177:
    case 1178:
        if (c.Instance(0))
            c.Do(rHost.AddPolylinePath(a[0], nCode == 1178, a[1] != 0), "pathfinding graph");
        break;
    case 1195: c.Do(rHost.SetupAutoSpawn(NpcTypeToKind(a[0]), p_rMessage.m_anArgs), "automatic spawners"); break;
    case 1196:
    case 1197:
    {
        // Checked here so that a bad instance is reported before the icon is looked up. Position
        // below repeats the check, which by then passes, and fetches the point.
        if (!c.Instance(0))
            break;
        const int32_t nItem = g_pObjectDescriptorManager != nullptr ? g_pObjectDescriptorManager->FindByIcon(a[1]) : -1;
        if (nItem < 0)
        {
            ReportGameplayError("AddGameplayElement: Icone item incorrecte %x", static_cast<uint32_t>(a[1]));
            break;
        }
        SVector3 vPoint;
        if (c.Position(0, vPoint))
            c.Do(rHost.DropItem(nItem, vPoint, nCode == 1196 ? a[2] : 1, false, true), "world-item manager");
        break;
    }
    case 1198: c.Do(rHost.AddStaticInstances(c.String(0)), "static-instance manager"); break;
    case 1199: c.Do(rHost.AddDecor(c.String(0)), "decor manager"); break;

    // Sounds, music and loop sounds.
    case 1110:
        if (c.Instance(0))
            c.Do(rHost.PlaySound(p_rMessage), "sound layer");
        break;
    case 1113:
        if (c.Handle(2))
            c.Do(rHost.PlaySound(p_rMessage), "sound layer");
        break;
    case 1112:
    case 1114:
    case 1116:
    case 1120:
    case 1123: c.Do(rHost.PlaySound(p_rMessage), "sound layer"); break;
    case 1115:
    case 1121:
    case 1122: break;
    case 1111:
    {
        SVector3 vPoint;
        // Both checks come before the sound is added, so a bad handle or an unknown position does
        // not leave a loop sound playing that the script cannot name.
        if (!c.Handle(4) || !c.Position(0, vPoint))
            break;
        if (g_pLoopSoundTable == nullptr)
        {
            c.Refused("loop-sound table");
            break;
        }
        const float afPoint[3] = {vPoint.x, vPoint.y, vPoint.z};
        const int32_t nSlot = g_pLoopSoundTable->Add(a[1], Hundredths(a[2]), afPoint, 1.0f, nullptr);
        // One number serves as handle and as script variable: with a[4] = 7, handle 7 is given the
        // table slot and variable 7 is set to 7. With a negative a[4] the sound is still added,
        // but no handle or variable is touched.
        if (a[4] >= 0)
        {
            GetScriptSoundHandles().Add(a[4], nSlot);
            ZunScript::SetVariable(a[4], a[4]);
        }
        break;
    }
    case 1117: c.Do(rHost.StartStream(c.String(0)), "sound streams"); break;
    case 1124:
        // Same as 1117 with conditions in front: a[1] is the mission, a[2] a quest that must be
        // done and a[3] one that must not be. Command 1125 does the same for 1118.
        if (c.Mission(1) && c.Quest(a[2], a[3]))
            c.Do(rHost.StartStream(c.String(0)), "sound streams");
        break;
    case 1118: c.Do(rHost.SetStreamVolume(a[0]), "sound streams"); break;
    case 1125:
        if (c.Mission(1) && c.Quest(a[2], a[3]))
            c.Do(rHost.SetStreamVolume(a[0]), "sound streams");
        break;
    case 1130:
        // A late request is only reported; the sound is still asked for below.
        if (rHost.GetClockTime() > 0.0f)
            ReportGameplayError("un Need Sound n'a pas ete fait dans l'init sans delay : %x", static_cast<uint32_t>(a[0]));
        c.Do(rHost.NeedSound(a[0]), "needed sounds");
        break;

    // Lights, shadows and shader values.
    case 1126:
    case 1127:
    case 1128:
    case 1129:
    case 1131:
    case 1132:
    case 1133:
    case 1134:
    case 1135:
    case 1136:
    case 1137:
    case 1138:
    case 1139:
    // All the light codes share one host entry, which gets the whole message because it needs the
    // code as well as the arguments.
    case 1140: c.Do(rHost.LightCommand(p_rMessage), "lights manager"); break;

    // Game camera.
    case 1035:
        if (c.Instance(0))
            m_pGameCamera->AttachInstance(a[0]);
        break;
    // The camera commands take a whole-number value and a second argument in hundredths: (60, 150)
    // calls SetFov(60.0, 1.5).
    case 1155: m_pGameCamera->SetFov(static_cast<float>(a[0]), Hundredths(a[1])); break;
    case 1156: m_pGameCamera->SetDistance(static_cast<float>(a[0]), Hundredths(a[1])); break;
    case 1157: m_pGameCamera->SetHeight(static_cast<float>(a[0]), Hundredths(a[1])); break;
    case 1158: m_pGameCamera->SetLookHeight(static_cast<float>(a[0]), Hundredths(a[1])); break;
    case 1159: m_pGameCamera->SetHeading(static_cast<float>(a[0]) * kDegrees, Hundredths(a[1])); break;

    // Quests.
    case 1181:
    case 1182:
    case 1183:
    case 1184:
    case 1185:
    case 1186:
    case 1187:
    case 1192:
        if (c.Story())
            c.Do(rHost.QuestCommand(p_rMessage), "quest table");
        break;
    case 1193:
        // Story must be asked separately, because Quest answers true outside story levels and
        // would let the command through there.
        if (c.Story() && c.Mission(1) && c.Quest(a[2], a[3]))
            c.Do(rHost.QuestCommand(p_rMessage), "quest table");
        break;
    default: break; // not a gameplay command
    }
}

// Fills the next slot of m_aRandomItems and lowers the polyline's points onto the ground. The slot
// counts only once m_nRandomItems is raised at the end, so an early return leaves it to be
// overwritten by the next request.
void CLevelSession::AddItemWithRandomPos(int32_t p_nName, int32_t p_nInstance, int32_t p_nPoints, int32_t p_nMin,
                                         int32_t p_nMax, int32_t p_nSpacing)
{
    IGameplayHost& rHost = GetGameplayHost();
    // The array holds 256 requests; the 257th is reported and dropped before anything is written.
    if (m_nRandomItems >= kMaxRandomItems)
    {
        ReportGameplayError("trop de AddItemWithRandomPos, augmentez taille %d", kMaxRandomItems);
        return;
    }
    const char* szName = ZunScript::GetString(p_nName);
    if (szName == nullptr)
        szName = "";
    SRandomItemRequest& rEntry = m_aRandomItems[static_cast<size_t>(m_nRandomItems)];
    // The slot may still hold values from an earlier use, so it goes back to its defaults first.
    rEntry = SRandomItemRequest();
    rEntry.m_nItem = ItemByName(szName);
    if (rEntry.m_nItem < 0)
    {
        ReportGameplayError("AddItemWithRandomPos : nom item incorrect %s", szName);
        return;
    }
    rEntry.m_nInstance = p_nInstance;
    // The polyline's points go down onto the ground (the polyline itself changes).
    std::vector<SVector3> avPoints;
    const bool bPolyline = rHost.GetPolylinePoints(p_nInstance, avPoints);
    for (size_t i = 0; i < avPoints.size(); ++i)
    {
        float fGround = 0.0f;
        // A point with no ground under it keeps its height; the others are still moved.
        if (!rHost.ProbeGround(avPoints[i], fGround))
            continue;
        SVector3 vPoint = avPoints[i];
        // Only the height changes, to one unit above the ground: ground at 12.0 puts the point at
        // 13.0. The write goes to the host's polyline, while avPoints keeps the points as they
        // were read.
        vPoint.y = fGround + 1.0f;
        rHost.SetPolylinePoint(p_nInstance, static_cast<int32_t>(i), vPoint);
    }
    rEntry.m_nPoints = static_cast<int16_t>(p_nPoints & 0xFFFF);
    // The comparison uses the 16-bit value just stored. Asking for too many points is only
    // reported: the request is still completed and counted below.
    if (!bPolyline || rEntry.m_nPoints > static_cast<int32_t>(avPoints.size()))
        ReportGameplayError("AddItemWithRandomPos : nombre de points a generer superieur aux nombre de points de la "
                            "polyline %s %d-%d",
                            szName, rEntry.m_nPoints, static_cast<int32_t>(avPoints.size()));
    rEntry.m_nCountMin = static_cast<int16_t>(p_nMin & 0xFFFF);
    rEntry.m_nCountMax = static_cast<int16_t>(p_nMax & 0xFFFF);
    rEntry.m_fSpacing = static_cast<float>(p_nSpacing);
    ++m_nRandomItems;
}
