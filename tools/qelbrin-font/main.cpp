// qelbrin-font: bakes a TrueType font into the game's font format.
//
//   qelbrin-font FONT.ttf OUTPUT [--size PIXELS] [--page TEXELS] [--chars FILE]
//
// Writes OUTPUT.fnt (a font item for qelbrin-bank) and OUTPUT.chars (the code
// page, UTF-8: the character of code c is the c-th one).

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "font_baker.h"
#include "platform/program_options.h"

namespace
{
const char* const kUsage = "usage: qelbrin-font FONT.ttf OUTPUT [--size PIXELS] [--page TEXELS] [--chars FILE]\n"
                           "       qelbrin-font --help | --version\n";
}

int main(int argc, char** argv)
{
    // A negative answer means that neither option was given; otherwise it is the exit code. This
    // comes before the argument count is checked, so that --help works alone.
    const int nAnswer = HandleHelpAndVersion(argc, argv, "qelbrin-font", kUsage);
    if (nAnswer >= 0)
        return nAnswer;
    // Mistakes in the command line exit with 2, failures to read, bake or write with 1.
    if (argc < 3 || argv[1][0] == '-' || argv[2][0] == '-')
    {
        std::fputs(kUsage, stderr);
        return 2;
    }
    SFontBakeOptions Options;
    Options.m_sFontPath = argv[1];
    const std::string sOutput = argv[2];
    Options.m_aCharacters = DefaultCodePage();
    for (int i = 3; i + 1 < argc; i += 2)
    {
        // atoi gives 0 for text that is no number, and BakeFont's range checks refuse 0 for both
        // sizes.
        if (std::strcmp(argv[i], "--size") == 0)
            Options.m_nPixelSize = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--page") == 0)
            Options.m_nPageSize = std::atoi(argv[i + 1]);
        else if (std::strcmp(argv[i], "--chars") == 0)
        {
            std::vector<uint8_t> aBytes;
            if (!ResourceWriter::ReadBytes(argv[i + 1], aBytes) ||
                !ResourceWriter::DecodeUtf8(std::string(aBytes.begin(), aBytes.end()), Options.m_aCharacters))
            {
                std::fprintf(stderr, "qelbrin-font: can't read the characters of '%s'\n", argv[i + 1]);
                return 1;
            }
            // Line ends at the end of the file are not characters of the font; left in, they would
            // take codes and glyphs of their own. This also lets a .chars file, which is written
            // with a closing newline, be given back to --chars. A file of line ends only leaves an
            // empty code page, which BakeFont refuses.
            while (!Options.m_aCharacters.empty() &&
                   (Options.m_aCharacters.back() == '\n' || Options.m_aCharacters.back() == '\r'))
                Options.m_aCharacters.pop_back();
        }
        else
        {
            std::fprintf(stderr, "qelbrin-font: unknown option '%s'\n", argv[i]);
            return 2;
        }
    }
    ResourceWriter::SFontSource Font;
    std::string sError;
    if (!BakeFont(Options, Font, &sError))
    {
        std::fprintf(stderr, "qelbrin-font: %s\n", sError.c_str());
        return 1;
    }
    const std::string sChars = EncodeUtf8(Options.m_aCharacters) + "\n";
    // The code page is written only after the font file was.
    if (!ResourceWriter::WriteBytes(sOutput + ".fnt", ResourceWriter::BuildFontPayload(Font)) ||
        !ResourceWriter::WriteBytes(sOutput + ".chars", std::vector<uint8_t>(sChars.begin(), sChars.end())))
    {
        std::fprintf(stderr, "qelbrin-font: can't write '%s'\n", sOutput.c_str());
        return 1;
    }
    std::printf("%zu glyphs on %zu pages of %d texels, line height %g\n", Font.m_aGlyphs.size(), Font.m_aPages.size(),
                Font.m_nPageSize, double(Font.m_fLineHeight));
    return 0;
}
