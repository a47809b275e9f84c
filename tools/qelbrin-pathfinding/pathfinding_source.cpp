/*
 * Turns the TOML text of a level's pathfinding source into checked data, then builds from it the
 * world, ladders and polylines that are registered on a graph. ParsePathfindingSourceFile hands
 * the file's text to ParsePathfindingSource, which stops at the first problem and fills the
 * caller's source only when everything has passed. CPathfindingLevel::Load has to succeed before
 * Register is called. Load keeps only a pointer to its source and Register reads it again, so the
 * source must outlive both calls.
 */
#include "pathfinding_source.h"

#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "scene/world/collision.h"

namespace
{

// Without a node there is no line to report, so the prefix is "a.toml: " instead of "a.toml:7: ".
std::string Where(const std::string& p_sName, const toml::node* p_pNode)
{
    if (!p_pNode)
        return p_sName + ": ";
    return p_sName + ":" + std::to_string(p_pNode->source().begin.line) + ": ";
}

// Writes p_rOut only after all three numbers have been read, so a failed call leaves it as it was.
bool ReadPoint(const toml::node* p_pNode, SVector3& p_rOut)
{
    const toml::array* a = p_pNode ? p_pNode->as_array() : nullptr;
    if (!a || a->size() != 3)
        return false;
    float af[3];
    for (size_t i = 0; i < 3; ++i)
    {
        // value<double> converts integers too, so [1, 2, 3] reads the same as [1.0, 2.0, 3.0].
        const auto v = (*a)[i].value<double>();
        if (!v)
            return false;
        af[i] = float(*v);
    }
    p_rOut = {af[0], af[1], af[2]};
    return true;
}

// Appends points as it goes, so a bad point leaves the earlier ones in p_rOut; the callers here
// drop the whole entry on failure. An empty list is refused, a single point is enough.
bool ReadPoints(const toml::node* p_pNode, std::vector<SVector3>& p_rOut)
{
    const toml::array* a = p_pNode ? p_pNode->as_array() : nullptr;
    if (!a || a->empty())
        return false;
    for (const toml::node& n : *a)
    {
        SVector3 v;
        if (!ReadPoint(&n, v))
            return false;
        p_rOut.push_back(v);
    }
    return true;
}

// Stops at the first key outside the list. A misspelt "two_way" is thus reported instead of
// quietly giving the default.
bool CheckKeys(const toml::table& t, std::initializer_list<const char*> p_aKeys, const std::string& p_sName,
               std::string& p_rError)
{
    for (const auto& [k, v] : t)
    {
        bool bKnown = false;
        for (const char* sz : p_aKeys)
            bKnown = bKnown || k.str() == sz;
        if (!bKnown)
        {
            p_rError = Where(p_sName, &v) + "unknown key \"" + std::string(k.str()) + "\"";
            return false;
        }
    }
    return true;
}

// Calls p_fn for the tables under the key, in file order, until one call fails. A missing key
// counts as success, since a level may have no ladders, for example. When p_fn returns false it
// must have set p_rError itself.
template <class F>
bool ForEachTable(const toml::table& p_rRoot, const char* p_szKey, const std::string& p_sName, std::string& p_rError,
                  F p_fn)
{
    const toml::node* p = p_rRoot.get(p_szKey);
    if (!p)
        return true;
    const toml::array* a = p->as_array();
    if (!a)
    {
        p_rError = Where(p_sName, p) + "[[" + p_szKey + "]] expected";
        return false;
    }
    for (const toml::node& n : *a)
    {
        const toml::table* t = n.as_table();
        if (!t)
        {
            p_rError = Where(p_sName, &n) + "[[" + p_szKey + "]] expected";
            return false;
        }
        if (!p_fn(*t))
            return false;
    }
    return true;
}

} // namespace

