// SPDX-License-Identifier: BSD-2-Clause-Patent
// The number record's contract: growth and slack, the 8192-limb bound, the
// pool, wiping, limb and bit access, and byte conversion.
#include "Tests/Crypto/BigNum/BigNumTestSupport.h"
#include "Tests/Support/FaultInjection.h"
#include "Tests/Support/StatusAssertions.h"

namespace bignum_test {
namespace {

using RecordTest = BigNumTest;

TEST_F(RecordTest, GrowKeepsValueWithThreeSpareLimbsAndNeverShrinks) {
  Num a = Make({1, 2});
  // The spare room Make leaves is not fixed here, so the test reads the capacity and asks for
  // exactly that much, the largest request that needs no allocation.
  UINT32 before = a->capacity;
  ASSERT_CRYPT_STATUS(BigNumGrow(a.get(), before), CRYPT_SUCCESS);
  EXPECT_EQ(a->capacity, before);  // enough room: nothing allocated
  ASSERT_CRYPT_STATUS(BigNumGrow(a.get(), 10), CRYPT_SUCCESS);
  // 10 limbs asked for plus the 3 spare ones. The later request for 4 is already met and leaves
  // the 13 in place.
  EXPECT_EQ(a->capacity, 13u);
  EXPECT_EQ(LimbsOf(a.get()), (Limbs{1, 2}));
  ASSERT_CRYPT_STATUS(BigNumGrow(a.get(), 4), CRYPT_SUCCESS);
  EXPECT_EQ(a->capacity, 13u);
}

TEST_F(RecordTest, GrowNoCopyDropsTheValueOnlyWhenItAllocates) {
  Num a = Make({1, 2});
  // A request the present array can hold returns early, so the value survives. A caller can't
  // count on the value being gone, or on it being kept, without knowing the capacity.
  ASSERT_CRYPT_STATUS(BigNumGrowNoCopy(a.get(), a->capacity), CRYPT_SUCCESS);
  EXPECT_EQ(a->used, 2u);
  a->negative = 1;
  ASSERT_CRYPT_STATUS(BigNumGrowNoCopy(a.get(), 20), CRYPT_SUCCESS);
  // This variant adds one spare limb, not three: 20 + 1. The new array does not receive the old
  // limbs, so used must fall to 0 or the record would claim contents it does not have.
  EXPECT_EQ(a->capacity, 21u);
  EXPECT_EQ(a->used, 0u);
  EXPECT_EQ(a->negative, 1);  // the flag is not touched
}

TEST_F(RecordTest, TheBoundIs8192Limbs) {
  // 8192 limbs and 3 spare ones take 65560 bytes, slightly over 64 KiB, so the limit is set to 1
  // MiB for the large growth below.
  foundation.SetPoolAllocationLimit(1 << 20);  // one 8195-limb array
  Num a = Empty();
  EXPECT_CRYPT_STATUS(BigNumGrow(a.get(), 8193), CRYPT_E_TOO_LARGE);
  EXPECT_CRYPT_STATUS(BigNumGrowNoCopy(a.get(), 8193), CRYPT_E_TOO_LARGE);
  ASSERT_CRYPT_STATUS(BigNumGrow(a.get(), 8192), CRYPT_SUCCESS);
  EXPECT_EQ(a->capacity, 8195u);
  EXPECT_CRYPT_STATUS(BigNumGrow(a.get(), 8193), CRYPT_E_TOO_LARGE);  // whatever the capacity
  EXPECT_CRYPT_STATUS(BigNumSetLimb(a.get(), 8192, 1), CRYPT_E_TOO_LARGE);
  // Index + 1 would wrap to 0 in 32 bits, so a bound check made on that sum would let this index
  // through. The line above is the plain edge: index 8192 would be the 8193rd limb.
  EXPECT_CRYPT_STATUS(BigNumSetLimb(a.get(), 0xFFFFFFFFu, 1), CRYPT_E_TOO_LARGE);
  // The last valid index. Setting it on a zero record makes used 8192, with the limbs below filled
  // with zeros.
  EXPECT_CRYPT_STATUS(BigNumSetLimb(a.get(), 8191, 1), CRYPT_SUCCESS);
  EXPECT_EQ(a->used, 8192u);
  // 2^32 - 1 bits are 67108863 whole limbs and 63 bits. The value has to be nonzero for this to
  // fail, since shifting zero succeeds without growing.
  EXPECT_CRYPT_STATUS(BigNumShiftLeft(a.get(), 0xFFFFFFFFu), CRYPT_E_TOO_LARGE);
}

// A record of `count` limbs, each `limb`, grown once (capacity count + 3).
Num Filled(size_t count, UINT64 limb) {
  Num a = Empty();
  EXPECT_CRYPT_STATUS(BigNumGrow(a.get(), UINT32(count)), CRYPT_SUCCESS);
  // Filling starts at the top: the first call brings used to its final length and the rest
  // overwrite zeros. The limb value must not be 0, because setting a zero above the top changes
  // nothing and the record would stay zero. The loop test also ends correctly for an unsigned
  // index and a count of 0.
  for (size_t i = count; i-- > 0;)
    EXPECT_CRYPT_STATUS(BigNumSetLimb(a.get(), UINT32(i), limb), CRYPT_SUCCESS);
  return a;
}

// The shift grows a record only when its capacity is short of the limbs it
// writes (used + 1 + whole limbs), and growth stops at 8192: within the
// growth's slack a shift reaches 8192 limbs, and the normalisation inside a
// division may pass them for a moment.
TEST_F(RecordTest, ShiftsAndDivisionsAtTheBound) {
  foundation.SetPoolAllocationLimit(1 << 20);
  Num a = Filled(8191, ~UINT64{0} >> 1);  // capacity 8194
  // The expected value is taken from the record before the shift, which works in place and
  // overwrites it.
  Mpz expected = ToMpz(a.get());
  mpz_mul_2exp(expected.get(), expected.get(), 64);
  // This shift writes 8191 + 1 + 1 = 8193 limbs of room, which the capacity of 8194 already holds,
  // so growth and its bound are not involved. The topmost of them is zero and is trimmed, leaving
  // 8192.
  ASSERT_CRYPT_STATUS(BigNumShiftLeft(a.get(), 64), CRYPT_SUCCESS);
  EXPECT_EQ(a->used, 8192u);
  EXPECT_EQ(mpz_cmp(ToMpz(a.get()).get(), expected.get()), 0);

  // Four limbs more would need 8197 limbs of room: refused, value kept.
  Num full = Filled(8192, 5);  // capacity 8195
  Limbs before = LimbsOf(full.get());
  EXPECT_CRYPT_STATUS(BigNumShiftLeft(full.get(), 4 * 64), CRYPT_E_TOO_LARGE);
  EXPECT_EQ(LimbsOf(full.get()), before);

  // 8192-limb dividends: by 3 (normalised by 62 bits, 8193 limbs for a
  // moment) and by a divisor whose top bit is set (not shifted).
  for (UINT64 top : {~UINT64{0}, UINT64{1} << 63}) {
    SCOPED_TRACE(top);
    Num x = Filled(8192, ~UINT64{0});
    // The loop value only picks the divisor: all ones stands for 3, and 2^63 for a two-limb
    // divisor with its top bit set.
    Num y = top == ~UINT64{0} ? Make({3}) : Make({12345, top | 1});
    Num q = Empty(), r = Empty();
    ASSERT_CRYPT_STATUS(BigNumDivMod(q.get(), x.get(), y.get(), r.get(), nullptr), CRYPT_SUCCESS);
    Mpz mq, mr;
    // GMP's truncating division serves as the reference; for operands that are not negative it
    // gives the same quotient and remainder as a division of magnitudes.
    mpz_tdiv_qr(mq.get(), mr.get(), ToMpz(x.get()).get(), ToMpz(y.get()).get());
    EXPECT_EQ(mpz_cmp(ToMpz(q.get()).get(), mq.get()), 0);
    EXPECT_EQ(mpz_cmp(ToMpz(r.get()).get(), mr.get()), 0);
  }
}

TEST_F(RecordTest, PoolIsLastInFirstOutAndKeepsStorage) {
  BigNumPool pool = nullptr;
  BigNum *a = nullptr, *b = nullptr;
  ASSERT_CRYPT_STATUS(BigNumNewFromWord(5, &a, &pool), CRYPT_SUCCESS);
  ASSERT_CRYPT_STATUS(BigNumNewFromWord(7, &b, &pool), CRYPT_SUCCESS);
  // Set so that the check on the second acquired record shows the flag being cleared when a record
  // leaves the pool.
  a->negative = 1;
  UINT64 *aLimbs = a->limbs, *bLimbs = b->limbs;
  // Release sets the caller's pointer to null, so the addresses are saved first for the
  // comparisons below.
  BigNum *aRecord = a, *bRecord = b;
  ASSERT_CRYPT_STATUS(BigNumRelease(&a, &pool), CRYPT_SUCCESS);
  ASSERT_CRYPT_STATUS(BigNumRelease(&b, &pool), CRYPT_SUCCESS);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(pool, bRecord);
  // Read after the releases: the two acquisitions that follow must both be served from the pool,
  // leaving this count unchanged.
  const uint64_t allocations = foundation.AllocationCount();

  BigNum *first = nullptr, *second = nullptr;
  ASSERT_CRYPT_STATUS(BigNumAcquire(&first, &pool), CRYPT_SUCCESS);
  ASSERT_CRYPT_STATUS(BigNumAcquire(&second, &pool), CRYPT_SUCCESS);
  EXPECT_EQ(first, bRecord);
  EXPECT_EQ(second, aRecord);
  EXPECT_EQ(pool, nullptr);
  EXPECT_EQ(foundation.AllocationCount(), allocations);  // no new memory
  EXPECT_EQ(first->limbs, bLimbs);
  EXPECT_EQ(second->limbs, aLimbs);
  EXPECT_EQ(second->limbs[0], 5u);  // old contents are not wiped in the pool
  EXPECT_EQ(second->used, 0u);
  EXPECT_EQ(second->negative, 0);
  EXPECT_EQ(second->next, nullptr);
  BigNumRelease(&first, nullptr);
  BigNumRelease(&second, nullptr);
}

// A record with room: the pooled one that fits best wherever it lies in
// the pool, else the pool's head grown; too large a request leaves the pool
// as it was; and the pool's records all released (wiped) at the end.
TEST_F(RecordTest, AcquireWithRoomTakesTheBestFitThenTheHead) {
  BigNumPool pool = nullptr;
  BigNum *records[3] = {};
  for (UINT32 i = 0; i < 3; ++i) {
    ASSERT_CRYPT_STATUS(BigNumAcquire(&records[i], nullptr), CRYPT_SUCCESS);
    // GrowNoCopy adds one spare limb, hence capacities of 11, 21 and 31 for requests of 10, 20 and
    // 30.
    ASSERT_CRYPT_STATUS(BigNumGrowNoCopy(records[i], 10 * (i + 1)), CRYPT_SUCCESS);  // 11, 21, 31
  }
  BigNum *small = records[0], *middle = records[1], *large = records[2];
  for (BigNum *record : {middle, small, large}) {
    // Release nulls the pointer it is given, so it gets a copy, and small, middle and large stay
    // usable as addresses to compare with. Each release puts its record at the head, so the last
    // one released, large, comes first.
    BigNum *slot = record;
    ASSERT_CRYPT_STATUS(BigNumRelease(&slot, &pool), CRYPT_SUCCESS);  // pool: large, small, middle
  }
  const uint64_t allocations = foundation.AllocationCount();
  BigNum *got = nullptr;
  // Room for 15 limbs is found in the records of 21 and 31. The smaller of the two is taken
  // although it lies last in the pool, and it is unlinked from there without an allocation.
  ASSERT_CRYPT_STATUS(BigNumAcquireWithRoom(&got, 15, &pool), CRYPT_SUCCESS);
  EXPECT_EQ(got, middle);  // not the head, not the largest
  EXPECT_EQ(got->used, 0u);
  EXPECT_EQ(foundation.AllocationCount(), allocations);
  BigNum *big = nullptr;
  // The pool now holds capacities 31 and 11. Neither reaches 40, so the head is taken and grown,
  // and small is left as the only record.
  ASSERT_CRYPT_STATUS(BigNumAcquireWithRoom(&big, 40, &pool), CRYPT_SUCCESS);
  EXPECT_EQ(big, large);  // none fits: the head, grown
  EXPECT_GE(big->capacity, 40u);
  EXPECT_EQ(pool, small);
  // A marker that is not null and is never dereferenced, so the check below shows that a refused
  // request clears the output.
  BigNum *none = reinterpret_cast<BigNum *>(0x1);
  EXPECT_CRYPT_STATUS(BigNumAcquireWithRoom(&none, BIGNUM_MAX_LIMBS + 1, &pool), CRYPT_E_TOO_LARGE);
  EXPECT_EQ(none, nullptr);
  EXPECT_EQ(pool, small);
  EXPECT_EQ(small->next, nullptr);
  // Array address and capacity are copied out because the record itself is released with the pool.
  // The marker in limb 0 makes sure there is something to wipe.
  UINT64 *limbs = small->limbs;
  const UINT32 capacity = small->capacity;
  limbs[0] = 0xBEEF;
  BigNumPoolRelease(&pool);
  EXPECT_EQ(pool, nullptr);
  for (UINT32 i = 0; i < capacity; ++i) EXPECT_EQ(limbs[i], 0u) << i;
  BigNumRelease(&got, nullptr);
  BigNumRelease(&big, nullptr);
}

TEST_F(RecordTest, ReleaseWithoutPoolWipesEveryLimb) {
  BigNum *a = nullptr;
  ASSERT_CRYPT_STATUS(BigNumAcquire(&a, nullptr), CRYPT_SUCCESS);
  // Index 4 brings used to 5, so the array has at least five limbs. Once used is lowered to 1, a
  // wipe that covered only the used limbs would leave 0xDEAD or the value in the last slot behind.
  ASSERT_CRYPT_STATUS(BigNumSetLimb(a, 4, 0xDEAD), CRYPT_SUCCESS);
  a->used = 1;  // limbs beyond used hold values too
  a->limbs[a->capacity - 1] = 0xBEEF;
  UINT64 *limbs = a->limbs;
  UINT32 capacity = a->capacity;
  ASSERT_CRYPT_STATUS(BigNumRelease(&a, nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(a, nullptr);
  // Our foundation never takes memory back, so the array is still readable.
  for (UINT32 i = 0; i < capacity; ++i) EXPECT_EQ(limbs[i], 0u) << i;
}

TEST_F(RecordTest, NullArgumentsAndAllocationFailures) {
  // A marker that is not null, so the failed acquire further down can be seen to set it to null.
  BigNum *p = reinterpret_cast<BigNum *>(0x1);
  EXPECT_CRYPT_STATUS(BigNumAcquire(nullptr, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumRelease(nullptr, nullptr), CRYPT_E_INVALID_ARG);
  // A null pointer to a record and a pointer to a null record are both rejected, so releasing the
  // same variable twice gives an error status.
  BigNum *none = nullptr;
  EXPECT_CRYPT_STATUS(BigNumRelease(&none, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumSetZero(nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumNewFromWord(1, nullptr, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumDuplicate(nullptr, nullptr, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumCopyMagnitude(nullptr, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(BigNumToBytes(nullptr, nullptr, nullptr), CRYPT_E_INVALID_ARG);
  EXPECT_CRYPT_STATUS(FillBytesChecked(nullptr, 0, 4), CRYPT_E_INVALID_ARG);

  test_support::FaultInjector faults(foundation);
  // The next allocation fails, which for an acquire without a pool is the record itself.
  faults.FailNthAllocation(1);
  EXPECT_CRYPT_STATUS(BigNumAcquire(&p, nullptr), CRYPT_E_OUT_OF_MEMORY);
  EXPECT_EQ(p, nullptr);
  // NewFromWord stores only on success.
  BigNum *kept = reinterpret_cast<BigNum *>(0x2);
  // The record is allocated first and succeeds, then its limb array fails. Unlike Acquire, this
  // call leaves the caller's pointer as it was, so the marker must still be there.
  faults.FailNthAllocation(2);  // the limb array
  EXPECT_CRYPT_STATUS(BigNumNewFromWord(9, &kept, nullptr), CRYPT_E_OUT_OF_MEMORY);
  EXPECT_EQ(kept, reinterpret_cast<BigNum *>(0x2));
  // A failed grow leaves value and storage as they were.
  Num a = Make({3});
  // An unchanged address after the failure shows that the old array is given up only once the new
  // one exists.
  UINT64 *limbs = a->limbs;
  faults.FailNthAllocation(1);
  EXPECT_CRYPT_STATUS(BigNumGrow(a.get(), 50), CRYPT_E_OUT_OF_MEMORY);
  EXPECT_EQ(a->limbs, limbs);
  EXPECT_EQ(LimbsOf(a.get()), Limbs{3});
}

struct SetLimbCase {
  const char *name;
  Limbs start;
  UINT32 index;
  // Written at index into start. A zero can shorten the number or leave it alone, but never
  // lengthens it.
  UINT64 value;
  Limbs expected;
  friend void PrintTo(const SetLimbCase &c, std::ostream *os) { *os << c.name; }
};

class SetLimbTest : public BigNumTest, public testing::WithParamInterface<SetLimbCase> {};

TEST_P(SetLimbTest, ExtendsZeroFillsAndTrims) {
  const SetLimbCase &c = GetParam();
  // Starts negative so that each case, even the one trimmed down to zero, also shows that SetLimb
  // leaves the flag alone.
  Num a = Make(c.start, true);
  ASSERT_CRYPT_STATUS(BigNumSetLimb(a.get(), c.index, c.value), CRYPT_SUCCESS);
  EXPECT_EQ(LimbsOf(a.get()), c.expected);
  EXPECT_TRUE(Normalized(a.get()));
  EXPECT_EQ(a->negative, 1);
}

// Trimming goes on past the limb that was set: in {0, 9}, clearing the 9 exposes a zero below,
// which goes too, leaving no limbs. Extending {7, 9} at index 4 sets used to 5 and must write
// zeros to limbs 2 and 3, which may hold old contents.
const SetLimbCase kSetLimbCases[] = {
    {"ZeroAboveChangesNothing", {7, 9}, 5, 0, {7, 9}},
    {"ZeroTopTrims", {7, 9}, 1, 0, {7}},
    {"ZeroTopTrimsToZero", {0, 9}, 1, 0, {}},
    {"ZeroInsideKeepsUsed", {7, 9}, 0, 0, {0, 9}},
    {"ExtendZeroFills", {7, 9}, 4, 1, {7, 9, 0, 0, 1}},
    {"Overwrite", {7, 9}, 1, 5, {7, 5}},
};
INSTANTIATE_TEST_SUITE_P(Cases, SetLimbTest, testing::ValuesIn(kSetLimbCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(RecordTest, BitAccessAndBitLengths) {
  EXPECT_EQ(BitLength32(0), 0u);
  EXPECT_EQ(BitLength32(7), 3u);
  EXPECT_EQ(BitLength32(8), 4u);
  EXPECT_EQ(BitLength32(0x80000000u), 32u);
  // Covers each possible top bit, alone and with bit 0 set as well, since lower bits must not
  // change the length.
  for (UINT32 bit = 0; bit < 64; ++bit) {
    EXPECT_EQ(BitLength64(UINT64{1} << bit), bit + 1);
    EXPECT_EQ(BitLength64((UINT64{1} << bit) | 1), bit + 1);
  }
  EXPECT_EQ(BigNumBitLength(Make({1}).get()), 1u);
  EXPECT_EQ(BigNumBitLength(Make({~UINT64{0}}).get()), 64u);
  EXPECT_EQ(BigNumBitLength(Make({0, 1}).get()), 65u);
  EXPECT_EQ(BigNumBitLength(Empty().get()), 0u);
  Num a = Make({0x5, 0x8000000000000000ull});
  EXPECT_EQ(BigNumTestBit(a.get(), 0), 1u);
  EXPECT_EQ(BigNumTestBit(a.get(), 1), 0u);
  // Bit 127 is bit 63 of limb 1, the highest bit this number stores. Positions from 128 up lie
  // beyond the used limbs and read as 0, so callers need no range check.
  EXPECT_EQ(BigNumTestBit(a.get(), 127), 1u);
  EXPECT_EQ(BigNumTestBit(a.get(), 128), 0u);
  EXPECT_EQ(BigNumTestBit(a.get(), 0xFFFFFFFFu), 0u);
  EXPECT_EQ(BigNumGetLimb(a.get(), 2), 0u);
}

TEST_F(RecordTest, CopiesAndDuplicatesCarryTheRightSign) {
  Num negative = Make({4, 5}, true);
  Num target = Make({1});
  ASSERT_CRYPT_STATUS(BigNumCopy(target.get(), negative.get()), CRYPT_SUCCESS);
  EXPECT_EQ(target->negative, 1);
  EXPECT_EQ(LimbsOf(target.get()), (Limbs{4, 5}));
  // Copy carries the sign over, while CopyMagnitude clears it, even when the target was negative
  // before. Copying a record onto itself is allowed and then only clears the flag.
  ASSERT_CRYPT_STATUS(BigNumCopyMagnitude(target.get(), negative.get()), CRYPT_SUCCESS);
  EXPECT_EQ(target->negative, 0);
  ASSERT_CRYPT_STATUS(BigNumCopyMagnitude(negative.get(), negative.get()), CRYPT_SUCCESS);
  EXPECT_EQ(negative->negative, 0);
  EXPECT_EQ(LimbsOf(negative.get()), (Limbs{4, 5}));
  negative->negative = 1;
  BigNum *copy = nullptr;
  ASSERT_CRYPT_STATUS(BigNumDuplicate(negative.get(), &copy, nullptr), CRYPT_SUCCESS);
  // Takes ownership before the checks, so the duplicate is released however they turn out.
  Num owned(copy);
  EXPECT_EQ(copy->negative, 1);
  EXPECT_EQ(LimbsOf(copy), (Limbs{4, 5}));
  Num word = Empty();
  // SetWord has to clear this leftover flag, or the result would be a negative zero.
  word->negative = 1;
  ASSERT_CRYPT_STATUS(BigNumSetWord(word.get(), 0), CRYPT_SUCCESS);
  EXPECT_EQ(word->used, 0u);
  EXPECT_EQ(word->negative, 0);
}

// ---- Bytes ----

struct ImportCase {
  const char *name;
  // Most significant byte first, the reverse of the limb order: in the sixteen-byte case the last
  // byte, 1, is limb 0 and the leading FF FE sit at the top of limb 1.
  std::vector<UINT8> bytes;
  Limbs limbs;
  friend void PrintTo(const ImportCase &c, std::ostream *os) { *os << c.name; }
};

class ImportTest : public BigNumTest, public testing::WithParamInterface<ImportCase> {};

TEST_P(ImportTest, ImportsNormalizedAndExportsBackMinimal) {
  const ImportCase &c = GetParam();
  BigNum *a = nullptr;
  ASSERT_CRYPT_STATUS(BigNumFromBytes(c.bytes.data(), INT32(c.bytes.size()), &a, nullptr),
                      CRYPT_SUCCESS);
  Num owned(a);
  EXPECT_EQ(LimbsOf(a), c.limbs);
  EXPECT_TRUE(Normalized(a));
  EXPECT_EQ(a->negative, 0);
  INT32 need = -1;
  // With a null buffer the call only reports the length, counted without leading zeros: 8 for the
  // nine-byte case that starts with 0, and 0 for the number zero.
  ASSERT_CRYPT_STATUS(BigNumToBytes(a, nullptr, &need), CRYPT_SUCCESS);
  // Three bytes more than needed, filled with 0xEE, so padding that was skipped would show.
  std::vector<UINT8> out(size_t(need) + 3, 0xEE);
  INT32 length = need + 3;
  ASSERT_CRYPT_STATUS(BigNumToBytes(a, out.data(), &length), CRYPT_SUCCESS);
  EXPECT_EQ(length, need + 3);
  // Fixed-width export: zero padding, then the bytes without leading zeros.
  size_t firstNonZero = 0;
  while (firstNonZero < c.bytes.size() && c.bytes[firstNonZero] == 0) ++firstNonZero;
  // Three zeros of padding and the significant bytes. For {0, 1, ..., 8} that is 11 bytes: three
  // zeros, then 1 to 8. Input that is empty or all zeros leaves just the padding.
  std::vector<UINT8> expected(3 + c.bytes.size() - firstNonZero, 0);
  std::copy(c.bytes.begin() + std::ptrdiff_t(firstNonZero), c.bytes.end(), expected.begin() + 3);
  EXPECT_EQ(out, expected);
}

// The ten zero bytes span two limbs on import and must still be trimmed to none. The nine-byte
// cases cross the limb boundary: a leading 0 needs no second limb, a leading 1 does.
const ImportCase kImportCases[] = {
    {"Empty", {}, {}},
    {"OnlyZeros", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
    {"NineBytesLeadingZero", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {0x0102030405060708ull}},
    {"NineBytesTwoLimbs", {1, 0, 0, 0, 0, 0, 0, 0, 0}, {0, 1}},
    {"OneByte", {0x80}, {0x80}},
    {"SixteenBytes",
     {0xFF, 0xFE, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
     {1, 0xFFFE000000000000ull}},
};
INSTANTIATE_TEST_SUITE_P(Cases, ImportTest, testing::ValuesIn(kImportCases),
                         [](const auto &p) { return std::string(p.param.name); });

TEST_F(RecordTest, ByteConversionBoundsAndErrors) {
  BigNum *a = nullptr;
  UINT8 byte = 0;
  // A negative length is reported as too large, not as an invalid argument.
  EXPECT_CRYPT_STATUS(BigNumFromBytes(&byte, -1, &a, nullptr), CRYPT_E_TOO_LARGE);
  EXPECT_CRYPT_STATUS(BigNumFromBytes(&byte, 0, nullptr, nullptr), CRYPT_E_INVALID_ARG);
  foundation.SetPoolAllocationLimit(1 << 20);
  std::vector<UINT8> big(65536, 1);
  // 65536 bytes would fill exactly 8192 limbs and yet are refused: the byte limit is 65535, which
  // also rounds up to 8192 limbs, as the second import shows.
  ASSERT_CRYPT_STATUS(BigNumFromBytes(big.data(), 65536, &a, nullptr), CRYPT_E_TOO_LARGE);
  ASSERT_NE(a, nullptr);  // the zero record stays for the caller
  EXPECT_EQ(a->used, 0u);
  // The caller owns the record even though the import failed, so it must release it before reusing
  // the pointer.
  BigNumRelease(&a, nullptr);
  ASSERT_CRYPT_STATUS(BigNumFromBytes(big.data(), 65535, &a, nullptr), CRYPT_SUCCESS);
  EXPECT_EQ(a->used, 8192u);
  BigNumRelease(&a, nullptr);

  Num zero = Empty();
  INT32 length = 4;
  UINT8 out[4] = {9, 9, 9, 9};
  // Zero has no bytes of its own, so the whole width is padding and each 9 must be overwritten.
  ASSERT_CRYPT_STATUS(BigNumToBytes(zero.get(), out, &length), CRYPT_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(out, out + 4), std::vector<UINT8>(4, 0));
  Num value = Make({0x0100});
  length = 1;
  out[0] = 9;
  // 0x0100 needs two bytes. The length is checked before anything is written, so the 9 is still
  // there.
  EXPECT_CRYPT_STATUS(BigNumToBytes(value.get(), out, &length), CRYPT_E_BUFFER_TOO_SMALL);
  EXPECT_EQ(out[0], 9);
  // The length is input as well as output, so it is set again before the retry. Three bytes take
  // one byte of padding and then 01 00.
  length = 3;
  ASSERT_CRYPT_STATUS(BigNumToBytes(value.get(), out, &length), CRYPT_SUCCESS);
  EXPECT_EQ(std::vector<UINT8>(out, out + 3), (std::vector<UINT8>{0, 1, 0}));
  EXPECT_EQ(length, 3);
}

}  // namespace
}  // namespace bignum_test
