// The player's hands over a flat test world whose level answers are set by
// each test: what the context action offers and in which order, how it
// shares the interact press with the controls proposing themselves, what a
// press does, how timed interactions end, which finish moves a stunned
// zombie allows, and what fishing catches.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "game/npc/anim_mover.h"
#include "game/npc/character_message.h"
#include "game/objects/instance_payloads.h"
#include "game/objects/level_object_factory.h"
#include "game/objects/resource_generator.h"
#include "game/player/perso_hands.h"
#include "game/player/perso_info.h"
#include "game/player/perso_world.h"
#include "game/player/personnage.h"
#include "network/network_instance.h"
#include "support/perso_world_fake.h"
#include "support/scripted_mover.h"

namespace
{
// One recorded message: its target and its type. The payload is dropped, so tests check what was
// sent to whom and not the values inside.
struct SSent
{
    CNetworkInstance* m_pTarget;
    uint16_t m_nMessage;
};

// The level as the player's hands see it, with answers taken from public fields that a test sets
// and effects kept in lists that it reads back. Nothing here changes an answer by itself: a
// picked-up item or a lit fire stays on offer until the test withdraws it.
class CHandsLevel final : public IPersoHandsWorld
{
  public:
    CInstance_Game* FindHerb(const SVector3&, float) override { return m_pHerb; }
    // A negative slot means that nothing lies in reach; the two outputs are then left as they
    // were, so a caller may read them after a slot of 0 or more.
    int32_t FindPickup(const SVector3&, int32_t* p_pItem, SVector3* p_pAt) override
    {
        if (m_nPickupSlot >= 0)
        {
            *p_pItem = m_nPickupItem;
            *p_pAt = m_vPickupAt;
        }
        return m_nPickupSlot;
    }
    CInstance_Game* FindDestination(const SVector3&) override { return m_pDestination; }
    CInstance_Game* FindInteractive(const SVector3&, int32_t* p_pItem) override
    {
        *p_pItem = 7;
        return m_pInteractive;
    }
    SPersoGeneratorAt FindGenerator(const SVector3&) override { return m_Generator; }
    bool IsBrankelDifficulty() override { return m_bBrankel; }
    bool HasPerk(CPersonnage&, int32_t) override { return m_bPerk; }
    CInstance_Game* FindBrokenMachine(CPersonnage&) override { return nullptr; }
    SPersoRoomHit SearchSafeRoom(CPersonnage&) override { return m_Room; }
    SPersoTalker FindQuestTalker(const SVector3&) override { return SPersoTalker(); }
    bool FindFishingPoint(const SVector3&, SVector3* p_pOut) override
    {
        *p_pOut = m_vFishingPoint;
        return m_bFishingZone;
    }
    int32_t ListFinishCandidates(SPersoFinishCandidate*, int32_t) override { return 0; }
    bool IsFinishOnAttack() override { return false; }
    bool IsOnlineGame() override { return false; }
    bool IsSaveTransferBusy() override { return false; }
    bool CanCheckpoint() override { return true; }
    bool IsInventoryInUse(CPersonnage&) override { return false; }
    int32_t CanInventoryTake(CPersonnage&, int32_t) override { return m_nTakeAnswer; }
    bool HasInventoryItem(CPersonnage&, const char* p_szItem) override { return m_Carried.count(p_szItem) != 0; }
    void Send(CNetworkInstance& p_rTarget, uint16_t p_nMessage, const CNetworkEventData*) override
    {
        m_aSent.push_back({&p_rTarget, p_nMessage});
        // Without a network a source answers within the send.
        if (p_nMessage == e_PersoHandsWaterRequest && m_pAnswerAtOnce != nullptr)
        {
            // The answer runs inside the player's own send. The player must have noted its request
            // before it sends, since an answer with no request open is ignored and the drink would
            // gain nothing.
            SNetMsgWaterRequest Units;
            Units.m_nUnits = 1;
            uint8_t aBuffer[4];
            if (Units.Pack(aBuffer, sizeof(aBuffer)) == 4)
                m_pAnswerAtOnce->OnInstanceMessage(e_PersoHandsWaterAnswer, aBuffer, 4);
        }
    }
    void RequestPickUp(int32_t p_nSlot, int32_t) override { m_anPickedSlots.push_back(p_nSlot); }
    void ShortenLyingTorch() override {}
    void DropWorldItem(int32_t p_nItem, const SVector3&) override { m_anDropped.push_back(p_nItem); }
    void PlayItemTakeSound(CPersonnage&, int32_t) override {}
    void PlaySound(CPersonnage&, int32_t) override {}
    void BlendCameraFov(float, float) override {}
    void RestartLevelCamera() override {}
    float GetHour() override { return m_fHour; }
    float GetTuning(int32_t p_nIndex, float p_fDefault) override
    {
        switch (p_nIndex)
        {
        case 2: return 2400.0f; // a day of 2400 s: an in-game hour is 100 s
        case 0: return 6.0f;
        case 34: return 8.0f;
        case 45: return 18.0f;
        case 1: return 20.0f;
        default: return p_fDefault;
        }
    }
    float GetLevelTime() override { return m_fLevelTime; }
    int32_t FindCatalogueItem(const char* p_szName) override
    {
        // An item's number is 100 plus its place in this table: SEA_FISH_01 is 100, SWAMPS_FISH_01
        // is 102 and TORCH is 104, and tests use 102 and 104 as plain numbers. The order must
        // therefore stay, and a new name needs the loop's bound of 5 raised as well.
        static const char* const s_aszNames[] = {"SEA_FISH_01", "SEA_FISH_02", "SWAMPS_FISH_01", "SWAMPS_FISH_02",
                                                 "TORCH"};
        for (int32_t i = 0; i < 5; ++i)
            if (std::string(p_szName) == s_aszNames[i])
                return 100 + i;
        return -1;
    }
    // The catalogue is as long as the weights a test gives, three entries at most, so the named
    // items from 100 up lie outside it: a weighted draw cannot be mistaken for one of them.
    int32_t GetCatalogueCount() override { return static_cast<int32_t>(m_afWeights.size()); }
    float GetCatchWeight(int32_t p_nItem) override { return m_afWeights[static_cast<size_t>(p_nItem)]; }
    void DrawActionPrompt(float, float, int32_t p_nText, CPersonnage&) override { m_anPrompts.push_back(p_nText); }
    void DrawItemPrompt(float, float, int32_t p_nItem, CPersonnage&) override { m_anItemPrompts.push_back(p_nItem); }
    void DrawFloatingText(float, float, int32_t, float) override {}
    void SetIslandMapOpen(bool p_bOpen) override { m_abMap.push_back(p_bOpen); }
    void PlaySound2D(int32_t p_nSound) override { m_anSounds2D.push_back(p_nSound); }
    void UnlockAchievement(CPersonnage&, int32_t p_nAchievement) override { m_anAchievements.push_back(p_nAchievement); }
    void NotePlayerDrank() override { ++m_nDrankNotes; }

