// libFuzzer target over what level scripts tell the player: the first byte
// chooses the input. Kind 0: the rest is a run of 48-byte script messages
// (code, argument count, ten arguments) sent to a player standing in a small
// world of objects (with and without polylines, one a control), with a frame
// of the player's logic after each; the player must stay at a finite point
// and its path within its 100 nodes. Kind 1: the rest is a placement request;
// what the host's check accepts holds only finite values. Kind 2: the rest is
// a peer's throw request (visible message 112) as it arrives, any size, to a
// player whose throw then plays out: what leaves the hand is an item of the
// catalogue at finite numbers, and at most once. Kind 3: the rest is a
// peer's electric gun mode (visible message 45) as it arrives, any size:
// taken only as exactly one byte 0 or 1, anything else refused whole and
// counted, the fire flag kept. Kind 4: the next byte picks one of the
// player's answers from other objects (an item handed over, its taken and
// refused answers, water drawn, a charge granted) and the rest is its
// payload as it arrives, any size, to a player awaiting water with a
// partner: the thirst stays a gauge from 0 to 1 and the inventory takes only
// catalogue items.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>
#include <unistd.h>

#include "game/npc/character_message.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "platform/data_paths.h"
#include "platform/log.h"
#include "platform/script_message.h"
#include "scene/objects/polyline.h"
#include "script/gameplay/inventory.h"
#include "script/gameplay/thrown_items.h"
#include "script/object_descriptor_manager.h"
#include "script/text_data_files.h"
#include "support/perso_world_fake.h"

namespace {

// Objects with and without polylines (one beyond the world's reach), one a
// control; the interact goal pressed every frame; a straight way everywhere.
class CFuzzWorld final : public CFakePersoLevelWorld {
public:
    CFuzzWorld()
    {
        m_Pressed = {33};
        m_fStep = 1.0f / 30.0f;
        m_bGroundFromBelow = false;
        m_bReachable = true;
        m_nMission = 1;
        m_nRandomInt = 1;
        Add(2, {100, 0, 100}, 3, false);
        Add(3, {-500, 20, 40}, 60, false);
        Add(4, {0, 0, -300}, 0, false);
        Add(5, {250, 0, 0}, 0, true);
        Add(6, {1e30f, 0, 0}, 2, false);
    }

private:
    void Add(int32_t p_nIndex, const SVector3& p_rAt, int32_t p_nPoints, bool p_bController)
    {
        std::vector<SVector3> av;
        for (int32_t i = 0; i < p_nPoints; ++i)
            av.push_back({p_rAt.x + float(i) * 5.0f, p_rAt.y, p_rAt.z});
        CFakePersoLevelWorld::Add(p_nIndex, p_rAt, av)->m_bController = p_bController;
    }
};

bool Finite(const SVector3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Counts what leaves the hand; every other answer is a world with nothing in it.
class CFuzzThrownWorld final : public IThrownItemWorld {
public:
    int32_t FindItem(const char* p_pszName) override { return FindCatalogueItem(p_pszName); }
    void StartMolotovFlight(int32_t, int32_t p_nItem, const SVector3& p_rStart, const SVector3& p_rVelocity,
                            float p_fScale) override
    {
        if (p_nItem < 0 || p_nItem >= g_pObjectDescriptorManager->GetCount() || !Finite(p_rStart) ||
            !Finite(p_rVelocity) || !std::isfinite(p_fScale))
            std::abort();
        ++m_nFlights;
    }
    int32_t TakePooledNpc(int32_t, int32_t) override { return -1; }
    int32_t AppearNpc(int32_t, const SVector3&) override { return -1; }
    void SendMessage(int32_t, uint16_t, const CNetworkEventData*) override {}
    void SendToWorldItems(uint16_t, const CNetworkEventData*) override {}
    void PlaySound(int32_t, int32_t, float, float) override {}
    void IgniteBurnablesNear(const SVector3& p_rPoint, float) override
    {
        if (!Finite(p_rPoint)) std::abort();
    }
    int32_t GetPlayerCharacter(int32_t) override { return -1; }
    void StartFireParticle(const SVector3& p_rPoint, float, int32_t) override
    {
        if (!Finite(p_rPoint)) std::abort();
    }
    float GetRainLevel() override { return 0.0f; }
    int32_t RandomInt(int32_t) override { return 0; }
    int32_t m_nFlights = 0;
};

void WriteText(const std::string& p_rPath, const char* p_szText)
{
    if (FILE* p = std::fopen(p_rPath.c_str(), "w")) {
        std::fputs(p_szText, p);
        std::fclose(p);
    }
}

}  // namespace

// A catalogue of two throwables and a gun, written to a folder of the run's
// own, so that a request can name an item that exists.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char szDir[] = "/tmp/qelbrin-perso-fuzz-XXXXXX";
    if (!mkdtemp(szDir)) std::abort();
    static std::string s_sMade;
    s_sMade = szDir;
    // The run ends through exit(): the folder goes with it.
    std::atexit([] {
        std::error_code Error;
        std::filesystem::remove_all(s_sMade, Error);
    });
    std::filesystem::create_directory(s_sMade + "/Layer1");
    WriteText(s_sMade + "/Layer1/Common.H", "#define ICON_A 0x10075\n#define TXT_A 0x20100\n");
    WriteText(s_sMade + "/ItemVars2.dat",
              "[MOLOTOV]\nNom Objet: MOLOTOV\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\n\n"
              "[FRESH_MEAT]\nNom Objet: FRESH_MEAT\nType: RESSOURCE\nIcone Inventaire: ICON_A\n"
              "Description Texte Inventaire: TXT_A\n\n"
              "[WEAPON_ID_47]\nNom Objet: WEAPON_ID_47\nType: GUN\nIcone Inventaire: ICON_A\nMesh: Models/Items/Gun.cmh\n"
              "Description Texte Inventaire: TXT_A\n");
    SetDataRoot(s_sMade.c_str());
    LoadTextDataFiles();
    if (!g_pObjectDescriptorManager || g_pObjectDescriptorManager->GetCount() != 3) std::abort();
    SetErrorBoxEnabled(false);
    return 0;
}

