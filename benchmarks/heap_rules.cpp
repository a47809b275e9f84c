// The heap rules of the benchmark program, set once before any benchmark runs.
//
// glibc's malloc moves its thresholds as a process goes: freeing a block it
// had mapped on its own (at first, any over 128 KiB) raises the size from
// which it maps blocks to that block's size (up to 32 MiB), and setting any
// threshold, as the GL backend does when its first device is made, freezes
// them where they stand. In one process that runs every benchmark in random
// order, a load then met other rules depending on what ran before it: after a
// 100k-face world's multi-megabyte frees its buffers came from the heap, after
// a GL benchmark that froze the start value every whole-file read mapped and
// unmapped its read buffer (and each unmapping stops every core the process
// ran on to flush it), and the pair's figures moved with the order rather than
// with the code. Fixed here, every benchmark and its peer run under the same
// rules, whatever ran before them: blocks up to the top of glibc's own range
// come from the heap, and the heap's free top is kept as the GL backend keeps it.

#include <malloc.h>

namespace
{
constexpr int kMapFromBytes = 32 << 20; // glibc's own top for the moving threshold on 64-bit
constexpr int kHeapTopKept = 64 << 20;  // as the GL backend keeps it between frames

const bool g_bHeapRulesSet =
    mallopt(M_MMAP_THRESHOLD, kMapFromBytes) == 1 && mallopt(M_TRIM_THRESHOLD, kHeapTopKept) == 1;
} // namespace
