// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume rule in one forward sweep over the region, linear in
// its length for every input; why it gives the rule's answer:
// ExcludedVolumeScan.h.
//
// Each candidate volume gets a record. A record that is the root of its
// group stands for one chain still being followed: it waits in the slot of
// the 16 positions holding the header it is to read next. When a chain
// stops, its root records the stop: the marker's offset, or kNoMarker.
// Offsets are 32-bit.
#include "Base/LittleEndian.h"
#include "Base/Services/BytePrimitives.h"
#include "Peim/Volume/VolumeCandidate.h"

static CONST UINTN kSlotWidth = 16;  // below the 24-byte header: a chain always leaves its slot
static CONST UINTN kCandidateStride = 16;
static CONST UINTN kCandidateSpacing = 32;
static CONST UINTN kVolumeHeaderSize = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
static CONST UINT64 kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
static CONST UINT32 kNoRecord = 0xFFFFFFFFu;
static CONST UINT32 kNoMarker = 0xFFFFFFFFu;  // no offset in a region below 4 GiB

typedef struct {
  UINT32 Parent;    // union-find parent; a root is its own parent
  UINT32 Rank;      // root: bound on its tree's height (union by rank)
  UINT32 Position;  // root: the header it reads next, then its chain's stop
  UINT32 Next;      // root: the next root waiting in the same slot
  UINT32 Volume;    // the candidate's offset
} ChainRecord;

typedef struct {
  CONST UINT8 *Region;
  UINTN Length;
  UINT32 *Slots;         // list heads, kNoRecord when empty
  ChainRecord *Records;  // one per candidate found, in ascending offset
  UINT32 RecordCount;
} Sweep;

static UINTN SlotCount(UINTN length) { return (length + kSlotWidth - 1) / kSlotWidth; }

static UINTN MaxCandidates(UINTN length) {
  return length < kVolumeHeaderSize ? 0 : (length - kVolumeHeaderSize) / kCandidateSpacing + 1;
}

UINTN ExcludedVolumeSweepScratchSize(UINTN length) {
  if ((UINT64)length > 0xFFFFFFFEull) {
    return 0;
  }
  // Room to align the slot array to 4 bytes, then the slots and records.
  return 3 + SlotCount(length) * sizeof(UINT32) + MaxCandidates(length) * sizeof(ChainRecord);
}

// The root of a record's group, halving the path on the way.
static UINT32 FindRoot(ChainRecord *records, UINT32 record) {
  while (records[record].Parent != record) {
    records[record].Parent = records[records[record].Parent].Parent;
    record = records[record].Parent;
  }
  return record;
}

// Joins two roots waiting at the same header: the one of lower rank goes
// under the other, which takes (or keeps) the place in the slot's list that
// `link` holds.
static void Join(ChainRecord *records, UINT32 *link, UINT32 waiting, UINT32 arriving) {
  if (records[arriving].Rank > records[waiting].Rank) {
    records[arriving].Position = records[waiting].Position;
    records[arriving].Next = records[waiting].Next;
    records[waiting].Parent = arriving;
    *link = arriving;
    return;
  }
  records[arriving].Parent = waiting;
  if (records[arriving].Rank == records[waiting].Rank) {
    ++records[waiting].Rank;
  }
}

// Root `record` is to read the header at `position` next. If another chain
// already waits there, the two are one chain from here on. A slot holds at
// most 16 distinct positions, so the search is short.
static void Enqueue(Sweep *sweep, UINT32 record, UINT32 position) {
  UINT32 *link = &sweep->Slots[position / kSlotWidth];
  for (; *link != kNoRecord; link = &sweep->Records[*link].Next) {
    if (sweep->Records[*link].Position == position) {
      Join(sweep->Records, link, *link, record);
      return;
    }
  }
  sweep->Records[record].Position = position;
  sweep->Records[record].Next = kNoRecord;
  *link = record;
}

