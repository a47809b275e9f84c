/*
 * Turns the text of a bank manifest into a list of typed resource items, ready to be packed into
 * one bank file. LoadBankManifest reads the file and hands its text and folder to
 * ParseBankManifest, which works line by line and stops at the first bad one. Each accepted
 * resource line adds items with a finished payload, built from a quoted text, a list of codes, a
 * generated picture or a file found through JoinPath. Indices must arrive in order for each type,
 * and a code page line must come before the texts and character maps that use it. The search
 * folders are shared state in this source file, so SetBankSearchDirs has to run before parsing.
 */
#include "bank_manifest.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "render/engine/texture_image.h"
#include "render/resources/resource_banks.h"

namespace
{
// Binary mode keeps the bytes as they are, carriage returns included, which is why the callers
// strip '\r' themselves. On failure p_sOut is left untouched; an empty file counts as success and
// gives an empty string.
bool ReadTextFile(const std::string& p_sPath, std::string& p_sOut)
{
    std::ifstream File(p_sPath, std::ios::binary);  // outside-file: the manifest named on the command line
    if (!File)
        return false;
    std::ostringstream Text;
    Text << File.rdbuf();
    p_sOut = Text.str();
    return true;
}

// Fallback folders for JoinPath, kept between calls until SetBankSearchDirs replaces them.
std::vector<std::string> s_aSearchDirs;

// Glyphs 0-9 of a 3 x 5 digit font, one row per 3 bits (top row first).
const uint8_t s_aanDigits[10][5] = {{7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 3, 1, 7},
                                    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 2, 2},
                                    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};
} // namespace

// A flat colour picked from the number, a darker edge and the number printed
// in black in the middle when it fits.
std::vector<uint32_t> MakePlaceholderPixels(int32_t p_nWidth, int32_t p_nHeight, int32_t p_nLabel)
{
    // Each channel lands in 96..239, so the fill stays light enough for the black digits and
    // halving it gives a visibly darker edge. Label 100 gives r = 96 + 5300 % 144 = 212, g = 96 +
    // 9700 % 144 = 148 and b = 96 + 3100 % 144 = 172.
    const uint32_t r = 96u + uint32_t(p_nLabel * 53) % 144u, g = 96u + uint32_t(p_nLabel * 97) % 144u,
                   b = 96u + uint32_t(p_nLabel * 31) % 144u;
    const uint32_t nFill = 0xFF000000u | (r << 16) | (g << 8) | b;
    const uint32_t nEdge = 0xFF000000u | ((r / 2) << 16) | ((g / 2) << 8) | (b / 2);
    std::vector<uint32_t> aPixels(size_t(p_nWidth) * size_t(p_nHeight), nFill);
    for (int32_t y = 0; y < p_nHeight; ++y)
        for (int32_t x = 0; x < p_nWidth; ++x)
            if (x == 0 || y == 0 || x == p_nWidth - 1 || y == p_nHeight - 1)
                aPixels[size_t(y) * size_t(p_nWidth) + size_t(x)] = nEdge;
    // The sign is dropped: the font has digits only, and a '-' would index outside s_aanDigits.
    const std::string sDigits = std::to_string(p_nLabel < 0 ? -p_nLabel : p_nLabel);
    const int32_t nCount = int32_t(sDigits.size());
    // A digit takes 4 columns (3 and a gap) and 5 rows, with a sixth row as margin; the 2 texels
    // taken off each side are the edge. For label 100 on 32 x 32 this is min(30 / 12, 30 / 6) = 2.
    const int32_t nScale = std::min((p_nWidth - 2) / (4 * nCount), (p_nHeight - 2) / 6);
    // Below 6 x 8 texels not even one digit fits, and the picture keeps just its fill and edge.
    if (nScale < 1)
        return aPixels;
    // The last digit needs no gap after it, hence 4 * nCount - 1 columns. With three digits at
    // scale 2 on 32 x 32, x0 = (32 - 22) / 2 = 5 and y0 = (32 - 10) / 2 = 11.
    const int32_t x0 = (p_nWidth - (4 * nCount - 1) * nScale) / 2, y0 = (p_nHeight - 5 * nScale) / 2;
    // Dividing row and col by the scale maps each texel back to a font cell, and 4 >> column picks
    // that cell's bit, 4 being the leftmost. A row value of 6 thus fills the left and middle
    // cells.
    for (int32_t d = 0; d < nCount; ++d)
        for (int32_t row = 0; row < 5 * nScale; ++row)
            for (int32_t col = 0; col < 3 * nScale; ++col)
                if (s_aanDigits[sDigits[size_t(d)] - '0'][row / nScale] & (4 >> (col / nScale)))
                    aPixels[size_t(y0 + row) * size_t(p_nWidth) + size_t(x0 + d * 4 * nScale + col)] = 0xFF000000u;
    return aPixels;
}

