// Save and load time of a full character save through the remote storage
// (temporary file, flush and rename), and of the record alone.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

#include "network/online/remote_storage.h"
#include "network/saves/save_records.h"
#include "network/saves/saved_game_manager.h"

namespace
{
// Times the same patterned record two ways: written to bytes and read back in memory, and saved
// and loaded through a storage opened on a new temporary folder. Both benchmarks take the record
// from FilledRecord and do their setup before the timed loop.
Saves::SPlayerRecord FilledRecord()
{
    Saves::SPlayerRecord r;
    uint8_t* p = reinterpret_cast<uint8_t*>(&r);
    // The first 8 bytes keep their defaults. From there byte i gets the low 8 bits of i * 31: byte
    // 8 is 248, byte 9 is 279 - 256 = 23.
    for (size_t i = 8; i < sizeof(r); ++i)
        p[i] = static_cast<uint8_t>(i * 31u);
    r.m_nCharacterIndex = 0;
    return r;
}

void BM_CharacterRecordWriteRead(benchmark::State& p_rState)
{
    auto pRecord = std::make_unique<Saves::SPlayerRecord>(FilledRecord());
    auto pBack = std::make_unique<Saves::SPlayerRecord>();
    std::string sError;
    for (auto _ : p_rState)
    {
        const std::vector<uint8_t> a = Saves::WriteCharacterFile(*pRecord);
        benchmark::DoNotOptimize(Saves::ReadCharacterFile(a.data(), a.size(), *pBack, sError));
    }
}
BENCHMARK(BM_CharacterRecordWriteRead);

void BM_CharacterSaveAndLoad(benchmark::State& p_rState)
{
    // A writable array, because mkdtemp replaces the X characters in place with the name it made.
    char szFolder[] = "/tmp/qelbrin_saves_benchXXXXXX";
    if (::mkdtemp(szFolder) == nullptr)
    {
        p_rState.SkipWithError("no temporary folder");
        return;
    }
    Online::COnlineStorage sStorage;
    sStorage.Open(szFolder, 1);
    Saves::CSavedGameManagerSteam sManager;
    sManager.SetStorage(&sStorage);
    Saves::GetCharacterSaveSlot(0) = FilledRecord();
    auto pLoaded = std::make_unique<Saves::SPlayerRecord>();
    for (auto _ : p_rState)
    {
        sManager.WriteCharacterSave(Saves::GetCharacterSaveSlot(0));
        benchmark::DoNotOptimize(sManager.ReadCharacterSave(0, *pLoaded));
    }
    // With an error code the removal does not throw if it fails.
    std::error_code sIgnored;
    std::filesystem::remove_all(szFolder, sIgnored);
}
BENCHMARK(BM_CharacterSaveAndLoad)->Iterations(50);
} // namespace