// Reads the header at `position` for root `record`: the chain stops at the
// marker, at a Size below 24, or before a header that would pass the
// region's end; otherwise it moves on by Size.
static void Advance(Sweep *sweep, UINT32 record, UINT32 position) {
  CONST UINT8 *file = sweep->Region + position;
  if (IsExcludedVolumeMarker(file)) {
    sweep->Records[record].Position = position;
    return;
  }
  UINT32 fileSize = ReadFileSize(file);
  UINT64 next = (UINT64)position + fileSize;
  if (fileSize < kFileHeaderSize || next + kFileHeaderSize > sweep->Length) {
    sweep->Records[record].Position = kNoMarker;
    return;
  }
  Enqueue(sweep, record, (UINT32)next);
}

// A new record for the candidate at `offset`, if it is a volume; its chain
// starts at its first file header.
static void Discover(Sweep *sweep, UINTN offset) {
  if (ReadLe32(sweep->Region + offset + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) !=
      EFI_FVH_SIGNATURE) {
    return;
  }
  VolumeCandidate candidate;
  if (!ReadVolumeCandidate(sweep->Region, sweep->Length, offset, &candidate)) {
    return;
  }
  UINT32 record = sweep->RecordCount++;
  sweep->Records[record].Parent = record;
  sweep->Records[record].Rank = 0;
  sweep->Records[record].Volume = (UINT32)offset;
  UINT64 first = (UINT64)offset + candidate.HeaderLength;
  if (first + kFileHeaderSize > sweep->Length) {
    sweep->Records[record].Position = kNoMarker;
    return;
  }
  Enqueue(sweep, record, (UINT32)first);
}

// Every chain waiting in the slot reads its header; none of them comes back
// to this slot.
static void VisitSlot(Sweep *sweep, UINTN slot) {
  UINT32 record = sweep->Slots[slot];
  sweep->Slots[slot] = kNoRecord;
  while (record != kNoRecord) {
    UINT32 next = sweep->Records[record].Next;
    Advance(sweep, record, sweep->Records[record].Position);
    record = next;
  }
}

// The first candidate, in ascending offset, whose chain stops at the marker
// with the marker's header inside the candidate's own volume.
static EFI_STATUS FirstExcludedVolume(Sweep *sweep, ExcludedVolumeExtent *volume) {
  for (UINT32 record = 0; record < sweep->RecordCount; ++record) {
    UINT32 stop = sweep->Records[FindRoot(sweep->Records, record)].Position;
    UINTN offset = sweep->Records[record].Volume;
    UINT64 end =
        offset + ReadLe64(sweep->Region + offset + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
    if (stop != kNoMarker && stop + kFileHeaderSize <= end) {
      volume->Offset = offset;
      volume->Length = (UINTN)(end - offset);
      return EFI_SUCCESS;
    }
  }
  return EFI_NOT_FOUND;
}

EFI_STATUS SweepExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, VOID *scratch,
                                         ExcludedVolumeExtent *volume) {
  if (length < kVolumeHeaderSize) {
    return EFI_NOT_FOUND;
  }
  UINTN aligned = ((UINTN)scratch + 3) & ~(UINTN)3;
  Sweep sweep;
  sweep.Region = region;
  sweep.Length = length;
  sweep.Slots = (UINT32 *)aligned;
  sweep.Records = (ChainRecord *)(sweep.Slots + SlotCount(length));
  sweep.RecordCount = 0;
  SetBytes(sweep.Slots, SlotCount(length) * sizeof(UINT32), 0xFF);

  // Candidate o's first header lies at o + 64 or later: discovered three
  // slots after its own, it is waiting before its first header's slot.
  UINTN lastOffset = length - kVolumeHeaderSize;
  UINTN discoverLead = kVolumeHeaderSize / kSlotWidth - 1;
  for (UINTN slot = 0; slot < SlotCount(length); ++slot) {
    if (slot >= discoverLead) {
      UINTN offset = (slot - discoverLead) * kCandidateStride;
      if (offset <= lastOffset) {
        Discover(&sweep, offset);
      }
    }
    VisitSlot(&sweep, slot);
  }
  return FirstExcludedVolume(&sweep, volume);
}
