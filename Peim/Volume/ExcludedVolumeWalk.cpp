// The excluded-volume rule walked candidate by candidate, within a budget
// of file headers, remembering how far the previous candidate's chain was
// read.
//
// Chains depend only on the region's bytes (ExcludedVolumeScan.h), so when
// a candidate's chain runs into the previous candidate's chain, the headers
// that walk read need not be read again: none of them was the marker, and
// none had a Size below 24. The walk jumps to where the previous one
// stopped and goes on from there under its own volume's bound. Volumes
// tiled so that each chain joins the previous one then cost a few header
// reads each. Whether the chains meet is found by stepping both in order of
// position: two chains meet exactly when they reach the same header.
#include "Base/LittleEndian.h"
#include "Peim/Volume/VolumeCandidate.h"

static CONST UINTN kVolumeHeaderSize = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
static CONST UINT64 kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
static CONST UINTN kCandidateStride = 16;

// The chain of the last candidate walked: read from Start up to Frontier,
// every header before Frontier neither the marker nor of a Size below 24.
// Frontier itself was read and found of a Size below 24 (Dead), or not
// read because it would have passed that volume's end.
typedef struct {
  BOOLEAN Known;
  BOOLEAN Dead;
  UINT64 Start;
  UINT64 Frontier;
} CHAIN_MEMORY;

typedef enum { kChainMissesMarker, kChainHoldsMarker, kBudgetSpent } CHAIN_VERDICT;

typedef struct {
  CONST UINT8 *Region;
  UINT64 *Budget;
  CHAIN_MEMORY Memory;
} WALK;

static UINT32 FileSizeAt(CONST UINT8 *region, UINT64 position) {
  return ReadFileSize(region + position);
}

static BOOLEAN Spend(WALK *walk) {
  if (*walk->Budget == 0) {
    return FALSE;
  }
  --*walk->Budget;
  return TRUE;
}

static CHAIN_VERDICT Miss(WALK *walk, UINT64 start, UINT64 frontier, BOOLEAN dead) {
  walk->Memory.Known = TRUE;
  walk->Memory.Dead = dead;
  walk->Memory.Start = start;
  walk->Memory.Frontier = frontier;
  return kChainMissesMarker;
}

// Walks the chain from `start` under the bound `end` (a header at p is read
// only if p + 24 <= end, which keeps every read inside the volume). `trail`
// steps along the previous chain while it lies behind the walk; when both
// stand on the same header, the walk jumps to the previous frontier.
static CHAIN_VERDICT WalkChain(WALK *walk, UINT64 start, UINT64 end) {
  CONST CHAIN_MEMORY previous = walk->Memory;
  BOOLEAN trailing = previous.Known;
  UINT64 trail = previous.Start;
  UINT64 at = start;
  for (;;) {
    if (trailing && trail < at && trail < previous.Frontier) {
      if (!Spend(walk)) {
        return kBudgetSpent;
      }
      trail += FileSizeAt(walk->Region, trail);  // at least 24: it was read before
      continue;
    }
    if (trailing && trail == at) {
      trailing = FALSE;  // one chain from here: the headers up to the frontier are known
      at = previous.Frontier;
      if (previous.Dead) {
        return Miss(walk, start, at, TRUE);
      }
    }
    if (at + kFileHeaderSize > end) {
      return Miss(walk, start, at, FALSE);
    }
    if (!Spend(walk)) {
      return kBudgetSpent;
    }
    CONST UINT8 *file = walk->Region + at;
    if (IsExcludedVolumeMarker(file)) {
      return kChainHoldsMarker;
    }
    // A Size below the header's own size would not move the walk forward
    // (or would move into the header just read): give the volume up.
    UINT32 fileSize = FileSizeAt(walk->Region, at);
    if (fileSize < kFileHeaderSize) {
      return Miss(walk, start, at, TRUE);
    }
    at += fileSize;
  }
}

EFI_STATUS WalkExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, UINT64 *budget,
                                        EXCLUDED_VOLUME *volume) {
  if (length < kVolumeHeaderSize) {
    return EFI_NOT_FOUND;  // no candidate's header fits
  }
  WALK walk;
  walk.Region = region;
  walk.Budget = budget;
  walk.Memory.Known = FALSE;
  walk.Memory.Dead = FALSE;
  walk.Memory.Start = 0;
  walk.Memory.Frontier = 0;
  // The last candidate whose 64-byte header fits; stepping past it cannot
  // wrap, since it lies 64 bytes below the region's end.
  UINTN lastOffset = length - kVolumeHeaderSize;
  for (UINTN offset = 0; offset <= lastOffset; offset += kCandidateStride) {
    // Nearly every candidate of a large image fails on its signature:
    // that test comes first and alone, so the scan costs little per step.
    if (ReadLe32(region + offset + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature)) !=
        EFI_FVH_SIGNATURE) {
      continue;
    }
    VOLUME_CANDIDATE candidate;
    if (!ReadVolumeCandidate(region, length, offset, &candidate)) {
      continue;
    }
    CHAIN_VERDICT verdict = WalkChain(&walk, (UINT64)offset + candidate.HeaderLength,
                                      (UINT64)offset + candidate.FvLength);
    if (verdict == kBudgetSpent) {
      return EFI_ABORTED;
    }
    if (verdict == kChainHoldsMarker) {
      volume->Offset = offset;
      volume->Length = candidate.FvLength;
      return EFI_SUCCESS;
    }
    // Candidates inside the volume just walked are examined too, so a
    // volume nested in another one is found.
  }
  return EFI_NOT_FOUND;
}
