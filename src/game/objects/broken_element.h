// Broken elements: the island's exits, vehicles or machines the players must
// repair before they can leave by them. The level script lists what the
// repair needs; the players bring the items (the inventory's use action sends
// them here with message 120), the element counts them, shows its repair
// panel while a player stands in it and, once every need is met, the leaving
// panel. At level start only a chosen number of exits stays in the world.
// What an element asks of quests, players, texts and the HUD comes through
// SBrokenElementHooks, which the game installs.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "game/objects/instance_game.h"

class CBrokenElement;

constexpr int32_t kBrokenElementType = 1620;
constexpr int32_t kBrokenElementKindWord = 45;
constexpr int32_t kMaxBrokenElements = 64;
constexpr int32_t kMaxRepairNeeds = 10;
constexpr int32_t kRepairTokenWater = 100001;
constexpr int32_t kRepairTokenFuel = 100002;
// Exits kept at level start stand at least this far apart.
constexpr float kExitSpacing = 3000.0f;
// Without trigger volume nodes in its model, an element holds the points
// within this horizontal distance and from 50 below to 300 above it.
constexpr float kBrokenElementReach = 250.0f;

enum EBrokenElementMessage : uint16_t
{
    e_BrokenMsgAddItem = 120,
    e_BrokenMsgAccepted = 121,
    e_BrokenMsgRefused = 122,
    e_BrokenMsgTakeOut = 198,
    e_BrokenMsgPlace = 199,
    e_BrokenMsgCurrentExit = 200,
    e_BrokenMsgRemoveNeed = 201
};

// Panel texts (game text ids).
enum EBrokenElementText : int32_t
{
    e_BrokenTextLeave = 0x0002063B,
    e_BrokenTextTokenName = 0x0002063E,
    e_BrokenTextPlayerDown = 0x00021E08,
    e_BrokenTextQuestElement = 0x00021B2A,
    e_BrokenTextAlternative = 0x0002263C,
    e_BrokenTextEscape = 0x000226F2,
    e_BrokenTextEscapeDone = 0x000226F3
};

struct SRepairNeed
{
    int32_t m_nKey = -1;
    int32_t m_nNeeded = 0;
    int32_t m_nAdded = 0;
    int32_t m_nVariable = -1;
};

// One row of the repair panel, on the 1280 x 720 screen (x before the
// wide-screen adjustment).
struct SBrokenPanelRow
{
    float m_fX = 0.0f;
    float m_fY = 0.0f;
    int32_t m_nKey = -1;   // catalogue index or recipe token
    int32_t m_nAdded = 0;
    int32_t m_nNeeded = 0;
    bool m_bMet = false;
    uint32_t m_nColour = 0;
    char m_szCount[24] = {};
};

// What the panel draws this frame.
struct SBrokenPanel
{
    bool m_bLeaving = false;
    float m_fPanelX = 476.0f;
    float m_fPanelY = 116.0f;
    // The leaving panel's text (-1 none), drawn 80 right of the panel.
    int32_t m_nText = -1;
    float m_fTextX = 556.0f;
    float m_fTextY = 138.00002f;
    uint32_t m_nTextColour = 0xFF808080u;
    // The prompt to use the exit, at the larger of this x and the text's end + 30.
    bool m_bPrompt = false;
    float m_fPromptMinX = 826.0f;
    float m_fPromptY = 146.0f;
    float m_fPulseX = 416.0f;
    float m_fPulseY = 146.0f;
    uint8_t m_nPulseAlpha = 0;
    std::vector<SBrokenPanelRow> m_aRows;
};

