// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume rule walked candidate by candidate, within a budget
// of file headers, following each chain to its stop and remembering the
// last chain followed, with its first run of equal Sizes. Why this gives
// the rule's answer: ExcludedVolumeScan.h.
//
// A chain is followed as soon as the signature and HeaderLength give its
// start; the rest of the volume header is read only when the chain stops at
// the marker. Whether two chains meet is found by stepping both in order of
// position. A run's kRunLength reads do not wait on one another (a region of
// equal small files would otherwise cost one dependent load per file).
// Every header read lies in the region; a step past its end is recorded as
// kBeyondRegion; runs are kept only below kRunRegionLimit.
#include "Base/LittleEndian.h"
#include "Peim/Volume/VolumeCandidate.h"

static CONST UINTN kVolumeHeaderSize = sizeof(EFI_FIRMWARE_VOLUME_HEADER);
static CONST UINTN kFileHeaderSize = sizeof(EFI_FFS_FILE_HEADER);
static CONST UINTN kCandidateStride = 16;
static CONST UINTN kBeyondRegion = ~(UINTN)0;
static CONST UINTN kRunLength = 4;
static CONST UINTN kRunRegionLimit = kBeyondRegion - 0x2000000;

// The walk's state. The last chain followed runs from Start to Stop: every
// header before Stop was read and is neither the marker nor of a Size below
// 24. Stop is the marker (StopIsMarker), a header of a Size below 24, or a
// position where no header fits in the region (above LastHeader).
//
// Run* is a run of equal Sizes on a chain that leads to Stop: the headers
// at RunAt, RunAt + RunStride, ... up to RunEnd were read, each of Size
// RunStride. A candidate whose chain starts one step on from RunAt is on
// that chain, and needs no read at all. (RunAt is kBeyondRegion, and RunEnd
// 0, while no run is known.)
typedef struct {
  CONST UINT8 *Region;
  UINTN LastHeader;  // the last position at which a file header fits
  UINT64 Budget;     // file headers the walk may still read
  BOOLEAN Known;
  BOOLEAN StopIsMarker;
  UINTN Start;
  UINTN Stop;
  UINTN RunAt;
  UINTN RunEnd;
  UINTN RunStride;
} ScanWalk;

// A run of equal Sizes found while following a chain.
typedef struct {
  UINTN At;
  UINTN End;
  UINTN Stride;
} ChainRun;

// The header after the one at `at` (which lies in the region): at + Size,
// or kBeyondRegion when no header fits there.
static inline UINTN NextHeader(CONST ScanWalk *walk, UINTN at, UINT32 fileSize) {
  return fileSize <= walk->LastHeader - at ? at + fileSize : kBeyondRegion;
}

static inline BOOLEAN Spend(ScanWalk *walk) {
  if (walk->Budget == 0) {
    return FALSE;
  }
  --walk->Budget;
  return TRUE;
}

// The chain from `start` is the last chain followed from now on; its first
// run of equal Sizes, if it had one, replaces the one known.
static inline BOOLEAN Followed(ScanWalk *walk, UINTN start, CONST ChainRun *run) {
  walk->Known = TRUE;
  walk->Start = start;
  if (run->End != 0 && walk->LastHeader <= kRunRegionLimit) {
    walk->RunAt = run->At;
    walk->RunEnd = run->End;
    walk->RunStride = run->Stride;
  }
  return TRUE;
}

static inline BOOLEAN Stopped(ScanWalk *walk, UINTN start, CONST ChainRun *run, UINTN stop,
                              BOOLEAN marker) {
  walk->StopIsMarker = marker;
  walk->Stop = stop;
  // A run on another chain led to the old stop.
  walk->RunAt = kBeyondRegion;
  walk->RunEnd = 0;
  walk->RunStride = 0;
  return Followed(walk, start, run);
}

