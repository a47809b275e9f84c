#include "level_source.h"

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "scene/world/vantor_instance.h"

namespace
{

struct SContext
{
    const std::string& m_sName;
    std::string& m_rError;

    bool Fail(const toml::node* p_pNode, const std::string& p_sText)
    {
        long nLine = p_pNode ? static_cast<long>(p_pNode->source().begin.line) : 0;
        m_rError = m_sName + ":" + std::to_string(nLine) + ": " + p_sText;
        return false;
    }
};

bool ReadNumber(SContext& c, const toml::node* p, const char* p_szKey, float& p_rOut)
{
    if (!p)
        return c.Fail(nullptr, std::string("missing \"") + p_szKey + "\"");
    std::optional<double> o = p->value<double>();
    if (!o || !std::isfinite(*o) || std::fabs(*o) > 1.0e7)
        return c.Fail(p, std::string("\"") + p_szKey + "\" must be a finite number within 1e7");
    p_rOut = static_cast<float>(*o);
    return true;
}

bool ReadInt(SContext& c, const toml::node* p, const char* p_szKey, int64_t p_nMin, int64_t p_nMax, int64_t& p_rOut)
{
    if (!p)
        return c.Fail(nullptr, std::string("missing \"") + p_szKey + "\"");
    std::optional<int64_t> o = p->value<int64_t>();
    if (!o || *o < p_nMin || *o > p_nMax)
        return c.Fail(p, std::string("\"") + p_szKey + "\" must be a whole number from " + std::to_string(p_nMin) +
                             " to " + std::to_string(p_nMax));
    p_rOut = *o;
    return true;
}

bool ReadPoint(SContext& c, const toml::node* p, const char* p_szKey, SVector3& p_rOut)
{
    const toml::array* a = p ? p->as_array() : nullptr;
    if (!a || a->size() != 3)
        return c.Fail(p, std::string("\"") + p_szKey + "\" must be a point [x, y, z]");
    float af[3];
    for (size_t i = 0; i < 3; ++i)
        if (!ReadNumber(c, a->get(i), p_szKey, af[i]))
            return false;
    p_rOut = {af[0], af[1], af[2]};
    return true;
}

bool ReadPoints(SContext& c, const toml::node* p, const char* p_szKey, std::vector<SVector3>& p_rOut)
{
    const toml::array* a = p ? p->as_array() : nullptr;
    if (!a)
        return c.Fail(p, std::string("\"") + p_szKey + "\" must be a list of points");
    for (const toml::node& n : *a)
    {
        SVector3 v;
        if (!ReadPoint(c, &n, p_szKey, v))
            return false;
        p_rOut.push_back(v);
    }
    return true;
}

bool ReadPair(SContext& c, const toml::node* p, const char* p_szKey, float& p_rA, float& p_rB)
{
    const toml::array* a = p ? p->as_array() : nullptr;
    if (!a || a->size() != 2)
        return c.Fail(p, std::string("\"") + p_szKey + "\" must be a pair [a, b]");
    return ReadNumber(c, a->get(0), p_szKey, p_rA) && ReadNumber(c, a->get(1), p_szKey, p_rB);
}

// Material and zone of a shape (0 when absent).
bool ReadSurface(SContext& c, const toml::table& t, int32_t& p_rMaterial, int32_t& p_rZone)
{
    int64_t nMaterial = 0, nZone = 0;
    if (t.get("material") && !ReadInt(c, t.get("material"), "material", 0, 0x7FFFFFFF, nMaterial))
        return false;
    if (t.get("zone") && !ReadInt(c, t.get("zone"), "zone", 0, 1023, nZone))
        return false;
    p_rMaterial = static_cast<int32_t>(nMaterial);
    p_rZone = static_cast<int32_t>(nZone);
    return true;
}

bool CheckKeys(SContext& c, const toml::table& t, std::initializer_list<const char*> p_aKeys)
{
    for (const auto& [k, v] : t)
    {
        bool bKnown = false;
        for (const char* sz : p_aKeys)
            bKnown = bKnown || k.str() == sz;
        if (!bKnown)
            return c.Fail(&v, "unknown key \"" + std::string(k.str()) + "\"");
    }
    return true;
}

// Each entry of an array of tables.
template <class F> bool ForEachTable(SContext& c, const toml::table& p_rRoot, const char* p_szKey, F p_fn)
{
    const toml::node* p = p_rRoot.get(p_szKey);
    if (!p)
        return true;
    const toml::array* a = p->as_array();
    if (!a)
        return c.Fail(p, std::string("\"") + p_szKey + "\" must be written [[" + p_szKey + "]]");
    for (const toml::node& n : *a)
    {
        const toml::table* t = n.as_table();
        if (!t)
            return c.Fail(&n, std::string("\"") + p_szKey + "\" entries must be tables");
        if (!p_fn(*t))
            return false;
    }
    return true;
}

} // namespace

