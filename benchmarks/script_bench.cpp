// Script machine throughput: instructions per second in a loop-heavy block,
// and volume wake-ups per second with 500 trigger volumes; then the same
// three programs (benchmarks/scripts: a sum loop, nested loops with a
// three-way branch, 100,000 messages) on the machine and on Lua 5.4.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "script/script_assembler.h"
#include "script/script_image_builder.h"
#include "script/script_opcodes.h"
#include "script/zun_script.h"

#ifdef QELBRIN_BENCH_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}
#endif

using namespace ZunScript;

namespace {

// Runs bytecode on a script machine and, when Lua is compiled in, the same work as Lua chunks. The
// first two benchmarks build their images instruction by instruction, while SScriptProgram
// assembles a source file; both ways end in StartMachine. A run is then triggered by writing
// variable 0 or posting volume events, followed by Update. The free script functions work on the
// current machine, so whoever starts one remembers the previous machine and makes it current again
// at the end.
constexpr uint32_t k_nLoopCount = 100000;
// Counted from the loop in LoopImage: five instructions test r0 against 0, four subtract 1 from it
// and one jumps back.
constexpr uint32_t k_nInstructionsPerLoop = 10;
constexpr uint32_t k_nVolumes = 500;
constexpr uint32_t k_nWatcherBlocks = 50;

// b0 counts r0 down from k_nLoopCount to 0 when variable 0 is written.
std::vector<uint8_t> LoopImage() {
    CScriptImageBuilder b;
    const uint32_t v = b.AddVariable(0);
    b.BeginBlock();
    const uint32_t nJump = b.Emit(e_Op_Jump, 0);
    b.Emit(e_Op_Stop);
    // The jump was emitted with a placeholder target. Its operand sits right after the opcode,
    // hence + 1, and now points past the stop, to the code that loads r0.
    b.Patch(nJump + 1, b.GetCodeSize());
    b.Emit(e_Op_PushInt, k_nLoopCount);
    b.Emit(e_Op_PopReg, 0);
    const uint32_t nLoop = b.GetCodeSize();
    b.Emit(e_Op_PushReg, 0);
    b.Emit(e_Op_PushInt, 0);
    b.Emit(e_Op_Eq);
    b.Emit(e_Op_Not);
    // Leaves the loop once r0 equals 0: Eq gives true, Not turns it to false, and the jump is
    // taken. The target is patched below, when the end of the loop is known.
    const uint32_t nExit = b.Emit(e_Op_JumpIfFalse, 0);
    b.Emit(e_Op_PushReg, 0);
    b.Emit(e_Op_PushInt, 1);
    b.Emit(e_Op_Sub);
    b.Emit(e_Op_PopReg, 0);
    b.Emit(e_Op_Jump, nLoop);
    b.Patch(nExit + 1, b.GetCodeSize());
    b.Emit(e_Op_Stop);
    b.AddVariableWatcher(v, 0);
    return b.Build();
}

// 500 volumes, volume i watched by block i % 50; each block reads its flag.
std::vector<uint8_t> VolumeImage() {
    CScriptImageBuilder b;
    for (uint32_t i = 0; i < k_nVolumes; ++i) b.AddVolume();
    for (uint32_t k = 0; k < k_nWatcherBlocks; ++k) {
        b.BeginBlock();
        b.Emit(e_Op_Skip, 0);
        // Block k reads the flag of volume k, whichever of its ten volumes woke it.
        b.Emit(e_Op_VolPersoInside, k);
        // The code size is taken before this instruction is added. The instruction is 2 long,
        // opcode and operand, so the target is the stop right after it and both outcomes end
        // there.
        b.Emit(e_Op_JumpIfFalse, b.GetCodeSize() + 2);
        b.Emit(e_Op_Stop);
    }
    // 500 volumes over 50 blocks give each block ten: block 37 wakes for volumes 37, 87, 137 and
    // so on up to 487.
    for (uint32_t i = 0; i < k_nVolumes; ++i) b.AddVolumeWatcher(i, i % k_nWatcherBlocks);
    return b.Build();
}

// Makes the machine current first, because the calls after it name no machine. The init blocks are
// run until none is left, and the messages are cleared so that the timed runs start with an empty
// queue. The machine stays current on return; restoring the previous one is up to the caller.
void StartMachine(CScriptMachine& p_rMachine, const std::vector<uint8_t>& p_rImage) {
    p_rMachine.MakeCurrent();
    BuildFromImage(p_rImage);
    Reset();
    InitNetwork();
    SetDirectMode();
    ResetNetworkSync();
    while (RunNextInitBlock()) {
    }
    ClearMessages();
}

void BM_ScriptLoopInstructions(benchmark::State& state) {
    CScriptMachine& rPrevious = CScriptMachine::Current();
    auto pMachine = std::make_unique<CScriptMachine>();
    StartMachine(*pMachine, LoopImage());
    for (auto _ : state) {
        // The write wakes the block that watches variable 0, and Update then runs it.
        WriteVariable(0, 1);
        benchmark::DoNotOptimize(Update());
    }
    // One iteration counts as 100,000 * 10 + 8 = 1,000,008 instructions. The 8 are the three
    // before the loop and the five of the last test, which finds r0 at 0.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (k_nLoopCount * k_nInstructionsPerLoop + 8));
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (k_nLoopCount * k_nInstructionsPerLoop + 8), benchmark::Counter::kIsRate);
    // Done before pMachine is destroyed at the closing brace, so the current machine is never a
    // destroyed one.
    rPrevious.MakeCurrent();
}
BENCHMARK(BM_ScriptLoopInstructions)->Unit(benchmark::kMillisecond);

