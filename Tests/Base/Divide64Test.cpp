// SPDX-License-Identifier: BSD-2-Clause-Patent
// Divide64 against the compiler's own 64-bit division: the edges of each of
// its three paths (a 32-bit divisor below and above the dividend's high
// word, a divisor of 33 to 64 bits, where the estimate is one short or
// exact) and random operands of every pair of bit lengths.
#include <gtest/gtest.h>

#include <random>

#include "Base/Runtime/Divide64.h"

namespace {

void ExpectQuotientAndRemainder(UINT64 dividend, UINT64 divisor) {
  UINT64 remainder = 0xA5A5A5A5A5A5A5A5ull;
  const UINT64 quotient = Divide64(dividend, divisor, &remainder);
  EXPECT_EQ(quotient, dividend / divisor) << dividend << " / " << divisor;
  EXPECT_EQ(remainder, dividend % divisor) << dividend << " % " << divisor;
}

TEST(Divide64, EdgesOfEachPath) {
  const UINT64 max = ~0ull;
  const UINT64 cases[][2] = {
      {0, 1},
      {1, 1},
      {max, 1},
      {max, 2},
      {max, 3},
      {0xFFFFFFFFull, 0xFFFFFFFFull},
      {0x100000000ull, 0xFFFFFFFFull},
      // The high word equal to, just below and above a 32-bit divisor.
      {0x12345678FFFFFFFFull, 0x12345678ull},
      {0x12345677FFFFFFFFull, 0x12345678ull},
      {0x1234567900000000ull, 0x12345678ull},
      {max, 0xFFFFFFFFull},
      {max, 0x80000000ull},
      // Divisors of 33 bits and of 64, with the dividend below, equal to
      // and above them; and quotients whose estimate comes out one short.
      {0x100000000ull, 0x100000001ull},
      {0x100000001ull, 0x100000001ull},
      {max, 0x100000000ull},
      {max, 0x100000001ull},
      {max, max},
      {max - 1, max},
      {max, 0x8000000000000000ull},
      {0x7FFFFFFFFFFFFFFFull, 0x8000000000000000ull},
      {max, 0x80000000FFFFFFFFull},
      {0xFFFFFFFF00000000ull, 0x00000001FFFFFFFFull},
      {0x8000000000000000ull, 0x00000001FFFFFFFFull},
      {max, 0x00000001FFFFFFFFull},
  };
  for (const auto &c : cases) ExpectQuotientAndRemainder(c[0], c[1]);
}

TEST(Divide64, ByZeroGivesAllOnesAndNoRemainder) {
  UINT64 remainder = 7;
  EXPECT_EQ(Divide64(12345, 0, &remainder), ~0ull);
  EXPECT_EQ(remainder, 0u);
}

TEST(Divide64, RandomOperandsOfEveryLength) {
  std::mt19937_64 random(0x64D1u);
  for (int dividendBits = 1; dividendBits <= 64; ++dividendBits) {
    for (int divisorBits = 1; divisorBits <= 64; ++divisorBits) {
      for (int i = 0; i < 20; ++i) {
        // The top bit of each set, so that the lengths are as named.
        const UINT64 dividend = (random() >> (64 - dividendBits)) | (1ull << (dividendBits - 1));
        const UINT64 divisor = (random() >> (64 - divisorBits)) | (1ull << (divisorBits - 1));
        ExpectQuotientAndRemainder(dividend, divisor);
      }
    }
  }
}

}  // namespace
