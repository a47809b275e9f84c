// qelbrin-level: builds a level's files (world, model store, lights, room
// links, scenery, engine lights, texture bundle) from a text description,
// and prints what a built file holds.
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "level_source.h"
#include "platform/program_options.h"

namespace
{
// The same text serves the help option, a refused argument and a wrong argument count, so a change
// to the forms that Run accepts has to be made here too.
const char* const kUsage =
                "usage: qelbrin-level SOURCE.toml -o BASE     writes BASE.gel, .vis, .mb2, .ins, .col, .lit, .rlk,\n"
                "                                             .cin, .cli, .li2, .dds.mcc, .std, .mat and .gmp\n"
                "       qelbrin-level --check SOURCE.toml     reads the source and reports what it holds\n"
                "       qelbrin-level --dump FILE.gel|.vis|.ins|.mb2|.col|.lit|.rlk|.cin|.cli|.li2|.dds.mcc\n"
                "       qelbrin-level --help | --version\n"
                "\n"
                "The source is TOML: [world] (max_faces_per_cell, max_depth, placement_depth),\n"
                "[[polygon]] (points, counter-clockwise seen from the front), [[box]] (min, max),\n"
                "[[ramp]] (x, z, y, heights), [[heightfield]] (origin, step, squares, heights),\n"
                "[[path]] (name, points, looped), [[model]] (name, shape door|box|room, size, collision,\n"
                "seconds, degrees, materials), [[instance]] (id, kind, position, path, model, yaw, volumes),\n"
                "[[light]] (id, position, colour, range), [[room_link]] (room, target, type 0-4),\n"
                "[[scenery]] (mesh, id, position, yaw, scale, scripts), [lighting] (ambient),\n"
                "[[lamp]] (name, type point|sun|spot, id, position, colour, direction, near, far,\n"
                "inner, outer, intensity), [[texture]] (path, size, colour, colour2, checker) and\n"
                "[[shelter]] (min [x, z], max [x, z], value 0-255: 80 or more shelters from toxic clouds);\n"
                "shapes take an optional material and zone.\n";

// Wrong arguments: the usage on standard error.
int Refuse()
{
    std::fputs(kUsage, stderr);
    // 2 marks a wrong command line, apart from the 1 that Run returns when the work itself fails.
    return 2;
}
} // namespace

namespace
{
// Returns the exit status. The checks run from the general to the special: help and version, the
// argument count, unknown options, then the dump, which needs no source. Check and build share the
// parse and part ways after it.
int Run(int argc, char** argv)
{
    // A negative answer means neither option was handled and the run goes on; otherwise the answer
    // is the exit status.
    const int nAnswer = HandleHelpAndVersion(argc, argv, "qelbrin-level", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    // Must stay ahead of the reads of argv[1] below, which is null when no argument was given.
    if (argc < 2)
        return Refuse();
    // Any other first argument with a leading dash is refused here, so a source file named
    // "-a.toml" has to be given as "./-a.toml".
    if (argv[1][0] == '-' && std::strcmp(argv[1], "--dump") != 0 && std::strcmp(argv[1], "--check") != 0)
        return RefuseArgument("qelbrin-level", argv[1], kUsage);
    std::string sError;
    if (!std::strcmp(argv[1], "--dump"))
    {
        if (argc != 3)
            return Refuse();
        std::string sOut;
        if (!DumpWorldFile(argv[2], sOut, sError))
        {
            std::fprintf(stderr, "qelbrin-level: %s\n", sError.c_str());
            return 1;
        }
        // Written with fputs, not as a printf format, so a percent sign in the listing stays as it
        // is.
        std::fputs(sOut.c_str(), stdout);
        return 0;
    }
    bool bCheck = !std::strcmp(argv[1], "--check");
    const char* szSource = bCheck ? (argc == 3 ? argv[2] : nullptr) : argv[1];
    // The order is fixed: "a.toml -o out" has argc 4 and gives the base "out". Testing argc first
    // keeps argv[2] from being read when it is null.
    const char* szBase = !bCheck && argc == 4 && !std::strcmp(argv[2], "-o") ? argv[3] : nullptr;
    if (!szSource || (!bCheck && !szBase))
    {
        return Refuse();
    }
    SLevelSource oSource;
    if (!ParseLevelSourceFile(szSource, oSource, sError))
    {
        std::fprintf(stderr, "qelbrin-level: %s\n", sError.c_str());
        return 1;
    }
    // Ends before WriteLevelWorld, so no file is written and errors that only the build finds are
    // not reported.
    if (bCheck)
    {
        std::printf("%s: %d faces, %zu paths, %zu models, %zu instances\n", szSource,
                    oSource.m_oBuilder.GetFaceCount(), oSource.m_aPaths.size(), oSource.m_aModels.size(),
                    oSource.m_aInstances.size());
        for (const SLevelPath& p : oSource.m_aPaths)
        {
            SPolyline oLine;
            oSource.GetPolyline(p.m_sName, oLine);
            std::printf("path %s: %zu points, loop length %g\n", p.m_sName.c_str(), p.m_avPoints.size(),
                        oLine.LoopLength());
        }
        // Label and name are both empty when unset: id 16 with model "door" and no path ends in
        // "model door", its id shown as 0x00000010.
        for (const SLevelInstance& i : oSource.m_aInstances)
            std::printf("instance 0x%08X %s at (%g %g %g)%s%s%s%s\n", i.m_nId, i.m_sKind.c_str(), i.m_vPosition.x,
                        i.m_vPosition.y, i.m_vPosition.z, i.m_sModel.empty() ? "" : " model ", i.m_sModel.c_str(),
                        i.m_sPath.empty() ? "" : " on path ", i.m_sPath.c_str());
        return 0;
    }
    // The source name is added here, while parse errors already carry it with their line.
    if (!WriteLevelWorld(oSource, szBase, sError))
    {
        std::fprintf(stderr, "qelbrin-level: %s: %s\n", szSource, sError.c_str());
        return 1;
    }
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    // Only a failed allocation is turned into a message and status 1; other exceptions pass
    // through.
    try
    {
        return Run(argc, argv);
    }
    catch (const std::bad_alloc&)
    {
        std::fputs("qelbrin-level: out of memory\n", stderr);
        return 1;
    }
}
