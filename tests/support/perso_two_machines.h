// One player character on the two machines of a loopback pair, as the
// player tests that exchange its records and events set it up.
#pragma once

#include <cstdint>
#include <memory>

#include "game/player/personnage.h"
#include "network/network_context.h"
#include "support/network_loopback.h"

// The host's context gets the character made first (player index 0), the
// client's the one made second (index 1); both are owned by p_nOwner, so the
// one on the other machine is the owner's replica.
inline void MakePlayerOnTwoMachines(CNetLoopback& p_rNet, int16_t p_nOwner, std::unique_ptr<CPersonnage>* p_pHost,
                                    std::unique_ptr<CPersonnage>* p_pClient)
{
    {
        Network::CScopedContext Scope(&p_rNet.m_Host);
        *p_pHost = std::make_unique<CPersonnage>(kPersonnageKind);
        (*p_pHost)->InitPlayer(0);
        (*p_pHost)->SetNetworkOwner(p_nOwner);
    }
    {
        Network::CScopedContext Scope(&p_rNet.m_Client);
        *p_pClient = std::make_unique<CPersonnage>(kPersonnageKind);
        (*p_pClient)->InitPlayer(1);
        (*p_pClient)->SetNetworkOwner(p_nOwner);
    }
}