void BM_ScriptVolumeWakeUps(benchmark::State& state) {
    CScriptMachine& rPrevious = CScriptMachine::Current();
    auto pMachine = std::make_unique<CScriptMachine>();
    StartMachine(*pMachine, VolumeImage());
    // Every volume is entered once and that update is left out of the timing, so the loop measures
    // only the repeated events of someone already inside.
    for (uint32_t i = 0; i < k_nVolumes; ++i) PostVolumePersoEnter(static_cast<int32_t>(i), static_cast<int32_t>(i));
    Update();
    for (auto _ : state) {
        for (uint32_t i = 0; i < k_nVolumes; ++i) PostVolumePersoIn(static_cast<int32_t>(i), static_cast<int32_t>(i));
        benchmark::DoNotOptimize(Update());
    }
    // Counts one wake-up for each posted event, 500 an iteration.
    state.counters["wake-ups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * k_nVolumes, benchmark::Counter::kIsRate);
    rPrevious.MakeCurrent();
}
BENCHMARK(BM_ScriptVolumeWakeUps)->Unit(benchmark::kMicrosecond);

// --- the machine against Lua 5.4 --------------------------------------------

constexpr int k_nMessageBatch = 2000;       // messages a wake-up posts (the queue holds 2048)
constexpr int k_nMessageBatches = 50;       // 100,000 messages an iteration
constexpr uint32_t k_nSumResult = 1;        // variable indices in the sources ("go" is 0)
constexpr uint32_t k_nNestedA = 1;

// Reads the file unchanged, byte for byte. A file that does not open gives an empty string.
std::string ReadSource(const char* p_pszName) {
    std::ifstream in(std::string(QELBRIN_BENCH_SCRIPTS_DIR) + "/" + p_pszName, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The machine with an assembled source, started, with no budget in the way
// of one long run (the game keeps its limits).
struct SScriptProgram {
    // The reference to the previous machine is bound before StartMachine changes the current one.
    // If the source does not assemble, the machine is never started and m_bOk stays false, so
    // callers must test it before Run.
    explicit SScriptProgram(const char* p_pszName) : m_rPrevious(CScriptMachine::Current()) {
        std::vector<uint8_t> aImage;
        std::vector<std::string> aErrors;
        CScriptAssembler assembler;
        m_bOk = assembler.Assemble(ReadSource(p_pszName), p_pszName, aImage, aErrors);
        if (!m_bOk) return;
        StartMachine(m_Machine, aImage);
        m_Machine.SetRunBudget(0xFFFFFFFFu);
        m_Machine.SetUpdateBudget(0xFFFFFFFFu);
    }
    // This body runs before m_Machine is destroyed, so the previous machine is current again by
    // then.
    ~SScriptProgram() { m_rPrevious.MakeCurrent(); }
    // Wakes the program's block (variable "go", the first one) and runs it.
    void Run() {
        m_Machine.WriteVariable(0, 1);
        m_Machine.Update();
    }
    CScriptMachine& m_rPrevious;
    CScriptMachine m_Machine;
    bool m_bOk = false;
};

// Computes the reference sum with squares that wrap at 32 bits, so a program has to wrap the same
// way to match. At i = 65537 the square wraps to 131073 and adds 5, where the full square would
// add 2. The sum itself cannot wrap: it is at most 6 * 10,000,000.
int64_t SumLoopExpected() {
    uint32_t s = 0;
    for (uint32_t i = 0; i < 10000000u; ++i) s += (i * i) % 7;
    return s;
}

void BM_ScriptSumLoop(benchmark::State& state) {
    SScriptProgram program("sum_loop.zsa");
    if (!program.m_bOk) return state.SkipWithError("sum_loop.zsa does not assemble");
    int64_t nResult = 0;
    for (auto _ : state) {
        program.Run();
        // The cast to unsigned keeps a value with the top bit set from turning negative when it is
        // widened to 64 bits.
        nResult = static_cast<uint32_t>(program.m_Machine.GetVariable(k_nSumResult));
    }
    if (nResult != SumLoopExpected()) state.SkipWithError("wrong sum");
}

void BM_ScriptNestedLoops(benchmark::State& state) {
    SScriptProgram program("nested_loops.zsa");
    if (!program.m_bOk) return state.SkipWithError("nested_loops.zsa does not assemble");
    for (auto _ : state) program.Run();
    // The expected count is that of a single run, however many iterations were made, so the
    // program must start its count afresh on each wake-up.
    if (program.m_Machine.GetVariable(k_nNestedA) != 3000000) state.SkipWithError("wrong count");
}

void BM_ScriptMessages(benchmark::State& state) {
    SScriptProgram program("messages.zsa");
    if (!program.m_bOk) return state.SkipWithError("messages.zsa does not assemble");
    int64_t nSum = 0;
    for (auto _ : state) {
        for (int k = 0; k < k_nMessageBatches; ++k) {
            program.Run();
            CScriptMessageQueue& rQueue = program.m_Machine.GetQueue();
            for (int i = 0; i < rQueue.GetCount(); ++i) nSum += rQueue.GetMessage(i).m_nCode + rQueue.GetMessage(i).m_anArgs[0];
            // Emptied after each batch: a second batch of 2000 on top of the first would not fit
            // in the queue.
            rQueue.Clear();
        }
    }
    benchmark::DoNotOptimize(nSum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_nMessageBatch * k_nMessageBatches);
}

#ifdef QELBRIN_BENCH_LUA

// The host side of the Lua message test: a queue like the machine's.
struct SLuaQueue {
    SScriptMessage m_aMessages[k_nMessageQueueSize] = {};
    int m_nCount = 0;
};

// Called from Lua as post(code, argument). The queue's address comes from the closure's upvalue,
// set in SLuaProgram. When the queue is full the count stays and the last slot is overwritten.
int LuaPost(lua_State* L) {
    auto* pQueue = static_cast<SLuaQueue*>(lua_touserdata(L, lua_upvalueindex(1)));
    SScriptMessage& r = pQueue->m_aMessages[pQueue->m_nCount < k_nMessageQueueSize ? pQueue->m_nCount++ : k_nMessageQueueSize - 1];
    // An argument that is not an integer raises a Lua error here, which ends the chunk and makes
    // Run return false.
    r.m_nCode = static_cast<int32_t>(luaL_checkinteger(L, 1));
    r.m_nArgc = 1;
    r.m_anArgs[0] = static_cast<int32_t>(luaL_checkinteger(L, 2));
    // Slots are used again after the count is reset, so arguments left from an earlier message are
    // cleared.
    for (int i = 1; i < 10; ++i) r.m_anArgs[i] = 0;
    return 0;
}

struct SLuaProgram {
    explicit SLuaProgram(const char* p_pszName) : L(luaL_newstate()) {
        luaL_openlibs(L);
        // Lua keeps the bare address of m_Queue, so this object must stay where it was
        // constructed.
        lua_pushlightuserdata(L, &m_Queue);
        lua_pushcclosure(L, LuaPost, 1);
        lua_setglobal(L, "post");
        const std::string sSource = ReadSource(p_pszName);
        m_bOk = luaL_loadbuffer(L, sSource.data(), sSource.size(), p_pszName) == LUA_OK;
        // Loading only compiles the chunk. The reference takes it off the stack and keeps it in
        // the registry, so each Run calls it without compiling again.
        if (m_bOk) m_nChunk = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    ~SLuaProgram() { lua_close(L); }
    // Runs the chunk; its results stay on the stack.
    bool Run(int p_nResults) {
        // Drops the results of the previous run, so that the first result of this one is at index
        // 1, where the benchmarks read it.
        lua_settop(L, 0);
        lua_rawgeti(L, LUA_REGISTRYINDEX, m_nChunk);
        return lua_pcall(L, 0, p_nResults, 0) == LUA_OK;
    }
    lua_State* L;
    SLuaQueue m_Queue;
    int m_nChunk = LUA_NOREF;
    bool m_bOk = false;
};

void BM_LuaSumLoop(benchmark::State& state) {
    SLuaProgram program("sum_loop.lua");
    if (!program.m_bOk) return state.SkipWithError("sum_loop.lua does not load");
    int64_t nResult = 0;
    for (auto _ : state) {
        if (!program.Run(1)) return state.SkipWithError("sum_loop.lua fails");
        nResult = lua_tointeger(program.L, 1);
    }
    if (nResult != SumLoopExpected()) state.SkipWithError("wrong sum");
}

void BM_LuaNestedLoops(benchmark::State& state) {
    SLuaProgram program("nested_loops.lua");
    if (!program.m_bOk) return state.SkipWithError("nested_loops.lua does not load");
    for (auto _ : state) {
        // Three results are asked for, though only the first is checked after the loop.
        if (!program.Run(3)) return state.SkipWithError("nested_loops.lua fails");
    }
    if (lua_tointeger(program.L, 1) != 3000000) state.SkipWithError("wrong count");
}

void BM_LuaMessages(benchmark::State& state) {
    SLuaProgram program("messages.lua");
    if (!program.m_bOk) return state.SkipWithError("messages.lua does not load");
    int64_t nSum = 0;
    for (auto _ : state) {
        for (int k = 0; k < k_nMessageBatches; ++k) {
            if (!program.Run(0)) return state.SkipWithError("messages.lua fails");
            SLuaQueue& rQueue = program.m_Queue;
            for (int i = 0; i < rQueue.m_nCount; ++i) nSum += rQueue.m_aMessages[i].m_nCode + rQueue.m_aMessages[i].m_anArgs[0];
            // Resetting the count is enough, as LuaPost fills in each slot again before it is
            // counted.
            rQueue.m_nCount = 0;
        }
    }
    benchmark::DoNotOptimize(nSum);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * k_nMessageBatch * k_nMessageBatches);
}

#endif  // QELBRIN_BENCH_LUA

// Each program and its Lua peer one after the other.
BENCHMARK(BM_ScriptSumLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#ifdef QELBRIN_BENCH_LUA
BENCHMARK(BM_LuaSumLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif
// The five repetitions are reported only through their aggregates, such as mean and median, not
// one by one.
BENCHMARK(BM_ScriptNestedLoops)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#ifdef QELBRIN_BENCH_LUA
BENCHMARK(BM_LuaNestedLoops)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif
BENCHMARK(BM_ScriptMessages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#ifdef QELBRIN_BENCH_LUA
BENCHMARK(BM_LuaMessages)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
#endif

}  // namespace