// TRUE when none of the kRunLength headers at first, first + fileSize, ...
// is the marker.
static BOOLEAN NoneIsMarker(CONST UINT8 *first, UINT32 fileSize) {
  for (UINTN i = 0; i < kRunLength; ++i) {
    if (IsExcludedVolumeMarker(first + i * fileSize)) {
      return FALSE;
    }
  }
  return TRUE;
}

// TRUE when the kRunLength headers at first, first + fileSize, ... (all in
// the region) each have Size fileSize and none is the marker. Every header
// is read whatever the others hold, so the loads are independent. A name is
// compared whole only when it begins as the marker's does.
static PEIM_ALWAYS_INLINE BOOLEAN IsRunOfSize(CONST UINT8 *first, UINT32 fileSize) {
  UINT32 markerStart = ReadLe32((CONST UINT8 *)&gExcludedVolumeFileGuid);
  UINT32 sizesDiffer = 0;
  UINT32 startsAsMarker = 0;
  PEIM_UNROLL(4)
  for (UINTN i = 0; i < kRunLength; ++i) {
    CONST UINT8 *file = first + i * fileSize;
    // Size and State: the State byte is not compared.
    sizesDiffer |= (ReadLe32(file + offsetof(EFI_FFS_FILE_HEADER, Size)) ^ fileSize) & 0x00FFFFFFu;
    startsAsMarker |= (UINT32)(ReadLe32(file) == markerStart);
  }
  return sizesDiffer == 0 && (startsAsMarker == 0 || NoneIsMarker(first, fileSize));
}

// The header at `at` was read: neither the marker nor below 24 bytes, of
// Size fileSize. Returns the last header of the run of that Size which
// follows it, taken kRunLength headers at a time while the run lies in the
// region, stays below `limit` (above `at`) and fits in the budget: the chain
// passes through every header of the run.
static PEIM_ALWAYS_INLINE UINTN SkipRun(ScanWalk *walk, UINTN at, UINT32 fileSize, UINTN limit) {
  UINTN stride = kRunLength * fileSize;  // below 2^26: fileSize is a 24-bit Size
  // Every header of the run lies at most `room` bytes past `at`.
  UINTN room = walk->LastHeader - at;
  if (limit - at <= room) {
    room = limit - at - 1;
  }
  // No run count exceeds room: the bound is a UINTN whatever the budget.
  UINT64 affordableRuns = walk->Budget / kRunLength;
  UINTN affordable = affordableRuns < room ? (UINTN)affordableRuns : room;
  CONST UINT8 *first = walk->Region + at + fileSize;
  UINTN runs = 0;
  while (stride <= room && runs < affordable && IsRunOfSize(first, fileSize)) {
    room -= stride;
    first += stride;
    ++runs;
  }
  walk->Budget -= (UINT64)runs * kRunLength;
  return at + runs * stride;
}

