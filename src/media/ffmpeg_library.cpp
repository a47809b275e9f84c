/*
 * Opens FFmpeg's shared libraries with dlopen, fills a table of function pointers through dlsym
 * and turns down a set whose major versions differ from the headers. CFfmpegLibraries holds one
 * such set, while LoadFfmpeg makes a single attempt for the whole process and publishes the table
 * through an atomic pointer, so that later calls after a success need no lock. The mutex covers
 * the attempt and the library names, which can be replaced only until that attempt starts.
 */
#include "media/ffmpeg_library.h"

#include <atomic>
#include <mutex>
#include <type_traits>

#include <dlfcn.h>

#include "platform/log.h"

namespace
{
#define QELBRIN_STRING_OF(p_Value) #p_Value
// The version passes through this macro first because # does not expand its operand: with a major
// of 59 the result ends in "59", where a direct QELBRIN_STRING_OF would give the version macro's
// name.
#define QELBRIN_SONAME(p_Base, p_Major) "lib" p_Base ".so." QELBRIN_STRING_OF(p_Major)

// The major version each library was built with, in EFfmpegLibrary order.
constexpr unsigned s_anMajors[] = {LIBAVUTIL_VERSION_MAJOR, LIBSWRESAMPLE_VERSION_MAJOR, LIBSWSCALE_VERSION_MAJOR,
                                   LIBAVCODEC_VERSION_MAJOR, LIBAVFORMAT_VERSION_MAJOR};

std::mutex s_LoadMutex;
std::atomic<const SFfmpegFunctions*> s_pLoaded{nullptr};
bool s_bLoadTried = false;

FfmpegLibraryNames& LibraryNames()
{
    static FfmpegLibraryNames s_Names = DefaultFfmpegLibraryNames();
    return s_Names;
}
} // namespace

FfmpegLibraryNames DefaultFfmpegLibraryNames()
{
    return {QELBRIN_SONAME("avutil", LIBAVUTIL_VERSION_MAJOR),
            QELBRIN_SONAME("swresample", LIBSWRESAMPLE_VERSION_MAJOR),
            QELBRIN_SONAME("swscale", LIBSWSCALE_VERSION_MAJOR), QELBRIN_SONAME("avcodec", LIBAVCODEC_VERSION_MAJOR),
            QELBRIN_SONAME("avformat", LIBAVFORMAT_VERSION_MAJOR)};
}

CFfmpegLibraries::~CFfmpegLibraries() { CloseAll(); }

void CFfmpegLibraries::CloseAll()
{
    // Closed in the reverse order they were opened.
    for (size_t i = m_apHandles.size(); i-- > 0;)
    {
        if (m_apHandles[i] != nullptr)
            ::dlclose(m_apHandles[i]);
        m_apHandles[i] = nullptr;
    }
    // Functions() returns a reference to this member, so the table is emptied rather than left
    // pointing into closed libraries.
    m_Functions = SFfmpegFunctions{};
    m_bOpen = false;
}

bool CFfmpegLibraries::Open(const FfmpegLibraryNames& p_rNames, std::string& p_rError)
{
    CloseAll();
    p_rError.clear();
    for (size_t i = 0; i < m_apHandles.size(); ++i)
    {
        // Never unmapped, even when closed: FFmpeg's dependencies keep
        // allocations made by their constructors in their own globals.
        m_apHandles[i] = ::dlopen(p_rNames[i].c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
        if (m_apHandles[i] == nullptr)
        {
            // dlerror is read before CloseAll, whose dlclose calls could replace the message.
            const char* szWhy = ::dlerror();
            p_rError = "cannot load " + p_rNames[i] + ": " + (szWhy != nullptr ? szWhy : "unknown error");
            CloseAll();
            return false;
        }
    }
    bool bAll = true;
    auto Resolve = [&](EFfmpegLibrary p_eLibrary, const char* p_szName, auto& p_rFunction) {
        // After the first missing function the remaining calls do nothing, so p_rError keeps
        // naming that one.
        if (!bAll)
            return;
        const size_t nLibrary = size_t(p_eLibrary);
        void* pSymbol = ::dlsym(m_apHandles[nLibrary], p_szName);
        if (pSymbol == nullptr)
        {
            p_rError = p_rNames[nLibrary] + " has no " + p_szName;
            bAll = false;
            return;
        }
        p_rFunction = reinterpret_cast<std::remove_reference_t<decltype(p_rFunction)>>(pSymbol);
    };
// Makes one call per table entry: X(Scale, sws_scale) looks up "sws_scale" in the swscale handle
// and stores it with that member's own pointer type.
#define QELBRIN_FFMPEG_RESOLVE(p_Library, p_Name) Resolve(EFfmpegLibrary::p_Library, #p_Name, m_Functions.p_Name);
    QELBRIN_FFMPEG_FUNCTIONS(QELBRIN_FFMPEG_RESOLVE)
#undef QELBRIN_FFMPEG_RESOLVE
    if (bAll)
    {
        // A library of another major version has other structure layouts
        // than the headers this code was built with.
        const unsigned anVersions[] = {m_Functions.avutil_version(), m_Functions.swresample_version(),
                                       m_Functions.swscale_version(), m_Functions.avcodec_version(),
                                       m_Functions.avformat_version()};
        for (size_t i = 0; i < m_apHandles.size() && bAll; ++i)
        {
            // FFmpeg keeps the major version above the low 16 bits: 59.37.100 is 0x3B2564, and the
            // shift leaves 59.
            if (anVersions[i] >> 16 != s_anMajors[i])
            {
                p_rError = p_rNames[i] + " is version " + std::to_string(anVersions[i] >> 16) + ", built for " +
                           std::to_string(s_anMajors[i]);
                bAll = false;
            }
        }
    }
    if (!bAll)
    {
        CloseAll();
        return false;
    }
    m_bOpen = true;
    return true;
}

const SFfmpegFunctions* LoadFfmpeg()
{
    if (const SFfmpegFunctions* pLoaded = s_pLoaded.load(std::memory_order_acquire))
        return pLoaded;
    std::lock_guard<std::mutex> Lock(s_LoadMutex);
    // A thread that waited for the lock ends here with the first thread's result, which is null
    // after a failure.
    if (s_bLoadTried)
        return s_pLoaded.load(std::memory_order_acquire);
    s_bLoadTried = true;
    // Never closed, not even at exit: a video's threads may still be in
    // FFmpeg while the process's statics go.
    static CFfmpegLibraries* s_pLibraries = new CFfmpegLibraries();
    std::string sError;
    if (!s_pLibraries->Open(LibraryNames(), sError))
    {
        DebugPrint("Video: FFmpeg is not available, videos are skipped (%s)\n", sError.c_str());
        LogPrint("Video: FFmpeg is not available, videos are skipped (%s)", sError.c_str());
        return nullptr;
    }
    // Stored only once the table is complete; the release pairs with the acquire loads, so a
    // reader that sees the pointer also sees the filled table.
    s_pLoaded.store(&s_pLibraries->Functions(), std::memory_order_release);
    return &s_pLibraries->Functions();
}

const SFfmpegFunctions* LoadedFfmpeg() { return s_pLoaded.load(std::memory_order_acquire); }

void SetFfmpegLibraryNamesBeforeLoad(const FfmpegLibraryNames& p_rNames)
{
    std::lock_guard<std::mutex> Lock(s_LoadMutex);
    if (!s_bLoadTried)
        LibraryNames() = p_rNames;
}
