// Headless runner of a compiled level script: feeds game events tick by
// tick and records, per tick, the blocks run and the messages drained. It
// runs one machine alone (direct mode), or a host and a client in one
// process joined by loopback network streams, each recording the events of
// the entities it controls and replaying both message stacks.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace ZunScript {

struct SScriptRunEvent {
    uint32_t m_nTick = 0;
    int m_nKind = 0;      // event kind (0 to 16)
    int32_t m_anArgs[3] = {0, 0, 0};
    int m_nLine = 0;
};

class CScriptRunner {
public:
    // Event list, one line each: "<tick> <event> <arguments>" where event is
    // setvar var value | enter|in|leave source volume entity |
    // persoenter|persoin|persoleave volume entity |
    // press|colin|unpress|persopress|persocolin|persounpress collision entity |
    // resetflags|setflags|clearflags block mask; and "owner <entity> host|client"
    // (entities are the host's unless said). ';' starts a comment. Ticks start at 1.
    bool ParseEvents(const std::string& p_rText, std::string* p_pError);
    void SetSeed(uint32_t p_nSeed) { m_nSeed = p_nSeed; }

    // Runs the initialisation passes and ticks 0 to p_nTicks - 1. False when
    // the image is refused.
    bool RunSingle(const std::vector<uint8_t>& p_rImage, uint32_t p_nTicks, std::vector<std::string>& p_rLog);
    bool RunPair(const std::vector<uint8_t>& p_rImage, uint32_t p_nTicks, std::vector<std::string>& p_rHostLog,
                 std::vector<std::string>& p_rClientLog);

    const std::vector<SScriptRunEvent>& GetEvents() const { return m_aEvents; }

private:
    std::vector<SScriptRunEvent> m_aEvents;
    std::map<uint32_t, int> m_aOwners;  // entity -> peer
    uint32_t m_nSeed = 1;
};

}  // namespace ZunScript
