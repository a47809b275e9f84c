// Script machine throughput: instructions per second in a loop-heavy block,
// and volume wake-ups per second with 500 trigger volumes.
#include <benchmark/benchmark.h>

#include "script/script_image_builder.h"
#include "script/script_opcodes.h"
#include "script/zun_script.h"

using namespace ZunScript;

namespace {

constexpr uint32_t k_nLoopCount = 100000;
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
    b.Patch(nJump + 1, b.GetCodeSize());
    b.Emit(e_Op_PushInt, k_nLoopCount);
    b.Emit(e_Op_PopReg, 0);
    const uint32_t nLoop = b.GetCodeSize();
    b.Emit(e_Op_PushReg, 0);
    b.Emit(e_Op_PushInt, 0);
    b.Emit(e_Op_Eq);
    b.Emit(e_Op_Not);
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
        b.Emit(e_Op_VolPersoInside, k);
        b.Emit(e_Op_JumpIfFalse, b.GetCodeSize() + 2);
        b.Emit(e_Op_Stop);
    }
    for (uint32_t i = 0; i < k_nVolumes; ++i) b.AddVolumeWatcher(i, i % k_nWatcherBlocks);
    return b.Build();
}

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
        WriteVariable(0, 1);
        benchmark::DoNotOptimize(Update());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * (k_nLoopCount * k_nInstructionsPerLoop + 8));
    state.counters["instructions/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * (k_nLoopCount * k_nInstructionsPerLoop + 8), benchmark::Counter::kIsRate);
    rPrevious.MakeCurrent();
}
BENCHMARK(BM_ScriptLoopInstructions)->Unit(benchmark::kMillisecond);

void BM_ScriptVolumeWakeUps(benchmark::State& state) {
    CScriptMachine& rPrevious = CScriptMachine::Current();
    auto pMachine = std::make_unique<CScriptMachine>();
    StartMachine(*pMachine, VolumeImage());
    for (uint32_t i = 0; i < k_nVolumes; ++i) PostVolumePersoEnter(static_cast<int32_t>(i), static_cast<int32_t>(i));
    Update();
    for (auto _ : state) {
        for (uint32_t i = 0; i < k_nVolumes; ++i) PostVolumePersoIn(static_cast<int32_t>(i), static_cast<int32_t>(i));
        benchmark::DoNotOptimize(Update());
    }
    state.counters["wake-ups/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * k_nVolumes, benchmark::Counter::kIsRate);
    rPrevious.MakeCurrent();
}
BENCHMARK(BM_ScriptVolumeWakeUps)->Unit(benchmark::kMicrosecond);

}  // namespace
