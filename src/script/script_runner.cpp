/*
 * Turns a text list of events into timed records and plays them into one machine, or into a host
 * and a client joined by a loopback link, producing one text line per replayed tick. ParseEvents
 * fills the event and owner lists that the runs then read. A run starts each side, posts the
 * events of a tick, ends that tick, and lets the side replay whatever its network state allows.
 * The script calls act on the current machine, so each side makes itself current before it works,
 * and a run puts the earlier machine back at its end.
 */
#include "script/script_runner.h"

#include <cstdlib>
#include <memory>
#include <sstream>

#include "network/loopback_buffer.h"
#include "network/network_update.h"
#include "network/object_manager.h"
#include "script/script_network.h"
#include "script/script_sync.h"
#include "script/zun_script.h"

namespace ZunScript {
namespace {

constexpr uint32_t k_nTickLength = 20;  // hundredths of a second per script tick

// m_nArgs is the number of words required after the event name, at most 3 because they are stored
// in SScriptRunEvent::m_anArgs.
struct SEventName {
    const char* m_pszName;
    int m_nKind;
    int m_nArgs;
};

const SEventName g_aEventNames[] = {
    {"setvar", e_ScriptEvent_SetVariable, 2},
    {"enter", e_ScriptEvent_VolumeEnter, 3},
    {"in", e_ScriptEvent_VolumeMessageIn, 3},
    {"leave", e_ScriptEvent_VolumeMessageLeave, 3},
    {"persoenter", e_ScriptEvent_VolumePersoEnter, 2},
    {"persoin", e_ScriptEvent_VolumePersoIn, 2},
    {"persoleave", e_ScriptEvent_VolumePersoLeave, 2},
    {"press", e_ScriptEvent_CollisionPress, 2},
    {"colin", e_ScriptEvent_CollisionMessageIn, 2},
    {"unpress", e_ScriptEvent_CollisionUnPress, 2},
    {"persopress", e_ScriptEvent_CollisionPersoPress, 2},
    {"persocolin", e_ScriptEvent_CollisionPersoIn, 2},
    {"persounpress", e_ScriptEvent_CollisionPersoUnpress, 2},
    {"resetflags", e_ScriptEvent_ResetBlockFlags, 2},
    {"setflags", e_ScriptEvent_SetBlockFlags, 2},
    {"clearflags", e_ScriptEvent_ClearBlockFlags, 2},
};

// Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0, so "010" is 8. The range runs
// up to UINT32_MAX so that masks can be written unsigned: "0xFFFFFFFF" passes and is stored as -1.
// Input too large for strtoll is clamped by it and then fails the range test. On failure the
// output is left untouched.
bool ParseInt(const std::string& s, int32_t& p_rValue) {
    if (s.empty()) return false;
    char* pEnd = nullptr;
    const long long v = std::strtoll(s.c_str(), &pEnd, 0);
    if (*pEnd != '\0' || v < INT32_MIN || v > UINT32_MAX) return false;
    p_rValue = static_cast<int32_t>(v);
    return true;
}

std::string FormatMessage(const SScriptMessage& p_rMessage) {
    std::string s = std::to_string(p_rMessage.m_nCode) + "(";
    // The count is limited to 0 to 10, the arguments a message can hold, so that a bad count
    // cannot index past the array. Code 5 with arguments 1 and 2 gives "5(1,2)".
    const int nArgs = p_rMessage.m_nArgc < 0 ? 0 : (p_rMessage.m_nArgc > 10 ? 10 : p_rMessage.m_nArgc);
    for (int i = 0; i < nArgs; ++i) {
        if (i) s += ',';
        s += std::to_string(p_rMessage.m_anArgs[i]);
    }
    s += ')';
    return s;
}

// The game's side of one machine: posts events, steps ticks, drains messages.
class CRunSide {
public:
    explicit CRunSide(std::vector<std::string>& p_rLog) : m_rLog(p_rLog) {}