// Follows the chain from `start` until it stops, or until it meets the last
// chain followed, whose stop it then shares; either way it becomes the last
// chain followed. `trail` steps along the last chain while it lies behind
// the walk. FALSE when the budget ran out first. Out of line: the candidate
// loop around it keeps its few values in registers.
static PEIM_NOINLINE BOOLEAN FollowChain(ScanWalk *walk, UINTN start) {
  BOOLEAN trailing = walk->Known;
  UINTN trail = walk->Start;
  UINTN at = start;
  UINT32 lastSize = 0;
  ChainRun run = {kBeyondRegion, 0, 0};
  for (;;) {
    if (trailing) {
      while (trail < at && trail < walk->Stop) {
        if (!Spend(walk)) {
          return FALSE;
        }
        // At least 24 on: it was read before.
        trail = NextHeader(walk, trail, ReadFileSize(walk->Region + trail));
      }
      if (trail == at) {
        return Followed(walk, start, &run);  // one chain from here: the stop is the last chain's
      }
      // Behind the walk only when held at the last chain's stop: the two
      // chains cannot meet any more.
      trailing = trail > at;
    }
    if (at > walk->LastHeader) {
      return Stopped(walk, start, &run, at, FALSE);
    }
    if (!Spend(walk)) {
      return FALSE;
    }
    CONST UINT8 *file = walk->Region + at;
    if (IsExcludedVolumeMarker(file)) {
      return Stopped(walk, start, &run, at, TRUE);
    }
    // A Size below the header's own size would not move the chain forward
    // (or would move it into the header just read): it stops here.
    UINT32 fileSize = ReadFileSize(file);
    if (fileSize < kFileHeaderSize) {
      return Stopped(walk, start, &run, at, FALSE);
    }
    // Two equal Sizes in a row start a run (the header before this one, at
    // at - fileSize, was read too). It stays below the trail, so that the
    // chains are found to meet where they do: past it, the trail would
    // find the meeting only by reading the run's headers once more.
    if (fileSize == lastSize) {
      UINTN end = SkipRun(walk, at, fileSize, trailing ? trail : kBeyondRegion);
      if (run.End == 0 && end != at) {
        run.At = at - fileSize;
        run.End = end;
        run.Stride = fileSize;
      }
      at = end;
    }
    lastSize = fileSize;
    at = NextHeader(walk, at, fileSize);
  }
}

// TRUE when the candidate at `offset` is a volume whose chain, followed to
// `stop` (the marker), holds the marker inside the volume. The volume's end
// is tested first, from FvLength alone: most candidates whose chains run into
// a marker reach it beyond their end.
static BOOLEAN HoldsMarkerInside(CONST UINT8 *region, UINTN length, UINTN offset, UINTN stop,
                                 VolumeCandidate *candidate) {
  // stop lies on the chain from the first header, past the candidate's
  // 64-byte header.
  UINT64 fvLength = ReadLe64(region + offset + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength));
  if ((UINT64)(stop - offset) + kFileHeaderSize > fvLength) {
    return FALSE;
  }
  return ReadVolumeCandidate(region, length, offset, candidate);
}

// The first candidate from `offset` (at most lastOffset) whose Signature
// field holds the volume signature, or an offset past lastOffset when none
// does: nearly every candidate of an image is rejected here, so four are
// tested per step, each a compare and a branch.
static PEIM_ALWAYS_INLINE UINTN NextSignature(CONST UINT8 *region, UINTN offset, UINTN lastOffset) {
  CONST UINT8 *signatures = region + offsetof(EFI_FIRMWARE_VOLUME_HEADER, Signature);
  CONST UINTN fourAhead = 3 * kCandidateStride;
  if (lastOffset - offset >= fourAhead) {
    // Four candidates from `offset` fit while offset <= lastFour.
    CONST UINTN lastFour = lastOffset - fourAhead;
    for (; offset <= lastFour; offset += 4 * kCandidateStride) {
      PEIM_UNROLL(4)
      for (UINTN i = 0; i < 4; ++i) {
        if (ReadLe32(signatures + offset + i * kCandidateStride) == EFI_FVH_SIGNATURE) {
          return offset + i * kCandidateStride;
        }
      }
    }
  }
  for (; offset <= lastOffset; offset += kCandidateStride) {
    if (ReadLe32(signatures + offset) == EFI_FVH_SIGNATURE) {
      break;
    }
  }
  return offset;
}