bool ParsePathfindingSource(const std::string& p_sText, const std::string& p_sName, SPathfindingSource& p_rOut,
                            std::string& p_rError)
{
    toml::table Root;
    try
    {
        Root = toml::parse(p_sText, p_sName);
    }
    catch (const toml::parse_error& e)
    {
        p_rError = p_sName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    // Filled locally and moved out at the end, so p_rOut is untouched when the parse fails.
    SPathfindingSource Source;
    for (const auto& [k, v] : Root)
    {
        if (k.str() != "world" && k.str() != "path" && k.str() != "link" && k.str() != "ladder")
        {
            p_rError = Where(p_sName, &v) + "unknown key \"" + std::string(k.str()) + "\"";
            return false;
        }
    }
    const auto World = Root["world"].value<std::string>();
    if (!World || World->empty())
    {
        p_rError = Where(p_sName, Root.get("world")) + "\"world\" (the world's data path) expected";
        return false;
    }
    Source.m_sWorld = *World;
    bool bOk = ForEachTable(Root, "path", p_sName, p_rError, [&](const toml::table& t) {
        SPathfindingSource::SPath Path;
        Path.m_sName = t["name"].value_or(std::string());
        if (!CheckKeys(t, {"name", "points"}, p_sName, p_rError))
            return false;
        if (!ReadPoints(t.get("points"), Path.m_avPoints))
        {
            // Located by the table and not by "points", because that node may be missing and would
            // then give no line.
            p_rError = Where(p_sName, &t) + "path: \"points\" of [x, y, z] expected";
            return false;
        }
        Source.m_aPaths.push_back(std::move(Path));
        return true;
    });
    // The && skips the remaining sections after a failure, which keeps the first error message
    // from being overwritten.
    bOk = bOk && ForEachTable(Root, "link", p_sName, p_rError, [&](const toml::table& t) {
        SPathfindingSource::SLink Link;
        if (!CheckKeys(t, {"points", "two_way"}, p_sName, p_rError))
            return false;
        Link.m_bTwoWay = t["two_way"].value_or(true);
        if (!ReadPoints(t.get("points"), Link.m_avPoints))
        {
            p_rError = Where(p_sName, &t) + "link: \"points\" of [x, y, z] expected";
            return false;
        }
        Source.m_aLinks.push_back(std::move(Link));
        return true;
    });
    bOk = bOk && ForEachTable(Root, "ladder", p_sName, p_rError, [&](const toml::table& t) {
        SPathfindingSource::SLadder Ladder;
        if (!CheckKeys(t, {"id", "bottom", "top"}, p_sName, p_rError))
            return false;
        const auto Id = t["id"].value<int64_t>();
        // The range is tested on the 64-bit value before it is narrowed; otherwise 0x100000001
        // would pass as 1. The low 24 bits must not be zero: 0x01000008 has index 8, while
        // 0x01000000 is refused.
        if (!Id || *Id <= 0 || *Id > 0xFFFFFFFFll || ((*Id) & 0xFFFFFF) == 0 ||
            uint32_t(*Id) == kVantorInstanceNoId)
        {
            p_rError = Where(p_sName, &t) + "ladder: \"id\" (an instance id with a non-zero index) expected";
            return false;
        }
        Ladder.m_nId = uint32_t(*Id);
        if (!ReadPoint(t.get("bottom"), Ladder.m_vBottom) || !ReadPoint(t.get("top"), Ladder.m_vTop))
        {
            p_rError = Where(p_sName, &t) + "ladder: \"bottom\" and \"top\" as [x, y, z] expected";
            return false;
        }
        Source.m_aLadders.push_back(Ladder);
        return true;
    });
    if (!bOk)
        return false;
    p_rOut = std::move(Source);
    return true;
}

bool ParsePathfindingSourceFile(const std::string& p_sPath, SPathfindingSource& p_rOut, std::string& p_rError)
{
    std::ifstream In(p_sPath, std::ios::binary);  // outside-file: a source named on the command line
    if (!In)
    {
        p_rError = p_sPath + ": cannot be read";
        return false;
    }
    std::stringstream Text;
    // An empty file gives empty text, which parses to an empty table and is then refused for its
    // missing "world".
    Text << In.rdbuf();
    return ParsePathfindingSource(Text.str(), p_sPath, p_rOut, p_rError);
}

// Expects a fresh object: ladders and polylines are appended, and Register finds the polylines by
// position.
bool CPathfindingLevel::Load(const SPathfindingSource& p_rSource, std::string& p_rError)
{
    m_pSource = &p_rSource;
    InitCollision(kCollisionGatheredCells);
    m_pWorld = std::make_unique<CVantorWorld>(nullptr);
    if (!m_pWorld->LoadGeometry(p_rSource.m_sWorld.c_str()))
    {
        p_rError = p_rSource.m_sWorld + ".gel: missing or damaged";
        return false;
    }
    // Missing visibility is no error; the zone links are reset and loading goes on.
    if (!m_pWorld->LoadVisibility(p_rSource.m_sWorld.c_str()))
        m_pWorld->ResetZoneLinks();
    uint32_t nLargest = 0;
    for (const SPathfindingSource::SLadder& rLadder : p_rSource.m_aLadders)
        nLargest = std::max(nLargest, rLadder.m_nId & kVantorInstanceIndexMask);
    // The table needs one entry more than the largest index: ladders with indices 3 and 8 need 9
    // entries. It has to exist before SetInstance is called below.
    if (!p_rSource.m_aLadders.empty())
        m_pWorld->AllocateInstanceTable(int32_t(nLargest) + 1);
    for (const SPathfindingSource::SLadder& rLadder : p_rSource.m_aLadders)
    {
        m_apLadders.push_back(std::make_unique<CPathLadderPoints>(rLadder.m_nId, rLadder.m_vBottom, rLadder.m_vTop));
        m_pWorld->SetInstance(m_apLadders.back().get());
    }
    auto MakePolyline = [&](const std::vector<SVector3>& p_avPoints) {
        SPolyline Polyline;
        std::vector<SPolylinePoint> aPoints;
        for (const SVector3& v : p_avPoints)
            aPoints.push_back({0, v});
        Polyline.SetPoints(aPoints);
        m_aPolylines.push_back(std::move(Polyline));
    };
    // Paths go in first and links after them, the order by which Register tells them apart.
    m_aPolylines.reserve(p_rSource.m_aPaths.size() + p_rSource.m_aLinks.size());
    for (const SPathfindingSource::SPath& rPath : p_rSource.m_aPaths)
        MakePolyline(rPath.m_avPoints);
    for (const SPathfindingSource::SLink& rLink : p_rSource.m_aLinks)
        MakePolyline(rLink.m_avPoints);
    return true;
}

void CPathfindingLevel::Register(CPathfindingGraph& p_rGraph)
{
    const size_t nPaths = m_pSource->m_aPaths.size();
    for (size_t i = 0; i < nPaths; ++i)
        p_rGraph.AddPolylinePathPoints(m_aPolylines[i]);
    // Link i follows all the paths: with 2 paths, link 0 is polyline 2.
    for (size_t i = 0; i < m_pSource->m_aLinks.size(); ++i)
        p_rGraph.AddPolylineLinkPoints(m_aPolylines[nPaths + i], m_pSource->m_aLinks[i].m_bTwoWay);
    for (const auto& pLadder : m_apLadders)
        p_rGraph.AddInstanceNode(pLadder.get());
}

CPathfindingLevel::~CPathfindingLevel()
{
    // Members are destroyed in reverse order, so the ladders go before the world. Their table
    // entries are cleared first to leave the world no dangling pointers. An entry that now holds
    // another instance, such as a later ladder with the same index, is not this ladder's to clear.
    if (m_pWorld)
        for (const auto& pLadder : m_apLadders)
            if (m_pWorld->GetInstance(pLadder->m_nId) == pLadder.get())
                m_pWorld->m_apInstances[pLadder->GetIndex()] = nullptr;
}
