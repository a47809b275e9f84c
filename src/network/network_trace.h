// The registration trace (QELBRIN_NETWORK_TRACE=1): every object slot and
// instance reference taken is logged, by number, class and the game
// instance's id when it is one, so that two machines' logs show whether they
// number the same objects alike. An object registers in its constructor,
// before its class is complete: its line is written once it is, at the next
// network step or flush.
#pragma once

#include <cstdint>

#include "network/network_context.h"

namespace Network {

void SetNetworkTrace(bool p_bOn);
bool IsNetworkTraceOn();
// The id a line gives an instance (a game instance's engine id); false for none.
using FnTraceId = bool (*)(const CNetworkInstance* p_pInstance, uint32_t* p_pId);
void SetNetworkTraceIdSource(FnTraceId p_pfnSource);

// Called by the tables: a slot or reference was just taken.
void TraceObjectSlot(CNetworkContext& p_rContext, int32_t p_nSlot, int16_t p_nOwner);
void TraceInstanceReference(CNetworkContext& p_rContext, uint32_t p_nReference, const CNetworkInstance* p_pInstance);
// Writes the lines of the registrations not yet logged.
void FlushNetworkTrace(CNetworkContext& p_rContext);
void FlushNetworkTrace();
// The instance references' lines alone: safe while objects are being
// destroyed (no object's class is asked of its slot then).
void FlushTracedReferences(CNetworkContext& p_rContext);

}  // namespace Network