    int32_t Count(uint16_t p_nMessage) const
    {
        int32_t n = 0;
        for (const SSent& s : m_aSent)
            n += s.m_nMessage == p_nMessage ? 1 : 0;
        return n;
    }

    CInstance_Game* m_pHerb = nullptr;
    CInstance_Game* m_pDestination = nullptr;
    CInstance_Game* m_pInteractive = nullptr;
    int32_t m_nPickupSlot = -1;
    int32_t m_nPickupItem = 5;
    SVector3 m_vPickupAt = {0, 0, 60};
    SPersoGeneratorAt m_Generator;
    SPersoRoomHit m_Room;
    bool m_bBrankel = false;
    bool m_bPerk = true;
    // Zero lets the item in; -2 stands for too many of the item and -1 for a full inventory, as
    // the messages in the world-item test show.
    int32_t m_nTakeAnswer = 0;
    std::set<std::string> m_Carried;
    bool m_bFishingZone = true;
    SVector3 m_vFishingPoint = {0, 0, 150};
    float m_fHour = 12.0f;
    float m_fLevelTime = 1000.0f;
    std::vector<float> m_afWeights;
    std::vector<SSent> m_aSent;
    std::vector<int32_t> m_anPickedSlots;
    std::vector<int32_t> m_anDropped;
    std::vector<int32_t> m_anPrompts;
    std::vector<int32_t> m_anItemPrompts;
    std::vector<bool> m_abMap;
    std::vector<int32_t> m_anSounds2D;
    std::vector<int32_t> m_anAchievements;
    int32_t m_nDrankNotes = 0;
    CPersonnage* m_pAnswerAtOnce = nullptr;
};

// Runs one player, index 1, through frames of 0.1 s over two fake worlds. Tests set the level's
// answers, call Frame, then read the lists of m_Level and m_World. Both worlds are reached through
// global pointers, so they are installed before the player is made.
class PersoHandsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        ResetCharacterLists();
        // A tenth of a second a frame turns the times in the tests into counts: 12 frames pass a 1
        // s animation, 30 frames a 2 s hold.
        m_World.m_fStep = 0.1f;
        m_World.m_fTime = 100.0f;
        SetPersoWorld(&m_World);
        SetPersoHandsWorld(&m_Level);
        m_pPlayer = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPlayer->m_nId = 0x01000001;
        m_pPlayer->InitPlayer(0);
        m_pPlayer->SetState(e_PersoNormal);
        for (auto& p : m_aThings)
            p = std::make_unique<CFakeLevelObject>();
        // The ids end in 0x10 to 0x13 and the objects stand 50, 60, 70 and 80 units ahead. Thing 2
        // serves as the water source or the fire, which is why a water answer names 0x12 and the
        // generator's point is 70 ahead.
        for (int32_t i = 0; i < 4; ++i)
        {
            m_aThings[size_t(i)]->m_nId = 0x01000010u + uint32_t(i);
            m_aThings[size_t(i)]->m_vPosition = {0, 0, 50.0f + 10.0f * float(i)};
        }
    }
    // The characters go first, while both worlds are still installed, so whatever their
    // destructors call still finds them. The pointers are then cleared before the fixture's own
    // members are destroyed.
    void TearDown() override
    {
        m_pPartner.reset();
        m_pPlayer.reset();
        SetPersoHandsWorld(nullptr);
        SetPersoWorld(nullptr);
        ResetCharacterLists();
    }
    // A partner (player 1) lying downed at a distance.
    void AddDownedPartner(float p_fDistance)
    {
        m_pPartner = std::make_unique<CPersonnage>(kPersonnageKind);
        m_pPartner->m_nId = 0x01000002;
        m_pPartner->InitPlayer(1);
        m_pPartner->SetPosition({p_fDistance, 0, 0}, true);
        m_pPartner->EnterDowned();
    }
    // Advances one frame. The pressed goals are rebuilt here, so a press lasts one frame, whereas
    // m_Held stays as the test left it. The clock moves before the player's update, so the update
    // sees the new time: nineteen frames after a press, 1.9 s have passed.
    void Frame(bool p_bPress)
    {
        m_World.m_Pressed.clear();
        if (p_bPress)
            m_World.m_Pressed.insert(kPersoInteractGoal);
        m_World.m_fTime += m_World.m_fStep;
        m_pPlayer->UpdateLogic(true);
        m_pPlayer->UpdatePresentation();
    }
    CInstance_Game* Thing(int32_t i) { return m_aThings[size_t(i)].get(); }
    // Of the three flags the first marks water, the second a fire and the third a fire that is
    // out; the point is where Thing 2 stands.
    void Water() { m_Level.m_Generator = {Thing(2), true, false, false, {0, 0, 70}}; }
    void Fire(bool p_bOut) { m_Level.m_Generator = {Thing(2), false, true, p_bOut, {0, 0, 70}}; }

    CFakePersoLevelWorld m_World;
    CHandsLevel m_Level;
    std::unique_ptr<CPersonnage> m_pPlayer;
    std::unique_ptr<CPersonnage> m_pPartner;
    std::unique_ptr<CFakeLevelObject> m_aThings[4];
};