bool SLevelSource::GetPolyline(const std::string& p_sName, SPolyline& p_rOut) const
{
    for (const SLevelPath& rPath : m_aPaths)
        if (rPath.m_sName == p_sName)
        {
            std::vector<SPolylinePoint> aPoints;
            for (const SVector3& v : rPath.m_avPoints)
                aPoints.push_back(SPolylinePoint{0, v});
            p_rOut = SPolyline();
            p_rOut.SetPoints(aPoints);
            p_rOut.Build();
            p_rOut.ComputeCurveLengths();
            return true;
        }
    return false;
}

bool ParseLevelSource(const std::string& p_sText, const std::string& p_sName, SLevelSource& p_rOut,
                      std::string& p_rError)
{
    SContext c{p_sName, p_rError};
    toml::table oRoot;
    try
    {
        oRoot = toml::parse(p_sText, p_sName);
    }
    catch (const toml::parse_error& e)
    {
        p_rError = p_sName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    if (!CheckKeys(c, oRoot, {"world", "polygon", "box", "ramp", "heightfield", "mesh", "path", "instance"}))
        return false;
    if (const toml::node* pWorld = oRoot.get("world"))
    {
        const toml::table* t = pWorld->as_table();
        if (!t)
            return c.Fail(pWorld, "\"world\" must be a table");
        if (!CheckKeys(c, *t, {"max_faces_per_cell", "max_depth", "placement_depth"}))
            return false;
        int64_t n = 0;
        if (t->get("max_faces_per_cell"))
        {
            if (!ReadInt(c, t->get("max_faces_per_cell"), "max_faces_per_cell", 1, 100000, n))
                return false;
            p_rOut.m_oOptions.m_nMaxFacesPerCell = static_cast<int32_t>(n);
        }
        if (t->get("max_depth"))
        {
            if (!ReadInt(c, t->get("max_depth"), "max_depth", 0, 40, n))
                return false;
            p_rOut.m_oOptions.m_nMaxDepth = static_cast<int32_t>(n);
        }
        if (t->get("placement_depth"))
        {
            if (!ReadInt(c, t->get("placement_depth"), "placement_depth", 0, 12, n))
                return false;
            p_rOut.m_oOptions.m_nPlacementDepth = static_cast<int32_t>(n);
        }
    }
    CWorldBuilder& b = p_rOut.m_oBuilder;
    std::string sWhy;
    int32_t nMaterial = 0, nZone = 0;
    bool bOk = ForEachTable(c, oRoot, "polygon", [&](const toml::table& t) {
        std::vector<SVector3> av;
        return CheckKeys(c, t, {"points", "material", "zone"}) && ReadSurface(c, t, nMaterial, nZone) &&
               ReadPoints(c, t.get("points"), "points", av) &&
               (b.AddPolygon(av, nMaterial, nZone, &sWhy) || c.Fail(&t, sWhy));
    });
    bOk = bOk && ForEachTable(c, oRoot, "box", [&](const toml::table& t) {
        SVector3 a, z;
        return CheckKeys(c, t, {"min", "max", "material", "zone"}) && ReadSurface(c, t, nMaterial, nZone) &&
               ReadPoint(c, t.get("min"), "min", a) && ReadPoint(c, t.get("max"), "max", z) &&
               (b.AddBox(a, z, nMaterial, nZone, &sWhy) || c.Fail(&t, sWhy));
    });
    bOk = bOk && ForEachTable(c, oRoot, "ramp", [&](const toml::table& t) {
        float x0, x1, z0, z1, h0, h1, y = 0;
        return CheckKeys(c, t, {"x", "z", "y", "heights", "material", "zone"}) &&
               ReadSurface(c, t, nMaterial, nZone) && ReadPair(c, t.get("x"), "x", x0, x1) &&
               ReadPair(c, t.get("z"), "z", z0, z1) && ReadPair(c, t.get("heights"), "heights", h0, h1) &&
               (!t.get("y") || ReadNumber(c, t.get("y"), "y", y)) &&
               (b.AddRamp(x0, x1, z0, z1, y, h0, h1, nMaterial, nZone, &sWhy) || c.Fail(&t, sWhy));
    });
    bOk = bOk && ForEachTable(c, oRoot, "heightfield", [&](const toml::table& t) {
        SVector3 o;
        float fStep;
        int64_t nx, nz;
        const toml::array* pSquares = t.get("squares") ? t.get("squares")->as_array() : nullptr;
        if (!CheckKeys(c, t, {"origin", "step", "squares", "heights", "material", "zone"}) ||
            !ReadSurface(c, t, nMaterial, nZone) || !ReadPoint(c, t.get("origin"), "origin", o) ||
            !ReadNumber(c, t.get("step"), "step", fStep))
            return false;
        if (!pSquares || pSquares->size() != 2)
            return c.Fail(t.get("squares") ? t.get("squares") : &t, "\"squares\" must be a pair [nx, nz]");
        if (!ReadInt(c, pSquares->get(0), "squares", 1, 4096, nx) || !ReadInt(c, pSquares->get(1), "squares", 1, 4096, nz))
            return false;
        const toml::array* pHeights = t.get("heights") ? t.get("heights")->as_array() : nullptr;
        if (!pHeights)
            return c.Fail(&t, "\"heights\" must be a list of numbers");
        std::vector<float> af;
        for (const toml::node& n : *pHeights)
        {
            float f;
            if (!ReadNumber(c, &n, "heights", f))
                return false;
            af.push_back(f);
        }
        return b.AddHeightField(o, fStep, static_cast<int32_t>(nx), static_cast<int32_t>(nz), af, nMaterial, nZone,
                                &sWhy) ||
               c.Fail(&t, sWhy);
    });
    bOk = bOk && ForEachTable(c, oRoot, "mesh", [&](const toml::table& t) {
        return c.Fail(&t, "meshes made by qelbrin-mesh cannot be placed yet: their files are not read by this tool");
    });
    bOk = bOk && ForEachTable(c, oRoot, "path", [&](const toml::table& t) {
        SLevelPath oPath;
        if (!CheckKeys(c, t, {"name", "points", "looped"}))
            return false;
        std::optional<std::string> oName = t.get("name") ? t.get("name")->value<std::string>() : std::nullopt;
        if (!oName || oName->empty())
            return c.Fail(&t, "a path needs a \"name\"");
        for (const SLevelPath& r : p_rOut.m_aPaths)
            if (r.m_sName == *oName)
                return c.Fail(&t, "path \"" + *oName + "\" is named twice");
        oPath.m_sName = *oName;
        if (t.get("looped"))
        {
            std::optional<bool> o = t.get("looped")->value<bool>();
            if (!o)
                return c.Fail(t.get("looped"), "\"looped\" must be true or false");
            oPath.m_bLooped = *o;
        }
        if (!ReadPoints(c, t.get("points"), "points", oPath.m_avPoints))
            return false;
        if (oPath.m_avPoints.size() < 2 || oPath.m_avPoints.size() > 0x7FFF)
            return c.Fail(&t, "a path needs 2 to 32767 points");
        p_rOut.m_aPaths.push_back(std::move(oPath));
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "instance", [&](const toml::table& t) {
        SLevelInstance o;
        int64_t nId;
        if (!CheckKeys(c, t, {"id", "kind", "position", "path"}) || !ReadInt(c, t.get("id"), "id", 0, 0xFFFFFFFF, nId) ||
            !ReadPoint(c, t.get("position"), "position", o.m_vPosition))
            return false;
        o.m_nId = static_cast<uint32_t>(nId);
        if (o.m_nId == kVantorInstanceNoId)
            return c.Fail(t.get("id"), "id 0x12300000 stands for no instance");
        o.m_sKind = t.get("kind") ? t.get("kind")->value_or(std::string()) : std::string("object");
        if (o.m_sKind != "object" && o.m_sKind != "camera")
            return c.Fail(t.get("kind"), "\"kind\" must be \"object\" or \"camera\"");
        if (t.get("path"))
        {
            o.m_sPath = t.get("path")->value_or(std::string());
            bool bFound = false;
            for (const SLevelPath& r : p_rOut.m_aPaths)
                bFound = bFound || r.m_sName == o.m_sPath;
            if (!bFound)
                return c.Fail(t.get("path"), "no path named \"" + o.m_sPath + "\"");
        }
        for (const SLevelInstance& r : p_rOut.m_aInstances)
            if ((r.m_nId & kVantorInstanceIndexMask) == (o.m_nId & kVantorInstanceIndexMask))
                return c.Fail(t.get("id"), "two instances share the table index " +
                                               std::to_string(o.m_nId & kVantorInstanceIndexMask));
        p_rOut.m_aInstances.push_back(o);
        return true;
    });
    if (!bOk)
        return false;
    if (b.GetFaceCount() == 0)
        return c.Fail(nullptr, "the level has no shape");
    return true;
}

bool ParseLevelSourceFile(const std::string& p_sPath, SLevelSource& p_rOut, std::string& p_rError)
{
    std::ifstream oIn(p_sPath, std::ios::binary);
    if (!oIn)
    {
        p_rError = p_sPath + ": cannot be opened";
        return false;
    }
    std::stringstream oText;
    oText << oIn.rdbuf();
    return ParseLevelSource(oText.str(), p_sPath, p_rOut, p_rError);
}

namespace
{
bool WriteFile(const std::string& p_sPath, const std::vector<uint8_t>& p_aBytes, std::string& p_rError)
{
    std::string sTemp = p_sPath + ".part";
    FILE* p = std::fopen(sTemp.c_str(), "wb");
    bool bOk = p && std::fwrite(p_aBytes.data(), 1, p_aBytes.size(), p) == p_aBytes.size();
    if (p)
        bOk = std::fclose(p) == 0 && bOk;
    if (!bOk || std::rename(sTemp.c_str(), p_sPath.c_str()) != 0)
    {
        std::remove(sTemp.c_str());
        p_rError = p_sPath + ": cannot be written";
        return false;
    }
    return true;
}

bool ReadFile(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    std::ifstream oIn(p_sPath, std::ios::binary);
    if (!oIn)
        return false;
    p_rOut.assign(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

bool WriteLevelWorld(const SLevelSource& p_rSource, const std::string& p_sBase, std::string& p_rError)
{
    SWorldGeometryFile oGeometry;
    SVisibilityFile oVisibility;
    std::string sWhy;
    if (!p_rSource.m_oBuilder.Build(p_rSource.m_oOptions, oGeometry, oVisibility, sWhy))
    {
        p_rError = "the world cannot be built: " + sWhy;
        return false;
    }
    return WriteFile(p_sBase + ".gel", WriteWorldGeometryFile(oGeometry), p_rError) &&
           WriteFile(p_sBase + ".vis", WriteVisibilityFile(oVisibility), p_rError);
}

bool DumpWorldFile(const std::string& p_sPath, std::string& p_rOut, std::string& p_rError)
{
    std::vector<uint8_t> aBytes;
    if (!ReadFile(p_sPath, aBytes))
    {
        p_rError = p_sPath + ": cannot be opened";
        return false;
    }
    std::ostringstream o;
    const bool bVis = p_sPath.size() > 4 && p_sPath.compare(p_sPath.size() - 4, 4, ".vis") == 0;
    std::string sGel = bVis ? p_sPath.substr(0, p_sPath.size() - 4) + ".gel" : p_sPath;
    std::vector<uint8_t> aGel;
    if (bVis && !ReadFile(sGel, aGel))
    {
        p_rError = sGel + ": cannot be opened (a visibility file is read with its world)";
        return false;
    }
    SWorldGeometryFile g;
    std::string sWhy;
    if (!ReadWorldGeometryFile(bVis ? aGel : aBytes, g, sWhy))
    {
        p_rError = sGel + ": " + sWhy;
        return false;
    }
    if (bVis)
    {
        SVisibilityFile v;
        int32_t nZones = static_cast<int32_t>(g.m_anZoneEnds.size());
        if (!ReadVisibilityFile(aBytes, static_cast<int32_t>(g.m_aPlacementCells.size()), nZones, v, sWhy))
        {
            p_rError = p_sPath + ": " + sWhy;
            return false;
        }
        o << "visibility: " << v.m_aCells.size() << " placement cells\n";
        if (v.m_aCells.size() == 1 && v.m_aCells[0].empty())
            o << "  single zone\n";
        for (size_t c = 0; c < v.m_aCells.size(); ++c)
            for (const SVisibilityEntry& e : v.m_aCells[c])
            {
                o << "  cell " << c << " zone " << e.m_nZone << ":";
                for (int32_t k = 0; k < e.GetPairCount(); ++k)
                    o << " " << e.m_anPairs[2 * k];
                o << "\n";
            }
        p_rOut = o.str();
        return true;
    }
    if (g.m_aFaces.empty())
    {
        p_rOut = "world: no face (the default world)\n";
        return true;
    }
    o << "faces: " << g.m_aFaces.size() << "\nvertices: " << g.m_aVertices.size() << "\nzones: " << g.m_anZoneEnds.size()
      << " (face ends";
    for (int32_t e : g.m_anZoneEnds)
        o << " " << e;
    o << ")\ncollision cells: " << g.m_aCollisionCells.size() << "\ntree nodes: " << g.m_aTree.size()
      << "\nplacement cells: " << g.m_aPlacementCells.size() << "\n";
    char sz[256];
    for (size_t i = 0; i < g.m_aFaces.size(); ++i)
    {
        const SWorldFileFace& f = g.m_aFaces[i];
        std::snprintf(sz, sizeof(sz), "face %zu: %zu vertices, material %d, plane (%g %g %g %g)\n", i,
                      f.m_anIndices.size(), f.m_nMaterial, f.m_afPlane[0], f.m_afPlane[1], f.m_afPlane[2],
                      f.m_afPlane[3]);
        o << sz;
    }
    auto fnCell = [&](const char* p_szKind, size_t i, const SWorldFileCell& c) {
        const float* b = c.m_afBounds;
        std::snprintf(sz, sizeof(sz), "%s %zu: %zu faces, x %g..%g y %g..%g z %g..%g, links", p_szKind, i,
                      c.m_anFaces.size(), b[0], b[1], b[2], b[3], b[4], b[5]);
        o << sz;
        for (int32_t l : c.m_anLinks)
        {
            if (l == kWorldLinkNone)
                o << " none";
            else if (l < 0)
                o << " cell" << (-1 - l);
            else
                o << " tree@" << l;
        }
        o << "\n";
    };
    for (size_t i = 0; i < g.m_aCollisionCells.size(); ++i)
        fnCell("collision cell", i, g.m_aCollisionCells[i]);
    for (size_t i = 0; i < g.m_aPlacementCells.size(); ++i)
        fnCell("placement cell", i, g.m_aPlacementCells[i]);
    p_rOut = o.str();
    return true;
}