struct SBrokenElementHooks
{
    std::function<int32_t()> m_fnLevelIndex;
    std::function<bool()> m_fnIsOneShotEscapeLevel;
    // The one-shot escape rules' state (2: the run is won).
    std::function<int32_t()> m_fnEscapeState;
    // A quest of type 6 with its flag set and a state above 0.
    std::function<bool()> m_fnIsRepairQuestActive;
    std::function<bool(CInstance_Game&, int32_t)> m_fnPlayerHasItem;
    std::function<bool(CInstance_Game&)> m_fnIsAlive;
    std::function<bool(CInstance_Game&)> m_fnIsLocalPlayer;
    // The story's exit text of an exit number (-1 none).
    std::function<int32_t(int32_t)> m_fnExitText;
    std::function<void(const SBrokenPanel&, const CBrokenElement&)> m_fnDrawPanel;
    // The one-shot escape rules' current exit.
    std::function<void(CBrokenElement*)> m_fnSetCurrentExit;
    // The island map's quest lookups: a quest's type, the level flags of its
    // collect conditions, and the exit number that leads to a level.
    std::function<int32_t(int32_t)> m_fnQuestType;
    std::function<std::vector<uint32_t>(int32_t)> m_fnQuestLevelFlags;
    std::function<int32_t(int32_t)> m_fnExitToLevel;
    // A script variable set (the level script's by default).
    std::function<void(int32_t, int32_t)> m_fnSetVariable;
};
SBrokenElementHooks& GetBrokenElementHooks();

class CBrokenElement : public CInstance_Game
{
  public:
    explicit CBrokenElement(bool p_bWithVirtualBase = true);
    ~CBrokenElement() override;

    void Init() override;
    void Update() override;
    bool OnScriptMessage(const SScriptMessage& p_rMessage) override;
    void OnInstanceMessage(uint16_t p_nType, const void* p_pData, int32_t p_nSize) override;
    int32_t GetSaveSize() override { return 8 * m_nNeedCount; }
    int32_t Save(uint8_t* p_pBuffer, uint32_t p_nSize) override;
    int32_t Restore(const uint8_t* p_pBuffer, uint32_t p_nSize) override;
    bool GetSaveFlag() override { return m_nNeedCount > 0; }
    const char* GetLevelClassName() const override { return "CBrokenElement"; }

    void AddNeed(int32_t p_nKey, int32_t p_nNeeded, int32_t p_nVariable);
    bool AddItem(int32_t p_nItem, int32_t* p_pNeed = nullptr);
    bool FindNeedForItem(int32_t p_nItem, int32_t* p_pNeed = nullptr) const;
    bool IsInstanceInside(int32_t p_nInstanceId);
    bool IsPointInside(const SVector3& p_rPoint);
    bool IsRepaired() const;
    void TrimNeeds(int32_t p_nKeep);
    void RemoveNeed(int32_t p_nIndex);
    void RefreshLoopSound();
    bool LeadsToQuestLevel(int32_t p_nQuest) const;
    // The panel for this frame at a game time.
    SBrokenPanel BuildPanel(float p_fGameTime) const;
    CInstance_Game* GetVehicle() const { return m_pVehicle; }
    void SetVehicle(CInstance_Game* p_pVehicle);

    static int32_t GetItemKey(int32_t p_nItem);
    static CBrokenElement* FindForInstance(int32_t p_nInstanceId);
    static CBrokenElement* GetByIndex(int32_t p_nIndex);
    static int32_t GetCount();
    static bool IsRepairQuestActive();
    static void PickExitElements(int32_t p_nCount);
    static void ForgetAll();

    int32_t m_nSoundMode = 0;
    SRepairNeed m_aNeeds[kMaxRepairNeeds];
    int32_t m_nNeedCount = 0;
    int32_t m_nLoopSound = -1;
    bool m_bPlayerInside = false;
    bool m_bQuestElement = false;
    bool m_bAltText = false;
    int32_t m_nQuestValue = -1;
    int32_t m_nExitText = -1;
    int32_t m_nExitValue2 = -1;
    // The game clock's frame of the last update (out of play when older than two frames).
    int32_t m_nLastUpdateFrame = -100;

  private:
    void DrawPanel();
    void SetPlaced(bool p_bPlaced);

    CInstance_Game* m_pVehicle = nullptr;
};