TEST_F(PersoHandsTest, TheFirstOfferInDetectionOrderDecidesThePrompt)
{
    // Several rows set more than one target, so that the expected one must beat the rest. From
    // them the order reads: partner, item, destination, interactive element, water; a herb comes
    // after the partner as well. A partner at 99 is in reach and one at 100 is not.
    struct SCase
    {
        const char* m_szName;
        float m_fPartner; // distance of a downed partner, < 0 none
        bool m_bHerb, m_bItem, m_bDestination, m_bInteractive;
        int32_t m_nGenerator; // 0 none, 1 water, 2 burning fire, 3 fire out
        bool m_bBrankel, m_bTorchCarried, m_bPerk;
        int32_t m_nOffer;
        int32_t m_nText;
    };
    // A fire that is out is offered for lighting to a player with the perk, off a Brankel
    // difficulty. On a Brankel difficulty the same fire gives a torch instead, and without the
    // perk it gives nothing. A burning fire gives a torch too, but not to a player who carries
    // one.
    const SCase aCases[] = {
        {"partner at 99 before a herb", 99.0f, true, true, false, false, 1, false, false, true, e_PersoOfferHelp,
         e_PersoTextHelp},
        {"partner at 100 is out of reach", 100.0f, true, false, false, false, 0, false, false, true, e_PersoOfferHerb,
         e_PersoTextTake},
        {"item before destination", -1.0f, false, true, true, true, 1, false, false, true, e_PersoOfferWorldItem,
         e_PersoTextTake},
        {"destination before element", -1.0f, false, false, true, true, 0, false, false, true,
         e_PersoOfferDestination, e_PersoTextTake},
        {"element before water", -1.0f, false, false, false, true, 1, false, false, true, e_PersoOfferInteractive,
         e_PersoTextTake},
        {"water", -1.0f, false, false, false, false, 1, false, false, true, e_PersoOfferWater, e_PersoTextDrink},
        {"a fire that is out is lit", -1.0f, false, false, false, false, 3, false, false, true,
         e_PersoOfferLightFire, e_PersoTextLightFire},
        {"not without the perk", -1.0f, false, false, false, false, 3, false, false, false, e_PersoOfferNone, 0},
        {"not on a Brankel difficulty", -1.0f, false, false, false, false, 3, true, false, true, e_PersoOfferTorch,
         e_PersoTextTake},
        {"a burning fire gives a torch", -1.0f, false, false, false, false, 2, false, false, true, e_PersoOfferTorch,
         e_PersoTextTake},
        {"not with a torch carried", -1.0f, false, false, false, false, 2, false, true, true, e_PersoOfferNone, 0},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        // The old partner is destroyed before the next is built: make_unique runs before the
        // assignment frees the old object, so without this line two partners would be alive at
        // once. It also clears the partner for rows that have none.
        m_pPartner.reset();
        if (c.m_fPartner >= 0.0f)
            AddDownedPartner(c.m_fPartner);
        m_Level.m_pHerb = c.m_bHerb ? Thing(0) : nullptr;
        m_Level.m_nPickupSlot = c.m_bItem ? 3 : -1;
        m_Level.m_pDestination = c.m_bDestination ? Thing(1) : nullptr;
        m_Level.m_pInteractive = c.m_bInteractive ? Thing(3) : nullptr;
        m_Level.m_Generator = SPersoGeneratorAt();
        if (c.m_nGenerator == 1)
            Water();
        else if (c.m_nGenerator >= 2)
            Fire(c.m_nGenerator == 3);
        m_Level.m_bBrankel = c.m_bBrankel;
        m_Level.m_bPerk = c.m_bPerk;
        m_Level.m_Carried.clear();
        if (c.m_bTorchCarried)
            m_Level.m_Carried.insert("TORCH");
        m_Level.m_anPrompts.clear();
        // No press: the offer is shown but not acted on, so no row leaves the player in an
        // interaction that the next would inherit.
        Frame(false);
        EXPECT_EQ(m_pPlayer->GetContextOffer(), c.m_nOffer);
        if (c.m_nOffer == e_PersoOfferNone)
            EXPECT_TRUE(m_Level.m_anPrompts.empty());
        else
        {
            ASSERT_EQ(m_Level.m_anPrompts.size(), 1u);
            EXPECT_EQ(m_Level.m_anPrompts[0], c.m_nText);
        }
    }
}

TEST_F(PersoHandsTest, OnePressActsOnceTheNearerOfTheOfferAndTheControlProposingItselfTakesIt)
{
    CFakeLevelObject Ladder;
    Ladder.m_bController = true;
    Ladder.m_nId = 0x01000030;
    m_World.m_Instances[0x30] = &Ladder;
    auto Propose = [&](float p_fDistance)
    {
        SControllerEntry e;
        e.m_nFirst = 6;
        e.m_nControllerId = 0x01000030;
        // The priority is the squared distance, and the lower one wins. The item at 60 comes to
        // 3600: a ladder at 100 gives 10000 and loses, a ladder at 30 gives 900 and takes the
        // press.
        e.m_fPriority = p_fDistance * p_fDistance;
        m_pPlayer->AddController(e);
    };
    m_Level.m_nPickupSlot = 4;
    m_Level.m_vPickupAt = {0, 0, 60};
    // The item lies nearer: it takes the press and the only prompt.
    Propose(100.0f);
    Frame(true);
    EXPECT_EQ(m_Level.m_anPickedSlots, std::vector<int32_t>{4});
    EXPECT_TRUE(m_World.m_aTaken.empty());
    EXPECT_EQ(m_World.m_nPrompts, 0);
    EXPECT_EQ(m_Level.m_anPrompts.size(), 1u);
    // The ladder stands nearer: it is taken, the item is left.
    m_Level.m_anPrompts.clear();
    Propose(30.0f);
    Frame(true);
    // m_anPickedSlots was not cleared, so a size of 1 means that this second press picked nothing
    // up.
    EXPECT_EQ(m_Level.m_anPickedSlots.size(), 1u);
    ASSERT_EQ(m_World.m_aTaken.size(), 1u);
    EXPECT_EQ(m_World.m_aTaken[0].m_pControl, &Ladder);
    EXPECT_EQ(m_World.m_nPrompts, 1);
    EXPECT_TRUE(m_Level.m_anPrompts.empty());
}

TEST_F(PersoHandsTest, TakingAWorldItemAsksTheInventoryFirst)
{
    m_Level.m_nPickupSlot = 2;
    m_Level.m_nPickupItem = 9;
    Frame(false);
    EXPECT_EQ(m_Level.m_anItemPrompts, std::vector<int32_t>{9}) << "the item's slot shows over the player";
    EXPECT_TRUE(m_Level.m_anPickedSlots.empty()) << "nothing without a press";
    struct SCase
    {
        int32_t m_nAnswer;
        bool m_bTaken;
        int32_t m_nText;
    };
    // The inventory's answer is what differs between the rows: 0 picks the item up and says
    // nothing, while a refusal leaves it lying and shows its own message.
    for (const SCase& c : {SCase{0, true, 0}, SCase{-2, false, e_PersoTextTooMany},
                           SCase{-1, false, e_PersoTextInventoryFull}})
    {
        m_Level.m_anPickedSlots.clear();
        m_pPlayer->m_nMessageText = 0;
        m_Level.m_nTakeAnswer = c.m_nAnswer;
        Frame(true);
        EXPECT_EQ(m_Level.m_anPickedSlots.size(), c.m_bTaken ? 1u : 0u) << c.m_nAnswer;
        EXPECT_EQ(m_pPlayer->m_nMessageText, c.m_nText) << c.m_nAnswer;
    }
    // A lying torch is taken whatever the inventory says.
    m_Level.m_nPickupItem = 104;
    m_Level.m_anPickedSlots.clear();
    // The inventory still answers -1 from the last row, and 104 is the number FindCatalogueItem
    // gives TORCH, so the pick-up shows that the refusal was passed over.
    Frame(true);
    EXPECT_EQ(m_Level.m_anPickedSlots.size(), 1u);
}

