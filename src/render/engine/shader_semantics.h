#pragma once

#include <cstdint>

namespace SarvelEngine
{

constexpr int32_t kSemanticCapacity = 1024;
constexpr int32_t kEngineSemanticCount = 16;

// Value types of semantics.
enum ESemanticType : int32_t
{
    e_SemanticType_Float = 2,
    e_SemanticType_Float4 = 5,
    e_SemanticType_Matrix34 = 6,
    e_SemanticType_Matrix44 = 7,
    e_SemanticType_Word = 8,
    e_SemanticType_Texture = 9,
    e_SemanticType_Word2 = 10
};

// Engine semantic ids.
enum EEngineSemantic : int32_t
{
    e_Semantic_TransparencyType = 0,
    e_Semantic_AlphaMask = 1,
    e_Semantic_EngineMatIdFromMatFile = 7,
    e_Semantic_TranslationLimit = 9,
    e_Semantic_RotationXLimitMin = 10,
    e_Semantic_RotationXLimitMax = 11,
    e_Semantic_RotationYLimitMin = 12,
    e_Semantic_RotationYLimitMax = 13,
    e_Semantic_RotationZLimitMin = 14,
    e_Semantic_RotationZLimitMax = 15
};

// Bytes of a value of the type (0 for an unknown type).
uint32_t GetSemanticTypeSize(int32_t p_nType);

// One value of a parameter list; lists are newest first.
struct SSemanticParam
{
    SSemanticParam* m_pNext;
    int32_t m_nSemantic;
    void* m_pValue;
};

using PFN_SemanticResolved = void (*)(int32_t p_nId, void* p_pContext);

// A list of semantic definitions; registered lists form a chain, newest first.
class SSemanticLoadChain
{
  public:
    virtual ~SSemanticLoadChain() = default;
    // Calls back with the id when this list has the name with that type.
    virtual void ResolveName(const char* p_szName, int32_t p_nType, PFN_SemanticResolved p_pfnCallback,
                             void* p_pContext) = 0;
    virtual const char* GetName(int32_t p_nId) = 0;
    // The next name of the table equal to the given one and after it, or null.
    virtual const char* GetNextAlias(int32_t p_nId, const char* p_szName) = 0;
    virtual void Define() = 0;

    int32_t m_nFirstId = -1;
    SSemanticLoadChain* m_pNextList = nullptr;
};

// One named entry of a list's name table.
struct SSemanticName
{
    int32_t m_nOffset;
    const char* m_szName;
};

// A list whose names come from a table (offset, name), ended by a null name.
class CSemanticNameTableList : public SSemanticLoadChain
{
  public:
    void ResolveName(const char* p_szName, int32_t p_nType, PFN_SemanticResolved p_pfnCallback,
                     void* p_pContext) override;
    const char* GetName(int32_t p_nId) override;
    const char* GetNextAlias(int32_t p_nId, const char* p_szName) override;

  protected:
    virtual const SSemanticName* GetNameTable() const = 0;
};

// The engine's own sixteen semantics (ids 0-15).
class SSemanticListEngineSemantics : public CSemanticNameTableList
{
  public:
    void Define() override;

  protected:
    const SSemanticName* GetNameTable() const override;
};

SSemanticListEngineSemantics* GetEngineSemantics();

// Definition.
int32_t RegisterSemanticList(SSemanticLoadChain* p_pList);
// Fills an entry; ids outside the table are refused (false).
bool DefineSemantic(int32_t p_nId, int32_t p_nType, const void* p_pDefault, const void* p_pValue1,
                    const void* p_pValue2);
void SetSemanticFlag(int32_t p_nId, uint8_t p_nFlag);
// Ends the definition under way (lets the next registration go on).
void EndSemanticDefinition();
void ResolveSemanticName(const char* p_szName, int32_t p_nType, PFN_SemanticResolved p_pfnCallback,
                         void* p_pContext);
// First id of the name with the type, -1 when no list knows it.
int32_t FindSemanticId(const char* p_szName, int32_t p_nType);
int32_t GetSemanticType(int32_t p_nId);
const void* GetSemanticDefault(int32_t p_nId);
int32_t GetSemanticCount();
uint8_t GetSemanticFlag(int32_t p_nId);

// Lists.
const void* FindSemanticValue(int32_t p_nId, const SSemanticParam* p_pList);
// Copies the value into the node of that id (added at the head when missing)
// with storage from the given pool (null: the frame pool). False when the id is
// unknown or the pool is full.
class CMixedAllocator;
bool SetSemanticValueInPool(int32_t p_nId, const void* p_pValue, SSemanticParam** p_ppHead, CMixedAllocator* p_pPool);

// What a render item brings to the lookup chain: its own list, its game
// instance (-1 none) and its polygonal model.
struct SSemanticSource
{
    int32_t m_nGameInstance = -1;
    int32_t m_nPolygonalModel = -1;
    SSemanticParam* m_pParams = nullptr;
};

// The owners of the other lists (game instances, polygonal models) supply them.
using PFN_GetInstanceSemanticList = SSemanticParam** (*)(int32_t p_nGameInstance);
using PFN_GetPolygonalSemanticList = SSemanticParam** (*)(int32_t p_nModel);
using PFN_GetModelPartMaterial = int32_t (*)(int32_t p_nModel, int32_t p_nPart);
void SetSemanticListProviders(PFN_GetInstanceSemanticList p_pfnInstance, PFN_GetPolygonalSemanticList p_pfnModel,
                              PFN_GetModelPartMaterial p_pfnPartMaterial);

const void* GetSemanticValue(int32_t p_nId, const SSemanticSource* p_pItem, int32_t p_nPart);
const void* GetMaterialSemanticValue(int32_t p_nId, int32_t p_nMaterial);
const void* GetPolygonalSemanticValue(int32_t p_nId, int32_t p_nModel);
const void* GetInstanceSemanticValue(int32_t p_nId, int32_t p_nGameInstance);
const void* GetGlobalSemanticValue(int32_t p_nId);
const void* GetRenderItemSemanticValue(int32_t p_nId, const SSemanticSource* p_pItem);
bool SetMaterialSemanticValue(int32_t p_nId, int32_t p_nMaterial, const void* p_pValue);
bool SetPolygonalSemanticValue(int32_t p_nId, int32_t p_nModel, const void* p_pValue);
bool SetInstanceSemanticValue(int32_t p_nId, int32_t p_nGameInstance, const void* p_pValue);
bool SetGlobalSemanticValue(int32_t p_nId, const void* p_pValue);
bool SetSemanticValue(int32_t p_nId, const void* p_pValue, SSemanticParam** p_ppHead);
bool SetRenderItemSemanticValue(int32_t p_nId, SSemanticSource* p_pItem, const void* p_pValue);
void ClearGlobalSemantics();

} // namespace SarvelEngine
