/*
 * Reads a level written as TOML, checks it, and turns it into the set of binary files of that
 * level. The kinds of table are read in a fixed order, whatever their order in the text, because
 * later ones refer to earlier ones: instances name models and paths, room links name instances.
 * The first error is stored with its line and ends the reading. Writing builds all contents in
 * memory from the parsed source, the world geometry first because the model references and the
 * drawn scenery need it, and only then touches the disk. The dump goes the other way, from one
 * written file to readable text.
 */
#include "level_source.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <toml++/toml.h>

#include "scene/model/model_builder.h"
#include "render/raster/vantor_mesh_manager.h"
#include "support/instance_file_writer.h"
#include "support/static_stream_writer.h"
#include "EngineExtensions/Frame/ground_map_file.h"
#include "texture_bundle.h"
#include "scene/world/vantor_instance.h"

namespace
{

// Carried through all the readers of one parse. It holds references to the name and the error
// text, so it must not outlive the call that made it.
struct SContext
{
    const std::string& m_sName;
    std::string& m_rError;
    // The table being read: a key missing from it is reported on its line.
    const toml::node* m_pTable = nullptr;

    bool Fail(const toml::node* p_pNode, const std::string& p_sText)
    {
        if (p_pNode == nullptr)
            p_pNode = m_pTable;
        long nLine = p_pNode ? static_cast<long>(p_pNode->source().begin.line) : 1;
        if (nLine < 1)
            nLine = 1;
        m_rError = m_sName + ":" + std::to_string(nLine) + ": " + p_sText;
        return false;
    }
};

// Whole numbers are accepted too, so 4 reads as 4.0. Infinity, NaN and anything beyond 1e7 are
// refused, so code after this can calculate with the value without testing for them. The output is
// left alone on failure, which lets callers set a default beforehand.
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

// Both limits are included. The value stays 64 bits wide until it is checked, so an id up to
// 0xFFFFFFFF can be read and then cut to 32 bits by the caller without loss.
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

// A missing key and a list of the wrong length give the same message; a missing one is reported on
// the table's line, since there is no node to point at. The output is written only after all three
// numbers are read.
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

// Appends to the list and does not clear it, so callers pass an empty one. An empty list of points
// is accepted here; how many are needed is for the caller to check.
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
    // Both start at 0 and are written out on each success. The caller shares one pair of variables
    // between all shapes, so without this a shape that names no material would take that of the
    // shape before it.
    int64_t nMaterial = 0, nZone = 0;
    if (t.get("material") && !ReadInt(c, t.get("material"), "material", 0, 0x7FFFFFFF, nMaterial))
        return false;
    if (t.get("zone") && !ReadInt(c, t.get("zone"), "zone", 0, 1023, nZone))
        return false;
    p_rMaterial = static_cast<int32_t>(nMaterial);
    p_rZone = static_cast<int32_t>(nZone);
    return true;
}

// Turns a misspelt key into an error. Optional keys would otherwise fall back to their defaults
// without a word. A new key has to be added to the list of its table as well as to the code that
// reads it.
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
    // A kind that does not appear at all is no error: there is nothing to visit.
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
        // Set before the callback runs, so that a key missing from this entry is reported on this
        // entry's line. It is cleared after the last entry.
        c.m_pTable = t;
        if (!p_fn(*t))
            return false;
    }
    c.m_pTable = nullptr;
    return true;
}

} // namespace

// Builds the curve anew at each call from the points of the named path. The order matters: the
// points are set, then the curve is built, then its lengths are computed. If no path has the name,
// the result is false and p_rOut keeps what it had.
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

