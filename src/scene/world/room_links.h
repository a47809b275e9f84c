// Room links: a placed polygonal instance whose model has trigger-volume
// nodes is a room; while a view point lies inside it, its links force chosen
// instances and zones to be drawn this frame (types 0, 1, 2) or keep them
// from being gathered (types 3, 4). Links are made by instance message 90 and
// kept by the level model store, one list per instance-table entry.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/vector3.h"

enum ERoomLinkType : int32_t
{
    e_RoomLinkShowInstance = 0,
    e_RoomLinkShowZone = 1,
    e_RoomLinkShowZoneAndInstances = 2,
    e_RoomLinkHideInstance = 3,
    e_RoomLinkHideZone = 4
};

struct SRoomLink
{
    int32_t m_nType = 0;
    uint32_t m_nTarget = 0; // instance index (low 24 bits) or zone (low 28 bits); top 4 bits: view mask
    SRoomLink* m_pNext = nullptr;
    SRoomLink* m_pNextActive = nullptr;
};

constexpr int32_t kRoomCandidateCapacity = 128;

extern SRoomLink* g_pActiveRoomLinks;

// Adds a link at the head of a room's list (the store's list for that
// instance-table entry). False (reported) when the index is outside the
// table or no store exists.
bool AddRoomLink(uint32_t p_nRoomIndex, int32_t p_nType, uint32_t p_nTarget);
// Frees one list.
void FreeRoomLinkList(SRoomLink* p_pHead);
// A new level: no active links, and the candidate overflow is reported again.
void ResetRoomLinkState();

// Once per frame: the links of the rooms holding any of the view points (up
// to four, null for none) become the active list, with the mask of the
// points inside in their top 4 bits.
void GatherRoomLinks(const SVector3* p_p1, const SVector3* p_p2, const SVector3* p_p3, const SVector3* p_p4);
void ApplyRoomExclusions();
void ActivateRoomLinks();
int32_t GetActiveRoomLinkCount();

// The level's room links as the level tool writes them ("<base>.rlk"): u32
// count, then per link u32 room id, u32 target id, i32 type. Loading sends
// each to its room as message 90, so the links are made as scripts make them.
struct SRoomLinkFileEntry
{
    uint32_t m_nRoom = 0;
    uint32_t m_nTarget = 0;
    int32_t m_nType = 0;
};
bool ReadRoomLinkFile(const std::vector<uint8_t>& p_aBytes, std::vector<SRoomLinkFileEntry>& p_rOut,
                      std::string& p_rWhy);
std::vector<uint8_t> WriteRoomLinkFile(const std::vector<SRoomLinkFileEntry>& p_aLinks);
// Sends every link to its room; returns how many were made. A link whose room
// is not a placed polygonal instance is reported and skipped.
int32_t ApplyRoomLinks(const std::vector<SRoomLinkFileEntry>& p_aLinks);
// "<base>.rlk" when it exists (a missing file: no links).
int32_t LoadRoomLinks(const char* p_szBasePath);