    // Builds the machine and runs its initialisation blocks before any tick. The seed is set
    // before the first block can run. A refused image returns early, with no hook installed and
    // nothing logged.
    bool Start(const std::vector<uint8_t>& p_rImage, uint32_t p_nSeed) {
        m_Machine.MakeCurrent();
        m_Machine.SetRandomSeed(p_nSeed);
        if (!BuildFromImage(p_rImage)) return false;
        // The hook captures this side's address, so the side must neither move nor die while the
        // hook can still be called.
        SetHostHook([this](const SScriptMessage& p_rMessage) {
            std::string sCall = "call ";
            sCall += FormatMessage(p_rMessage);
            m_aHostCalls.push_back(sCall);
            return false;
        });
        Reset();
        InitNetwork();
        SetDirectMode();
        ResetNetworkSync();
        // Host calls and messages are drained after each block, so a line holds just what that
        // block produced, host calls first. A silent block gets no line but still uses up a
        // number: if only the third one sends something, the log has just "init b2: ...".
        for (uint32_t b = 0; RunNextInitBlock(); ++b) {
            std::string sLine;
            for (const std::string& s : m_aHostCalls) {
                sLine += ' ';
                sLine += s;
            }
            m_aHostCalls.clear();
            for (int i = 0; i < GetMessageCount(); ++i) {
                sLine += ' ';
                sLine += FormatMessage(GetMessage(i));
            }
            ClearMessages();
            if (!sLine.empty()) {
                std::string sInit = "init b";
                sInit += std::to_string(b);
                sInit += ':';
                sInit += sLine;
                m_rLog.push_back(sInit);
            }
        }
        // Tracing starts after the initialisation blocks, which keeps them out of the run list of
        // the first tick.
        m_Machine.SetTrace(true);
        return true;
    }

    void Post(const SScriptRunEvent& e) {
        m_Machine.MakeCurrent();
        const int32_t* a = e.m_anArgs;
        // Three routes: a variable is set directly, the volume events that carry a source, a
        // volume and an entity go through PostMessage, and the rest pass their own kind on with
        // two arguments. An event kind that needs its third argument must have its own case, since
        // the default drops it.
        switch (e.m_nKind) {
            case e_ScriptEvent_SetVariable: SetVariable(a[0], a[1]); break;
            case e_ScriptEvent_VolumeEnter: PostMessage(e_ScriptSync_VolumeEnter, a[0], a[1], a[2]); break;
            case e_ScriptEvent_VolumeMessageIn: PostMessage(e_ScriptSync_VolumeMessageIn, a[0], a[1], a[2]); break;
            case e_ScriptEvent_VolumeMessageLeave: PostMessage(e_ScriptSync_VolumeLeave, a[0], a[1], a[2]); break;
            default: PushEvent2(e.m_nKind, a[0], a[1]); break;
        }
    }

    // Runs every tick that can be replayed, as the main game's script step does.
    void Process() {
        m_Machine.MakeCurrent();
        CScriptNetwork& rNet = m_Machine.GetNetwork();
        // One call may replay several ticks or none, depending on how far the network state has
        // got.
        while (rNet.IsProcessedBehind()) {
            // Ticks are counted past the 16-bit wrap for the log and the clock.
            const uint32_t nTick = rNet.GetProcessedTickCount();
            const int r = ProcessTick();
            // Result 2 ends the replay at once, without Update, a clock change or a log line.
            if (r == 2) return;
            Update();
            // Result 1 still gets its Update, but no clock change or line. The trace and the
            // messages are not drained here, so they are left for a later tick that is logged.
            if (r == 1) continue;
            // The clock follows the count of processed ticks and not real time: after 3 ticks it
            // reads 60 hundredths.
            SetTime(rNet.GetProcessedTickCount() * k_nTickLength);
            std::string sRun;
            for (uint32_t v : m_Machine.GetTrace()) {
                // A trace word has the reason in its top byte and the block number in the low 24
                // bits. Block 12 run by a during timer prints as "during:b12"; a word with neither
                // timer reason prints as plain "b12".
                const uint32_t nWhy = v & 0xFF000000u;
                if (!sRun.empty()) sRun += ' ';
                sRun += nWhy == CScriptMachine::e_Trace_Delay ? "delay:b" : nWhy == CScriptMachine::e_Trace_During ? "during:b" : "b";
                sRun += std::to_string(v & 0xFFFFFF);
            }
            m_Machine.GetTrace().clear();
            std::string sMessages;
            for (const std::string& s : m_aHostCalls) {
                sMessages += ' ';
                sMessages += s;
            }
            m_aHostCalls.clear();
            for (int i = 0; i < GetMessageCount(); ++i) {
                sMessages += ' ';
                sMessages += FormatMessage(GetMessage(i));
            }
            ClearMessages();
            std::string sLine = "tick ";
            sLine += std::to_string(nTick);
            sLine += ": run [";
            sLine += sRun;
            sLine += "] msg [";
            // Each message was added with a space before it, so copying from position 1 drops the
            // first one. The test keeps an empty text from being read past its end.
            if (!sMessages.empty()) sLine.append(sMessages, 1, std::string::npos);
            sLine += ']';
            m_rLog.push_back(sLine);
        }
    }