TEST_F(PersoHandsTest, ASavePointWithAHostileNearShowsTheWarningAndDoesNotSave)
{
    m_Level.m_Room.m_nTarget = e_PersoRoomSavePoint;
    m_Level.m_Room.m_pRoom = Thing(1);
    m_Level.m_Room.m_bHostileNear = true;
    Frame(true);
    EXPECT_EQ(m_pPlayer->GetContextOffer(), e_PersoOfferSavePoint);
    EXPECT_EQ(m_pPlayer->m_nMessageText, e_PersoTextNotSafe);
    EXPECT_EQ(m_Level.Count(e_PersoHandsSave), 0);
    // The room stays the same; clearing the flag alone lets the press send the save.
    m_Level.m_Room.m_bHostileNear = false;
    Frame(true);
    EXPECT_EQ(m_Level.Count(e_PersoHandsSave), 1);
}

TEST_F(PersoHandsTest, HelpingAPartnerUpNeedsTheInteractGoalHeldForTwoSeconds)
{
    m_World.m_nPlayers = 2;
    AddDownedPartner(50.0f);
    m_World.m_Held.insert(kPersoInteractGoal);
    // The press starts the action and the held goal keeps it going, which is why m_Held is filled
    // before the first frame.
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    EXPECT_TRUE(m_pPlayer->m_bTimedActionHold);
    // Released 1.9 s in: the interaction ends, nobody is helped up.
    for (int32_t i = 0; i < 18; ++i)
        Frame(false);
    m_World.m_Held.clear();
    Frame(false);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    EXPECT_EQ(m_Level.Count(e_PersoHandsHelpUp), 0);
    // Held through the 2 s: message 20 goes to the partner once.
    m_World.m_Held.insert(kPersoInteractGoal);
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    for (int32_t i = 0; i < 30 && m_pPlayer->GetState() == e_PersoInteraction; ++i)
        Frame(false);
    ASSERT_EQ(m_Level.Count(e_PersoHandsHelpUp), 1);
    EXPECT_EQ(m_Level.m_aSent.back().m_pTarget, static_cast<CNetworkInstance*>(m_pPartner.get()));
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
}

TEST_F(PersoHandsTest, AHelpLinksBothPlayersAndOnlyAGivenHelpRevivesThePartner)
{
    m_World.m_nPlayers = 2;
    AddDownedPartner(50.0f);
    m_World.m_Held.insert(kPersoInteractGoal);
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    // The help event links the helper and the partner.
    EXPECT_EQ(m_pPlayer->m_pReviver, m_pPartner.get());
    EXPECT_EQ(m_pPartner->m_pReviver, m_pPlayer.get());
    // Released before the 2 s: the help fails and undoes both links.
    for (int32_t i = 0; i < 10; ++i)
        Frame(false);
    m_World.m_Held.clear();
    Frame(false);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    EXPECT_EQ(m_pPlayer->m_pReviver, nullptr);
    EXPECT_EQ(m_pPartner->m_pReviver, nullptr);
    EXPECT_EQ(m_Level.Count(e_PersoHandsHelpUp), 0);
    // A hit while helping breaks it off the same way.
    m_World.m_Held.insert(kPersoInteractGoal);
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    SNetMsgDamage Hit;
    Hit.m_nDamageType = 9;
    Hit.m_fDamage = 1.0f;
    Hit.m_vVector1 = {0, 0, 1};
    // The hit takes the player out of the interaction although the goal is still held and the
    // partner still lies there.
    m_pPlayer->TakeDamage(Hit);
    EXPECT_NE(m_pPlayer->GetState(), e_PersoInteraction);
    EXPECT_EQ(m_pPartner->m_pReviver, nullptr);
    EXPECT_EQ(m_Level.Count(e_PersoHandsHelpUp), 0);
    // Held through: message 20 names the helper, and the partner's machine
    // brings the partner up at 51 % (difficulty 0), once.
    m_pPlayer->SetState(e_PersoNormal);
    m_pPlayer->m_fHealth = m_pPlayer->m_fHealthMax;
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    for (int32_t i = 0; i < 30 && m_pPlayer->GetState() == e_PersoInteraction; ++i)
        Frame(false);
    ASSERT_EQ(m_Level.Count(e_PersoHandsHelpUp), 1);
    // The help success ended the partner's downed state on its owner.
    EXPECT_EQ(m_pPartner->GetState(), e_PersoRevived);
    EXPECT_FLOAT_EQ(m_pPartner->m_fHealth, m_pPartner->m_fHealthMax * 0.51f);
    EXPECT_EQ(m_pPartner->m_pReviver, m_pPlayer.get()); // a given help keeps the link
    // Message 20 arriving after that changes nothing; on a downed partner it
    // brings it up the same way.
    SNetMsgInt16 Helper;
    Helper.m_nValue = static_cast<int16_t>(m_pPlayer->GetIndex());
    uint8_t aBuffer[2];
    ASSERT_EQ(Helper.Pack(aBuffer, sizeof(aBuffer)), 2);
    // Full health makes a second revival visible: applied again, the message would pull the health
    // down to 51 % of the maximum.
    m_pPartner->m_fHealth = m_pPartner->m_fHealthMax;
    m_pPartner->OnInstanceMessage(e_PersoHandsHelpUp, aBuffer, 2);
    EXPECT_FLOAT_EQ(m_pPartner->m_fHealth, m_pPartner->m_fHealthMax);
    m_pPartner->EnterDowned();
    m_pPartner->m_pReviver = nullptr;
    // With no link, no health and the downed state, the message alone has to bring about the rest:
    // the revived state, the 51 % and the link to the helper it names.
    m_pPartner->m_fHealth = 0.0f;
    m_pPartner->OnInstanceMessage(e_PersoHandsHelpUp, aBuffer, 2);
    EXPECT_EQ(m_pPartner->GetState(), e_PersoRevived);
    EXPECT_FLOAT_EQ(m_pPartner->m_fHealth, m_pPartner->m_fHealthMax * 0.51f);
    EXPECT_EQ(m_pPartner->m_pReviver, m_pPlayer.get());
}

TEST_F(PersoHandsTest, AHelpMessageFromNoPlayerOrToAStandingPlayerChangesNothing)
{
    m_World.m_nPlayers = 2;
    AddDownedPartner(50.0f);
    struct SCase
    {
        const char* m_szName;
        int32_t m_nHelper;
        int32_t m_nSize;
        bool m_bDowned;
    };
    // A row breaks one condition of a message that would otherwise revive: index 1 in 2 bytes to a
    // downed partner works. 0x10 names no player, 2 is the partner's own index, and size 1 cuts
    // the two packed bytes short. The last row is a valid message that comes to a player on its
    // feet.
    const SCase aCases[] = {
        {"an instance that is no player", 0x10, 2, true},
        {"the downed player itself", 2, 2, true},
        {"a payload of the wrong size", 1, 1, true},
        {"a player standing", 1, 2, false},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        m_pPartner->SetState(c.m_bDowned ? e_PersoDowned : e_PersoNormal);
        m_pPartner->m_fHealth = c.m_bDowned ? 0.0f : m_pPartner->m_fHealthMax;
        SNetMsgInt16 Helper;
        Helper.m_nValue = static_cast<int16_t>(c.m_nHelper);
        uint8_t aBuffer[2];
        ASSERT_EQ(Helper.Pack(aBuffer, sizeof(aBuffer)), 2);
        m_pPartner->OnInstanceMessage(e_PersoHandsHelpUp, aBuffer, c.m_nSize);
        EXPECT_EQ(m_pPartner->GetState(), c.m_bDowned ? e_PersoDowned : e_PersoNormal);
        EXPECT_FLOAT_EQ(m_pPartner->m_fHealth, c.m_bDowned ? 0.0f : m_pPartner->m_fHealthMax);
    }
}

