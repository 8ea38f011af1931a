// SPDX-License-Identifier: BSD-2-Clause-Patent
// The excluded-volume scan behind LocateExcludedVolume: the rule, and why
// each form of the scan gives exactly the rule's answer for every region in
// time linear in its length. The files below explain how they do what is
// argued here, and no more.
//
// THE RULE. Candidates lie at offsets o = 0, 16, 32, ... of the region. A
// candidate is a volume when its 64-byte header lies in the region, it
// carries "_FVH" and the FFS2 file system GUID, its FvLength is non-zero,
// below 4 GiB and within the region, and its HeaderLength is at least 64 and
// not past FvLength; its end is E = o + FvLength. Its file chain starts at
// p0 = o + HeaderLength and goes from the header at p to p + Size; the
// chain gives the volume up at a header whose Size is below 24 or at one
// that would not fit in [o, E). The excluded volume is the first volume, in
// ascending o, whose chain reaches a header named gExcludedVolumeFileGuid
// (the marker). Volumes inside volumes are candidates too.
//
// CHAINS AND STOPS. Taken alone, the rule costs candidates x chain length:
// volume headers every 32 bytes whose chains all run through half of a
// 16 MiB image make it minutes of work. But a chain depends only on the
// region's bytes: the header at p leads to p + Size whichever volume walks
// it. So every chain has one stop, its first header that is the marker,
// has a Size below 24, or would pass the region's end. A volume is the
// excluded one exactly when its chain's stop q is the marker and q + 24 <= E:
// every header before q then fits in [o, E) too, since the chain only rises
// (each step adds at least 24) and q's header is its highest. Stops, not
// volumes, are what the scan computes, and two chains that reach one header
// share their stop from there on.
//
// THE ScanWalk (ExcludedVolumeWalk.cpp) takes the candidates in ascending order
// and follows each one's chain to its stop, past the volume's end if need
// be, then decides the candidate from that stop. It keeps the last chain it
// followed (its start, its stop and whether that is the marker): a new
// chain is stepped beside the kept one, lowest position first, and the two
// meet exactly when both reach one header, after which the new chain takes
// the kept stop without reading further. Where files of one Size follow
// one another, the positions of the next headers are known before they are
// read: the walk reads four of them together and moves past them only when
// each has that Size and none is the marker, which is the answer four
// single steps give. It keeps the first such run of the last chain, and a
// candidate whose first header is the next step along that run is on that
// chain: it takes its stop from its signature and HeaderLength alone.
// Every header read costs one unit of a budget of 4096 + L / 8 headers for a
// region of L bytes, so the walk is linear whatever it meets; ordinary
// images, whose volumes hold few files and whose nested or tiled volumes
// join each other's chains, are decided well within it.
//
// THE Sweep (ExcludedVolumeSweep.cpp) decides the rest once the walk has
// spent its budget, with the same stops by another road: one pass over the
// region that follows every chain once. A chain waits in the slot of the
// 16 positions holding the header it reads next, and the slots are visited
// in ascending order. Reading a header moves a chain on by at least 24
// bytes, so it leaves the slot it was read from, and every chain that
// reaches a header has arrived in that header's slot before the slot is
// visited. Chains that arrive at one header are joined (union by rank with
// path halving), so each header is read at most once. Each candidate is
// discovered three slots after its own, before its first header (o + 64 or
// later) is visited. At the end, the candidates are taken in ascending
// order and decided from their group's stop as above: the walk's answer.
// Work: one visit per slot, one read per header, the joins nearly constant
// each: linear. Memory: a 32-bit list head per 16 bytes and a 20-byte record
// per possible candidate (valid ones lie at least 32 bytes apart), about
// 7/8 of the region, taken from the backup pages or from fresh pages; where
// there is none, the walk goes on without a budget, with the same answer.
//
// ARITHMETIC. Positions are UINTN offsets from the region's start, and an
// end is never formed as region + length. A step from a header that would
// pass the region is recorded as "beyond the region", where every chain
// that leaves the region stops alike; the walk keeps runs (whose steps add
// a HeaderLength and a Size, below 2^16 + 2^24, unchecked) only in regions
// that leave that much room below the top of UINTN; the sweep takes regions
// below 4 GiB, in 32-bit offsets.
//
// HELD TO IT BY: the rule's reference model, written from the text above in
// 64-bit arithmetic (Tests/Support/ExcludedVolumeModel.cpp); the scan in all
// its forms (walk without budget, walk as budgeted, walk cut short, sweep)
// against the model on tiled, interleaved and run-shaped regions with
// markers and near-markers laid on them
// (Tests/Peim/ExcludedVolumeDifferentialTest.cpp) and on fuzzed regions
// (Tests/Fuzz/FuzzBlank.cpp); the rule's own cases
// (Tests/Peim/FirmwareVolumeWalkTest.cpp); and the time on regions built to
// be quadratic, under a time limit (Tests/Peim/ExcludedVolumeScaleTest.cpp).
#ifndef PEIM_VOLUME_EXCLUDEDVOLUMESCAN_H_
#define PEIM_VOLUME_EXCLUDEDVOLUMESCAN_H_

#include "Peim/Volume/FirmwareVolumeWalk.h"

// A candidate that is a volume lying wholly in the region, as the rule
// decides it: the "_FVH" signature, the FFS2 file system GUID, FvLength
// non-zero, below 4 GiB and within the region, HeaderLength at least the
// 64-byte header and not past FvLength.
typedef struct {
  UINTN Offset;         // o, from the region start
  UINT32 FvLength;      // below 4 GiB by the rule
  UINT32 HeaderLength;  // offset of the first file header from o
} VolumeCandidate;

// The rule candidate by candidate, in ascending order: each candidate's
// chain followed to its stop, unless it runs into the chain followed last.
// Every file header examined costs one unit of *budget; when the budget runs
// out the walk stops and returns EFI_ABORTED, leaving the question open.
// Otherwise EFI_SUCCESS with the first volume whose chain holds the marker,
// or EFI_NOT_FOUND.
EFI_STATUS WalkExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, UINT64 *budget,
                                        ExcludedVolumeExtent *volume);

// Bytes of working memory the sweep needs for a region of `length` bytes
// (about 7/8 of the length), or 0 when the sweep cannot take the region
// (offsets must fit in 32 bits).
UINTN ExcludedVolumeSweepScratchSize(UINTN length);

// The same answer as the walk, in time linear in the region's length for
// every input: one pass over the region that follows every chain once.
// `scratch` holds at least ExcludedVolumeSweepScratchSize(length) bytes at
// any alignment; its contents are overwritten.
EFI_STATUS SweepExcludedVolumeCandidates(CONST UINT8 *region, UINTN length, VOID *scratch,
                                         ExcludedVolumeExtent *volume);

// LocateExcludedVolume with the walk's budget given: 0 goes straight to the
// sweep (tests compare the two forms this way).
EFI_STATUS LocateExcludedVolumeWithBudget(CONST VOID *region, UINTN length, VOID *scratch,
                                          UINTN scratchSize, UINT64 budget,
                                          ExcludedVolumeExtent *volume);

#endif  // PEIM_VOLUME_EXCLUDEDVOLUMESCAN_H_