// From `offset` on, passes over the candidates that need no header read:
// those without the signature; those whose chain starts at *runNext, on the
// known run, while the run goes on to runEnd (then *runNext moves one step
// on), unless the run leads to a marker whose header ends (at markerEnd, or
// 0 for no marker) inside the candidate's FvLength; and those whose header
// length puts their first header outside [offset + 64, the region's end],
// which are no volumes. Returns the first candidate that needs more, or an
// offset past lastOffset. Out of line, with few values, so that they stay in
// registers: an ordinary image spends its time here.
//
// A step along the run decides only that the candidate is not the excluded
// volume. That holds for a candidate that is no volume too, so the header
// length's bounds need checking only before a chain is followed. (For a
// header length past the region's end, start is no header of the
// candidate's: only a volume's first header lies in the region.)
static PEIM_NOINLINE UINTN SkipDecidedCandidates(CONST UINT8 *region, UINTN offset,
                                                 UINTN lastOffset, UINTN *runNext, UINTN runEnd,
                                                 UINTN runStride, UINTN markerEnd) {
  UINTN next = *runNext;
  for (; offset <= lastOffset; offset += kCandidateStride) {
    offset = NextSignature(region, offset, lastOffset);
    if (offset > lastOffset) {
      break;
    }
    CONST UINT8 *header = region + offset;
    UINTN headerLength = ReadLe16(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
    UINTN start = offset + headerLength;
    if (start == next && start <= runEnd) {
      // The marker lies past start, so past offset: markerEnd - offset is
      // where the volume would have to reach.
      if (markerEnd != 0 &&
          ReadLe64(header + offsetof(EFI_FIRMWARE_VOLUME_HEADER, FvLength)) >= markerEnd - offset) {
        break;
      }
      next = start + runStride;
      continue;
    }
    // One unsigned test for 64 <= headerLength <= length - offset (below 64
    // wraps round; lastOffset is length - 64).
    if (headerLength - kVolumeHeaderSize <= lastOffset - offset) {
      break;
    }
  }
  *runNext = next;
  return offset;
}

EFI_STATUS WalkExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, UINT64 *budget,
                                        ExcludedVolumeExtent *volume) {
  if (length < kVolumeHeaderSize) {
    return EFI_NOT_FOUND;  // no candidate's header fits
  }
  ScanWalk walk;
  walk.Region = region;
  walk.LastHeader = length - kFileHeaderSize;
  walk.Budget = *budget;
  walk.Known = FALSE;
  walk.StopIsMarker = FALSE;
  walk.Start = 0;
  walk.Stop = 0;
  walk.RunAt = kBeyondRegion;
  walk.RunEnd = 0;
  walk.RunStride = 0;
  EFI_STATUS status = EFI_NOT_FOUND;
  // The header after RunAt on the known run, where the next candidate's
  // chain may step onto it: a local, so that it stays in a register (the
  // walk itself lives in memory).
  UINTN runNext = walk.RunAt + walk.RunStride;
  // The last candidate whose 64-byte header fits; stepping past it cannot
  // wrap, since it lies 64 bytes below the region's end.
  UINTN lastOffset = length - kVolumeHeaderSize;
  for (UINTN offset = 0;; offset += kCandidateStride) {
    UINTN markerEnd = walk.StopIsMarker ? walk.Stop + kFileHeaderSize : 0;
    offset = SkipDecidedCandidates(region, offset, lastOffset, &runNext, walk.RunEnd,
                                   walk.RunStride, markerEnd);
    if (offset > lastOffset) {
      break;
    }
    // The candidate has the signature and a first header in the region.
    UINTN start =
        offset + ReadLe16(region + offset + offsetof(EFI_FIRMWARE_VOLUME_HEADER, HeaderLength));
    if (start == runNext && start <= walk.RunEnd) {
      runNext = start + walk.RunStride;  // this chain is the run's from here
    } else {
      UINTN runAt = runNext - walk.RunStride;
      if (runAt != walk.RunAt) {
        walk.RunAt = runAt;
        walk.Start = runAt;  // the last chain is the one stepped onto
      }
      if (!FollowChain(&walk, start)) {
        status = EFI_ABORTED;
        break;
      }
      runNext = walk.RunAt + walk.RunStride;
    }
    VolumeCandidate candidate;
    if (walk.StopIsMarker && HoldsMarkerInside(region, length, offset, walk.Stop, &candidate)) {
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