    CScriptMachine m_Machine;

private:
    // Held by reference, so the caller's log must outlive the side.
    std::vector<std::string>& m_rLog;
    std::vector<std::string> m_aHostCalls;
};

// A constant frame time keeps the network's pacing independent of the speed of the computer
// running it.
float FixedFrameTime() { return 1.0f / 60.0f; }

void StartContext(Network::CNetworkContext& p_rContext) {
    // The network calls below take no context, so this scope selects the one they configure and
    // must live until the last of them.
    Network::CScopedContext scope(&p_rContext);
    Network::SNetworkHooks hooks;
    hooks.m_pfnGetFrameTime = &FixedFrameTime;
    Network::SetNetworkHooks(hooks);
    Network::Start(Network::kMaxPeerCount);
    Network::SetReadWriteEnabled(true, true);
}

}  // namespace

// Replaces both lists. On an error it stops at the bad line, and the entries read before it stay
// in the lists, so a caller must not run after a false result. The line "3 enter 1 2 40" becomes
// tick 3 with arguments {1, 2, 40}.
bool CScriptRunner::ParseEvents(const std::string& p_rText, std::string* p_pError) {
    m_aEvents.clear();
    m_aOwners.clear();
    std::istringstream in(p_rText);
    std::string sLine;
    int nLine = 0;
    auto fail = [&](const std::string& p_rWhy) {
        if (p_pError) *p_pError = "events:" + std::to_string(nLine) + ": " + p_rWhy;
        return false;
    };
    while (std::getline(in, sLine)) {
        ++nLine;
        const size_t nComment = sLine.find(';');
        if (nComment != std::string::npos) sLine.resize(nComment);
        std::istringstream words(sLine);
        std::vector<std::string> w;
        for (std::string s; words >> s;) w.push_back(s);
        if (w.empty()) continue;
        if (w[0] == "owner") {
            int32_t nEntity = 0;
            if (w.size() != 3 || !ParseInt(w[1], nEntity) || (w[2] != "host" && w[2] != "client")) {
                return fail("owner <entity> host|client expected");
            }
            // Entities are keyed by their low 24 bits, so a value with higher bits set finds the
            // same owner. A later line for the same entity replaces the earlier one.
            m_aOwners[static_cast<uint32_t>(nEntity) & 0xFFFFFF] = w[2] == "host" ? 0 : 1;
            continue;
        }
        SScriptRunEvent e;
        e.m_nLine = nLine;
        int32_t nTick = 0;
        // Both runs replay tick 0 before they post anything, so an event for it would never be
        // delivered.
        if (!ParseInt(w[0], nTick) || nTick < 1) return fail("a tick of 1 or more expected, not '" + w[0] + "'");
        e.m_nTick = static_cast<uint32_t>(nTick);
        const SEventName* pName = nullptr;
        for (const SEventName& n : g_aEventNames) {
            if (w.size() > 1 && w[1] == n.m_pszName) pName = &n;
        }
        if (!pName) return fail("unknown event '" + (w.size() > 1 ? w[1] : std::string()) + "'");
        // Two words, the tick and the name, come before the arguments: "setvar" takes 2, so its
        // line must have exactly 4 words.
        if (w.size() != static_cast<size_t>(2 + pName->m_nArgs)) {
            return fail(std::string(pName->m_pszName) + " takes " + std::to_string(pName->m_nArgs) + " arguments");
        }
        e.m_nKind = pName->m_nKind;
        for (int i = 0; i < pName->m_nArgs; ++i) {
            if (!ParseInt(w[2 + i], e.m_anArgs[i])) return fail("'" + w[2 + i] + "' is not a number");
        }
        m_aEvents.push_back(e);
    }
    return true;
}

// Events for tick t are posted before EndTick closes it, in the order of the event list. The first
// EndTick and Process run without events, and events at p_nTicks or later are not posted.
bool CScriptRunner::RunSingle(const std::vector<uint8_t>& p_rImage, uint32_t p_nTicks,
                              std::vector<std::string>& p_rLog) {
    p_rLog.clear();
    CScriptMachine& rPrevious = CScriptMachine::Current();
    CRunSide side(p_rLog);
    bool bOk = side.Start(p_rImage, m_nSeed);
    if (bOk) {
        EndTick();
        side.Process();
        for (uint32_t t = 1; t < p_nTicks; ++t) {
            for (const SScriptRunEvent& e : m_aEvents) {
                if (e.m_nTick == t) side.Post(e);
            }
            side.m_Machine.MakeCurrent();
            EndTick();
            side.Process();
        }
    }
    // Done while the side still exists, so the current machine is never one that has been
    // destroyed.
    rPrevious.MakeCurrent();
    return bOk;
}

// Runs both machines in lockstep on one thread, from the same image and seed. The two logs are
// kept apart so that they can be compared tick by tick.
bool CScriptRunner::RunPair(const std::vector<uint8_t>& p_rImage, uint32_t p_nTicks,
                            std::vector<std::string>& p_rHostLog, std::vector<std::string>& p_rClientLog) {
    p_rHostLog.clear();
    p_rClientLog.clear();
    CScriptMachine& rPrevious = CScriptMachine::Current();
    bool bOk = true;
    {
        // Destroyed in reverse: machines, script objects, streams, contexts.
        Network::CNetworkContext host, client;
        StartContext(host);
        StartContext(client);
        Network::CLoopbackLink link;
        link.Connect(host, client);
        {
            CScriptNetLink hostLink(host), clientLink(client);
            CRunSide hostSide(p_rHostLog), clientSide(p_rClientLog);
            CRunSide* apSides[2] = {&hostSide, &clientSide};
            hostSide.m_Machine.GetNetwork().SetLink(&hostLink);
            clientSide.m_Machine.GetNetwork().SetLink(&clientLink);
            for (int i = 0; i < 2 && bOk; ++i) {
                bOk = apSides[i]->Start(p_rImage, m_nSeed);
                // The index is captured by value, giving each machine its own answer: after "owner
                // 40 client", entity 40 is local to side 1 alone. An entity without an owner line
                // belongs to side 0, the host. The test reads m_aOwners at each call, so the
                // runner must outlive the machines.
                apSides[i]->m_Machine.SetEntityLocalTest([this, i](uint32_t p_nEntity) {
                    auto it = m_aOwners.find(p_nEntity);
                    return (it == m_aOwners.end() ? 0 : it->second) == i;
                });
            }
            auto step = [&]() {
                // The host is updated first, so data the client sends in round one can reach it
                // only in round two. A single round would favour one direction.
                for (int k = 0; k < 2; ++k) {
                    Network::Update(host, true);
                    Network::Update(client, true);
                }
            };
            if (bOk) {
                for (Network::CNetworkContext* pContext : {&host, &client}) {
                    Network::CScopedContext scope(pContext);
                    Network::SetAllObjectsSynchronised();
                }
                // Start put both machines in direct mode. Both leave it, with both stacks active,
                // before the first exchange.
                for (CRunSide* pSide : apSides) {
                    pSide->m_Machine.MakeCurrent();
                    SetStackActive(0, true);
                    SetStackActive(1, true);
                    LeaveDirectMode();
                }
                step();
                for (CRunSide* pSide : apSides) pSide->Process();
                for (uint32_t t = 1; t < p_nTicks; ++t) {
                    // Both sides get each event, and the local test set above tells a machine
                    // which entities are its own. The phases must stay apart: all posts, both
                    // EndTicks, the exchange, then both replays. Replaying one side before the
                    // exchange would leave it without the other's data for this tick.
                    for (CRunSide* pSide : apSides) {
                        for (const SScriptRunEvent& e : m_aEvents) {
                            if (e.m_nTick == t) pSide->Post(e);
                        }
                    }
                    for (CRunSide* pSide : apSides) {
                        pSide->m_Machine.MakeCurrent();
                        EndTick();
                    }
                    step();
                    for (CRunSide* pSide : apSides) pSide->Process();
                }
            }
            rPrevious.MakeCurrent();
        }
        // The script links and machines are gone by now, while both contexts the link joins still
        // exist.
        link.Disconnect();
    }
    return bOk;
}

}  // namespace ZunScript
