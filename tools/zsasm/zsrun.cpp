// zsrun: runs a compiled level script headless and prints, tick by tick, the
// blocks run and the messages drained.
//   zsrun CODE [--events FILE] [--ticks N] [--seed N] [--pair]
// With --pair a host and a client run the script in one process, joined by
// loopback network streams; both logs are printed and must match.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/program_options.h"
#include "script/script_report.h"
#include "script/script_runner.h"
#include "script/zun_script.h"

namespace {
// A whole unsigned number (decimal or 0x hexadecimal) of 32 bits.
bool ParseCount(const char* p_pszText, uint32_t& p_rValue) {
    if (!p_pszText || *p_pszText == '\0' || *p_pszText == '-') return false;
    char* pEnd = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(p_pszText, &pEnd, 0);
    if (*pEnd != '\0' || errno != 0 || v > 0xFFFFFFFFull) return false;
    p_rValue = static_cast<uint32_t>(v);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    if (const int nDone = HandleHelpAndVersion(argc, argv, "zsrun", "usage: zsrun CODE [--events FILE] [--ticks N] [--seed N] [--pair]\n"); nDone >= 0)
        return nDone;
    const char* pszCode = nullptr;
    const char* pszEvents = nullptr;
    uint32_t nTicks = 20, nSeed = 1;
    bool bPair = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--events") == 0 && i + 1 < argc) pszEvents = argv[++i];
        else if ((std::strcmp(argv[i], "--ticks") == 0 || std::strcmp(argv[i], "--seed") == 0) && i + 1 < argc) {
            const bool bTicks = argv[i][2] == 't';
            if (!ParseCount(argv[i + 1], bTicks ? nTicks : nSeed)) {
                std::fprintf(stderr, "zsrun: %s takes a whole number, not '%s'\n", argv[i], argv[i + 1]);
                return 2;
            }
            ++i;
        }
        else if (std::strcmp(argv[i], "--pair") == 0) bPair = true;
        else if (!pszCode && argv[i][0] != '-') pszCode = argv[i];
        else {
            std::fprintf(stderr, "usage: zsrun CODE [--events FILE] [--ticks N] [--seed N] [--pair]\n");
            return 2;
        }
    }
    if (!pszCode) {
        std::fprintf(stderr, "usage: zsrun CODE [--events FILE] [--ticks N] [--seed N] [--pair]\n");
        return 2;
    }
    ZunScript::SetReportSink([](const std::string& p_rLine) { std::fprintf(stderr, "%s\n", p_rLine.c_str()); });

    std::vector<uint8_t> aImage;
    if (!ZunScript::LoadCompiledScript(pszCode, aImage, true)) return 1;
    ZunScript::CScriptRunner runner;
    runner.SetSeed(nSeed);
    if (pszEvents) {
        std::ifstream in(pszEvents, std::ios::binary);  // outside-file: a file named on the command line
        if (!in) {
            std::fprintf(stderr, "zsrun: cannot read %s\n", pszEvents);
            return 1;
        }
        const std::string sText((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string sError;
        if (!runner.ParseEvents(sText, &sError)) {
            std::fprintf(stderr, "zsrun: %s\n", sError.c_str());
            return 1;
        }
    }
    if (!bPair) {
        std::vector<std::string> aLog;
        if (!runner.RunSingle(aImage, nTicks, aLog)) return 1;
        for (const std::string& s : aLog) std::printf("%s\n", s.c_str());
        return 0;
    }
    std::vector<std::string> aHost, aClient;
    if (!runner.RunPair(aImage, nTicks, aHost, aClient)) return 1;
    for (const std::string& s : aHost) std::printf("host   %s\n", s.c_str());
    for (const std::string& s : aClient) std::printf("client %s\n", s.c_str());
    const bool bSame = aHost == aClient;
    std::printf("%s\n", bSame ? "host and client logs match" : "host and client logs DIFFER");
    return bSame ? 0 : 1;
}
