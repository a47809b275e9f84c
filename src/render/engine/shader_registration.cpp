/*
 * Finds shader files by name in the configured folders, compiles them on the resource device and
 * stores a record with the bindings read from the shader's own text. Registration objects link
 * themselves into two lists as they are constructed; the LoadRegistered functions walk these lists
 * and fill the slots that are still null, and ReleaseRegisteredShaders empties the slots so that a
 * later load fills them again. A single load runs FindFile, ReadAndCompile and the text parser in
 * turn, and writes the caller's slot last. SetShaderPath must have set a folder before a load by
 * name, or no file is found.
 */
#include "render/engine/shader_registration.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/engine/engine_log.h"
#include "render/engine/mixed_allocator.h"
#include "render/engine/resource_device.h"
#include "render/engine/sarvel_file.h"
#include "render/engine/shader_semantics.h"
#include "render/gpu/gpu_device.h"

namespace SarvelEngine
{

namespace
{
// Both heads are constant-initialised to null, before any constructor of a global object runs, so
// registrations in other source files can link themselves in whatever order they are built.
SPixelShaderRegistration* g_pPixelRegistrations = nullptr;
SVertexShaderRegistration* g_pVertexRegistrations = nullptr;
std::string g_asFolders[kShaderFolderCount];
// Kept apart from the string so that an empty folder, which is searched with the bare file name,
// differs from one that isn't set.
bool g_abFolderSet[kShaderFolderCount] = {};
int32_t g_nShaderCount = 0;

// The component number is used twice: as the value stored for an input register and as the bit set
// in the format mask. It must therefore stay below 32.
struct SUsage
{
    const char* m_szName;
    int32_t m_nComponent;
};
// Names match exactly, case included. "color" and "color0" are two spellings of component 9.
const SUsage kUsages[] = {{"position", 0},    {"normal", 1},       {"tangent", 3},   {"binormal", 4},
                          {"blendweight", 5}, {"blendindices", 6}, {"texcoord0", 7}, {"texcoord1", 8},
                          {"color", 9},       {"color0", 9},       {"color1", 10}};

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Folders are tried in index order and the first one with the file wins, so a lower index
// overrides a higher one.
bool FindFile(const char* p_szName, const char* p_szExtension, std::string& p_sPath)
{
    for (int32_t i = 0; i < kShaderFolderCount; ++i)
    {
        if (!g_abFolderSet[i])
            continue;
        char szPath[kFilePathCapacity];
        // Nothing is put between folder and name, so the folder must bring its own separator:
        // "fx/" and "water" give "fx/water.psh", while "fx" would give "fxwater.psh".
        const int n = std::snprintf(szPath, sizeof(szPath), "%s%s.%s", g_asFolders[i].c_str(), p_szName, p_szExtension);
        // snprintf returns the length it needed, so a path of 1024 characters or more is skipped
        // instead of being looked up cut short.
        if (n > 0 && size_t(n) < sizeof(szPath) && FileExists(szPath))
        {
            p_sPath = szPath;
            return true;
        }
    }
    return false;
}

bool ReadText(const char* p_szPath, std::string& p_sText)
{
    // On the heap because a CFile carries its 64 KB read buffer inside the object.
    std::unique_ptr<CFile> pFile(new CFile());
    if (!pFile->Open(p_szPath, e_FileRead | e_FileBinary, false))
        return false;
    p_sText.resize(pFile->GetSize());
    // A short read fails the whole load rather than compiling half a shader. An empty file isn't
    // read at all and passes as empty text.
    if (!p_sText.empty() && pFile->Read(p_sText.data(), p_sText.size()) != p_sText.size())
        return false;
    return true;
}

// Compiles the text on the device: 1, 206 (compiler errors) or the refusal code.
int32_t CompileOnDevice(const char* p_szPath, const std::string& p_sText, bool p_bPixel, Gpu::CShader** p_ppShader)
{
    // Without a device the answer is the same refusal code as when the device turns the shader
    // down without a message.
    Gpu::CDevice* pDevice = GetResourceDevice();
    if (pDevice == nullptr)
        return p_bPixel ? e_Shader_PixelRefused : e_Shader_VertexRefused;
    std::string sLog;
    const Gpu::Result nResult = p_bPixel ? pDevice->CreatePixelShader(p_sText, p_ppShader, &sLog)
                                         : pDevice->CreateVertexShader(p_sText, p_ppShader, &sLog);
    if (Gpu::Failed(nResult) || *p_ppShader == nullptr)
    {
        // The compiler's text decides the code: with a message it is e_Shader_Errors, without one
        // the refusal code of the shader's kind.
        if (!sLog.empty())
        {
            EngineLog(true, true, "Loading shader : %s (Failed)\n<---Errors---> %s\n", p_szPath, sLog.c_str());
            return e_Shader_Errors;
        }
        EngineLog(true, true, "Loading shader : %s (Success)\n", p_szPath);
        return p_bPixel ? e_Shader_PixelRefused : e_Shader_VertexRefused;
    }
    if (!sLog.empty()) // warnings only: kept, the shader is used
        EngineLog(true, true, "Shader warnings : %s\n%s\n", p_szPath, sLog.c_str());
    EngineLog(true, true, "Loading shader : %s (Success)\n", p_szPath);
    return e_Shader_Ok;
}

// Called once the file is found and before it is compiled, so the number includes shaders that
// then fail.
void CountShader(const std::string& p_sPath)
{
    ++g_nShaderCount;
    // The extra 64 bytes hold the fixed words and the number around a path of full length.
    char szLine[kFilePathCapacity + 64];
    std::snprintf(szLine, sizeof(szLine), "Nb shaders %d, last shader name %s\n", g_nShaderCount, p_sPath.c_str());
    EngineLogText(szLine, false, false);
}

// Gives null without a pool. The callers set the record's fields themselves and don't lean on its
// default initialisers.
template <class T> T* NewRecord()
{
    CMixedAllocator* pPool = GetPersistentPool();
    return pPool != nullptr ? pPool->Alloc<T>(1) : nullptr;
}

// Reads a shader file and compiles it on the device.
int32_t ReadAndCompile(const char* p_szPath, bool p_bPixel, std::string& p_sText, Gpu::CShader** p_ppShader)
{
    // The text goes back to the caller as well, because the bindings are parsed from the same
    // source that was compiled.
    if (p_szPath == nullptr)
        return e_Shader_NoPath;
    if (!ReadText(p_szPath, p_sText))
    {
        EngineLog(true, true, "Cannot find file : %s\n", p_szPath);
        return e_Shader_CannotOpen;
    }
    return CompileOnDevice(p_szPath, p_sText, p_bPixel, p_ppShader);
}
// A missing shader file is a fault of the installed data, not debug chatter:
// the game's log names it once, whatever the debug switch, and the frames
// that keep asking for it say nothing more.
void ReportMissingShader(const char* p_szKind, const char* p_szName)
{
    // Guards the set, which lives as long as the program. The kind is part of the key, so a pixel
    // and a vertex shader of the same name are both reported.
    static std::mutex s_Lock;
    static std::set<std::string> s_Reported;
    std::lock_guard<std::mutex> Guard(s_Lock);
    if (s_Reported.insert(std::string(p_szKind) + '/' + p_szName).second)
        LogPrint("Cannot find %s shader file %s", p_szKind, p_szName);
}
} // namespace

SPixelShaderRegistration::SPixelShaderRegistration(const char* p_szName, SPixelShaderRecord** p_ppSlot)
    : m_pNext(g_pPixelRegistrations), m_ppSlot(p_ppSlot), m_szName(p_szName)
{
    // New entries go in front, so the lists are walked from the newest registration to the oldest.
    g_pPixelRegistrations = this;
}

SVertexShaderRegistration::SVertexShaderRegistration(const char* p_szName, SVertexShaderRecord** p_ppSlot,
                                                     int32_t* p_pnFormatMask)
    : m_pNext(g_pVertexRegistrations), m_ppSlot(p_ppSlot), m_pnFormatMask(p_pnFormatMask), m_szName(p_szName)
{
    g_pVertexRegistrations = this;
}

// Reads lines such as "//semantic diffuse : TEXUNIT3", which puts the id of the texture semantic
// "diffuse" in p_anKeys[3]. Units that aren't named keep the caller's value, so the array must be
// filled with -1 beforehand.
void ReadSamplerAnnotations(const char* p_pText, uint32_t p_nLength, int32_t p_anKeys[kShaderSamplerKeyCount])
{
    static const char kTag[] = "//semantic ";
    static const size_t kTagLength = sizeof(kTag) - 1;
    // Annotations count only within the first kShaderAnnotationBytes of the text; a tag further
    // down is ignored.
    const size_t nLength = p_nLength < uint32_t(kShaderAnnotationBytes) ? p_nLength : size_t(kShaderAnnotationBytes);
    const std::string sText(p_pText, nLength);
    size_t nAt = 0;
    while ((nAt = sText.find(kTag, nAt)) != std::string::npos)
    {
        size_t p = nAt + kTagLength;
        while (p < nLength && IsBlank(sText[p]))
            ++p;
        const size_t nNameStart = p;
        while (p < nLength && !IsBlank(sText[p]) && sText[p] != ':')
            ++p;
        const std::string sName = sText.substr(nNameStart, p - nNameStart);
        // The next search starts after this name. It must move on before the continue statements
        // below, or the same tag would be found again without end.
        nAt = p;
        while (p < nLength && (IsBlank(sText[p]) || sText[p] == ':'))
            ++p;
        // p is at most the text's length, which compare accepts; too few characters left simply
        // compare unequal.
        if (sText.compare(p, 7, "TEXUNIT") != 0)
            continue;
        p += 7;
        if (p >= nLength || !std::isdigit(static_cast<unsigned char>(sText[p])))
            continue;
        int32_t nUnit = 0;
        // Stopping once the value reaches 1000 keeps a long run of digits from overflowing.
        // "12345" ends as 1234 and is refused by the range check.
        while (p < nLength && std::isdigit(static_cast<unsigned char>(sText[p])) && nUnit < 1000)
            nUnit = nUnit * 10 + (sText[p++] - '0');
        if (nUnit >= kShaderSamplerKeyCount || sName.empty())
            continue; // outside the 16 units
        const int32_t nId = FindSemanticId(sName.c_str(), e_SemanticType_Texture);
        // An unknown semantic leaves the unit as it was. When two lines name the same unit, the
        // later known one stays.
        if (nId >= 0)
            p_anKeys[nUnit] = nId;
    }
}

// Reads declarations such as "dcl_normal v2", which sets p_anComponents[2] to 1 and bit 1 of the
// returned mask. Unlike the sampler annotations, they are looked for in the whole text.
uint32_t ReadVertexDeclarations(const char* p_pText, uint32_t p_nLength, int32_t p_anComponents[kShaderInputRegisterCount])
{
    uint32_t nMask = 0;
    uint32_t i = 0;
    while (i < p_nLength)
    {
        // The length test must come before memcmp, which would otherwise read past the end when a
        // 'd' is among the last three characters.
        if (p_pText[i] != 'd' || i + 4 > p_nLength || std::memcmp(p_pText + i + 1, "cl_", 3) != 0)
        {
            ++i;
            continue;
        }
        i += 4;
        const uint32_t nNameStart = i;
        while (i < p_nLength && !IsBlank(p_pText[i]))
            ++i;
        const uint32_t nNameLength = i - nNameStart;
        while (i < p_nLength && IsBlank(p_pText[i]))
            ++i;
        // The current character isn't skipped, so a "dcl_" starting right here is still seen on
        // the next pass.
        if (i >= p_nLength || (p_pText[i] != 'v' && p_pText[i] != 'V'))
            continue;
        ++i;
        if (i >= p_nLength || !std::isdigit(static_cast<unsigned char>(p_pText[i])))
            continue;
        int32_t nRegister = 0;
        // Stops growing at 1000 for the same reason as the texture unit; the range check below
        // refuses such a value.
        while (i < p_nLength && std::isdigit(static_cast<unsigned char>(p_pText[i])) && nRegister < 1000)
            nRegister = nRegister * 10 + (p_pText[i++] - '0');
        // A register outside the table must be dropped here, since the number indexes
        // p_anComponents directly.
        if (nNameLength == 0 || nNameLength > uint32_t(kShaderUsageNameMax) || nRegister >= kShaderInputRegisterCount)
            continue;
        const std::string sUsage(p_pText + nNameStart, nNameLength);
        // A usage missing from the table changes neither the register nor the mask.
        for (const SUsage& Usage : kUsages)
            if (sUsage == Usage.m_szName)
            {
                p_anComponents[nRegister] = Usage.m_nComponent;
                nMask |= 1u << Usage.m_nComponent;
                break;
            }
    }
    return nMask;
}

int32_t AssemblePixelShader(const char* p_szPath, SPixelShaderRecord** p_ppSlot)
{
    std::string sText;
    Gpu::CShader* pShader = nullptr;
    const int32_t nResult = ReadAndCompile(p_szPath, true, sText, &pShader);
    if (nResult != e_Shader_Ok)
        return nResult;
    SPixelShaderRecord* pRecord = NewRecord<SPixelShaderRecord>();
    if (pRecord == nullptr)
    {
        // No record will own the shader, so its reference is given back here.
        pShader->Release();
        return e_Shader_PixelRefused;
    }
    pRecord->m_pShader = pShader;
    for (int32_t& nKey : pRecord->m_anSamplerKey)
        nKey = -1;
    ReadSamplerAnnotations(sText.data(), uint32_t(sText.size()), pRecord->m_anSamplerKey);
    // Written only after everything succeeded, so a failed load leaves the slot as it was, and a
    // registered slot that is still null is tried again by the next LoadRegisteredPixelShaders.
    if (p_ppSlot != nullptr)
        *p_ppSlot = pRecord;
    return e_Shader_Ok;
}

int32_t AssembleVertexShader(const char* p_szPath, int32_t* p_pnFormatMask, SVertexShaderRecord** p_ppSlot)
{
    std::string sText;
    Gpu::CShader* pShader = nullptr;
    const int32_t nResult = ReadAndCompile(p_szPath, false, sText, &pShader);
    if (nResult != e_Shader_Ok)
        return nResult;
    SVertexShaderRecord* pRecord = NewRecord<SVertexShaderRecord>();
    if (pRecord == nullptr)
    {
        pShader->Release();
        return e_Shader_VertexRefused;
    }
    pRecord->m_pShader = pShader;
    for (int32_t& nComponent : pRecord->m_anInputComponent)
        nComponent = -1;
    const uint32_t nMask = ReadVertexDeclarations(sText.data(), uint32_t(sText.size()), pRecord->m_anInputComponent);
    // The linked program's inputs against the declared format: an input with
    // no dcl_ line gets no stream and silently reads a constant.
    const uint32_t nActive = pShader->GetActiveInputs();
    // Both masks use bit n for component n. Active inputs 0x83 against declared 0x81 leave 0x02,
    // an undeclared normal. This is only logged and the shader is still used; a program that can't
    // tell its inputs isn't checked.
    if (nActive != Gpu::CShader::kInputsUnknown && (nActive & ~nMask) != 0)
    {
        EngineLog(true, true, "Vertex inputs without a declaration : %s (locations 0x%x, declared 0x%x)\n", p_szPath,
                  nActive & ~nMask, nMask);
        DebugPrint("Vertex inputs without a declaration : %s (locations 0x%x, declared 0x%x)\n", p_szPath,
                   nActive & ~nMask, nMask);
    }
    if (p_ppSlot != nullptr)
        *p_ppSlot = pRecord;
    if (p_pnFormatMask != nullptr)
        *p_pnFormatMask = nMask != 0 ? int32_t(nMask) : -1;
    return e_Shader_Ok;
}

int32_t LoadPixelShader(const char* p_szName, SPixelShaderRecord** p_ppSlot)
{
    std::string sPath;
    // The null test comes first because FindFile formats the name without checking it.
    if (p_szName == nullptr || !FindFile(p_szName, "psh", sPath))
    {
        EngineLog(true, true, "Cannot find pixel shader file : %s\n", p_szName ? p_szName : "");
        // Unlike the engine log line above, this reports a given name once per run.
        ReportMissingShader("pixel", p_szName ? p_szName : "");
        return e_Shader_NotFound;
    }
    DebugPrint("Loading pixel shader file %s", sPath.c_str());
    CountShader(sPath);
    return AssemblePixelShader(sPath.c_str(), p_ppSlot);
}

int32_t LoadVertexShader(const char* p_szName, int32_t* p_pnFormatMask, SVertexShaderRecord** p_ppSlot)
{
    std::string sPath;
    if (p_szName == nullptr || !FindFile(p_szName, "vsh", sPath))
    {
        EngineLog(true, true, "Cannot find vertex shader file : %s\n", p_szName ? p_szName : "");
        ReportMissingShader("vertex", p_szName ? p_szName : "");
        return e_Shader_NotFound;
    }
    DebugPrint("Loading vertex shader file %s", sPath.c_str());
    CountShader(sPath);
    return AssembleVertexShader(sPath.c_str(), p_pnFormatMask, p_ppSlot);
}

void LoadRegisteredVertexShaders()
{
    // Filled slots are passed over, so calling this again loads only what is absent. Results are
    // ignored: one bad shader doesn't keep the others from loading.
    for (SVertexShaderRegistration* p = g_pVertexRegistrations; p != nullptr; p = p->m_pNext)
        if (p->m_ppSlot != nullptr && *p->m_ppSlot == nullptr)
            LoadVertexShader(p->m_szName, p->m_pnFormatMask, p->m_ppSlot);
}

void LoadRegisteredPixelShaders()
{
    for (SPixelShaderRegistration* p = g_pPixelRegistrations; p != nullptr; p = p->m_pNext)
        if (p->m_ppSlot != nullptr && *p->m_ppSlot == nullptr)
            LoadPixelShader(p->m_szName, p->m_ppSlot);
}

void ReleaseRegisteredShaders()
{
    for (SVertexShaderRegistration* p = g_pVertexRegistrations; p != nullptr; p = p->m_pNext)
        if (p->m_ppSlot != nullptr && *p->m_ppSlot != nullptr)
        {
            // The shader is released through the slot, so the slot can be cleared only afterwards.
            // Clearing it is what lets the LoadRegistered functions load the shader again. Record
            // pointers copied from a slot earlier must not be used to draw after this.
            Gpu::SafeRelease((*p->m_ppSlot)->m_pShader);
            *p->m_ppSlot = nullptr;
        }
    for (SPixelShaderRegistration* p = g_pPixelRegistrations; p != nullptr; p = p->m_pNext)
        if (p->m_ppSlot != nullptr && *p->m_ppSlot != nullptr)
        {
            Gpu::SafeRelease((*p->m_ppSlot)->m_pShader);
            *p->m_ppSlot = nullptr;
        }
}

void SetShaderPath(int32_t p_nFolder, const char* p_szFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kShaderFolderCount)
        return;
    // A null folder takes the entry out of the search. The string then gets "" because a
    // std::string can't be assigned a null pointer.
    g_abFolderSet[p_nFolder] = p_szFolder != nullptr;
    g_asFolders[p_nFolder] = p_szFolder != nullptr ? p_szFolder : "";
}

const char* GetShaderPath(int32_t p_nFolder)
{
    if (p_nFolder < 0 || p_nFolder >= kShaderFolderCount || !g_abFolderSet[p_nFolder])
        return nullptr;
    // Points into the stored string, so it holds only until SetShaderPath next changes this
    // folder.
    return g_asFolders[p_nFolder].c_str();
}

int32_t GetLoadedShaderCount()
{
    return g_nShaderCount;
}

} // namespace SarvelEngine
