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
//
// Positions are UINTN offsets from the region start, so the walk runs in
// the target's word. Every header read lies in the region; a step from one
// that would pass the region's end is recorded as kBeyondRegion, where every
// chain that leaves the region ends alike. No volume reads there, and no
// sum can wrap.
#include "Base/LittleEndian.h"
#include "Peim/Volume/VolumeCandidate.h"

static CONST UINTN kVolumeHeaderSize = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
static CONST UINTN kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
static CONST UINTN kCandidateStride = 16;
static CONST UINTN kBeyondRegion = ~(UINTN)0;

// The walk's state. The last candidate's chain was read from Start up to
// Frontier: every header before Frontier is neither the marker nor of a
// Size below 24. Frontier itself was read and found of a Size below 24
// (Dead), or not read because it would have passed that volume's end.
typedef struct {
  CONST UINT8 *Region;
  UINTN Length;
  UINT64 Budget;  // file headers the walk may still read
  BOOLEAN Known;
  BOOLEAN Dead;
  UINTN Start;
  UINTN Frontier;
} WALK;

typedef enum { kChainMissesMarker, kChainHoldsMarker, kBudgetSpent } CHAIN_VERDICT;

// The header after the one at `at` (which lies in the region): at + Size, or
// kBeyondRegion when that passes the region's end.
static inline UINTN NextHeader(CONST WALK *walk, UINTN at, UINT32 fileSize) {
  return fileSize <= walk->Length - at ? at + fileSize : kBeyondRegion;
}

static inline BOOLEAN Spend(WALK *walk) {
  if (walk->Budget == 0) {
    return FALSE;
  }
  --walk->Budget;
  return TRUE;
}

static inline CHAIN_VERDICT Miss(WALK *walk, UINTN start, UINTN frontier, BOOLEAN dead) {
  walk->Known = TRUE;
  walk->Dead = dead;
  walk->Start = start;
  walk->Frontier = frontier;
  return kChainMissesMarker;
}

// Walks the chain from `start` under the bound `end` (a header at p is read
// only if p + 24 <= end, which keeps every read inside the volume). `trail`
// steps along the previous chain while it lies behind the walk; when both
// stand on the same header, the walk jumps to the previous frontier.
static inline CHAIN_VERDICT WalkChain(WALK *walk, UINTN start, UINTN end) {
  BOOLEAN trailing = walk->Known;
  UINTN trail = walk->Start;
  UINTN at = start;
  for (;;) {
    if (trailing) {
      while (trail < at && trail < walk->Frontier) {
        if (!Spend(walk)) {
          return kBudgetSpent;
        }
        // At least 24 on: it was read before.
        trail = NextHeader(walk, trail, ReadFileSize(walk->Region + trail));
      }
      if (trail == at) {
        trailing = FALSE;  // one chain from here: the headers up to the frontier are known
        at = walk->Frontier;
        if (walk->Dead) {
          return Miss(walk, start, at, TRUE);
        }
      }
    }
    if (at > end || end - at < kFileHeaderSize) {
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
    UINT32 fileSize = ReadFileSize(file);
    if (fileSize < kFileHeaderSize) {
      return Miss(walk, start, at, TRUE);
    }
    // at + 24 <= end here. A next header that fits in the volume lies in
    // the region, so the step needs no check for passing it.
    if (fileSize > end - at - kFileHeaderSize) {
      return Miss(walk, start, NextHeader(walk, at, fileSize), FALSE);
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
  walk.Length = length;
  walk.Budget = *budget;
  walk.Known = FALSE;
  walk.Dead = FALSE;
  walk.Start = 0;
  walk.Frontier = 0;
  EFI_STATUS status = EFI_NOT_FOUND;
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
    CHAIN_VERDICT verdict =
        WalkChain(&walk, offset + candidate.HeaderLength, offset + candidate.FvLength);
    if (verdict == kBudgetSpent) {
      status = EFI_ABORTED;
      break;
    }
    if (verdict == kChainHoldsMarker) {
      volume->Offset = offset;
      volume->Length = candidate.FvLength;
      status = EFI_SUCCESS;
      break;
    }
    // Candidates inside the volume just walked are examined too, so a
    // volume nested in another one is found.
  }
  *budget = walk.Budget;
  return status;
}