TEST_F(PersoHandsTest, ADrinkAsksTheSourceAtOnceAndTheEvadeGoalEndsIt)
{
    Water();
    m_pPlayer->m_afGauge[1] = 0.3f;
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    // The press begins the drink; by the end of the next frame the request has gone out, and it
    // stays open since m_pAnswerAtOnce is null and nobody answers.
    Frame(false);
    EXPECT_EQ(m_Level.Count(e_PersoHandsWaterRequest), 1);
    EXPECT_TRUE(m_pPlayer->m_bWaterRequest);
    // Ended by its time (the animation's length, 1 s without a body).
    for (int32_t i = 0; i < 12; ++i)
        Frame(false);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    // A fire being lit ends at the evade goal before the fire is told.
    Fire(true);
    Frame(true);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    // Frame would empty m_Pressed and could put in the interact goal alone, so this one frame is
    // run by hand: goals, clock, then logic.
    m_World.m_Pressed = {kPersoEvadeGoal};
    m_World.m_fTime += m_World.m_fStep;
    m_pPlayer->UpdateLogic(true);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    EXPECT_EQ(m_Level.Count(e_PersoHandsLightFire), 0);
}

TEST_F(PersoHandsTest, TheSourcesAnswerQuenchesTheThirstOnceOrEndsTheDrinkWhenItIsDry)
{
    // Packs a full four-byte answer and passes p_nSize as its length, so 3 delivers the same bytes
    // cut short by one. The instance 0x12 is Thing 2, the source that Water sets.
    auto Answer = [&](int32_t p_nUnits, int32_t p_nSize)
    {
        SNetMsgWaterRequest Units;
        Units.m_nInstance = 0x12;
        Units.m_nUnits = static_cast<int16_t>(p_nUnits);
        uint8_t aBuffer[4];
        ASSERT_EQ(Units.Pack(aBuffer, sizeof(aBuffer)), 4);
        m_pPlayer->OnInstanceMessage(e_PersoHandsWaterAnswer, aBuffer, p_nSize);
    };
    // Leaves the player drinking with its request open, the state in which an answer counts. An
    // ASSERT that fails in here returns from the lambda alone, and the test goes on.
    auto StartDrinking = [&]
    {
        Water();
        Frame(true);
        ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
        Frame(false);
        ASSERT_TRUE(m_pPlayer->m_bWaterRequest);
    };
    struct SCase
    {
        const char* m_szName;
        int32_t m_nPlayers;
        int32_t m_nUnits;
        int32_t m_nSize;
        float m_fGain;
        bool m_bStillAsked;
        bool m_bStillDrinking;
        int32_t m_nText;
    };
    // A unit is worth 0.5 to a lone player and 1.0 with two in the session. From 0.3 that makes
    // 0.8, or 1.3 held at the full gauge of 1.0. Zero units mean a dry source, which closes the
    // request; a payload of the wrong size leaves both the request and the drink as they were.
    const SCase aCases[] = {
        {"alone, a unit quenches half", 1, 1, 4, 0.5f, false, true, 0},
        {"two players, a unit quenches all", 2, 1, 4, 1.0f, false, true, 0},
        {"a dry source ends the drink", 1, 0, 4, 0.0f, false, false, kPersoTextSourceDry},
        {"a payload of the wrong size", 1, 1, 3, 0.0f, true, true, 0},
    };
    for (const SCase& c : aCases)
    {
        SCOPED_TRACE(c.m_szName);
        m_pPlayer->SetState(e_PersoNormal);
        m_pPlayer->m_nMessageText = 0;
        m_Level.m_anSounds2D.clear();
        m_Level.m_nDrankNotes = 0;
        m_World.m_nPlayers = c.m_nPlayers;
        m_pPlayer->m_afGauge[1] = 0.3f;
        StartDrinking();
        // The gauge drains a little while the drink starts.
        const float fThirst = std::min(1.0f, m_pPlayer->m_afGauge[1] + c.m_fGain);
        Answer(c.m_nUnits, c.m_nSize);
        EXPECT_NEAR(m_pPlayer->m_afGauge[1], fThirst, 1e-5f);
        EXPECT_EQ(m_pPlayer->m_bWaterRequest, c.m_bStillAsked);
        EXPECT_EQ(m_pPlayer->GetState() == e_PersoInteraction, c.m_bStillDrinking);
        EXPECT_EQ(m_pPlayer->m_nMessageText, c.m_nText);
        EXPECT_EQ(m_Level.m_nDrankNotes, c.m_fGain > 0.0f ? 1 : 0);
        EXPECT_EQ(m_Level.m_anSounds2D, c.m_nUnits == 0 ? std::vector<int32_t>{kPersoSourceEmptySound}
                                                          : std::vector<int32_t>{});
        // A second answer to the same request, or one to no request, changes
        // nothing.
        m_pPlayer->m_bWaterRequest = false;
        Answer(1, 4);
        EXPECT_NEAR(m_pPlayer->m_afGauge[1], fThirst, 1e-5f);
        // Twelve frames let a drink that is still running reach its end at 1 s before the next row
        // starts its own.
        for (int32_t i = 0; i < 12; ++i)
            Frame(false);
    }
    // A source that answers within the send (no network) is heard too.
    m_pPlayer->SetState(e_PersoNormal);
    m_World.m_nPlayers = 1;
    m_pPlayer->m_afGauge[1] = 0.3f;
    m_Level.m_pAnswerAtOnce = m_pPlayer.get();
    Water();
    Frame(true);
    Frame(false);
    // The 0.3 and the half that a unit gives make 0.8; the drain during the two frames takes a
    // little off, hence a bound of 0.7.
    EXPECT_GT(m_pPlayer->m_afGauge[1], 0.7f);
    EXPECT_FALSE(m_pPlayer->m_bWaterRequest);
    m_Level.m_pAnswerAtOnce = nullptr;
    // A charge answer with no charge asked for says nothing.
    SNetMsgUseRequest Refused;
    uint8_t aUse[3];
    ASSERT_EQ(Refused.Pack(aUse, sizeof(aUse)), 3);
    m_pPlayer->m_nMessageText = 0;
    m_pPlayer->OnInstanceMessage(e_PersoHandsUseAnswer, aUse, 3);
    EXPECT_EQ(m_pPlayer->m_nMessageText, 0);
}

