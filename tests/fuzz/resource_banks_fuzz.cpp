// libFuzzer target: the resource-bank reader (".rck") with the readers of its
// textures, game texts and baked fonts, the bank tool's dump, a font item
// alone, and the texture bank (".mat"), on arbitrary bytes; the first byte
// picks the reader. A bank the game accepts is listed, written again from
// its items and read again to the same counts; every text it holds is
// measured, laid out and number-formatted with every font it holds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bank_dump.h"
#include "platform/log.h"
#include "render/raster/texture_bank.h"
#include "render/resources/resource_banks.h"
#include "render/text/game_text.h"
#include "support/resource_file_writer.h"

namespace
{
// Discards the quad, so DrawText can run its layout with nothing to render to.
void DropQuad(const STextQuad&, void*) {}

struct SSetUp
{
    // Runs once per process, through the static in the entry point; the settings made here stay in
    // force for later inputs.
    SSetUp()
    {
        SetErrorBoxEnabled(false);
        SetDirectTextQuadSink(DropQuad, nullptr);
        SetHudTextQuadSink(DropQuad, nullptr);
    }
};

// The bank must already be loaded. The caps keep one input to at most 64 texts with 4 fonts each,
// 256 pairs, however many the bank holds.
void UseTexts(int32_t p_nBank)
{
    const int32_t nTexts = GetResourceCount(p_nBank, e_Resource_Data);
    const int32_t nFonts = GetResourceCount(p_nBank, e_Resource_Font);
    for (int32_t t = 0; t < nTexts && t < 64; ++t)
    {
        const uint32_t nId = MakeResourceId(uint32_t(p_nBank), e_Resource_Data, uint32_t(t));
        const auto* pText = static_cast<const TextCode*>(GetResource(nId));
        if (pText == nullptr)
            continue;
        (void)TextLength(pText);
        SetTextTagCode(pText[0]);
        SetDigitsTextId(nId);
        SetAllCharacterTextIds(nId);
        // No size is passed with this buffer, so its 64 codes must be enough for the six
        // characters converted next and the ten digits of 2147483647 formatted below.
        TextCode aOut[64];
        ConvertAsciiToText("Ab 9.!", aOut);
        for (int32_t f = 0; f < nFonts && f < 4; ++f)
        {
            CZunFont* pFont = static_cast<CZunFont*>(GetResource(MakeResourceId(uint32_t(p_nBank), e_Resource_Font, uint32_t(f))));
            if (pFont == nullptr)
                continue;
            float w = 0.0f, h = 0.0f, x = 10.0f, y = 10.0f;
            pFont->MeasureText(pText, &w, &h);
            pFont->DrawText(&x, &y, pText, true, 1, true, true);
            pFont->FormatNumber(2147483647, aOut);
        }
    }
    // These settings outlive the call, and the digits id would otherwise go on naming a text in a
    // bank that ReadBank then frees.
    SetTextTagCode(0);
    SetDigitsTextId(kDigitsTextId);
}

// Bank 3 holds the input and bank 4 the rebuilt copy, so both are loaded at once when their counts
// are compared.
void ReadBank(const std::vector<uint8_t>& p_aBytes)
{
    for (int b = 0; b < kResourceBankCount; ++b)
        InstallResourceReaders(b, false);
    const bool bRead = ReadResourceMemory(p_aBytes.data(), p_aBytes.size(), 0xFFFFFFFFu, 3);
    SResourceFileHeader Header{};
    int32_t nCount = 0;
    // With no array and a capacity of 0 this only checks the file and counts its items. The loader
    // and the lister must agree on whether the bytes are a bank.
    const bool bListed = ListResourceFile(p_aBytes.data(), p_aBytes.size(), &Header, nullptr, 0, &nCount);
    if (bRead != bListed)
        __builtin_trap();
    if (bRead)
    {
        UseTexts(3);
        // Written again from its items: read to the same counts.
        std::vector<SResourceListEntry> aEntries(static_cast<size_t>(nCount));
        ListResourceFile(p_aBytes.data(), p_aBytes.size(), &Header, aEntries.data(), nCount, &nCount);
        std::vector<ResourceWriter::SItem> aItems;
        for (const SResourceListEntry& E : aEntries)
        {
            ResourceWriter::SItem Item;
            Item.m_nType = E.m_nType;
            Item.m_sTag.assign(E.m_acTag, 4);
            // The payload starts 8 bytes after the item's offset: offset 100 with 20 bytes copies
            // 108 up to but not including 128. The range relies on the listing having accepted the
            // file.
            Item.m_aPayload.assign(p_aBytes.begin() + E.m_nOffset + 8, p_aBytes.begin() + E.m_nOffset + 8 + E.m_nBytes);
            aItems.push_back(Item);
        }
        ResourceWriter::SFileOptions Options;
        Options.m_nBank = Header.m_nBank;
        const std::vector<uint8_t> aAgain = ResourceWriter::BuildResourceFile(aItems, Options);
        FreeResourceBank(4, 0xFFFFFFFFu);
        InstallResourceReaders(4, false);
        if (!ReadResourceMemory(aAgain.data(), aAgain.size(), 0xFFFFFFFFu, 4))
            __builtin_trap();
        for (int t = 0; t < kResourceTypeCount; ++t)
            if (GetResourceCount(4, t) != GetResourceCount(3, t))
                __builtin_trap();
    }
    // Reached for refused input as well, so that resources from one input are not left for the
    // next.
    FreeResourceBank(3, 0xFFFFFFFFu);
    FreeResourceBank(4, 0xFFFFFFFFu);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    static SSetUp s_SetUp;
    if (p_nSize < 1)
        return 0;
    const uint8_t nPick = p_pData[0];
    // A separate copy of just the reader's bytes, so that a read past their end can be detected.
    const std::vector<uint8_t> aBytes(p_pData + 1, p_pData + p_nSize);
    switch (nPick % 4)
    {
    case 0:
        ReadBank(aBytes);
        break;
    case 1: {
        std::string sOut, sError;
        DumpResourceFile(aBytes, {'a', 'b', 0xE9, 0x1F600}, sOut, &sError);
        break;
    }
    case 2: {
        const char acTag[4] = {'F', 'O', 'N', 'T'};
        CResourceItem Item(acTag, aBytes.data(), aBytes.size());
        CZunFont Font;
        if (Font.Load(Item))
        {
            // Zero ends the text; an arbitrary font need not have a glyph for codes as large as
            // 4000.
            const TextCode aText[] = {1, 2, 4000, 3, 2000, 2500, 0};
            float w = 0.0f, h = 0.0f, x = 0.0f, y = 0.0f;
            Font.MeasureText(aText, &w, &h);
            Font.DrawText(&x, &y, aText, true, 2, false, false);
        }
        break;
    }
    default: {
        CVantorTextureManager Bank(aBytes.data(), aBytes.size());
        // A texture with a negative slot has no animation to look up. The rest are sampled before
        // time zero, shortly after it and very far on.
        for (int32_t i = 0; i < Bank.GetTextureCount(); ++i)
            for (double dTime : {-1.0, 0.25, 1e9})
                if (Bank.GetTexture(i)->m_nAnimationSlot >= 0)
                    (void)GetAnimationFrameAt(Bank.GetTexture(i), GetAnimationSlot(Bank.GetTexture(i)->m_nAnimationSlot),
                                              dTime);
        break;
    }
    }
    return 0;
}
