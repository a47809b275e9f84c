#pragma once

#include <cstdint>
#include <string>

// Accounts (the assignment of players to controllers), the content-pack list
// and the messages of network errors.
namespace Saves
{
constexpr int kAccountSlots = 10;

class IAccountManager
{
public:
    virtual ~IAccountManager() = default;
    virtual void Init() = 0;
    virtual void Reserved2() {}
    virtual void Reserved3() {}
    virtual void Reserved4() {}
    virtual bool Reserved5() { return false; }
    virtual int Reserved6() { return 0; }
    virtual int Reserved7() { return 2; }
    virtual void SwapWithFirst(int p_nSlot) = 0;
    virtual int Reserved9() { return 0; }
    virtual int Reserved10() { return 2; }
    virtual void Swap(int p_nSlotA, int p_nSlotB) = 0;
    virtual int IndexOf(int p_nController) const = 0;
    virtual int Get(int p_nSlot) const = 0;
    virtual int CheckAccount(int p_nPlayer, int p_nKind) = 0; // 0 ready, 1 refused, 2 pending
    virtual const char* GetUserName(int p_nPlayer) = 0;
};

class CAccountManager : public IAccountManager
{
public:
    CAccountManager();
    void Init() override {}
    void SwapWithFirst(int p_nSlot) override { Swap(0, p_nSlot); }
    // Exchanges the two entries; player 0 becomes a pad player, the bindings file
    // is written and the bindings applied again. Slots outside 0-9 are ignored.
    void Swap(int p_nSlotA, int p_nSlotB) override;
    int IndexOf(int p_nController) const override;
    int Get(int p_nSlot) const override;
    int CheckAccount(int, int) override { return 0; }
    const char* GetUserName(int) override { return nullptr; }

private:
    int m_anController[kAccountSlots];
};

IAccountManager* CreateAccountManager();
IAccountManager* GetAccountManager();
void DestroyAccountManager();

constexpr int kContentPackCount = 9;
constexpr int kContentPackNameSize = 512;

class CDLCManager
{
public:
    CDLCManager();
    virtual ~CDLCManager();
    virtual void Frame() {} // once per frame
    virtual void Refresh();
    virtual bool IsReady() const { return true; }
    bool IsAvailable(int p_nPack) const;
    // Copies the pack's name (empty for an unknown pack).
    void GetPackName(char* p_szOut, size_t p_nSize, int p_nPack) const;

private:
    struct SPack
    {
        uint8_t m_bAvailable = 0;
        char m_szName[kContentPackNameSize] = {};
    };
    SPack m_aPacks[kContentPackCount];
};
CDLCManager* GetDLCManager();
} // namespace Saves

namespace MatchMaking::Error
{
struct SEntry
{
    int32_t m_nCode;
    int32_t m_nValue; // 36 in every entry
    const char* m_szMessage;
    const char* m_szText;
    int32_t m_nTextId;
    int32_t m_nKind;
};

class IHandler
{
public:
    virtual const SEntry* GetEntry(int32_t p_nCode) const = 0;
    virtual bool Handle(int32_t p_nCode) = 0;
    virtual ~IHandler() = default;
};

void SetHandler(IHandler* p_pHandler);
IHandler* GetHandler();
// What the matchmaking layer calls: true when the error was shown (then it is not logged).
bool Report(int32_t p_nCode);
} // namespace MatchMaking::Error

namespace Network
{
// Where an error message goes: the online menu (when it is on top) or HUD warning 3.
struct SErrorDisplay
{
    bool m_bOnOnlineMenu = false;
    std::string m_sText; // set when there is no text id
    int32_t m_nTextId = 0;
    int32_t m_nKind = 0;
    int32_t m_nCode = 0; // the matchmaking error code
};

class CBaseErrorHandler : public MatchMaking::Error::IHandler
{
public:
    const MatchMaking::Error::SEntry* GetEntry(int32_t p_nCode) const override;
    bool Handle(int32_t p_nCode) override;
};

class ErrorHandler : public CBaseErrorHandler
{
public:
    static void Install();
    // The menu on top of the menu stack (-1 none) and what shows a message; the
    // menus install them, tests read the display.
    static void SetTopMenuQuery(int (*p_pfnTopMenu)());
    static void SetDisplay(void (*p_pfnShow)(const SErrorDisplay& p_Display));
    static const char* GetGenericText(); // the text of id 138720 when the texts give none
};
} // namespace Network