TEST_F(PersoHandsTest, AnItemThatLightsFiresUsedAtAFireThatIsOutLightsItAsTheContextActionDoes)
{
    // A burning fire, water, or nothing at the player: the item does nothing.
    for (bool bWater : {false, true})
    {
        if (bWater)
            Water();
        else
            Fire(false);
        m_pPlayer->OnInstanceMessage(e_PersoHandsLightWithItem, nullptr, 0);
        EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    }
    m_Level.m_Generator = SPersoGeneratorAt();
    m_pPlayer->OnInstanceMessage(e_PersoHandsLightWithItem, nullptr, 0);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    // A fire that is out: the timed lighting, then message 130 to the fire.
    Fire(true);
    m_pPlayer->OnInstanceMessage(e_PersoHandsLightWithItem, nullptr, 0);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoInteraction);
    for (int32_t i = 0; i < 12; ++i)
        Frame(false);
    // No goal was pressed: the item's message takes the place of the press, and 12 frames carry
    // the lighting through to its end, where the fire is told once.
    EXPECT_EQ(m_Level.Count(e_PersoHandsLightFire), 1);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
}

TEST_F(PersoHandsTest, TheMapGoalOpensAndClosesTheIslandMapButNotDuringATimedInteraction)
{
    auto Press = [&]
    {
        m_World.m_Pressed = {kPersoMapGoal};
        // The toggle is called by itself, without a frame, so the goals are set afresh for each
        // press. Opening plays sound 150 and closing 149.
        m_pPlayer->UpdateMapToggle();
    };
    Press();
    Press();
    EXPECT_EQ(m_Level.m_abMap, (std::vector<bool>{true, false}));
    EXPECT_EQ(m_Level.m_anSounds2D, (std::vector<int32_t>{150, 149}));
    m_pPlayer->SetState(e_PersoInteraction);
    Press();
    EXPECT_EQ(m_Level.m_abMap.size(), 2u);
}

// ---- finish moves ----

SPersoFinishMove Move(int32_t p_nWeapon, int32_t p_nOrientation, bool p_bHelmet = false)
{
    SPersoFinishMove m;
    m.m_nZombieHitAnim = 40;
    m.m_fZombieHitAnimStartTime = 0.5f;
    m.m_fZombieHitAnimEndTime = 1.0f;
    m.m_fDistMin = 50.0f;
    m.m_fDistMax = 150.0f;
    m.m_nZombieOrientation = p_nOrientation;
    m.m_nWeapon = p_nWeapon;
    m.m_bWorkOnHelmet = p_bHelmet ? 1 : 0;
    return m;
}

// A stunned walker 100 units ahead of the player (at the origin) facing it.
SPersoFinishCandidate Walker(float p_fZ = 100.0f)
{
    // Time 0.8 lies within the window of Move and 100 units within its distances, so a test can
    // change one field to make one condition fail.
    SPersoFinishCandidate c;
    c.m_nKind = e_KindWalkerZombie;
    c.m_bFinishable = true;
    c.m_nAnim = 40;
    c.m_fAnimTime = 0.8f;
    c.m_vPosition = {0, 0, p_fZ};
    c.m_vMoveDirection = {0, 0, -1};
    return c;
}

TEST(PersoFinishMoveTest, CandidatesAreFilteredByZombieWeaponArmourTimeDistanceAndFacing)
{
    // The expected lists hold indices into this table: 0 is staff from the front, 1 sword from the
    // front, 2 the same but working on helmets, 3 sword from behind.
    const SPersoFinishMove aMoves[] = {Move(e_FinishStaff, e_FinishFront), Move(e_FinishSword, e_FinishFront),
                                       Move(e_FinishSword, e_FinishFront, true), Move(e_FinishSword, e_FinishBack)};
    struct SCase
    {
        const char* m_szName;
        SPersoFinishCandidate m_Zombie;
        uint32_t m_nWeapons;
        std::vector<int32_t> m_anMoves;
    };
    SPersoFinishCandidate Tall = Walker();
    Tall.m_nVariant = 3;
    SPersoFinishCandidate Electric = Walker();
    Electric.m_nKind = e_KindElectricZombie;
    Electric.m_nVariant = 3;
    Electric.m_bHelmet = true;
    SPersoFinishCandidate Helmet = Walker();
    Helmet.m_bHelmet = true;
    SPersoFinishCandidate Awake = Walker();
    Awake.m_bFinishable = false;
    SPersoFinishCandidate Late = Walker();
    Late.m_fAnimTime = 1.3f;
    SPersoFinishCandidate TooLate = Walker();
    TooLate.m_fAnimTime = 1.31f;
    SPersoFinishCandidate OtherAnim = Walker();
    OtherAnim.m_nAnim = 41;
    SPersoFinishCandidate Turned = Walker();
    Turned.m_vMoveDirection = {0, 0, 1};
    // Against the straight line to the player this direction has a cosine of 0.8: too far off for
    // a front move, and nowhere near a move from behind.
    SPersoFinishCandidate Askew = Walker();
    Askew.m_vMoveDirection = {0.6f, 0, -0.8f}; // about 37 degrees off
    const uint32_t kBoth = kPersoFinishStaffBit | kPersoFinishSwordBit;
    // The limits are tried on both sides. The window's end, 1.0, has 0.3 s of grace, so 1.3 passes
    // and 1.31 does not; the far distance of 150 has 50 more, so 199 passes and 201 does not. On
    // the near side 49 already fails against 50. A zombie without a helmet also takes the helmet
    // move, index 2.
    const SCase aCases[] = {
        {"a stunned walker, both weapons", Walker(), kBoth, {0, 1, 2}},
        {"only a sword", Walker(), kPersoFinishSwordBit, {1, 2}},
        {"no weapon", Walker(), 0, {}},
        {"the tall walker", Tall, kBoth, {}},
        {"an electric zombie ignores helmet and variant", Electric, kBoth, {0, 1, 2}},
        {"a helmet needs a helmet move", Helmet, kBoth, {2}},
        {"not stunned", Awake, kBoth, {}},
        {"0.3 s past the window", Late, kBoth, {0, 1, 2}},
        {"0.31 s past the window", TooLate, kBoth, {}},
        {"another animation", OtherAnim, kBoth, {}},
        {"turned away: a move from behind", Turned, kBoth, {3}},
        {"37 degrees off", Askew, kBoth, {}},
        {"within the band's extra 50", Walker(199.0f), kBoth, {0, 1, 2}},
        {"beyond it", Walker(201.0f), kBoth, {}},
        {"closer than the band", Walker(49.0f), kBoth, {}},
    };
    for (const SCase& c : aCases)
    {
        int32_t anMoves[kPersoFinishCandidateMax];
        // Starts at -2, which neither expected answer equals, so the -1 for no candidate must have
        // been written by the call.
        int32_t nTarget = -2;
        const int32_t n = FindFinishMoveCandidates(aMoves, 4, c.m_nWeapons, &c.m_Zombie, 1, {0, 0, 0}, &nTarget, anMoves);
        EXPECT_EQ(std::vector<int32_t>(anMoves, anMoves + n), c.m_anMoves) << c.m_szName;
        EXPECT_EQ(nTarget, n > 0 ? 0 : -1) << c.m_szName;
    }
}