// Fills p_rOut while it reads, so after a failure it holds the entries accepted before the error.
// It should start empty: the checks for repeated names and ids compare with whatever the lists
// already hold.
bool ParseLevelSource(const std::string& p_sText, const std::string& p_sName, SLevelSource& p_rOut,
                      std::string& p_rError)
{
    SContext c{p_sName, p_rError};
    toml::table oRoot;
    // The parser reports bad syntax by throwing. It is turned into the same "name:line: text" form
    // as the errors found by the readers below.
    try
    {
        oRoot = toml::parse(p_sText, p_sName);
    }
    catch (const toml::parse_error& e)
    {
        p_rError = p_sName + ":" + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
        return false;
    }
    // A new kind of table needs its name here as well as a block that reads it; otherwise the
    // whole source is refused as having an unknown key.
    if (!CheckKeys(c, oRoot, {"world", "polygon", "box", "ramp", "heightfield", "mesh", "path", "model", "instance", "light", "room_link",
                           "scenery", "lighting", "lamp", "texture", "shelter"}))
        return false;
    // The table and each of its keys are optional. A key that is absent leaves the builder's own
    // default, since the option is written only inside its branch.
    if (const toml::node* pWorld = oRoot.get("world"))
    {
        const toml::table* t = pWorld->as_table();
        if (!t)
            return c.Fail(pWorld, "\"world\" must be a table");
        c.m_pTable = t;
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
        c.m_pTable = nullptr;
    }
    CWorldBuilder& b = p_rOut.m_oBuilder;
    std::string sWhy;
    // Shared by the shape readers below, which capture them by reference. ReadSurface sets them
    // for each entry before they are used.
    int32_t nMaterial = 0, nZone = 0;
    // Each kind is read only while bOk still holds, so the first error is not overwritten by a
    // later kind. Inside an entry the && chain stops at the first bad key, and a shape the builder
    // refuses is reported with the builder's reason on the entry's line.
    bool bOk = ForEachTable(c, oRoot, "polygon", [&](const toml::table& t) {
        std::vector<SVector3> av;
        return CheckKeys(c, t, {"points", "material", "zone"}) && ReadSurface(c, t, nMaterial, nZone) &&
               ReadPoints(c, t.get("points"), "points", av) &&
               (b.AddPolygon(av, nMaterial, nZone, &sWhy) || c.Fail(&t, sWhy));
    });
    bOk = bOk && ForEachTable(c, oRoot, "box", [&](const toml::table& t) {
        // Here z is the max corner, not an axis.
        SVector3 a, z;
        return CheckKeys(c, t, {"min", "max", "material", "zone"}) && ReadSurface(c, t, nMaterial, nZone) &&
               ReadPoint(c, t.get("min"), "min", a) && ReadPoint(c, t.get("max"), "max", z) &&
               (b.AddBox(a, z, nMaterial, nZone, &sWhy) || c.Fail(&t, sWhy));
    });
    bOk = bOk && ForEachTable(c, oRoot, "ramp", [&](const toml::table& t) {
        // Only y is optional and keeps its 0; the three pairs must be given.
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
        // Taken before the keys are checked but judged after them, so an unknown key is reported
        // first. It is null both when "squares" is missing and when it is no list.
        const toml::array* pSquares = t.get("squares") ? t.get("squares")->as_array() : nullptr;
        if (!CheckKeys(c, t, {"origin", "step", "squares", "heights", "material", "materials", "zone"}) ||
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
        // Only the numbers are checked here. Their count is checked by AddHeightField when one
        // material serves the whole field, and below when each square has its own.
        for (const toml::node& n : *pHeights)
        {
            float f;
            if (!ReadNumber(c, &n, "heights", f))
                return false;
            af.push_back(f);
        }
        const toml::node* pMaterials = t.get("materials");
        // The simple case: one material for the field, and the builder makes the faces itself.
        if (!pMaterials)
            return b.AddHeightField(o, fStep, static_cast<int32_t>(nx), static_cast<int32_t>(nz), af, nMaterial,
                                    nZone, &sWhy) ||
                   c.Fail(&t, sWhy);
        // One material a square, row by row along x as the heights: the
        // squares' faces are the ones AddHeightField makes, each square's two
        // in its own material.
        const toml::array* pList = pMaterials->as_array();
        if (!pList || pList->size() != static_cast<size_t>(nx) * static_cast<size_t>(nz))
            return c.Fail(pMaterials, "\"materials\" needs nx x nz material indices, one a square");
        std::vector<int32_t> anMaterials;
        anMaterials.reserve(pList->size());
        for (const toml::node& n : *pList)
        {
            int64_t nIndex = 0;
            if (!ReadInt(c, &n, "materials", 0, 0x7FFFFFFF, nIndex))
                return false;
            anMaterials.push_back(static_cast<int32_t>(nIndex));
        }
        // Two faces a square, counted before the first is added: 100 x 100 squares need room for
        // 20000 more. The sum is done in size_t, where 4096 x 4096 squares do not overflow it.
        if (static_cast<size_t>(b.GetFaceCount()) + 2 * anMaterials.size() > static_cast<size_t>(kWorldMaxBuildFaces))
            return c.Fail(&t, "height field too large: the level would have more than 2000000 faces");
        // Heights belong to corners, one more than the squares each way: 2 x 1 squares need 3 x 2
        // = 6 heights.
        if (af.size() != static_cast<size_t>(nx + 1) * static_cast<size_t>(nz + 1))
            return c.Fail(&t, "height field needs (nx + 1) x (nz + 1) heights");
        // ReadInt has already held the squares to their range, so only the step can fail here.
        if (!(fStep > 0.0f))
            return c.Fail(&t, "height field needs 1 to 4096 squares each way and a positive step");
        // Corner (i, k) of the grid. Heights run along x first, nx + 1 to a row: with nx = 4,
        // corner (2, 1) takes height 1 * 5 + 2 = 7. Heights are added to the origin's y, so they
        // are relative to it.
        auto fnAt = [&](int64_t i, int64_t k) {
            return SVector3{o.x + fStep * static_cast<float>(i), o.y + af[static_cast<size_t>(k * (nx + 1) + i)],
                            o.z + fStep * static_cast<float>(k)};
        };
        for (int64_t k = 0; k < nz; ++k)
            for (int64_t i = 0; i < nx; ++i)
            {
                // Squares have nx to a row, not nx + 1: with nx = 4, square (2, 1) takes material
                // 6 while its first corner takes height 7.
                const int32_t nSquare = anMaterials[static_cast<size_t>(k * nx + i)];
                // The corners go round the square from (i, k): a, then bb along x, cc across, d
                // along z. Both triangles share the edge from a to cc and are listed so that the
                // cross product of their edges points to +y on flat ground. Swapping two corners
                // would turn the face over.
                const SVector3 a = fnAt(i, k), bb = fnAt(i + 1, k), cc = fnAt(i + 1, k + 1), d = fnAt(i, k + 1);
                if (!b.AddPolygon({a, d, cc}, nSquare, nZone, &sWhy) || !b.AddPolygon({a, cc, bb}, nSquare, nZone, &sWhy))
                    return c.Fail(&t, sWhy);
            }
        return true;
    });
    // The key is known, so such an entry gets this message and not "unknown key"; any entry of the
    // kind ends the reading.
    bOk = bOk && ForEachTable(c, oRoot, "mesh", [&](const toml::table& t) {
        return c.Fail(&t, "meshes made by qelbrin-mesh cannot be placed yet: their files are not read by this tool");
    });
    bOk = bOk && ForEachTable(c, oRoot, "path", [&](const toml::table& t) {
        SLevelPath oPath;
        if (!CheckKeys(c, t, {"name", "points", "looped"}))
            return false;
        // A name that is not a text gives no value and ends in the same error as a missing name.
        std::optional<std::string> oName = t.get("name") ? t.get("name")->value<std::string>() : std::nullopt;
        if (!oName || oName->empty())
            return c.Fail(&t, "a path needs a \"name\"");
        // Instances and GetPolyline find a path by its name alone, so a second one of the same
        // name could not be reached.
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
        bool bLength = false;
        // Comparing with the first point is enough: if none differs from it, they are all at one
        // place. The loop stops at the first that differs. Two equal points next to each other are
        // therefore allowed as long as some other point lies elsewhere.
        for (size_t i = 1; i < oPath.m_avPoints.size() && !bLength; ++i)
        {
            const SVector3& a = oPath.m_avPoints[i];
            const SVector3& b = oPath.m_avPoints[0];
            bLength = a.x != b.x || a.y != b.y || a.z != b.z;
        }
        if (!bLength)
            return c.Fail(&t, "a path needs a length: its points are all at one place");
        p_rOut.m_aPaths.push_back(std::move(oPath));
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "model", [&](const toml::table& t) {
        SLevelModelSource o;
        if (!CheckKeys(c, t, {"name", "shape", "size", "collision", "seconds", "degrees", "materials"}))
            return false;
        // A name that is not a text reads as empty and is refused with the missing ones. The '~'
        // at the front is kept for the names of a model's own parts, such as the door's "~mid".
        o.m_sName = t.get("name") ? t.get("name")->value_or(std::string()) : std::string();
        if (o.m_sName.empty() || o.m_sName[0] == '~')
            return c.Fail(&t, "a model needs a \"name\" (not starting with ~)");
        for (const SLevelModelSource& r : p_rOut.m_aModels)
            if (r.m_sName == o.m_sName)
                return c.Fail(&t, "model \"" + o.m_sName + "\" is named twice");
        o.m_sShape = t.get("shape") ? t.get("shape")->value_or(std::string()) : std::string();
        // BuildLevelModelStore treats any shape other than "door" and "room" as a box, so a new
        // shape needs a branch there as well as a name here.
        if (o.m_sShape != "door" && o.m_sShape != "box" && o.m_sShape != "room")
            return c.Fail(t.get("shape") ? t.get("shape") : &t, "\"shape\" must be \"door\", \"box\" or \"room\"");
        // Without the key the list stays empty, and the model then gets no drawn box, only what
        // its shape makes by itself.
        if (const toml::node* pM = t.get("materials"))
        {
            const toml::array* a = pM->as_array();
            if (!a || a->empty() || a->size() > 2)
                return c.Fail(pM, "\"materials\" must list one or two material indices");
            for (const toml::node& n : *a)
            {
                int64_t v;
                if (!ReadInt(c, &n, "materials", -1, 65535, v))
                    return false;
                o.m_anMaterials.push_back(int32_t(v));
            }
        }
        if (t.get("size") && !ReadPoint(c, t.get("size"), "size", o.m_vSize))
            return false;
        // Also run when "size" is absent, on the default. Fail then has no node and falls back to
        // the table's line.
        if (!(o.m_vSize.x > 0 && o.m_vSize.y > 0 && o.m_vSize.z > 0))
            return c.Fail(t.get("size"), "\"size\" must be above 0 on every axis");
        if (t.get("collision"))
        {
            std::optional<bool> b = t.get("collision")->value<bool>();
            if (!b)
                return c.Fail(t.get("collision"), "\"collision\" must be true or false");
            o.m_bCollision = *b;
        }
        if (t.get("seconds") && !ReadNumber(c, t.get("seconds"), "seconds", o.m_fSeconds))
            return false;
        if (!(o.m_fSeconds > 0.0f && o.m_fSeconds < 500000.0f))
            return c.Fail(t.get("seconds"), "\"seconds\" must be above 0");
        if (t.get("degrees") && !ReadNumber(c, t.get("degrees"), "degrees", o.m_fDegrees))
            return false;
        p_rOut.m_aModels.push_back(o);
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "instance", [&](const toml::table& t) {
        SLevelInstance o;
        int64_t nId;
        // Only the id and the position must be given. The id is read as a 64-bit number, since
        // 0xFFFFFFFF does not fit a signed 32-bit one.
        if (!CheckKeys(c, t, {"id", "kind", "position", "path", "model", "yaw", "volumes"}) ||
            !ReadInt(c, t.get("id"), "id", 0, 0xFFFFFFFF, nId) ||
            !ReadPoint(c, t.get("position"), "position", o.m_vPosition))
            return false;
        if (t.get("yaw") && !ReadNumber(c, t.get("yaw"), "yaw", o.m_fYaw))
            return false;
        if (t.get("model"))
        {
            o.m_sModel = t.get("model")->value_or(std::string());
            // Models were all read before the first instance, so the model's table may stand
            // anywhere in the text.
            bool bFound = false;
            for (const SLevelModelSource& r : p_rOut.m_aModels)
                bFound = bFound || r.m_sName == o.m_sModel;
            if (!bFound)
                return c.Fail(t.get("model"), "no model named \"" + o.m_sModel + "\"");
        }
        if (const toml::node* pV = t.get("volumes"))
        {
            const toml::array* a = pV->as_array();
            if (!a)
                return c.Fail(pV, "\"volumes\" must be a list of ids");
            // The ids are only checked for their range. Whether an instance with such an id exists
            // is not looked up; BuildLevelModelStore fits the list to the number of words the
            // model takes.
            for (const toml::node& n : *a)
            {
                int64_t v;
                if (!ReadInt(c, &n, "volumes", 0, 0xFFFFFFFF, v))
                    return false;
                o.m_anVolumes.push_back(uint32_t(v));
            }
        }
        o.m_nId = static_cast<uint32_t>(nId);
        if (o.m_nId == kVantorInstanceNoId)
            return c.Fail(t.get("id"), "id 0x12300000 stands for no instance");
        // Without a kind the instance is an object. A kind that is not a text reads as empty and
        // is refused below.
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
        // Only the bits under the mask choose the place in the instance table. Two ids that differ
        // above the mask alone would claim the same place, so they are refused even though the ids
        // are not equal.
        for (const SLevelInstance& r : p_rOut.m_aInstances)
            if ((r.m_nId & kVantorInstanceIndexMask) == (o.m_nId & kVantorInstanceIndexMask))
                return c.Fail(t.get("id"), "two instances share the table index " +
                                               std::to_string(o.m_nId & kVantorInstanceIndexMask));
        p_rOut.m_aInstances.push_back(o);
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "light", [&](const toml::table& t) {
        SLevelLight o;
        int64_t nId;
        if (!CheckKeys(c, t, {"id", "position", "colour", "range"}) || !ReadInt(c, t.get("id"), "id", 0, 0xFFFFFFFF, nId) ||
            !ReadPoint(c, t.get("position"), "position", o.m_vPosition))
            return false;
        // A colour is read like a point: three numbers, with no limit to the range 0 to 1.
        if (t.get("colour") && !ReadPoint(c, t.get("colour"), "colour", o.m_vColour))
            return false;
        if (t.get("range") && !ReadNumber(c, t.get("range"), "range", o.m_fRange))
            return false;
        o.m_nId = uint32_t(nId);
        // Compared with the instances and the lights only, because scenery and lamps are read
        // later. Those look back at the lights through fnIndexTaken, so each pair of kinds is
        // compared once.
        for (const SLevelInstance& r : p_rOut.m_aInstances)
            if ((r.m_nId & kVantorInstanceIndexMask) == (o.m_nId & kVantorInstanceIndexMask))
                return c.Fail(t.get("id"), "a light shares the table index of instance " + std::to_string(r.m_nId));
        for (const SLevelLight& r : p_rOut.m_aLights)
            if ((r.m_nId & kVantorInstanceIndexMask) == (o.m_nId & kVantorInstanceIndexMask))
                return c.Fail(t.get("id"), "two lights share the table index " +
                                               std::to_string(o.m_nId & kVantorInstanceIndexMask));
        p_rOut.m_aLights.push_back(o);
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "room_link", [&](const toml::table& t) {
        SLevelRoomLink o;
        int64_t nRoom, nTarget, nType;
        if (!CheckKeys(c, t, {"room", "target", "type"}) || !ReadInt(c, t.get("room"), "room", 0, 0xFFFFFFFF, nRoom) ||
            !ReadInt(c, t.get("target"), "target", 0, 0xFFFFFFFF, nTarget) ||
            !ReadInt(c, t.get("type"), "type", 0, 4, nType))
            return false;
        // Links compare whole ids, not just the table index, so the id has to be written exactly
        // as the instance has it. The pointers are used only inside this entry; no instance is
        // added while they are held.
        const SLevelInstance* pRoom = nullptr;
        const SLevelInstance* pTarget = nullptr;
        for (const SLevelInstance& r : p_rOut.m_aInstances)
        {
            if (r.m_nId == uint32_t(nRoom))
                pRoom = &r;
            if (r.m_nId == uint32_t(nTarget))
                pTarget = &r;
        }
        // A camera or a plain object without a model can be a target but not a room.
        if (!pRoom || pRoom->m_sModel.empty())
            return c.Fail(t.get("room"), "the room must be an instance with a model");
        if (!pTarget)
            return c.Fail(t.get("target"), "no instance has the target id");
        o.m_nRoom = uint32_t(nRoom);
        o.m_nTarget = uint32_t(nTarget);
        o.m_nType = int32_t(nType);
        p_rOut.m_aRoomLinks.push_back(o);
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "shelter", [&](const toml::table& t) {
        SLevelShelter o;
        // A shelter without a value gets 255, the highest a byte of the ground map holds.
        int64_t nValue = 255;
        if (!CheckKeys(c, t, {"min", "max", "value"}) || !ReadPair(c, t.get("min"), "min", o.m_fMinX, o.m_fMinZ) ||
            !ReadPair(c, t.get("max"), "max", o.m_fMaxX, o.m_fMaxZ))
            return false;
        if (t.get("value") && !ReadInt(c, t.get("value"), "value", 0, 255, nValue))
            return false;
        // The comparison is strict, so a rectangle without width or depth is refused. Corners
        // given in the wrong order are an error and are not swapped.
        if (!(o.m_fMinX < o.m_fMaxX && o.m_fMinZ < o.m_fMaxZ))
            return c.Fail(t.get("max"), "the max corner must lie beyond the min corner on x and z");
        o.m_nValue = int32_t(nValue);
        p_rOut.m_aShelters.push_back(o);
        return true;
    });
    // Every id of the world's instance table is taken once: instances, lights,
    // scenery and instance lights.
    auto fnIndexTaken = [&](uint32_t p_nId) {
        const uint32_t n = p_nId & kVantorInstanceIndexMask;
        for (const SLevelInstance& r : p_rOut.m_aInstances)
            if ((r.m_nId & kVantorInstanceIndexMask) == n)
                return true;
        for (const SLevelLight& r : p_rOut.m_aLights)
            if ((r.m_nId & kVantorInstanceIndexMask) == n)
                return true;
        for (const SLevelScenery& r : p_rOut.m_aScenery)
            if ((r.m_nId & kVantorInstanceIndexMask) == n)
                return true;
        // Lamps with id 0 are engine lights with no place in the instance table. Without the test
        // each of them would claim index 0.
        for (const SLevelLamp& r : p_rOut.m_aLamps)
            if (r.m_nId != 0 && (r.m_nId & kVantorInstanceIndexMask) == n)
                return true;
        return false;
    };
    auto fnReadText = [&](const toml::table& t, const char* p_szKey, std::string& p_rOut) {
        const toml::node* p = t.get(p_szKey);
        if (!p)
            return c.Fail(nullptr, std::string("missing \"") + p_szKey + "\"");
        // The node must be a text: a number is refused and not converted. An empty text is refused
        // too, so callers need not test for it.
        if (!p->is_string() || p->value_or(std::string()).empty())
            return c.Fail(p, std::string("\"") + p_szKey + "\" must be a text");
        p_rOut = p->value_or(std::string());
        return true;
    };
    // The id is needed here and starts at 1, as 0 stands for no id among the lamps.
    bOk = bOk && ForEachTable(c, oRoot, "scenery", [&](const toml::table& t) {
        SLevelScenery o;
        int64_t nId;
        if (!CheckKeys(c, t, {"mesh", "id", "position", "yaw", "scale", "scripts"}) || !fnReadText(t, "mesh", o.m_sMesh) ||
            !ReadInt(c, t.get("id"), "id", 1, 0xFFFFFFFF, nId) ||
            !ReadPoint(c, t.get("position"), "position", o.m_vPosition))
            return false;
        if (o.m_sMesh.size() >= kCinMaxNameLength)
            return c.Fail(t.get("mesh"), "a mesh name holds at most " + std::to_string(kCinMaxNameLength - 1) + " bytes");
        if (t.get("yaw") && !ReadNumber(c, t.get("yaw"), "yaw", o.m_fYaw))
            return false;
        // One number scales all three axes alike, so 2 becomes (2, 2, 2); a list gives each axis
        // its own. The test for values above 0 comes after both forms and so covers both.
        if (const toml::node* pS = t.get("scale"))
        {
            float f;
            if (pS->is_array())
            {
                if (!ReadPoint(c, pS, "scale", o.m_vScale))
                    return false;
            }
            else if (!ReadNumber(c, pS, "scale", f))
                return false;
            else
                o.m_vScale = {f, f, f};
            if (!(o.m_vScale.x > 0 && o.m_vScale.y > 0 && o.m_vScale.z > 0))
                return c.Fail(pS, "a scale must be above 0");
        }
        if (const toml::node* pV = t.get("scripts"))
        {
            const toml::array* a = pV->as_array();
            if (!a)
                return c.Fail(pV, "\"scripts\" must be a list of ids");
            for (const toml::node& n : *a)
            {
                int64_t v;
                if (!ReadInt(c, &n, "scripts", 0, 0xFFFFFFFF, v))
                    return false;
                o.m_anScripts.push_back(uint32_t(v));
            }
        }
        o.m_nId = uint32_t(nId);
        if (o.m_nId == kVantorInstanceNoId)
            return c.Fail(t.get("id"), "id 0x12300000 stands for no instance");
        // Looks through all four kinds that take a place in the table, including the scenery
        // accepted so far.
        if (fnIndexTaken(o.m_nId))
            return c.Fail(t.get("id"), "the table index " + std::to_string(o.m_nId & kVantorInstanceIndexMask) +
                                           " is already taken");
        p_rOut.m_aScenery.push_back(o);
        return true;
    });
    // A single table, not a list of them, so it is read without ForEachTable and has to set the
    // current table by itself.
    if (bOk)
        if (const toml::node* pL = oRoot.get("lighting"))
        {
            const toml::table* t = pL->as_table();
            if (!t)
                return c.Fail(pL, "\"lighting\" must be a table");
            c.m_pTable = t;
            bOk = CheckKeys(c, *t, {"ambient"}) &&
                  (!t->get("ambient") || ReadPoint(c, t->get("ambient"), "ambient", p_rOut.m_vAmbient));
        }
    bOk = bOk && ForEachTable(c, oRoot, "lamp", [&](const toml::table& t) {
        SLevelLamp o;
        if (!CheckKeys(c, t, {"name", "type", "id", "position", "colour", "direction", "near", "far", "inner", "outer",
                              "intensity", "texture"}) ||
            !fnReadText(t, "name", o.m_sName) || !ReadPoint(c, t.get("position"), "position", o.m_vPosition))
            return false;
        if (o.m_sName.size() > kLi2MaxNameLength)
            return c.Fail(t.get("name"), "a lamp name holds at most " + std::to_string(kLi2MaxNameLength) + " bytes");
        // Without the key the type keeps its default, which is checked in the same way as a given
        // one.
        if (t.get("type") && !fnReadText(t, "type", o.m_sType))
            return false;
        // The sun's light is the lights manager's own (the day and night
        // drive it), not a lamp of the level.
        if (o.m_sType != "point" && o.m_sType != "spot")
            return c.Fail(t.get("type"), "\"type\" must be \"point\" or \"spot\" (the sun is the day and night's)");
        if ((t.get("colour") && !ReadPoint(c, t.get("colour"), "colour", o.m_vColour)) ||
            (t.get("direction") && !ReadPoint(c, t.get("direction"), "direction", o.m_vDirection)) ||
            (t.get("near") && !ReadNumber(c, t.get("near"), "near", o.m_fNear)) ||
            (t.get("far") && !ReadNumber(c, t.get("far"), "far", o.m_fFar)) ||
            (t.get("inner") && !ReadNumber(c, t.get("inner"), "inner", o.m_fInner)) ||
            (t.get("outer") && !ReadNumber(c, t.get("outer"), "outer", o.m_fOuter)) ||
            (t.get("intensity") && !ReadNumber(c, t.get("intensity"), "intensity", o.m_fIntensity)))
            return false;
        if (t.get("texture"))
        {
            if (!fnReadText(t, "texture", o.m_sTexture))
                return false;
            // BuildLevelEngineLights writes the texture as a record straight after its spot, so a
            // texture on another type would have no spot to follow.
            if (o.m_sType != "spot")
                return c.Fail(t.get("texture"), "only a spot projects a texture");
            if (o.m_sTexture.empty() || o.m_sTexture.size() > kLi2MaxNameLength)
                return c.Fail(t.get("texture"),
                              "a spot's texture path holds 1 to " + std::to_string(kLi2MaxNameLength) + " bytes");
        }
        if (!(o.m_fNear >= 0 && o.m_fFar > o.m_fNear))
            return c.Fail(t.get("far"), "\"far\" must be beyond \"near\" (and near at least 0)");
        const float fLength = std::sqrt(o.m_vDirection.x * o.m_vDirection.x + o.m_vDirection.y * o.m_vDirection.y +
                                        o.m_vDirection.z * o.m_vDirection.z);
        // Tested before the division, which needs a length. This runs for point lamps too, so a
        // given direction must be usable even where no light file stores it.
        if (!(fLength > 1e-6f))
            return c.Fail(t.get("direction"), "\"direction\" must not be zero");
        // From here on the direction has length 1: (0, -2, 0) becomes (0, -1, 0).
        // BuildLevelEngineLights relies on this when it builds the spot's frame.
        o.m_vDirection = {o.m_vDirection.x / fLength, o.m_vDirection.y / fLength, o.m_vDirection.z / fLength};
        // Inner and outer may be equal, which leaves no soft edge. The test is made for point
        // lamps as well, on their defaults unless the angles are given.
        if (!(o.m_fInner > 0 && o.m_fOuter >= o.m_fInner && o.m_fOuter < 180))
            return c.Fail(t.get("outer"), "spot angles: 0 < inner <= outer < 180");
        // The id decides which file the lamp goes to: with one it is written with the instance
        // lights, without one with the engine lights. A lamp without an id keeps 0, which both
        // builders test.
        if (const toml::node* pId = t.get("id"))
        {
            int64_t nId;
            if (!ReadInt(c, pId, "id", 1, 0xFFFFFFFF, nId))
                return false;
            if (o.m_sType == "spot")
                return c.Fail(pId, "a spot is an engine light: it takes no instance id");
            o.m_nId = uint32_t(nId);
            if (o.m_nId == kVantorInstanceNoId)
                return c.Fail(pId, "id 0x12300000 stands for no instance");
            if (fnIndexTaken(o.m_nId))
                return c.Fail(pId, "the table index " + std::to_string(o.m_nId & kVantorInstanceIndexMask) +
                                       " is already taken");
        }
        p_rOut.m_aLamps.push_back(o);
        return true;
    });
    bOk = bOk && ForEachTable(c, oRoot, "texture", [&](const toml::table& t) {
        SLevelTexture o;
        // A texture without a size is 64 x 64 texels.
        int64_t nW = 64, nH = 64, nChecker = 0;
        if (!CheckKeys(c, t, {"path", "size", "colour", "colour2", "checker", "type"}) ||
            !fnReadText(t, "path", o.m_sPath))
            return false;
        if (const toml::node* pType = t.get("type"))
        {
            // A name of the material library: letters, digits and '_' (it
            // goes into the material file's text as it stands).
            if (!fnReadText(t, "type", o.m_sType))
                return false;
            const bool bName = !o.m_sType.empty() && o.m_sType.size() <= 64 &&
                               std::all_of(o.m_sType.begin(), o.m_sType.end(), [](char ch) {
                                   return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_';
                               });
            if (!bName)
                return c.Fail(pType, "a texture's type is a material type's name (letters, digits, '_')");
        }
        if (o.m_sPath.size() >= kTextureBundlePathBytes)
            return c.Fail(t.get("path"), "a texture path holds at most 1023 bytes");
        if (const toml::node* pS = t.get("size"))
        {
            const toml::array* a = pS->as_array();
            // If the list has two entries, the failure came from ReadInt, which has already stored
            // its message; returning false alone keeps it. Only a wrong form gets the message
            // about [width, height].
            if (!a || a->size() != 2 || !ReadInt(c, a->get(0), "size", 1, 1024, nW) ||
                !ReadInt(c, a->get(1), "size", 1, 1024, nH))
                return a && a->size() == 2 ? false : c.Fail(pS, "\"size\" must be [width, height]");
            // n & (n - 1) is 0 only for a power of two: 64 & 63 is 0, 96 & 95 is 64.
            if ((nW & (nW - 1)) != 0 || (nH & (nH - 1)) != 0)
                return c.Fail(pS, "texture sides must be powers of two");
        }
        if ((t.get("colour") && !ReadPoint(c, t.get("colour"), "colour", o.m_vColour)) ||
            (t.get("checker") && !ReadInt(c, t.get("checker"), "checker", 0, 1024, nChecker)))
            return false;
        // The second colour starts as a copy of the first, so a source that gives only "colour"
        // gets the same colour in both places whatever "checker" says.
        o.m_vColour2 = o.m_vColour;
        if (t.get("colour2") && !ReadPoint(c, t.get("colour2"), "colour2", o.m_vColour2))
            return false;
        o.m_nWidth = uint32_t(nW);
        o.m_nHeight = uint32_t(nH);
        o.m_nChecker = uint32_t(nChecker);
        for (const SLevelTexture& r : p_rOut.m_aTextures)
            if (r.m_sPath == o.m_sPath)
                return c.Fail(t.get("path"), "two textures have the path \"" + o.m_sPath + "\"");
        // The place in this list matters: faces of material i draw with texture i. Adding a
        // texture in the middle of the source shifts the materials of all that follow.
        p_rOut.m_aTextures.push_back(o);
        return true;
    });
    if (!bOk)
        return false;
    c.m_pTable = nullptr;
    // Models, scenery and lamps do not count here: at least one polygon, box, ramp or height field
    // must have given a face.
    if (b.GetFaceCount() == 0)
        return c.Fail(nullptr, "the level has no shape");
    return true;
}

bool ParseLevelSourceFile(const std::string& p_sPath, SLevelSource& p_rOut, std::string& p_rError)
{
    // The path also serves as the source's name, so messages read "path:line: text".
    std::ifstream oIn(p_sPath, std::ios::binary);  // outside-file: a source named on the command line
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
// The level's files are replaced together: a folder in the place of a file
// is refused first, every file is written beside its target as
// "<name>.part", and only when all are written are they renamed over the old
// ones. A failure to write leaves the old set as it was (a rename that fails
// after that is reported as such).
bool WriteFileSet(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& p_aFiles, std::string& p_rError)
{
    // This first pass changes nothing on disk. The form of is_directory with an error code does
    // not throw, and a path that does not exist simply counts as no folder.
    for (const auto& [sPath, aBytes] : p_aFiles)
    {
        std::error_code oError;
        if (std::filesystem::is_directory(sPath, oError))
        {
            p_rError = sPath + ": cannot be written (a folder has that name)";
            return false;
        }
    }
    // Removing a part file that was never made does no harm, so the list may be walked to its end
    // without knowing how far the writing came.
    auto fnRemoveParts = [&](size_t p_nFrom) {
        for (size_t i = p_nFrom; i < p_aFiles.size(); ++i)
            std::remove((p_aFiles[i].first + ".part").c_str());
    };
    for (size_t i = 0; i < p_aFiles.size(); ++i)
    {
        const std::string sTemp = p_aFiles[i].first + ".part";
        const std::vector<uint8_t>& aBytes = p_aFiles[i].second;
        FILE* p = std::fopen(sTemp.c_str(), "wb");  // outside-file: the output's temporary file beside it
        bool bOk = p && std::fwrite(aBytes.data(), 1, aBytes.size(), p) == aBytes.size();
        // The close comes first in the expression so that it runs even after a short write. Its
        // result counts, because buffered bytes may fail to reach the disk only then.
        if (p)
            bOk = std::fclose(p) == 0 && bOk;
        if (!bOk)
        {
            fnRemoveParts(0);
            p_rError = p_aFiles[i].first + ": cannot be written";
            return false;
        }
    }
    for (size_t i = 0; i < p_aFiles.size(); ++i)
        if (std::rename((p_aFiles[i].first + ".part").c_str(), p_aFiles[i].first.c_str()) != 0)
        {
            // The files before i have already lost their ".part" name by being renamed, so only
            // those from i on are left to remove.
            fnRemoveParts(i);
            p_rError = p_aFiles[i].first + ": cannot be written (the files before it were replaced)";
            return false;
        }
    return true;
}

// False only when the file cannot be opened; an empty file gives an empty list and true. Any
// earlier contents of the list are replaced.
bool ReadFile(const std::string& p_sPath, std::vector<uint8_t>& p_rOut)
{
    std::ifstream oIn(p_sPath, std::ios::binary);  // outside-file: a source named on the command line
    if (!oIn)
        return false;
    p_rOut.assign(std::istreambuf_iterator<char>(oIn), std::istreambuf_iterator<char>());
    return true;
}
} // namespace

// Every step that can refuse the level comes before WriteFileSet, so a level that cannot be built
// leaves the files on disk as they were.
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
    SMeshBlockFile oBlocks;
    SInsFile oIns;
    std::vector<std::vector<uint32_t>> aStatic;
    // Needs the finished geometry: the static references are one list for each of its collision
    // cells.
    if (!BuildLevelModelStore(p_rSource, oGeometry, oBlocks, oIns, aStatic, p_rError))
        return false;
    std::vector<uint8_t> abBundle;
    if (!BuildLevelTextureBundle(p_rSource, abBundle, p_rError))
        return false;
    // The texture bank: group i is the i-th texture (a face of material i draws with it).
    std::vector<std::vector<uint8_t>> aImages;
    // The same pictures as in the texture bundle, but found by number here and by path there. Both
    // walk the list in order with the same arguments to MakeLevelTexture, so a change to one has
    // to be made in the other.
    for (const SLevelTexture& t : p_rSource.m_aTextures)
    {
        const float afA[3] = {t.m_vColour.x, t.m_vColour.y, t.m_vColour.z};
        const float afB[3] = {t.m_vColour2.x, t.m_vColour2.y, t.m_vColour2.z};
        aImages.push_back(MakeLevelTexture(t.m_nWidth, t.m_nHeight, afA, afB, t.m_nChecker));
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> aFiles = {
        {p_sBase + ".gel", WriteWorldGeometryFile(oGeometry)},
                         {p_sBase + ".vis", WriteVisibilityFile(oVisibility)},
                         {p_sBase + ".mb2", WriteMeshBlockFile(oBlocks)},
                         {p_sBase + ".ins", WriteInsFile(oIns)},
                         {p_sBase + ".col", WriteStaticReferenceFile(aStatic)},
                         {p_sBase + ".lit", WriteLightFile(BuildLevelLights(p_rSource))},
                         {p_sBase + ".rlk", WriteRoomLinkFile(BuildLevelRoomLinks(p_rSource))},
                         {p_sBase + ".cin", InstanceTest::WriteCinFile(BuildLevelScenery(p_rSource))},
                         {p_sBase + ".cli", InstanceTest::WriteCliFile(BuildLevelInstanceLights(p_rSource))},
                         {p_sBase + ".li2", InstanceTest::WriteLi2File(BuildLevelEngineLights(p_rSource))},
                         {p_sBase + ".dds.mcc", abBundle},
                         {p_sBase + ".std", BuildLevelStaticScenery(oGeometry)},
                         {p_sBase + ".mat", WriteTextureBankFile(aImages)},
                         {p_sBase + ".gmp", WriteGroundMapFile(BuildLevelGroundMap(p_rSource))}};
    // The material files of the textures that name a type.
    for (size_t i = 0; i < p_rSource.m_aTextures.size(); ++i)
        if (!p_rSource.m_aTextures[i].m_sType.empty())
        {
            // The number in the name is the texture's place in the list: if only the third texture
            // names a type, a single file ending in "_2.mat" is written. The type goes into the
            // text without escaping, which works because the parser lets through letters, digits
            // and '_' only.
            const std::string sText = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<material type=\"" +
                                      p_rSource.m_aTextures[i].m_sType + "\">\n</material>\n";
            aFiles.push_back({p_sBase + "_" + std::to_string(i) + ".mat", std::vector<uint8_t>(sText.begin(), sText.end())});
        }
    return WriteFileSet(aFiles, p_rError);
}

// One byte a texel, 0 where no shelter lies. The map spans -4000 to 4000 on x and z, u along x and
// v along z.
std::vector<uint8_t> BuildLevelGroundMap(const SLevelSource& p_rSource)
{
    const uint32_t n = kGroundMapFileSize;
    constexpr float kHalfExtent = 4000.0f;
    std::vector<uint8_t> a(size_t(n) * n, 0);
    for (uint32_t v = 0; v < n; ++v)
        for (uint32_t u = 0; u < n; ++u)
        {
            // The texel's centre (the game samples texel u over [u, u + 1)).
            const float x = ((float(u) + 0.5f) / float(n) - 0.5f) * 2.0f * kHalfExtent;
            // The middle of the map is world 0, and one texel is 8000 / n units wide. Texel 0 has
            // its centre half a texel inside the edge at -4000.
            const float z = ((float(v) + 0.5f) / float(n) - 0.5f) * 2.0f * kHalfExtent;
            // Edges belong to the shelter, and where two overlap the later one in the source wins.
            // Only texel centres are tested, so a shelter that lies between them leaves no mark.
            for (const SLevelShelter& s : p_rSource.m_aShelters)
                if (x >= s.m_fMinX && x <= s.m_fMaxX && z >= s.m_fMinZ && z <= s.m_fMaxZ)
                    a[size_t(u) + size_t(n) * v] = uint8_t(s.m_nValue);
        }
    return a;
}

SCinFile BuildLevelScenery(const SLevelSource& p_rSource)
{
    // One group per mesh, in the order the meshes first appear.
    SCinFile f;
    for (const SLevelScenery& s : p_rSource.m_aScenery)
    {
        // A plain search by name; the first match is the only one, since a group is added only
        // when none was found.
        auto it = std::find_if(f.m_aGroups.begin(), f.m_aGroups.end(),
                               [&](const SCinGroup& g) { return g.m_sName == s.m_sMesh; });
        if (it == f.m_aGroups.end())
        {
            f.m_aGroups.emplace_back();
            // Adding a group can move the list's memory, so the iterator is taken again afterwards
            // and not kept from the search.
            it = f.m_aGroups.end() - 1;
            it->m_sName = s.m_sMesh;
        }
        SCinInstance i;
        i.m_afPosition[0] = s.m_vPosition.x;
        i.m_afPosition[1] = s.m_vPosition.y;
        i.m_afPosition[2] = s.m_vPosition.z;
        // Mesh files hold their model z up and facing -y; the world is y up.
        // The rotation stands the mesh up (its x, y, z on the world's x, -z,
        // y: a quarter turn about x, quaternion (h, 0, 0, h) with h the root
        // of one half), then turns it by the yaw about +y. The rotation rows
        // apply the first factor of the product first.
        const double fHalf = double(s.m_fYaw) * 3.14159265358979323846 / 360.0;
        // fHalf is half the yaw in radians, as a quaternion needs. At yaw 0 the result is (0.707,
        // 0, 0, 0.707), the quarter turn alone; at yaw 90 sine and cosine are both 0.707 and all
        // four parts become 0.5.
        const double h = std::sqrt(0.5), sy = std::sin(fHalf), cy = std::cos(fHalf);
        // (h, 0, 0, h) * (0, sy, 0, cy), quaternions as (x, y, z, w).
        i.m_afQuaternion[0] = float(h * cy);
        // The y and z parts are equal, and so are x and w, because the first factor has the same h
        // twice.
        i.m_afQuaternion[1] = float(h * sy);
        i.m_afQuaternion[2] = float(h * sy);
        i.m_afQuaternion[3] = float(h * cy);
        // The scale is given along the level's axes (x, y up, z): on the
        // mesh's own axes that is (x, z, y).
        i.m_afScale[0] = s.m_vScale.x;
        i.m_afScale[1] = s.m_vScale.z;
        i.m_afScale[2] = s.m_vScale.y;
        i.m_nId = s.m_nId;
        i.m_anScriptIds = s.m_anScripts;
        it->m_aInstances.push_back(i);
        // The stored count is kept equal to the length of the list after each addition.
        it->m_nCount = int32_t(it->m_aInstances.size());
    }
    return f;
}

namespace
{
// The light pass's types: a point lamp shades by N.L and distance (3), a
// spot is a sphere spot (5).
constexpr int32_t kLampPointType = 3;

int32_t LampType(const SLevelLamp& p_rLamp)
{
    // Anything that is not a spot counts as a point lamp; the parser lets through no other type.
    return p_rLamp.m_sType == "spot" ? kLi2SpotType : kLampPointType;
}
} // namespace

// Takes the lamps with an instance id. BuildLevelEngineLights takes the others, so each lamp ends
// up in exactly one of the two files.
SCliFile BuildLevelInstanceLights(const SLevelSource& p_rSource)
{
    SCliFile f;
    for (const SLevelLamp& l : p_rSource.m_aLamps)
    {
        if (l.m_nId == 0)
            continue;
        SCliLight r;
        r.m_nType = uint32_t(LampType(l));
        // Positions are stored on the world's own axes here, unlike the engine lights, which
        // change them.
        r.m_afPosition[0] = l.m_vPosition.x;
        r.m_afPosition[1] = l.m_vPosition.y;
        r.m_afPosition[2] = l.m_vPosition.z;
        // One id serves both as the instance and as the light.
        r.m_nInstanceId = l.m_nId;
        r.m_nLightId = l.m_nId;
        r.m_afColour[0] = l.m_vColour.x;
        r.m_afColour[1] = l.m_vColour.y;
        r.m_afColour[2] = l.m_vColour.z;
        r.m_afColour[3] = 1.0f;
        r.m_fIntensity = l.m_fIntensity;
        // The first range is the light's reach (its volume's radius), the
        // second where the fall-off starts.
        r.m_fRange1 = l.m_fFar;
        r.m_fRange2 = l.m_fNear;
        f.m_aLights.push_back(r);
    }
    return f;
}

SLi2File BuildLevelEngineLights(const SLevelSource& p_rSource)
{
    SLi2File f;
    f.m_afAmbient[0] = p_rSource.m_vAmbient.x;
    f.m_afAmbient[1] = p_rSource.m_vAmbient.y;
    f.m_afAmbient[2] = p_rSource.m_vAmbient.z;
    for (const SLevelLamp& l : p_rSource.m_aLamps)
    {
        // The opposite of the test in BuildLevelInstanceLights; the two must stay opposites, or a
        // lamp would be written twice or lost.
        if (l.m_nId != 0)
            continue;
        SLi2Light r;
        r.m_sName = l.m_sName;
        r.m_nType = uint32_t(LampType(l));
        r.m_afColour[0] = l.m_vColour.x;
        r.m_afColour[1] = l.m_vColour.y;
        r.m_afColour[2] = l.m_vColour.z;
        r.m_fIntensity = l.m_fIntensity;
        // The two types use the record differently. A spot has its place and direction in a
        // matrix, followed by the angles and the ranges; a point lamp has a position and the
        // ranges only. The type has to be known before the values mean anything.
        if (r.m_nType == uint32_t(kLi2SpotType))
        {
            // Rows of the spot's frame: the third row is where it shines, the
            // fourth its position, stored with z negated as the loader reads it.
            const SVector3 d = l.m_vDirection;
            // The cross product of +y and the direction: a level vector at right angles to it. Its
            // length is that of the direction's level part, so it shrinks to 0 as the spot turns
            // straight up or down.
            SVector3 side = {d.z, 0.0f, -d.x};
            float fSide = std::sqrt(side.x * side.x + side.z * side.z);
            // A spot pointing straight up or down gives no side vector, so the x axis is taken.
            // Without this the next line would divide by 0.
            if (fSide < 1e-6f)
                side = {1, 0, 0}, fSide = 1.0f;
            side = {side.x / fSide, 0.0f, side.z / fSide};
            // The direction crossed with the side vector. Both have length 1 and stand at right
            // angles, so this needs no scaling of its own. For (0, 0, 1) the side is (1, 0, 0) and
            // this is (0, 1, 0); for (0, -1, 0) it is (0, 0, 1).
            const SVector3 up = {d.y * side.z - d.z * side.y, d.z * side.x - d.x * side.z, d.x * side.y - d.y * side.x};
            const float afMatrix[16] = {side.x, side.y, side.z, 0, up.x, up.y, up.z, 0, d.x, d.y, d.z, 0,
                                        l.m_vPosition.x, l.m_vPosition.y, -l.m_vPosition.z, 1};
            std::copy(afMatrix, afMatrix + 16, r.m_afMatrix);
            // The source gives the cone's full angles in degrees; the engine
            // reads them in radians.
            constexpr float kRadiansPerDegree = 3.14159265f / 180.0f;
            // 45 degrees become about 0.785. The parser has made sure that the inner angle is
            // above 0 and not larger than the outer.
            r.m_fA = l.m_fInner * kRadiansPerDegree;
            r.m_fB = l.m_fOuter * kRadiansPerDegree;
            r.m_fC = l.m_fFar;
            r.m_fD = l.m_fNear;
        }
        else
        {
            // The file's axes: engine (x, y, z) is stored (x, -z, y).
            r.m_afPosition[0] = l.m_vPosition.x;
            r.m_afPosition[1] = -l.m_vPosition.z;
            r.m_afPosition[2] = l.m_vPosition.y;
            r.m_fA = l.m_fFar;
            r.m_fB = l.m_fNear;
        }
        f.m_aLights.push_back(r);
        if (!l.m_sTexture.empty())
        {
            // The texture follows its spot as a record of its own that ends
            // after its type: the name is the texture's path.
            SLi2Light t;
            // Must be added straight after the spot's own record, as nothing else ties the two
            // together.
            t.m_sName = l.m_sTexture;
            t.m_nType = uint32_t(kLi2TexturedSpotType);
            f.m_aLights.push_back(t);
        }
    }
    // Counts records, not lamps: one spot with a texture makes 2.
    f.m_nCount = int32_t(f.m_aLights.size());
    return f;
}

// Makes one mesh with a part for each material of the world's faces. Every face brings its own
// copy of its vertices, because texture coordinates depend on the face and cannot be shared across
// an edge.
std::vector<uint8_t> BuildLevelStaticScenery(const SWorldGeometryFile& p_rWorld)
{
    // Stored colours (red, green, blue in the high bytes) by material.
    static const uint32_t kPalette[] = {0x707A5C00u, 0x9C968C00u, 0x7A503000u, 0x5C6A8000u,
                                        0xA0804C00u, 0x80643800u, 0x8C8C8C00u, 0x604C4000u};
    // An ordered map, so the parts come out by rising material number whatever the order of the
    // faces.
    std::map<int32_t, TestSupport::SStreamPartSource> aParts;
    for (const SWorldFileFace& f : p_rWorld.m_aFaces)
    {
        const std::span<const int32_t> anIndices = p_rWorld.GetFaceIndices(f);
        if (anIndices.size() < 3)
            continue;
        // Creates the part at the first face of its material, even if that face is then skipped;
        // parts left without triangles are dropped further down.
        TestSupport::SStreamPartSource& rPart = aParts[f.m_nMaterial];
        rPart.m_nTextureGroup = f.m_nMaterial;
        if (rPart.m_afPositions.size() / 3 + anIndices.size() > size_t(kStaticMeshMaxPartVertices))
            continue; // a part's indices are 16-bit: the rest of a very large level is left undrawn
        // Texture coordinates on the plane across the normal's largest axis.
        const float* n = f.m_afPlane;
        // Picks the largest part of the normal, with y before x before z when they are equal. A
        // floor has axis 1 and takes its coordinates from x and z, a wall facing x from z and y,
        // and a wall facing z from x and y. Projecting along the largest part keeps the texture
        // from being stretched thin.
        const int nAxis = std::fabs(n[1]) >= std::fabs(n[0]) && std::fabs(n[1]) >= std::fabs(n[2]) ? 1
                          : std::fabs(n[0]) >= std::fabs(n[2])                                     ? 0
                                                                                                    : 2;
        const int nU = nAxis == 0 ? 2 : 0, nV = nAxis == 1 ? 2 : 1;
        const int32_t nFirst = int32_t(rPart.m_afPositions.size() / 3);
        // The palette repeats after its 8 entries: material 9 gets entry 1. A negative material
        // uses entry 0, as the remainder must not be taken of a number that turned huge as
        // unsigned.
        const uint32_t nColour = kPalette[uint32_t(std::max(f.m_nMaterial, 0)) % std::size(kPalette)];
        for (int32_t i : anIndices)
        {
            const float* p = p_rWorld.m_aVertices[size_t(i)].m_afPosition;
            rPart.m_afPositions.insert(rPart.m_afPositions.end(), {p[0], p[1], p[2]});
            // The texture coordinate grows by 1 for each 100 units of the world. It comes from the
            // world position and not from the face, so the pattern runs on across neighbouring
            // faces in one plane.
            rPart.m_afUVs.insert(rPart.m_afUVs.end(), {p[nU] / 100.0f, p[nV] / 100.0f});
            rPart.m_anColors.push_back(nColour);
        }
        // The game draws left-handed (x to the right, y up, z into the screen)
        // and culls triangles that turn clockwise on the screen, the opposite
        // of how the world's faces are listed: each fan triangle goes in the
        // other order, so that a face shows from its front.
        for (size_t k = 1; k + 1 < anIndices.size(); ++k)
            rPart.m_aStrips.push_back({nFirst, nFirst + int32_t(k) + 1, nFirst + int32_t(k)});
    }
    TestSupport::SStreamMeshSource oMesh;
    for (auto& [nMaterial, rPart] : aParts)
        if (!rPart.m_aStrips.empty())
            oMesh.m_aParts.push_back(std::move(rPart));
    std::vector<TestSupport::SStreamMeshSource> aMeshes;
    // With nothing to draw the list stays empty, and the stream is written with no mesh in it
    // instead of an empty one.
    if (!oMesh.m_aParts.empty())
        aMeshes.push_back(std::move(oMesh));
    return TestSupport::BuildStaticStream(aMeshes);
}

// Stores each texture under its path. The order of the source is kept, though entries are told
// apart by path, which the parser keeps unique.
bool BuildLevelTextureBundle(const SLevelSource& p_rSource, std::vector<uint8_t>& p_rOut, std::string& p_rError)
{
    std::vector<STextureBundleEntry> aEntries;
    for (const SLevelTexture& t : p_rSource.m_aTextures)
    {
        const float afA[3] = {t.m_vColour.x, t.m_vColour.y, t.m_vColour.z};
        const float afB[3] = {t.m_vColour2.x, t.m_vColour2.y, t.m_vColour2.z};
        aEntries.push_back({t.m_sPath, MakeLevelTexture(t.m_nWidth, t.m_nHeight, afA, afB, t.m_nChecker)});
    }
    return WriteTextureBundle(aEntries, p_rOut, p_rError);
}

// Copies the lights as they are: position on the world's axes and whole ids, in the order of the
// source.
SLightFile BuildLevelLights(const SLevelSource& p_rSource)
{
    SLightFile f;
    for (const SLevelLight& l : p_rSource.m_aLights)
    {
        SLightFileEntry e;
        e.m_nId = l.m_nId;
        e.m_afPosition[0] = l.m_vPosition.x;
        e.m_afPosition[1] = l.m_vPosition.y;
        e.m_afPosition[2] = l.m_vPosition.z;
        e.m_afColour[0] = l.m_vColour.x;
        e.m_afColour[1] = l.m_vColour.y;
        e.m_afColour[2] = l.m_vColour.z;
        e.m_fRange = l.m_fRange;
        f.m_aLights.push_back(e);
    }
    return f;
}

// Nothing is looked up here: ParseLevelSource has already made sure that both ids belong to
// instances and that the room has a model.
std::vector<SRoomLinkFileEntry> BuildLevelRoomLinks(const SLevelSource& p_rSource)
{
    std::vector<SRoomLinkFileEntry> a;
    for (const SLevelRoomLink& l : p_rSource.m_aRoomLinks)
        a.push_back({l.m_nRoom, l.m_nTarget, l.m_nType});
    return a;
}

// Makes the model store, and for each collision cell the list of instances that can reach it.
// First the table size is settled, then the models are made, then the instances are hung on them,
// as an instance needs its finished model for its words, its points and its reach.
bool BuildLevelModelStore(const SLevelSource& p_rSource, const SWorldGeometryFile& p_rWorld, SMeshBlockFile& p_rBlocks,
                          SInsFile& p_rIns, std::vector<std::vector<uint32_t>>& p_rStatic, std::string& p_rError)
{
    p_rBlocks = SMeshBlockFile();
    p_rIns = SInsFile();
    // Room for the highest index in use, but at least 16 places: a highest index of 20 gives 21.
    // All four kinds are counted, though only instances become models or cameras here.
    uint32_t nTable = 16;
    for (const SLevelInstance& i : p_rSource.m_aInstances)
        nTable = std::max(nTable, (i.m_nId & kVantorInstanceIndexMask) + 1);
    for (const SLevelLight& i : p_rSource.m_aLights)
        nTable = std::max(nTable, (i.m_nId & kVantorInstanceIndexMask) + 1);
    for (const SLevelScenery& i : p_rSource.m_aScenery)
        nTable = std::max(nTable, (i.m_nId & kVantorInstanceIndexMask) + 1);
    for (const SLevelLamp& i : p_rSource.m_aLamps)
        if (i.m_nId != 0)
            nTable = std::max(nTable, (i.m_nId & kVantorInstanceIndexMask) + 1);
    if (nTable > 0xFFFFu)
    {
        p_rError = "instance ids must stay below 65536 (static references keep 16 bits)";
        return false;
    }
    p_rIns.m_nInstanceTableSize = nTable;
    // Each branch adds exactly one model, so model j of the file is model j of the source. The
    // instances below are placed by that number; a branch that skipped or added one would shift
    // them.
    for (const SLevelModelSource& m : p_rSource.m_aModels)
    {
        const float afHalf[3] = {m.m_vSize.x * 0.5f, m.m_vSize.y * 0.5f, m.m_vSize.z * 0.5f};
        if (m.m_sShape == "door")
        {
            SInsModel d = MakeDoorModel(p_rBlocks, m.m_vSize.x, m.m_vSize.y, m.m_fSeconds, m.m_fDegrees);
            if (!m.m_anMaterials.empty())
            {
                // The drawn leaf follows the door's bone beside its collision box (under "~mid").
                const float lo[3] = {0.0f, 0.0f, -5.0f}, hi[3] = {m.m_vSize.x, m.m_vSize.y, 5.0f};
                const int32_t nMesh = AddDrawnBox(d, p_rBlocks, m.m_sName + "_mesh", lo, hi, m.m_anMaterials);
                // The drawn box is joined to the model by this link. The fixed place 3 depends on
                // the order in which MakeDoorModel adds its nodes and has to follow any change
                // there.
                d.m_aNodes[3].m_nNextSibling = nMesh; // after "door_trig"
            }
            p_rIns.m_aModels.push_back(d);
        }
        else if (m.m_sShape == "room")
        {
            // A room: its volume (list 3), the box itself; nothing collides.
            SInsModel r;
            // A room stands on its position: y runs from 0 to the full height, while x and z are
            // centred. A box is centred on all three axes, so the same position puts a box half as
            // deep into the floor.
            const float lo[3] = {-afHalf[0], 0.0f, -afHalf[2]}, hi[3] = {afHalf[0], m.m_vSize.y, afHalf[2]};
            const int32_t nVolume = AddBoxNode(r, p_rBlocks, m.m_sName + "_volume", 0, lo, hi, true);
            r.m_nFirstNode = uint32_t(nVolume);
            // Having an entry in this list is what makes the pass below reference the room from
            // the collision cells although it has nothing solid.
            r.m_aLists[2].push_back(uint32_t(nVolume));
            p_rIns.m_aModels.push_back(r);
        }
        else
        {
            SInsModel b = MakeBoxModel(p_rBlocks, m.m_sName, m.m_bCollision ? 1u : 0u, afHalf);
            if (!m.m_anMaterials.empty())
            {
                const float lo[3] = {-afHalf[0], -afHalf[1], -afHalf[2]};
                const int32_t nMesh = AddDrawnBox(b, p_rBlocks, m.m_sName + "_mesh", lo, afHalf, m.m_anMaterials);
                b.m_aNodes[0].m_nNextSibling = nMesh;
            }
            p_rIns.m_aModels.push_back(b);
        }
    }
    // One list for each cell, empty ones included, so that a list's place is the cell's number.
    p_rStatic.assign(p_rWorld.m_aCollisionCells.size(), {});
    for (const SLevelInstance& i : p_rSource.m_aInstances)
    {
        // A camera keeps its position and id only; it is no instance of a model and gets no static
        // reference.
        if (i.m_sKind == "camera")
        {
            SInsCamera cam;
            cam.m_afPosition[0] = i.m_vPosition.x;
            cam.m_afPosition[1] = i.m_vPosition.y;
            cam.m_afPosition[2] = i.m_vPosition.z;
            cam.m_nId = i.m_nId;
            p_rIns.m_aCameras.push_back(cam);
            continue;
        }
        size_t j = 0;
        while (j < p_rSource.m_aModels.size() && p_rSource.m_aModels[j].m_sName != i.m_sModel)
            ++j;
        // An object without a model ends here too: its name is empty and no model has an empty
        // name. It is not written to the store, but its id has been counted in the table size.
        if (j == p_rSource.m_aModels.size())
            continue;
        SInsInstance s = MakeInstance(i.m_nId, i.m_vPosition.x, i.m_vPosition.y, i.m_vPosition.z, i.m_fYaw);
        SInsModel& rModel = p_rIns.m_aModels[j];
        std::vector<uint32_t> anWords = i.m_anVolumes;
        // Fits the list to the number of words the model takes: missing ones are filled with 0 and
        // surplus ones cut. A model of 2 words given one volume v stores v and 0.
        anWords.resize(size_t(rModel.InstanceWordCount()), 0u);
        // Added first, since the words and the points are set by the instance's number in the
        // model.
        rModel.m_aInstances.push_back(s);
        const size_t k = rModel.m_aInstances.size() - 1;
        rModel.SetInstanceWords(k, anWords);
        std::vector<std::array<float, 4>> aPoints;
        bool bLooped = false;
        // At most one path matches, because names are unique. An instance without a path matches
        // none and is given an empty list that is not looped.
        for (const SLevelPath& p : p_rSource.m_aPaths)
            if (p.m_sName == i.m_sPath)
            {
                for (const SVector3& v : p.m_avPoints)
                    aPoints.push_back({0.0f, v.x, v.y, v.z});
                bLooped = p.m_bLooped;
            }
        rModel.SetInstancePoints(k, aPoints, bLooped);
        // Collision models are referenced by the collision cells they can reach.
        // So are the models with trigger volumes (rooms, doors).
        bool bCollides = !rModel.m_aLists[2].empty();
        // The low byte of the flags is the node's kind, and kind 1 is the one that counts as
        // collision here.
        for (const SInsNode& n : rModel.m_aNodes)
            bCollides = bCollides || (n.m_nFlags & 0xFFu) == 1u;
        if (!bCollides)
            continue;
        // Every cell the model can reach, whatever its pose: the sphere around
        // the instance that holds all of its vertices.
        float fReach = 0.0f;
        // The distance from the model's origin to its farthest vertex. Turning about the origin
        // does not change it, so the yaw needs no thought: a cube with half sides of 1 reaches
        // 1.73.
        for (size_t v = 0; v + 2 < rModel.m_afPositions.size(); v += 3)
            fReach = std::max(fReach, std::sqrt(rModel.m_afPositions[v] * rModel.m_afPositions[v] +
                                                rModel.m_afPositions[v + 1] * rModel.m_afPositions[v + 1] +
                                                rModel.m_afPositions[v + 2] * rModel.m_afPositions[v + 2]));
        for (size_t k = 0; k < p_rWorld.m_aCollisionCells.size(); ++k)
        {
            const float* b = p_rWorld.m_aCollisionCells[k].m_afBounds;
            const SVector3& v = i.m_vPosition;
            // The bounds are min and max for x, then y, then z. The sphere is tested as the cube
            // around it and touching counts, so a cell may be listed that the model does not quite
            // reach, but none it can reach is missed. The reference holds the low 16 bits of the
            // id under a high half of all ones, which is why the table size was limited above.
            if (v.x + fReach >= b[0] && v.x - fReach <= b[1] && v.y + fReach >= b[2] && v.y - fReach <= b[3] &&
                v.z + fReach >= b[4] && v.z - fReach <= b[5])
                p_rStatic[k].push_back((i.m_nId & 0xFFFFu) | 0xFFFF0000u);
        }
    }
    return true;
}

// Chooses the reader by the end of the path; a name that matches none of the endings is read as
// world geometry. The text is handed over only on success, so p_rOut keeps its old value after an
// error.
bool DumpWorldFile(const std::string& p_sPath, std::string& p_rOut, std::string& p_rError)
{
    std::vector<uint8_t> aBytes;
    if (!ReadFile(p_sPath, aBytes))
    {
        p_rError = p_sPath + ": cannot be opened";
        return false;
    }
    std::ostringstream o;
    auto EndsWith = [&](const char* p_szExt) {
        const size_t n = std::strlen(p_szExt);
        // The path must be longer than the ending, so a file called just ".ins" does not match.
        // Upper and lower case are told apart.
        return p_sPath.size() > n && p_sPath.compare(p_sPath.size() - n, n, p_szExt) == 0;
    };
    std::string sWhyStore;
    if (EndsWith(".ins"))
    {
        SInsFile f;
        if (!ReadInsFile(aBytes, f, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << "instance table " << f.m_nInstanceTableSize << ", " << f.m_aModels.size() << " models, "
          << f.m_aCameras.size() << " camera points\n";
        for (size_t j = 0; j < f.m_aModels.size(); ++j)
        {
            const SInsModel& m = f.m_aModels[j];
            o << "model " << j << ": " << m.m_aNodes.size() << " nodes, " << m.m_aAnimations.size() << " animations, "
              << m.m_afPositions.size() / 3 << " vertices, " << m.m_aFaces.size() << " faces\n";
            for (size_t k = 0; k < m.m_aNodes.size(); ++k)
            {
                // Nodes are numbered from 1 in the text, while the child and sibling links are
                // printed as stored. A rotation key takes 5 values, hence the division.
                const SInsNode& n = m.m_aNodes[k];
                o << "  node " << k + 1 << ": block " << n.m_nMeshBlock << ", kind " << (n.m_nFlags & 0xFFu) << ", "
                  << n.m_nVertexCount << " vertices, " << m.GetStream(n, e_InsStreamRotation).size() / 5 << " rotation keys, child "
                  << n.m_nFirstChild << ", sibling " << n.m_nNextSibling << "\n";
            }
            for (const SInsInstance& i : m.m_aInstances)
            {
                char sz[160];
                std::snprintf(sz, sizeof(sz), "  instance 0x%08X at (%g %g %g), %zu polyline points\n", i.m_nId,
                              i.m_afPosition[0], i.m_afPosition[1], i.m_afPosition[2], m.GetInstancePoints(i).size());
                o << sz;
            }
        }
        for (const SInsCamera& c : f.m_aCameras)
        {
            char sz[120];
            std::snprintf(sz, sizeof(sz), "camera 0x%08X at (%g %g %g)\n", c.m_nId, c.m_afPosition[0],
                          c.m_afPosition[1], c.m_afPosition[2]);
            o << sz;
        }
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".lit"))
    {
        SLightFile f;
        if (!ReadLightFile(aBytes, f, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << f.m_aLights.size() << " lights\n";
        for (const SLightFileEntry& e : f.m_aLights)
        {
            char sz[200];
            std::snprintf(sz, sizeof(sz), "light 0x%08X at (%g %g %g), colour (%g %g %g), range %g\n", e.m_nId,
                          e.m_afPosition[0], e.m_afPosition[1], e.m_afPosition[2], e.m_afColour[0], e.m_afColour[1],
                          e.m_afColour[2], e.m_fRange);
            o << sz;
        }
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".cin"))
    {
        SCinFile f;
        if (!ReadCinFile(aBytes, f, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << f.m_aGroups.size() << " scenery meshes\n";
        for (const SCinGroup& g : f.m_aGroups)
            for (const SCinInstance& i : g.m_aInstances)
            {
                char sz[700];
                std::snprintf(sz, sizeof(sz), "%s 0x%08X at (%g %g %g), %zu scripts\n", g.m_sName.c_str(), i.m_nId,
                              i.m_afPosition[0], i.m_afPosition[1], i.m_afPosition[2], i.m_anScriptIds.size());
                o << sz;
            }
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".cli") || EndsWith(".li2"))
    {
        // Both light files share this branch; only the structure of the matching kind is filled,
        // and the other stays empty.
        const bool bCli = EndsWith(".cli");
        SCliFile fCli;
        SLi2File fLi2;
        if (!(bCli ? ReadCliFile(aBytes, fCli, sWhyStore) : ReadLi2File(aBytes, fLi2, sWhyStore)))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        char sz[400];
        if (bCli)
        {
            o << fCli.m_aLights.size() << " instance lights\n";
            for (const SCliLight& l : fCli.m_aLights)
            {
                std::snprintf(sz, sizeof(sz), "light 0x%08X type %u at (%g %g %g), ranges %g %g\n", l.m_nInstanceId,
                              l.m_nType, l.m_afPosition[0], l.m_afPosition[1], l.m_afPosition[2], l.m_fRange1,
                              l.m_fRange2);
                o << sz;
            }
        }
        else
        {
            std::snprintf(sz, sizeof(sz), "ambient (%g %g %g), %zu lights\n", fLi2.m_afAmbient[0], fLi2.m_afAmbient[1],
                          fLi2.m_afAmbient[2], fLi2.m_aLights.size());
            o << sz;
            for (const SLi2Light& l : fLi2.m_aLights)
            {
                std::snprintf(sz, sizeof(sz), "%s type %u, colour (%g %g %g), intensity %g\n", l.m_sName.c_str(),
                              l.m_nType, l.m_afColour[0], l.m_afColour[1], l.m_afColour[2], l.m_fIntensity);
                o << sz;
            }
        }
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".std"))
    {
        std::vector<SStaticStreamMesh> aMeshes;
        if (!ReadStaticMeshStream(aBytes.data(), aBytes.size(), 1, &aMeshes, &sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << aMeshes.size() << " static meshes\n";
        for (size_t m = 0; m < aMeshes.size(); ++m)
            for (const SStaticStreamPart& rPart : aMeshes[m].m_aParts)
                o << "mesh " << m << " texture group " << rPart.m_nTextureGroup << ": " << rPart.m_aVertices.size()
                  << " vertices, " << rPart.m_aIndices.size() / 3 << " triangles\n";
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".dds.mcc"))
    {
        std::vector<STextureBundleEntry> a;
        if (!ReadTextureBundle(aBytes, a, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << a.size() << " textures\n";
        for (const STextureBundleEntry& e : a)
            o << e.m_sPath << ": " << e.m_abData.size() << " bytes\n";
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".rlk"))
    {
        std::vector<SRoomLinkFileEntry> a;
        if (!ReadRoomLinkFile(aBytes, a, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << a.size() << " room links\n";
        for (const SRoomLinkFileEntry& e : a)
        {
            char sz[120];
            std::snprintf(sz, sizeof(sz), "room 0x%08X -> 0x%08X, type %d\n", e.m_nRoom, e.m_nTarget, e.m_nType);
            o << sz;
        }
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".mb2"))
    {
        SMeshBlockFile f;
        if (!ReadMeshBlockFile(aBytes, f, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        o << f.Count() << " mesh blocks\n";
        for (size_t i = 0; i < f.Count(); ++i)
        {
            // A block's name is its bytes up to the first 0; a block without a 0 would be printed
            // whole.
            const std::span<const uint8_t> b = f.Block(i);
            o << "block " << i << ": " << b.size() << " bytes \"" << std::string(b.begin(), std::find(b.begin(), b.end(), 0))
              << "\"\n";
        }
        p_rOut = o.str();
        return true;
    }
    if (EndsWith(".col"))
    {
        std::vector<uint8_t> aWorld;
        // The number of collision cells comes from the world file of the same name, which has to
        // lie beside this one: "a.col" is read with "a.gel".
        const std::string sWorld = p_sPath.substr(0, p_sPath.size() - 4) + ".gel";
        SWorldGeometryFile g;
        if (!ReadFile(sWorld, aWorld) || !ReadWorldGeometryFile(aWorld, g, sWhyStore))
        {
            p_rError = sWorld + ": cannot be read (a static-reference file is read with its world)";
            return false;
        }
        std::vector<std::vector<uint32_t>> aCells;
        if (!ReadStaticReferenceFile(aBytes, int32_t(g.m_aCollisionCells.size()), aCells, sWhyStore))
        {
            p_rError = p_sPath + ": " + sWhyStore;
            return false;
        }
        // Cells without a reference are left out, so the numbers in the text may have gaps.
        for (size_t k = 0; k < aCells.size(); ++k)
            if (!aCells[k].empty())
            {
                o << "cell " << k << ":";
                // Prints the low half in decimal and the high half in hexadecimal: 0xFFFF0014
                // shows as "20/ffff". The stream is set back to decimal, as the setting would
                // otherwise stay on for the next cell number.
                for (uint32_t r : aCells[k])
                    o << " " << (r & 0xFFFFu) << "/" << std::hex << (r >> 16) << std::dec;
                o << "\n";
            }
        p_rOut = o.str();
        return true;
    }
    const bool bVis = EndsWith(".vis");
    // For a visibility file the world beside it is read as well; for anything else the file itself
    // is the world, and its bytes are already in aBytes.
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
        // The cell and zone counts both come from the geometry, so a visibility file has to be
        // read with the world it was built with.
        if (!ReadVisibilityFile(aBytes, static_cast<int32_t>(g.m_aPlacementCells.size()), nZones, v, sWhy))
        {
            p_rError = p_sPath + ": " + sWhy;
            return false;
        }
        o << "visibility: " << v.GetCellCount() << " placement cells\n";
        // One placement cell without entries is how a world without separate zones shows up.
        if (v.GetCellCount() == 1 && v.GetCellEntries(0).empty())
            o << "  single zone\n";
        for (size_t c = 0; c < v.GetCellCount(); ++c)
            for (const SVisibilityEntry& e : v.GetCellEntries(c))
            {
                o << "  cell " << c << " zone " << e.m_nZone << ":";
                const std::span<const int32_t> anWords = v.GetPairWords(e);
                // The words come in pairs and only the first of each is printed. The test on k + 1
                // keeps the loop from starting on a pair that is not complete.
                for (size_t k = 0; k + 1 < anWords.size(); k += 2)
                    o << " " << anWords[k];
                o << "\n";
            }
        p_rOut = o.str();
        return true;
    }
    // A world file without faces is valid and ends here with a line of its own.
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
    // One buffer for the faces and, by reference, for fnCell. Its text is copied to the stream
    // before the next use.
    char sz[256];
    for (size_t i = 0; i < g.m_aFaces.size(); ++i)
    {
        const SWorldFileFace& f = g.m_aFaces[i];
        std::snprintf(sz, sizeof(sz), "face %zu: %zu vertices, material %d, plane (%g %g %g %g)\n", i,
                      size_t(f.m_nIndexCount), f.m_nMaterial, f.m_afPlane[0], f.m_afPlane[1], f.m_afPlane[2],
                      f.m_afPlane[3]);
        o << sz;
    }
    auto fnCell = [&](const char* p_szKind, size_t i, const SWorldFileCell& c) {
        const float* b = c.m_afBounds;
        std::snprintf(sz, sizeof(sz), "%s %zu: %zu faces, x %g..%g y %g..%g z %g..%g, links", p_szKind, i,
                      size_t(c.m_nFaceCount), b[0], b[1], b[2], b[3], b[4], b[5]);
        o << sz;
        for (int32_t l : c.m_anLinks)
        {
            // Tested before the sign, so that the mark for no link is not read as a cell or a tree
            // place. Negative links count cells from -1 down: -1 is cell 0 and -3 is cell 2. The
            // rest are places in the tree.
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
