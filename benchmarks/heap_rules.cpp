// The heap rule the game runs under, set before any benchmark runs.
//
// The GL backend sets glibc's trim threshold when the game's device is made,
// early in start-up, and that also stops glibc from moving its mapping
// threshold later: from then on every block over 128 KiB is mapped when made
// and unmapped when freed. Without this, a benchmark process only came under
// that rule once some GL benchmark had made a device, and before that glibc
// raised the threshold after each large free (up to 32 MiB): a load then ran
// under other rules depending on what had run before it in the random order
// (heap blocks after a 100k-face world's frees, a mapping per large block
// after a GL benchmark), and a pair's ratio moved with the order rather than
// with the code. Set here, every benchmark and its peer run under the game's
// rule whatever ran before them.

#include <malloc.h>

namespace
{
constexpr int kHeapTopKept = 64 << 20; // as the GL backend keeps it (gl_backend.cpp)

const bool g_bHeapRuleSet = mallopt(M_TRIM_THRESHOLD, kHeapTopKept) == 1;
} // namespace