TEST(PersoFinishMoveTest, TheNearestZombieWinsAndTheLaterOneAtAnEqualDistance)
{
    const SPersoFinishMove aMoves[] = {Move(e_FinishStaff, e_FinishFront)};
    SPersoFinishCandidate aZombies[3] = {Walker(120.0f), Walker(80.0f), Walker(120.0f)};
    int32_t anMoves[kPersoFinishCandidateMax];
    int32_t nTarget = -1;
    EXPECT_EQ(FindFinishMoveCandidates(aMoves, 1, kPersoFinishStaffBit, aZombies, 3, {0, 0, 0}, &nTarget, anMoves), 1);
    EXPECT_EQ(nTarget, 1);
    // Moving the middle zombie out to 120 makes three equal distances; the last index, 2, wins, so
    // a later candidate replaces an earlier one at the same distance.
    aZombies[1].m_vPosition.z = 120.0f;
    FindFinishMoveCandidates(aMoves, 1, kPersoFinishStaffBit, aZombies, 3, {0, 0, 0}, &nTarget, anMoves);
    EXPECT_EQ(nTarget, 2);
}

// The move's mover carries the player toward the zombie: its travel scaled
// by the approach factor (the distance to close over the table's
// interpolation distances) until the check two frames after the
// interpolation time, which it passes within 30 units.
TEST_F(PersoHandsTest, AFinishMoveIsCarriedByItsMoverAnimationScaledToTheDistanceToClose)
{
    SPersoFinishMove Moves[1];
    Moves[0].m_nMoverAnim = 3;
    Moves[0].m_fStartInterpolDist = 200.0f;
    Moves[0].m_fEndInterpolDist = 50.0f;
    Moves[0].m_fInterpolTime = 0.5f;
    // The player gets a bare pointer to this local table, so it is taken back at the end, before
    // Moves goes out of scope.
    m_pPlayer->m_pFinishMoves = Moves;
    m_pPlayer->m_nFinishMoveCount = 1;
    // The mover's bone goes 300 units a second ahead for half a second: the
    // 150 units between the table's two interpolation distances.
    auto pModel = std::make_unique<CScriptedMoverModel>(&m_World.m_fTime, m_World.m_fStep, 300.0f);
    // Taken before the model moves into the mover and the mover into the player; it stays valid as
    // long as the player keeps that mover.
    CScriptedMoverModel* pScripted = pModel.get();
    auto pMover = std::make_unique<CAnimMover>(std::move(pModel));
    ASSERT_TRUE(pMover->Init("Mover.msh", "Mover.big", k_szMoverBone, 2));
    m_pPlayer->SetMover(std::move(pMover));
    // A stunned walker (here a stand-in character) 150 units ahead: two
    // thirds of the mover's travel close the distance to 50.
    AddDownedPartner(0.0f);
    m_pPartner->SetPosition({0, 0, 150}, true);
    const SVector3 p0 = m_pPlayer->m_vPosition;
    m_pPlayer->StartFinishMove(m_pPartner.get(), 0);
    ASSERT_EQ(m_pPlayer->GetState(), e_PersoFinishMove);
    EXPECT_EQ(pScripted->m_nPlayed, 1003) << "the finish moves' mover animations start at 1000";
    for (int32_t i = 0; i < 4; ++i)
        Frame(false);
    // Four frames of 30 units, two thirds of each.
    EXPECT_NEAR(m_pPlayer->m_vPosition.z - p0.z, 4 * 30.0f * 2.0f / 3.0f, 3.0f);
    EXPECT_NEAR(m_pPlayer->m_vPosition.x, p0.x, 1.0f);
    for (int32_t i = 0; i < 4; ++i)
        Frame(false);
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoFinishMove) << "arrived within 30 units of the end distance";
    EXPECT_EQ(m_Level.Count(e_PersoHandsFinishAbandon), 0);
    // Half a second at 300 units a second is 150, and two thirds of it is 100: from 150 away, 50
    // remain.
    EXPECT_NEAR(150.0f - (m_pPlayer->m_vPosition.z - p0.z), 50.0f, 5.0f);
    EXPECT_GT(m_pPlayer->GetMoveController().GetFacing().z, 0.9f) << "facing the way the mover goes";
    m_pPlayer->m_pFinishMoves = nullptr;
    m_pPlayer->m_nFinishMoveCount = 0;
}

// ---- fishing ----

TEST(PersoCatchTest, TheWeightedChoiceWalksTheCatalogueInOrder)
{
    // Weights of zero and below count as nothing, which leaves 1 and 3, a total of 4. A draw of
    // 0.24 gives 0.96, still within item 1; 0.26 gives 1.04 and falls to item 3. A draw of 0.0
    // must pass over item 0, whose weight is zero.
    const float afWeights[] = {0.0f, 1.0f, -3.0f, 3.0f, 0.0f};
    struct SCase
    {
        float m_fUnit;
        int32_t m_nItem;
    };
    for (const SCase& c : {SCase{0.0f, 1}, SCase{0.24f, 1}, SCase{0.26f, 3}, SCase{0.99f, 3}})
        EXPECT_EQ(ChooseWeightedCatch(afWeights, 5, c.m_fUnit), c.m_nItem) << c.m_fUnit;
    const float afNone[] = {0.0f, 0.0f, -1.0f};
    EXPECT_EQ(ChooseWeightedCatch(afNone, 3, 0.5f), -1);
    EXPECT_EQ(ChooseWeightedCatch(nullptr, 0, 0.5f), -1);
}

TEST_F(PersoHandsTest, EachCycleOfTenUntimedCatchesHoldsThreeThatReachTheWeights)
{
    // Item 1 holds all the weight, so a catch that reaches the weights is 1 and one that does not
    // is -1; the hour is noon, which keeps timed catches out.
    m_Level.m_afWeights = {0.0f, 2.0f, 0.0f};
    for (int32_t nCycle = 0; nCycle < 3; ++nCycle)
    {
        int32_t nFish = 0;
        for (int32_t i = 0; i < 10; ++i)
        {
            const int32_t c = m_pPlayer->ChooseCatch();
            EXPECT_TRUE(c == -1 || c == 1) << c;
            nFish += c == 1 ? 1 : 0;
        }
        // Which draws succeed is not checked, but their number in each ten is exact; ten calls per
        // round keep the loop in step with the cycle.
        EXPECT_EQ(nFish, 3) << "cycle " << nCycle;
    }
    // Nothing weighted: never a fish.
    m_Level.m_afWeights = {0.0f, 0.0f};
    for (int32_t i = 0; i < 20; ++i)
        EXPECT_EQ(m_pPlayer->ChooseCatch(), -1);
}