// A 64 x 64 tile of a ruled line: two opaque white rows (or columns) through
// the middle, clear elsewhere.
std::vector<uint32_t> MakeRulePixels(bool p_bVertical)
{
    // Clear texels are white with zero alpha rather than black, so filtering between the line and
    // its surroundings fades the alpha without darkening the colour.
    std::vector<uint32_t> aPixels(64 * 64, 0x00FFFFFFu);
    for (int32_t i = 0; i < 64; ++i)
        for (int32_t w = 31; w <= 32; ++w)
            aPixels[p_bVertical ? size_t(i) * 64 + size_t(w) : size_t(w) * 64 + size_t(i)] = 0xFFFFFFFFu;
    return aPixels;
}

namespace
{


// Empty and absolute paths, and paths with an empty base, come back unchanged and skip the search
// folders. Otherwise the manifest's own folder wins, then the search folders in order. When
// nothing opens, the path beside the manifest is returned, so the caller's own read fails and
// reports the error.
std::string JoinPath(const std::string& p_sBase, const std::string& p_sPath)
{
    if (p_sPath.empty() || p_sPath[0] == '/' || p_sBase.empty())
        return p_sPath;
    const std::string sFirst = p_sBase + "/" + p_sPath;
    if (std::ifstream(sFirst).good())  // outside-file: a file the manifest names, only tried
        return sFirst;
    for (const std::string& sDir : s_aSearchDirs)
        if (std::ifstream(sDir + "/" + p_sPath).good())  // outside-file: a file the manifest names, only tried
            return sDir + "/" + p_sPath;
    return sFirst;
}

// The character of each byte of the game's 8-bit texts (Windows-1252; the
// five bytes it leaves undefined are none).
uint32_t Windows1252Character(uint8_t p_nByte)
{
    // Indexed by byte - 0x80: byte 0x80 gives 0x20AC. Bytes outside 0x80..0x9F have the same
    // number in Unicode and are returned as they are. A 0 entry marks an undefined byte, which the
    // charmap branch turns into the question mark.
    static const uint16_t s_anHigh[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                          0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    return p_nByte >= 0x80 && p_nByte < 0xA0 ? s_anHigh[p_nByte - 0x80] : p_nByte;
}

// The result is stored as the item's type and also indexes the next-index counters in
// ParseBankManifest. The keywords that return 2 therefore share one run of indices: after "text 0"
// a data block must be number 1. The generated textures are handled before this lookup and are not
// known here.
int32_t TypeOfKeyword(const std::string& p_sWord)
{
    if (p_sWord == "sound")
        return 0;
    if (p_sWord == "texture")
        return 1;
    if (p_sWord == "text" || p_sWord == "textfile" || p_sWord == "codes" || p_sWord == "data" ||
        p_sWord == "charmap")
        return 2;
    if (p_sWord == "font")
        return 3;
    return -1;
}
} // namespace

void SetBankSearchDirs(const std::vector<std::string>& p_aDirs)
{
    s_aSearchDirs = p_aDirs;
}

// Items are appended to p_Manifest, which is not cleared first, while the index counters start at
// 0; pass a fresh manifest. After a failure it still holds the items of the lines before the bad
// one, so use it only when the result is true.
bool ParseBankManifest(const std::string& p_sText, const std::string& p_sBaseDir, SBankManifest& p_Manifest,
                       std::string* p_pError)
{
    std::vector<uint32_t> aCodePage;
    // The next index expected for each type, also the number of items of that type added by this
    // call.
    int32_t anNext[4] = {0, 0, 0, 0};
    // The code that "\e" in a quoted text stands for (0: none set yet).
    int64_t nTagEscape = 0;
    std::istringstream Lines(p_sText);
    std::string sLine;
    int32_t nLine = 0;
    // Returns false so that a caller can write "return Fail(...)". It captures nLine by reference,
    // so the message names the line being read at that moment.
    auto Fail = [&](const std::string& p_sWhy) {
        if (p_pError != nullptr)
            *p_pError = "line " + std::to_string(nLine) + ": " + p_sWhy;
        return false;
    };
    while (std::getline(Lines, sLine))
    {
        ++nLine;
        // A comment starts at a '#' outside the quoted text.
        const size_t nLastQuote = sLine.rfind('"');
        // The search starts after the last quote, which keeps a '#' inside a text: in text 0 "No
        // #1" nothing is cut. Without a quote it starts at the first character.
        if (const size_t nHash = sLine.find('#', nLastQuote == std::string::npos ? 0 : nLastQuote + 1);
            nHash != std::string::npos)
            sLine.resize(nHash);
        std::istringstream Words(sLine);
        std::string sKeyword;
        // Blank lines and lines with just a comment are skipped, but they have already been
        // counted, so error messages match the line numbers of an editor.
        if (!(Words >> sKeyword))
            continue;
        if (sKeyword == "bank")
        {
            int32_t nBank = -1;
            if (!(Words >> nBank) || nBank < 0 || nBank > 15)
                return Fail("bank number must be 0..15");
            // The items don't hold the bank number, so it reaches the output file through this
            // field alone. Ids in the error messages use the value known so far.
            p_Manifest.m_nBank = nBank;
            continue;
        }
        // "tagescape CODE": the code that starts an inline tag of game text,
        // written "\e" in the quoted texts after this line.
        if (sKeyword == "tagescape")
        {
            // 0 is refused because it means "none set yet", and the upper limit lets the code fit
            // the 16 bits it is stored in later. The value is read as decimal.
            if (!(Words >> nTagEscape) || nTagEscape < 1 || nTagEscape > 0xFFFF)
                return Fail("a tag escape is a code of 1..65535");
            continue;
        }
        if (sKeyword == "codepage")
        {
            std::string sPath, sChars;
            if (!(Words >> sPath) || !ReadTextFile(JoinPath(p_sBaseDir, sPath), sChars))
                return Fail("can't read the code page '" + sPath + "'");
            // A character's position in the page decides its code, so the line end that closes the
            // file must not become an extra character.
            while (!sChars.empty() && (sChars.back() == '\n' || sChars.back() == '\r'))
                sChars.pop_back();
            if (!ResourceWriter::DecodeUtf8(sChars, aCodePage))
                return Fail("the code page is not UTF-8");
            continue;
        }
        // Generated textures: "solid INDEX W H AARRGGBB", "placeholders FIRST
        // LAST W H LABEL" (LABEL printed on FIRST, counting up), "rule INDEX h|v".
        if (sKeyword == "solid" || sKeyword == "placeholders" || sKeyword == "rule")
        {
            // Read as 64-bit numbers so that the range checks see the value before it is narrowed.
            // The 64 x 64 defaults are what a "rule" line uses, as it gives no size.
            int64_t nFirst = -1, nLast = -1, nWidth = 64, nHeight = 64, nLabel = 0;
            std::string sColour, sDirection;
            bool bRead = bool(Words >> nFirst);
            // "solid" and "rule" make a single texture; just "placeholders" reads another last
            // index over this one.
            nLast = nFirst;
            if (sKeyword == "solid")
                bRead = bRead && (Words >> nWidth >> nHeight >> sColour);
            else if (sKeyword == "placeholders")
                bRead = bRead && (Words >> nLast >> nWidth >> nHeight >> nLabel);
            else
                bRead = bRead && (Words >> sDirection) && (sDirection == "h" || sDirection == "v");
            if (!bRead || nFirst < 0 || nLast < nFirst || nLast >= kResourceMaxItems)
                return Fail("bad " + sKeyword + " line");
            // The limit also makes the casts to uint16_t and the width times height product below
            // fit their types.
            if (nWidth < 1 || nHeight < 1 || nWidth > 4096 || nHeight > 4096)
                return Fail("a generated texture is 1..4096 texels on each side");
            // Generated textures share the counter of the "texture" lines. Checking the first
            // index is enough, since the loop below advances the counter once for each item.
            if (nFirst != anNext[1])
                return Fail("texture index " + std::to_string(nFirst) + " must be " + std::to_string(anNext[1]));
            uint32_t nColour = 0;
            if (sKeyword == "solid")
            {
                char* pEnd = nullptr;
                nColour = uint32_t(std::strtoul(sColour.c_str(), &pEnd, 16));
                // Both tests are needed: the length refuses a short value such as FFFFFF, and the
                // end pointer refuses one that stops early, such as FFFFFFFG.
                if (sColour.size() != 8 || pEnd == nullptr || *pEnd != 0)
                    return Fail("a solid colour is eight hexadecimal digits (AARRGGBB)");
            }
            // One item per index, each with its own pixels. For "placeholders 5 9 32 32 100",
            // texture 7 is labelled 100 + 7 - 5 = 102.
            for (int64_t n = nFirst; n <= nLast; ++n)
            {
                ResourceWriter::SItem Item;
                Item.m_nType = 1;
                Item.m_sTag = "ARGB";
                Item.m_sName = sKeyword + " " + std::to_string(n);
                std::vector<uint32_t> aPixels;
                if (sKeyword == "solid")
                    aPixels.assign(size_t(nWidth * nHeight), nColour);
                else if (sKeyword == "rule")
                    aPixels = MakeRulePixels(sDirection == "v");
                else
                    aPixels = MakePlaceholderPixels(int32_t(nWidth), int32_t(nHeight), int32_t(nLabel + n - nFirst));
                Item.m_aPayload = ResourceWriter::BuildTexturePayload(uint16_t(nWidth), uint16_t(nHeight), false, aPixels);
                p_Manifest.m_aItems.push_back(std::move(Item));
                ++anNext[1];
            }
            continue;
        }
        // "emptytexts FIRST LAST": empty texts that keep the text indices
        // dense up to the next written one.
        if (sKeyword == "emptytexts")
        {
            int64_t nFirst = -1, nLast = -1;
            if (!(Words >> nFirst >> nLast) || nFirst < 0 || nLast < nFirst || nLast >= kResourceMaxItems)
                return Fail("bad emptytexts line");
            // Texts share their counter with data blocks, code lists and character maps, so any of
            // these moves the index expected here.
            if (nFirst != anNext[2])
                return Fail("text index " + std::to_string(nFirst) + " must be " + std::to_string(anNext[2]));
            // No code page is needed, as there is nothing to convert. "emptytexts 33 99" adds 67
            // items and leaves 100 as the next index.
            for (int64_t n = nFirst; n <= nLast; ++n)
            {
                ResourceWriter::SItem Item;
                Item.m_nType = 2;
                Item.m_sTag = "TEXT";
                Item.m_sName = "text " + std::to_string(n);
                Item.m_aPayload = ResourceWriter::BuildTextPayload({});
                p_Manifest.m_aItems.push_back(std::move(Item));
                ++anNext[2];
            }
            continue;
        }
        const int32_t nType = TypeOfKeyword(sKeyword);
        // The -1 of an unknown keyword must be refused before nType is used as an index into
        // anNext.
        if (nType < 0)
            return Fail("unknown resource type '" + sKeyword + "'");
        int64_t nIndex = -1;
        if (!(Words >> nIndex) || nIndex < 0 || nIndex >= kResourceMaxItems)
            return Fail("missing or bad index");
        // The id is built for the error messages alone; the item itself gets its type and a
        // readable name.
        const uint32_t nId = MakeResourceId(uint32_t(p_Manifest.m_nBank), uint32_t(nType), uint32_t(nIndex));
        char szId[16];
        std::snprintf(szId, sizeof(szId), "0x%08X", nId);
        // Indices are dense, so a smaller one has already been used and a larger one leaves a
        // hole. With 3 expected, "texture 2" is a duplicate and "texture 5" a gap.
        if (nIndex < anNext[nType])
            return Fail(std::string("duplicate resource id ") + szId);
        if (nIndex > anNext[nType])
            return Fail(std::string("resource id ") + szId + " leaves a gap: index " + std::to_string(anNext[nType]) +
                        " comes first");
        ResourceWriter::SItem Item;
        Item.m_nType = nType;
        Item.m_sName = sKeyword + " " + std::to_string(nIndex);
        // The value is the whole rest of the line, not one word, so paths and texts may hold
        // spaces. Blanks around it are trimmed, as is the '\r' of a file with Windows line ends;
        // spaces inside the quotes survive.
        std::string sRest;
        std::getline(Words, sRest);
        const size_t nStart = sRest.find_first_not_of(" \t");
        sRest = nStart == std::string::npos ? std::string() : sRest.substr(nStart);
        while (!sRest.empty() && (sRest.back() == ' ' || sRest.back() == '\t' || sRest.back() == '\r'))
            sRest.pop_back();
        if (sKeyword == "text" || sKeyword == "textfile")
        {
            std::string sText;
            if (sKeyword == "text")
            {
                // The length test comes first because front() and back() need a non-empty string,
                // and because a single '"' would pass as both the opening and the closing quote.
                if (sRest.size() < 2 || sRest.front() != '"' || sRest.back() != '"')
                    return Fail("a text is a quoted string");
                sText = sRest.substr(1, sRest.size() - 2);
                // "\n" in a quoted text is a new line.
                for (size_t p = 0; (p = sText.find("\\n", p)) != std::string::npos;)
                    sText.replace(p, 2, "\n");
            }
            else if (!ReadTextFile(JoinPath(p_sBaseDir, sRest), sText))
                return Fail("can't read '" + sRest + "'");
            else
                while (!sText.empty() && (sText.back() == '\n' || sText.back() == '\r'))
                    sText.pop_back();
            if (aCodePage.empty())
                return Fail("a text needs a code page first");
            // "\e" in a quoted text is the tag escape code: the pieces
            // between them go through the code page.
            std::vector<std::string> aPieces(1);
            // The list starts with one empty piece, so back() is valid from the outset. Each "\e"
            // opens a new piece and both its characters are skipped. In a "textfile" the same two
            // characters stay ordinary text.
            for (size_t p = 0; p < sText.size(); ++p)
            {
                if (sKeyword == "text" && sText.compare(p, 2, "\\e") == 0)
                {
                    if (nTagEscape == 0)
                        return Fail("\\e in a text needs a tagescape line first");
                    aPieces.emplace_back();
                    ++p;
                    continue;
                }
                aPieces.back() += sText[p];
            }
            std::vector<uint16_t> aCodes;
            std::string sWhy;
            for (size_t k = 0; k < aPieces.size(); ++k)
            {
                // The escape code goes between pieces, so n pieces give n - 1 escapes, and an
                // escape at either end leaves an empty piece there. A\eB\e splits into "A", "B"
                // and "", giving A's code, the escape, B's code and the escape.
                if (k > 0)
                    aCodes.push_back(uint16_t(nTagEscape));
                std::vector<uint16_t> aPiece;
                if (!aPieces[k].empty() && !ResourceWriter::TextToCodes(aPieces[k], aCodePage, aPiece, &sWhy))
                    return Fail(sWhy);
                aCodes.insert(aCodes.end(), aPiece.begin(), aPiece.end());
            }
            Item.m_sTag = "TEXT";
            Item.m_aPayload = ResourceWriter::BuildTextPayload(aCodes);
        }
        else if (sKeyword == "charmap")
        {
            // Byte b's glyph code: its character's code in the code page; a
            // character the page lacks shows as its question mark. Byte 0
            // ends a text and a line feed is the texts' line break.
            if (aCodePage.empty())
                return Fail("a character map needs a code page first");
            if (!sRest.empty())
                return Fail("a character map takes no value");
            // Codes count from 1, which leaves 0 free to mean "not in the page". The first match
            // wins for a repeated character, and the bound keeps the result at 2999 or less.
            auto CodeOf = [&](uint32_t p_nChar) -> uint16_t {
                for (size_t k = 0; k < aCodePage.size() && k + 1 < 3000; ++k)
                    if (aCodePage[k] == p_nChar)
                        return uint16_t(k + 1);
                return 0;
            };
            const uint16_t nQuestion = CodeOf('?');
            std::vector<uint16_t> aCodes(256, 0);
            for (uint32_t b = 1; b < 256; ++b)
            {
                const uint32_t c = Windows1252Character(uint8_t(b));
                // Control characters, 0x7F and undefined bytes are not looked up and end as the
                // question mark. With a page of "?A", byte 65 gets code 2 while byte 66 and a tab
                // get code 1.
                const uint16_t nCode = c >= 0x20 && c != 0x7F ? CodeOf(c) : 0;
                aCodes[b] = b == '\n' ? 4000 : (nCode != 0 ? nCode : nQuestion);
            }
            Item.m_sTag = "CODE";
            Item.m_aPayload = ResourceWriter::BuildTextPayload(aCodes);
        }
        else if (sKeyword == "codes")
        {
            std::istringstream Codes(sRest);
            std::vector<uint16_t> aCodes;
            int64_t nCode;
            // The loop ends at the first word that isn't a number as well as at the end of the
            // line; the eof test after it tells the two apart, so "12 x" is refused. An empty list
            // is accepted and gives an empty block.
            while (Codes >> nCode)
            {
                if (nCode < 0 || nCode > 0xFFFF)
                    return Fail("code " + std::to_string(nCode) + " is out of range 0..65535");
                aCodes.push_back(uint16_t(nCode));
            }
            if (!Codes.eof())
                return Fail("codes are decimal numbers");
            Item.m_sTag = "CODE";
            Item.m_aPayload = ResourceWriter::BuildTextPayload(aCodes);
        }
        else
        {
            // Sounds, textures, fonts and raw data blocks end up here, and their value is a path.
            std::vector<uint8_t> aBytes;
            if (sRest.empty() || !ResourceWriter::ReadBytes(JoinPath(p_sBaseDir, sRest), aBytes))
                return Fail("can't read '" + sRest + "'");
            if (nType == 1)
            {
                SarvelEngine::SImageData Image;
                std::string sWhy;
                // Format 21 is the one accepted, as the copy below takes four bytes for each
                // texel. An image without levels is refused before m_aLevels[0] is read.
                if (!SarvelEngine::DecodeImage(aBytes.data(), aBytes.size(), Image, &sWhy) || Image.m_aLevels.empty() ||
                    Image.m_nWidth > 4096 || Image.m_nHeight > 4096 || Image.m_nFormat != 21)
                    return Fail("can't decode '" + sRest + "' as a 32-bit image" + (sWhy.empty() ? "" : ": " + sWhy));
                std::vector<uint32_t> aPixels(size_t(Image.m_nWidth) * Image.m_nHeight);
                // Just the first level is used. The smaller of the two sizes bounds the copy on
                // both sides, and texels a short level doesn't cover stay 0 from the vector's
                // construction.
                std::memcpy(aPixels.data(), Image.m_aLevels[0].data(),
                            std::min(aPixels.size() * 4, Image.m_aLevels[0].size()));
                Item.m_sTag = "ARGB";
                Item.m_aPayload = ResourceWriter::BuildTexturePayload(uint16_t(Image.m_nWidth),
                                                                      uint16_t(Image.m_nHeight), false, aPixels);
            }
            else
            {
                // Tags are four characters long, so the sound tag is padded with a space. These
                // types keep the file's bytes without decoding them.
                Item.m_sTag = nType == 3 ? "FONT" : nType == 0 ? "SND " : "DATA";
                Item.m_aPayload = std::move(aBytes);
            }
        }
        // Reached only when the whole line was good, so the item list and the counter move
        // together.
        p_Manifest.m_aItems.push_back(std::move(Item));
        ++anNext[nType];
    }
    return true;
}

bool LoadBankManifest(const std::string& p_sPath, SBankManifest& p_Manifest, std::string* p_pError)
{
    std::string sText;
    if (!ReadTextFile(p_sPath, sText))
    {
        if (p_pError != nullptr)
            *p_pError = "can't read '" + p_sPath + "'";
        return false;
    }
    const size_t nSlash = p_sPath.find_last_of('/');
    // A bare file name gives "." and not an empty base, because JoinPath ignores the search
    // folders when the base is empty. "Banks/ui.txt" gives "Banks".
    return ParseBankManifest(sText, nSlash == std::string::npos ? std::string(".") : p_sPath.substr(0, nSlash),
                             p_Manifest, p_pError);
}
