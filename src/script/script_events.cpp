// Events from the game: applied at once in direct mode, recorded on the
// local message stack in an online game.
#include <cstdint>

#include "script/script_event_kind.h"
#include "script/script_machine.h"
#include "script/script_network.h"
#include "script/script_report.h"

namespace ZunScript {
namespace {

// Takes in game events and carries them to the script tables of variables, volumes, collisions and
// block flags. PushEvent3 and PushEvent2 check the kind and drop the event while the network is
// frozen. In direct mode they then call ApplyEvent at once; otherwise they record the payload,
// provided this machine answers for the entity. IsEventValid repeats ApplyEvent's index checks
// without changing or reporting anything. Table indices are cut to their low 24 bits first, so the
// top byte of a value takes no part in a lookup.
constexpr uint32_t k_nMask24 = 0xFFFFFF;

// Expects an index already masked to 24 bits and unsigned. A negative input such as -1 arrives as
// 16777215, so the upper bound alone rejects it unless the table is that large.
bool CheckIndex(uint32_t p_nIndex, size_t p_nCount, int p_nKind, const char* p_pszWhat) {
    if (p_nIndex < p_nCount) return true;
    Report("ZunScript: evenement %d: %s %u hors table (%zu), ignore", p_nKind, p_pszWhat, p_nIndex, p_nCount);
    return false;
}

}  // namespace

// Returns false, with nothing changed, when no script is built, the index is outside its table or
// the kind has no case here. Which value holds the index depends on the kind.
bool CScriptMachine::ApplyEvent(int p_nKind, int32_t p_nA, int32_t p_nB, int32_t p_nC) {
    if (!IsBuilt()) return false;
    const uint32_t a = static_cast<uint32_t>(p_nA) & k_nMask24;
    const uint32_t b = static_cast<uint32_t>(p_nB) & k_nMask24;
    const uint32_t c = static_cast<uint32_t>(p_nC) & k_nMask24;
    switch (p_nKind) {
        case e_ScriptEvent_SetVariable:
            // 0xFFFFFF, which is -1 after masking, skips the table check and goes on to
            // WriteVariable. IsEventValid makes the same exception, so the two must stay in step.
            if (a != k_nMask24 && !CheckIndex(a, m_aVariables.size(), p_nKind, "variable")) return false;
            // The value is passed unmasked: -5 stays -5, where the masked b would give 0xFFFFFB.
            WriteVariable(a, p_nB);
            return true;
        case e_ScriptEvent_VolumeEnter:
        case e_ScriptEvent_VolumeMessageIn:
        case e_ScriptEvent_VolumeMessageLeave: {
            // For these three kinds the volume is the second value and the entity the third; the
            // perso kinds below take the volume from the first.
            if (!CheckIndex(b, m_aVolumes.size(), p_nKind, "volume")) return false;
            world_volume& v = m_aVolumes[b];
            if (p_nKind == e_ScriptEvent_VolumeEnter) v.MessageEnter(m_Entries, m_nUpdateCounter, c);
            else if (p_nKind == e_ScriptEvent_VolumeMessageIn) v.MessageIn(m_Entries, m_nUpdateCounter, c);
            else v.MessageLeave(m_Entries, c);
            // The wake comes after the entry list is updated, and happens whether or not the
            // message altered it.
            WakeVolume(b);
            return true;
        }
        case e_ScriptEvent_VolumePersoEnter:
        case e_ScriptEvent_VolumePersoIn:
        case e_ScriptEvent_VolumePersoLeave: {
            if (!CheckIndex(a, m_aVolumes.size(), p_nKind, "volume")) return false;
            world_volume& v = m_aVolumes[a];
            if (p_nKind == e_ScriptEvent_VolumePersoEnter) v.MessagePersoEnter(m_Entries, m_nUpdateCounter, b);
            else if (p_nKind == e_ScriptEvent_VolumePersoIn) v.MessagePersoIn(m_nUpdateCounter);
            else v.MessagePersoLeave(m_Entries, b);
            WakeVolume(a);
            return true;
        }
        case e_ScriptEvent_CollisionPress:
        case e_ScriptEvent_CollisionMessageIn:
        case e_ScriptEvent_CollisionUnPress:
        case e_ScriptEvent_CollisionPersoPress:
        case e_ScriptEvent_CollisionPersoIn:
        case e_ScriptEvent_CollisionPersoUnpress: {
            if (!CheckIndex(a, m_aCollisions.size(), p_nKind, "collision")) return false;
            world_collision& w = m_aCollisions[a];
            switch (p_nKind) {
                case e_ScriptEvent_CollisionPress: w.MessagePress(m_Entries, b); break;
                case e_ScriptEvent_CollisionMessageIn: w.MessageIn(m_Entries, b); break;
                case e_ScriptEvent_CollisionUnPress: w.UnPress(m_Entries, b); break;
                case e_ScriptEvent_CollisionPersoPress: w.MessagePersoPress(m_Entries, b); break;
                case e_ScriptEvent_CollisionPersoIn: w.MessagePersoIn(); break;
                default: w.MessagePersoUnpress(m_Entries, b); break;
            }
            WakeCollision(a);
            return true;
        }
        case e_ScriptEvent_ResetBlockFlags:
        case e_ScriptEvent_SetBlockFlags:
        case e_ScriptEvent_ClearBlockFlags:
        case e_ScriptEvent_TestBlockFlags: {
            if (!CheckIndex(a, m_aBlockFlags.size(), p_nKind, "bloc")) return false;
            uint32_t& rFlags = m_aBlockFlags[a];
            // Kept so that set and clear wake the block only on a real change: with flags 5,
            // setting mask 4 leaves 5 and wakes nobody, while clearing 4 gives 1 and wakes it.
            const uint32_t nOld = rFlags;
            const uint32_t nMask = static_cast<uint32_t>(p_nB);
            if (p_nKind == e_ScriptEvent_ResetBlockFlags) {
                // A reset wakes nobody, even when flags were set. The test kind changes nothing
                // either and just returns true.
                rFlags = 0;
            } else if (p_nKind == e_ScriptEvent_SetBlockFlags) {
                rFlags |= nMask;
                if (rFlags != nOld) WakeBlock(a);
            } else if (p_nKind == e_ScriptEvent_ClearBlockFlags) {
                rFlags &= ~nMask;
                if (rFlags != nOld) WakeBlock(a);
            }
            return true;
        }
        default:
            Report("ZunScript: evenement de sorte %d inconnu, ignore", p_nKind);
            return false;
    }
}

// Reads the first two payload values, so the array must hold at least two.
bool CScriptMachine::IsEventValid(int p_nKind, const int32_t* p_pPayload) const {
    const uint32_t a = static_cast<uint32_t>(p_pPayload[0]) & k_nMask24;
    const uint32_t b = static_cast<uint32_t>(p_pPayload[1]) & k_nMask24;
    if (p_nKind == e_ScriptEvent_SetVariable) return a == k_nMask24 || a < m_aVariables.size();
    if (p_nKind >= e_ScriptEvent_VolumeEnter && p_nKind <= e_ScriptEvent_VolumeMessageLeave) return b < m_aVolumes.size();
    if (p_nKind >= e_ScriptEvent_VolumePersoEnter && p_nKind <= e_ScriptEvent_VolumePersoLeave) return a < m_aVolumes.size();
    if (p_nKind >= e_ScriptEvent_CollisionPress && p_nKind <= e_ScriptEvent_CollisionPersoUnpress) {
        return a < m_aCollisions.size();
    }
    if (p_nKind >= e_ScriptEvent_ResetBlockFlags && p_nKind <= e_ScriptEvent_TestBlockFlags) return a < m_aBlockFlags.size();
    // The end of tick names no table entry, so it is valid without an index check, though
    // ApplyEvent has no case for it.
    return p_nKind == e_ScriptEvent_EndOfTick;
}

// Without the world's test a client records no event of an entity: said once.
void CScriptMachine::NoteEntityTestMissing(int32_t p_nEntity) {
    if (m_fnEntityIsLocal || p_nEntity == -1 || m_bEntityTestReported) return;
    m_bEntityTestReported = true;
    Report("ZunScript: no entity test installed: this machine records no event of entity %d (only the host "
           "records them)",
           p_nEntity);
}

bool CScriptMachine::IsLocalEntity(int32_t p_nEntity) const {
    // Events without an entity, and all events when no test is installed, fall to the host or an
    // offline machine, so that a client does not record them too.
    if (p_nEntity == -1 || !m_fnEntityIsLocal) return m_pNetwork->IsHostOrOffline();
    return m_fnEntityIsLocal(static_cast<uint32_t>(p_nEntity) & k_nMask24);
}

void CScriptMachine::PushEvent3(int p_nKind, int32_t p_nA, int32_t p_nB, int32_t p_nC) {
    if (p_nKind < 0 || p_nKind > 3) {
        Report("ZunScript::PushEvent3: sorte %d refusee", p_nKind);
        return;
    }
    CScriptNetwork& net = *m_pNetwork;
    if (net.IsFrozen()) return;
    net.SelectLocalStack();
    // A variable has no owning entity: -1 makes IsLocalEntity choose the host or an offline
    // machine, whatever the caller passed.
    if (p_nKind == e_ScriptEvent_SetVariable) p_nC = -1;
    if (net.IsDirectMode()) {
        ApplyEvent(p_nKind, p_nA, p_nB, p_nC);
        return;
    }
    if (!IsLocalEntity(p_nC)) {  // the machine that controls it sends it
        NoteEntityTestMissing(p_nC);
        return;
    }
    const int32_t anPayload[3] = {p_nA, p_nB, p_nC};
    net.PushLocal(p_nKind, anPayload);
}

// Takes the kinds from 4 to 16, which need two values; the third is filled with 0 so that both
// paths see the same three-value layout as PushEvent3.
void CScriptMachine::PushEvent2(int p_nKind, int32_t p_nA, int32_t p_nB) {
    if (p_nKind < 4 || p_nKind > 16) {
        Report("ZunScript::PushEvent2: sorte %d refusee", p_nKind);
        return;
    }
    CScriptNetwork& net = *m_pNetwork;
    if (net.IsFrozen()) return;
    net.SelectLocalStack();
    if (net.IsDirectMode()) {
        ApplyEvent(p_nKind, p_nA, p_nB, 0);
        return;
    }
    if (!IsLocalEntity(p_nB)) {
        NoteEntityTestMissing(p_nB);
        return;
    }
    const int32_t anPayload[3] = {p_nA, p_nB, 0};
    net.PushLocal(p_nKind, anPayload);
}

bool CScriptMachine::IsInVolume(uint32_t p_nVolume, uint32_t p_nEntity) const {
    p_nVolume &= k_nMask24;
    if (p_nVolume >= m_aVolumes.size()) return false;
    const SScriptEntry* e = m_Entries.Find(m_aVolumes[p_nVolume].m_nEntryHead, p_nEntity);
    // An entry can still be in the list after its entity has left, marked by the flag, so finding
    // it is not enough.
    return e && !(e->m_nFlags & e_VolEntry_Left);
}

}  // namespace ZunScript
