#pragma once

#include <cstdint>

// A small persistent storage area of the title. This platform keeps nothing.
class CTitleSmallStorage
{
  public:
    virtual ~CTitleSmallStorage() = default;
    virtual void Update() = 0;
    virtual void* GetData() = 0;
    virtual int Query(int p_nValue) = 0;
    virtual void Load() = 0;
    virtual void Save() = 0;
    virtual void Reset() = 0;
    virtual bool IsBusy() = 0;
};

const int kTitleSmallStorageBytes = 12800;

class CTitleSmallStoragePC : public CTitleSmallStorage
{
  public:
    void Update() override {}
    void* GetData() override { return m_aData; }
    int Query(int) override { return 0; }
    void Load() override {}
    void Save() override {}
    void Reset() override {}
    bool IsBusy() override { return false; }

  private:
    uint8_t m_aData[kTitleSmallStorageBytes];
};

// Holds the title's storage; its constructor makes it the global holder.
class CTitleSmallStorageHolder
{
  public:
    CTitleSmallStorageHolder();

    CTitleSmallStorage* m_pStorage;
};

extern CTitleSmallStorageHolder* g_pTitleSmallStorageHolder;

// Creates the platform's storage in the holder (the two values are not used).
void CreateTitleSmallStorage(CTitleSmallStorageHolder* p_pHolder, int p_nFirst, int p_nSecond);