// Hands that keep what the player sends to itself.
class CFuzzHands final : public IPersoHandsWorld {
public:
    void Send(CNetworkInstance&, uint16_t, const CNetworkEventData*) override { ++m_nSent; }
    void PlaySound2D(int32_t) override {}
    void NotePlayerDrank() override {}
    int32_t m_nSent = 0;
};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* p_pData, size_t p_nSize)
{
    if (p_nSize < 1) return 0;
    const uint8_t nKind = p_pData[0] % 5;
    const uint8_t* pIn = p_pData + 1;
    const size_t nIn = p_nSize - 1;
    if (nKind == 4) {
        if (nIn < 1) return 0;
        static const uint16_t s_anMessages[5] = {e_PersoHandsHandOver, e_PersoHandsHandOverTaken,
                                                 e_PersoHandsHandOverRefused, e_PersoHandsWaterAnswer,
                                                 e_PersoHandsUseAnswer};
        CFuzzWorld World;
        CFuzzHands Hands;
        SetPersoWorld(&World);
        SetPersoHandsWorld(&Hands);
        {
            ResetCharacterLists();
            CPersonnage Player(kPersonnageKind);
            Player.m_nId = 0x01000001;
            Player.InitPlayer(0);
            CPersonnage Partner(kPersonnageKind);
            Partner.m_nId = 0x01000002;
            Partner.InitPlayer(1);
            Player.m_bWaterRequest = true;
            Player.m_nWaterRequestKind = pIn[0] & 1;
            Player.m_afGauge[1] = 0.25f;
            std::vector<uint8_t> aMessage(pIn + 1, pIn + nIn);
            Player.OnInstanceMessage(s_anMessages[(pIn[0] >> 1) % 5], aMessage.data(), int32_t(aMessage.size()));
            const float fThirst = Player.m_afGauge[1];
            if (!(fThirst >= 0.0f && fThirst <= 1.0f) || Hands.m_nSent > 1) std::abort();
            if (CInventory* pInventory = Player.GetWeapons().GetInventory())
                for (int32_t i = 0; i < pInventory->GetSlotCount(); ++i) {
                    const SInventoryItem& r = pInventory->GetSlot(i);
                    if (!r.IsEmpty() && (r.m_nItem < 0 || r.m_nItem >= g_pObjectDescriptorManager->GetCount() ||
                                         r.m_nCount < 1 || !std::isfinite(r.m_fValue)))
                        std::abort();
                }
            ResetCharacterLists();
        }
        SetPersoHandsWorld(nullptr);
        SetPersoWorld(nullptr);
        return 0;
    }
    if (nKind == 3) {
        CFuzzWorld World;
        SetPersoWorld(&World);
        {
            ResetCharacterLists();
            CPersonnage Player(kPersonnageKind);
            Player.m_nId = 0x01000001;
            Player.InitPlayer(0);
            std::vector<uint8_t> aMessage(pIn, pIn + nIn);
            const bool bBefore = Player.m_bShownElectroFiring;
            Player.ReceiveVisibleMessage(e_PersoVisElectrogunMode, aMessage.data(), int32_t(aMessage.size()));
            const bool bTaken = aMessage.size() == 1 && aMessage[0] <= 1;
            if (bTaken != (Player.GetRefusedVisibleMessages() == 0)) std::abort();
            if (Player.m_bShownElectroFiring != (bTaken ? aMessage[0] == 1 : bBefore)) std::abort();
            ResetCharacterLists();
        }
        SetPersoWorld(nullptr);
        return 0;
    }
    if (nKind == 2) {
        CFuzzWorld World;
        CFuzzThrownWorld Thrown;
        SetPersoWorld(&World);
        SetThrownItemWorld(&Thrown);
        {
            ResetCharacterLists();
            CPersonnage Player(kPersonnageKind);
            Player.m_nId = 0x01000001;
            Player.InitPlayer(0);
            Player.m_fDeltaTime = 0.05f;
            // Exactly what arrived: a copy of its own, so that a read past
            // its end is seen.
            std::vector<uint8_t> aMessage(pIn, pIn + nIn);
            Player.ReceiveVisibleMessage(kMsgThrowRequest, aMessage.data(), int32_t(aMessage.size()));
            for (int i = 0; i < 60; ++i)
                Player.UpdateThrowWithoutBody();
            if (Thrown.m_nFlights > 1 || !Finite(Player.m_vPosition)) std::abort();
            ResetCharacterLists();
        }
        SetThrownItemWorld(nullptr);
        SetPersoWorld(nullptr);
        return 0;
    }
    if (nKind == 1) {
        SNetMsgPlaceRequest Request{};
        if (nIn < sizeof(Request)) return 0;
        std::memcpy(&Request, pIn, sizeof(Request));
        for (int32_t k = 0; k < 2; ++k)
            if (IsValidPlaceRequest(Request, k)) {
                for (float f : Request.m_afPosition)
                    if (!std::isfinite(f)) std::abort();
                for (const auto& rRow : Request.m_aafRows)
                    for (float f : rRow)
                        if (!std::isfinite(f)) std::abort();
            }
        return 0;
    }
    CFuzzWorld World;
    SetPersoWorld(&World);
    {
        ResetCharacterLists();
        CPersonnage Player(kPersonnageKind);
        Player.m_nId = 0x01000001;
        Player.InitPlayer(0);
        for (size_t nAt = 0; nAt + sizeof(SScriptMessage) <= nIn && nAt < 48 * 40; nAt += sizeof(SScriptMessage)) {
            SScriptMessage Message{};
            std::memcpy(&Message, pIn + nAt, sizeof(Message));
            // The script machine hands over codes of the player's range and
            // at most ten arguments.
            Message.m_nCode = 300 + int32_t(uint32_t(Message.m_nCode) % 200u);
            Message.m_nArgc = int32_t(uint32_t(Message.m_nArgc) % 11u);
            Player.OnScriptMessage(Message);
            Player.UpdateLogic(true);
            Player.UpdateControlProposals();
            if (!Finite(Player.m_vPosition) || Player.m_nPathNodeCount < 0 ||
                Player.m_nPathNodeCount > kPersoScriptPathCapacity)
                std::abort();
        }
        ResetCharacterLists();
    }
    SetPersoWorld(nullptr);
    return 0;
}