TEST_F(PersoHandsTest, AtDawnTheFirstCatchIsASeaOrSwampFishOncePerInGameHour)
{
    // No item has weight, so 102 cannot come from the weighted choice. It is the timed catch,
    // picked by the random number 2: SWAMPS_FISH_01, 100 + 2.
    m_Level.m_afWeights = {0.0f};
    m_Level.m_fHour = 7.0f;
    m_World.m_nRandomInt = 2;
    EXPECT_EQ(m_pPlayer->ChooseCatch(), 102);
    // 50 s later, within the same in-game hour (100 s): deck and weights.
    m_Level.m_fLevelTime += 50.0f;
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_EQ(m_pPlayer->ChooseCatch(), -1);
    // The level time is now 101 s past the first timed catch, more than the 100 s of an in-game
    // hour.
    m_Level.m_fLevelTime += 51.0f;
    EXPECT_EQ(m_pPlayer->ChooseCatch(), 102);
    // Noon: no timed catch.
    m_Level.m_fHour = 12.0f;
    // Another 500 s clears the once-an-hour limit, so the hour of the day is what withholds the
    // fish.
    m_Level.m_fLevelTime += 500.0f;
    EXPECT_NE(m_pPlayer->ChooseCatch(), 102);
}

TEST_F(PersoHandsTest, FishingRunsItsThreePhasesAndDropsTheCatchOnlyWithARod)
{
    // Out of reach: 201 units from the zone.
    m_Level.m_vFishingPoint = {0, 0, 201};
    m_pPlayer->StartFishing();
    EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
    m_Level.m_vFishingPoint = {0, 0, 150};
    // With one item in the catalogue a successful catch is item 0, the number looked for among the
    // drops.
    m_Level.m_afWeights = {5.0f};
    for (const bool bRod : {true, false})
    {
        SCOPED_TRACE(bRod ? "with a rod" : "without");
        m_Level.m_Carried.clear();
        if (bRod)
            m_Level.m_Carried.insert("FISHING_ROD");
        m_Level.m_anDropped.clear();
        m_pPlayer->m_nMessageText = 0;
        // A fresh deck's first three draws: keep drawing until one is true.
        m_pPlayer->StartFishing();
        ASSERT_EQ(m_pPlayer->GetState(), e_PersoFishing);
        EXPECT_EQ(m_pPlayer->m_nFishingPhase, 1);
        int32_t nFrames = 0;
        while (m_pPlayer->GetState() == e_PersoFishing && nFrames < 200)
        {
            Frame(false);
            ++nFrames;
        }
        EXPECT_EQ(m_pPlayer->GetState(), e_PersoNormal);
        // Cast 1 s, wait 5 s, reel in: about 7 s in all.
        EXPECT_GT(nFrames, 60);
        EXPECT_EQ(m_pPlayer->m_bFishingWithRod, bRod);
        // The draw may succeed or not, so with a rod either outcome is accepted: item 0 dropped or
        // the no-fish message. Without one, neither may appear.
        if (bRod)
            EXPECT_TRUE(m_Level.m_anDropped == std::vector<int32_t>{0} || m_pPlayer->m_nMessageText == e_PersoTextNoFish);
        else
        {
            EXPECT_TRUE(m_Level.m_anDropped.empty());
            EXPECT_EQ(m_pPlayer->m_nMessageText, 0);
        }
    }
}
} // namespace

// Message 17 reaches the host, which sends every player the exit (18): each
// player leaves the level (no more repair offers), and its owner earns the
// achievements of a level ended unhurt on a hard difficulty. An exit naming
// no object of the level, or a short payload, is refused whole.
TEST_F(PersoHandsTest, TheExitRequestSendsEveryPlayerOutOfTheLevel)
{
    CPersonnage Partner(kPersonnageKind);
    Partner.m_nId = 0x01000002;
    Partner.InitPlayer(1);
    SPlayerList& rPlayers = GetPlayerList();
    // The list is filled by hand so that it holds both players, and emptied at the end, because
    // Partner is a local that dies with the test.
    rPlayers = SPlayerList();
    rPlayers.m_apPlayers[rPlayers.m_nCount++] = m_pPlayer.get();
    rPlayers.m_apPlayers[rPlayers.m_nCount++] = &Partner;
    m_World.m_nDifficulty = 2;
    m_World.m_Instances[0x40] = Thing(0);
    // Packs the object and hands it over p_nShort bytes too short. A true return says that the
    // message type was handled, not that it was accepted: refused ones return true too and show up
    // in the refused count.
    auto Deliver = [&](uint16_t p_nType, int16_t p_nObject, int32_t p_nShort)
    {
        SNetMsgInt16 Exit;
        Exit.m_nValue = p_nObject;
        uint8_t aBuffer[8];
        const int32_t nSize = Exit.Pack(aBuffer, sizeof(aBuffer));
        ASSERT_GT(nSize, 0);
        EXPECT_TRUE(m_pPlayer->ReceiveVisibleMessage(p_nType, aBuffer, nSize - p_nShort));
    };
    // 0x40 is the object registered above; 0x41 was not registered, -2 names no object, and the
    // third is the right object in a payload one byte short.
    const struct
    {
        uint16_t m_nType;
        int16_t m_nObject;
        int32_t m_nShort;
    } aRefused[] = {{e_PersoVisExit, 0x41, 0}, {e_PersoVisExit, -2, 0}, {e_PersoVisExitRequest, 0x40, 1}};
    for (const auto& c : aRefused)
        Deliver(c.m_nType, c.m_nObject, c.m_nShort);
    EXPECT_EQ(m_pPlayer->GetRefusedVisibleMessages(), 3);
    EXPECT_FALSE(m_pPlayer->IsLeavingLevel());

    // Both players are this machine's: each earns its own; the partner was hurt.
    m_pPlayer->m_fHarmTotal = 0.0f;
    Partner.m_fHarmTotal = 5.0f;
    Deliver(e_PersoVisExitRequest, 0x40, 0);
    EXPECT_TRUE(m_pPlayer->IsLeavingLevel());
    EXPECT_TRUE(m_pPlayer->m_bLevelEndFlag);
    EXPECT_TRUE(Partner.IsLeavingLevel()) << "every player of the session leaves";
    // 11 and 12 appear twice, once for each player, while 13 and 14 appear once, for the one who
    // was not hurt. One delivered request was enough for both players.
    EXPECT_EQ(m_Level.m_anAchievements, (std::vector<int32_t>{13, 14, 11, 12, 11, 12}));
    Deliver(e_PersoVisExit, -1, 0);
    EXPECT_EQ(m_Level.m_anAchievements.size(), 6u) << "a second exit earns nothing more";
    rPlayers = SPlayerList();
}
