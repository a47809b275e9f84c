// Start and stop of the network layer, its once-a-frame step, the network
// clock, the periodic write walk under a byte budget, and traffic counters.
#pragma once

#include <cstdint>

#include "network/network_context.h"

namespace Network {

// Initialises LZO and the socket manager (hooks) and creates the object manager.
bool Start(int32_t p_nMaxPeers);
void Stop();
bool IsStarted();

// One network step: clock, socket poll, write step, events, read step.
// The level update passes false, so that the main loop's call (true) in
// the same pass does nothing and exactly one step runs per frame.
void Update(bool p_bFlag);

float GetTime();
void SetTime(float p_fSeconds);
float GetFrameTime();
int32_t GetMaxPeers();

void SetReadWriteEnabled(bool p_bRead, bool p_bWrite);
bool IsReadEnabled();
bool IsWriteEnabled();

// "Delta between updates" (the scripts adapt it between 0.05 and 0.5 s).
void SetUpdateDelta(float p_fSeconds);
// "Max bytes per second"; 0 means no limit.
void SetMaxBytesPerSecond(int32_t p_nBytes);

void WriteAllObjects();
void ReportTraffic();

void Update(CNetworkContext& p_rContext, bool p_bFlag);
void WriteAllObjects(CNetworkContext& p_rContext);
void ReportTraffic(CNetworkContext& p_rContext);

}  // namespace Network
