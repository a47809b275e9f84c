// The sample level run by the game with a level script of the test's own,
// seen through the script camera, and its frame read back.
#pragma once

#include <string>

#include "support/game_frame_capture.h"

namespace AppTest
{
// The sample level's script source p_sSource with, at the end of its start
// block, the script camera put at the camera point p_sCamera and aimed at the
// instance p_sTarget, p_nAbove units above its foot; empty when the source
// has no start block.
std::string AimSampleScriptCamera(std::string p_sSource, const std::string& p_sCamera, const std::string& p_sTarget,
                                  int p_nAbove);

// Runs the sample level with p_sSource assembled as its level script (the
// rest of the data linked) through the script camera at 1 p.m., and reads
// its 250th frame into p_pOut (kept as p_szShot) and the run's log into
// p_pLog. False when the script does not assemble, a file could not be
// written or no frame was captured.
bool CaptureSampleLevelWithScript(const std::string& p_sSource, const char* p_szShot, SCapturedImage* p_pOut,
                                  std::string* p_pLog);
} // namespace AppTest
