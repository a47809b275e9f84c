/*
 * Builds a small, fixed set of model data in memory and writes it to disk for tests.
 * MakeSampleModelStore adds meshes to one shared block file while it creates the models, places
 * their instances and then fills the static references. WriteSampleModelStore turns the three
 * parts of that store into three files with a common base name. MakeSampleHsm is independent of
 * the store and only returns its structure.
 */
#include "support/sample_model_store.h"

#include <fstream>

#include "scene/model/model_builder.h"

SSampleModelStore MakeSampleModelStore(int32_t p_nCells)
{
    SSampleModelStore s;
    s.m_oIns.m_nInstanceTableSize = 16;
    SInsModel door = MakeDoorModel(s.m_oBlocks, 80.0f, 200.0f, 1.0f, 90.0f);
    SInsInstance d = MakeInstance(kSampleDoorId, -80.0f, 0.0f, 800.0f);
    door.m_aInstances.push_back(d);
    // Index 0 is the instance just added, so the push_back has to come first.
    door.SetInstanceWords(0, std::vector<uint32_t>{7});
    const float afPlatform[3] = {100.0f, 10.0f, 100.0f};
    SInsModel platform = MakeBoxModel(s.m_oBlocks, "platform", 1, afPlatform);
    SInsInstance p = MakeInstance(kSamplePlatformId, -600.0f, 100.0f, -600.0f);
    // The path is a 400 by 400 square at height 100, and its first corner is the platform's own
    // position.
    const std::vector<std::array<float, 4>> aPath = {
        {0, -600, 100, -600}, {0, -200, 100, -600}, {0, -200, 100, -200}, {0, -600, 100, -200}};
    platform.m_aInstances.push_back(p);
    platform.SetInstancePoints(0, aPath, true);
    const float afCrate[3] = {30.0f, 30.0f, 30.0f};
    SInsModel crate = MakeBoxModel(s.m_oBlocks, "crate", 0, afCrate);
    crate.m_aInstances.push_back(MakeInstance(kSampleCrateId, 300.0f, 30.0f, 300.0f, 30.0f));
    crate.m_aInstances.push_back(MakeInstance(kSampleMisplacedId, 90000.0f, 30.0f, 0.0f));
    // The models go in only now, after their instances are complete, because the list takes
    // copies.
    s.m_oIns.m_aModels = {door, platform, crate};
    SInsCamera c;
    c.m_afPosition[0] = 0;
    c.m_afPosition[1] = 300;
    c.m_afPosition[2] = -1500;
    c.m_nId = kSampleCameraId;
    s.m_oIns.m_aCameras.push_back(c);
    // A negative cell count is treated as zero and gives no runs.
    s.m_aStatic.assign(size_t(p_nCells > 0 ? p_nCells : 0), {});
    if (p_nCells > 0)
    {
        // An entry keeps the id's low 16 bits and sets the upper half: the platform becomes
        // 0xFFFF0004, the door 0xFFFF0001. With a single cell, front and back are the same run and
        // it holds both.
        s.m_aStatic.front().push_back((kSamplePlatformId & 0xFFFFu) | 0xFFFF0000u);
        s.m_aStatic.back().push_back((kSampleDoorId & 0xFFFFu) | 0xFFFF0000u);
    }
    return s;
}

namespace
{
bool Save(const std::string& p_sPath, const std::vector<uint8_t>& p_ab)
{
    std::ofstream f(p_sPath, std::ios::binary);
    f.write(reinterpret_cast<const char*>(p_ab.data()), std::streamsize(p_ab.size()));
    return bool(f);
}
} // namespace

bool WriteSampleModelStore(const SSampleModelStore& s, const std::string& p_sBase)
{
    // Stops at the first file that fails, leaving the ones already written in place.
    return Save(p_sBase + ".mb2", WriteMeshBlockFile(s.m_oBlocks)) && Save(p_sBase + ".ins", WriteInsFile(s.m_oIns)) &&
           Save(p_sBase + ".col", WriteStaticReferenceFile(s.m_aStatic));
}

SHsmFile MakeSampleHsm()
{
    SHsmFile f;
    SHsmBlock skip;
    skip.m_nTag = kHsmTagSkip;
    skip.m_nObjectId = 0;
    SHsmBlock b;
    b.m_nObjectId = 1;
    b.m_nVertexCount = 8;
    b.m_nIndexCount = 36;
    b.m_nVertexStreamCount = 1;
    b.m_nListCapacity = 2;
    SHsmStream pos;
    pos.m_nCode = 1;
    pos.m_nFormat = 1;
    pos.m_nComponents = 3;
    // The stream sizes follow the counts above: 8 vertices of 12 bytes, and below 36 indices of 2
    // bytes. Change them together.
    pos.m_abData.assign(8 * 12, 0);
    SHsmStream idx;
    idx.m_nCode = 0x1000;
    idx.m_nFormat = 4;
    idx.m_nComponents = 1;
    idx.m_abData.assign(36 * 2, 1);
    b.m_aStreams = {pos, idx};
    SHsmBatch batch;
    batch.m_anValues[0] = 0;
    batch.m_anValues[1] = 12;
    batch.m_anValues[6] = 2;
    batch.m_anList = {0, 1};
    b.m_aBatches = {batch};
    f.m_aBlocks = {skip, b};
    return f;
}
