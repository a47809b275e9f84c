// libFuzzer target: the level's light file (".lit"), room-link file (".rlk")
// and static scenery stream (".std"/".sts") readers on arbitrary bytes; the
// first byte picks the reader (and the scenery's colour mode). What a reader
// accepts is written back and read again to the same result where a writer
// exists.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render/raster/vantor_mesh_manager.h"
#include "scene/world/light_system.h"
#include "scene/world/room_links.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1)
        return 0;
    const uint8_t nPick = p_pData[0];
    const std::vector<uint8_t> aBytes(p_pData + 1, p_pData + p_nSize);
    std::string sWhy;
    switch (nPick % 3)
    {
    case 0: {
        SLightFile File;
        if (ReadLightFile(aBytes, File, sWhy))
        {
            SLightFile Again;
            if (!ReadLightFile(WriteLightFile(File), Again, sWhy) || Again.m_aLights.size() != File.m_aLights.size())
                __builtin_trap();
        }
        break;
    }
    case 1: {
        std::vector<SRoomLinkFileEntry> aLinks;
        if (ReadRoomLinkFile(aBytes, aLinks, sWhy))
        {
            std::vector<SRoomLinkFileEntry> aAgain;
            if (!ReadRoomLinkFile(WriteRoomLinkFile(aLinks), aAgain, sWhy) || aAgain.size() != aLinks.size())
                __builtin_trap();
        }
        break;
    }
    default: {
        std::vector<SStaticStreamMesh> aMeshes;
        // Colour mode 2 draws random numbers: modes 0 and 1 only.
        ReadStaticMeshStream(aBytes.data(), aBytes.size(), (nPick / 3) % 2, &aMeshes, &sWhy);
        break;
    }
    }
    return 0;
}
