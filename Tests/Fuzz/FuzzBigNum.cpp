// SPDX-License-Identifier: BSD-2-Clause-Patent
// The multi-precision library against GMP: the input is a sequence of
// operations on four numbers (import, add, subtract, shifts, multiply,
// square, division, exponentiation, inverse), each result checked.
#include <gmp.h>

#include "Crypto/ModExp/ModExp.h"
#include "Crypto/ModExp/Montgomery.h"
#include "Host/PeiFoundation.h"
#include "Tests/Fuzz/FuzzSupport.h"

namespace {

// The register numbers are cut out of the operation byte with a mask of 3, so a different count
// needs different masks and shifts below.
constexpr int kRegisters = 4;
constexpr uint32_t kMaxImportBytes = 600;

// Both members must stand for the same number between steps; an operation that changes one has to
// change the other.
struct Register {
  BigNum *ours = nullptr;
  mpz_t gmp;
};

// The target must already be initialized. Limbs are passed least significant first, as 8-byte
// words in native byte order. The sign is applied last because mpz_import yields a non-negative
// number.
void ToMpz(const BigNum *a, mpz_t out) {
  if (a->used == 0) {
    mpz_set_ui(out, 0);
  } else {
    std::vector<unsigned long long> limbs(a->limbs, a->limbs + a->used);
    mpz_import(out, limbs.size(), -1, 8, 0, 0, limbs.data());
  }
  if (a->negative) mpz_neg(out, out);
}

// Our value (sign included, a zero's flag ignored) must equal GMP's.
void Agree(const BigNum *a, mpz_srcptr expected, const char *what) {
  // The top limb in use must not be zero. A value with spare leading limbs could compare equal
  // here and still mislead code that relies on the used count.
  fuzz::Check(a->used == 0 || a->limbs[a->used - 1] != 0, "not normalized");
  mpz_t mine;
  mpz_init(mine);
  ToMpz(a, mine);
  if (a->used == 0) mpz_set_ui(mine, 0);
  if (mpz_cmp(mine, expected) != 0) {
    std::fprintf(stderr, "%s: ours ", what);
    mpz_out_str(stderr, 16, mine);
    std::fprintf(stderr, " gmp ");
    mpz_out_str(stderr, 16, expected);
    std::fprintf(stderr, "\n");
    fuzz::Fail(what);
  }
  mpz_clear(mine);
}

// A false result tells the caller to leave the GMP number alone. The comparison that follows an
// in-place operation then also proves that a failed call left our number unchanged.
bool Ok(CRYPT_STATUS status) {
  // The only failures the inputs may cause are the library's limits.
  fuzz::Check(
      status == CRYPT_SUCCESS || status == CRYPT_E_TOO_LARGE || status == CRYPT_E_OUT_OF_MEMORY,
      "unexpected status");
  return status == CRYPT_SUCCESS;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz::Reader in(data, size);
  host::PeiFoundation foundation;
  foundation.SetFillNewMemory(false);
  BigNumPool pool = nullptr;
  Register r[kRegisters];
  for (Register &reg : r) {
    mpz_init(reg.gmp);
    BigNumAcquire(&reg.ours, nullptr);
  }
  mpz_t t;
  mpz_init(t);
  // The step limit bounds the work of one input, since repeated squaring can double the size of a
  // number each time.
  for (int step = 0; step < 24 && !in.Empty(); ++step) {
    // The low four bits select the operation, the next two register a and the top two register b.
    // For example 0x91 adds register 2 to register 1. Both fields may name the same register, so
    // aliased operands are tested too.
    uint8_t op = in.Byte();
    Register &a = r[(op >> 4) & 3];
    Register &b = r[(op >> 6) & 3];
    switch (op & 15) {
      case 0: {  // import big-endian bytes
        // The length is a multiple of three reduced modulo 600: a byte of 199 gives 597, 200 gives
        // 0 and 255 gives 165.
        std::vector<uint8_t> bytes = in.Bytes(in.Byte() * 3 % kMaxImportBytes);
        BigNumRelease(&a.ours, nullptr);
        fuzz::Check(
            BigNumFromBytes(bytes.data(), int(bytes.size()), &a.ours, &pool) == CRYPT_SUCCESS,
            "import");
        if (bytes.empty())
          mpz_set_ui(a.gmp, 0);
        else
          mpz_import(a.gmp, bytes.size(), 1, 1, 0, 0, bytes.data());
        break;
      }
      case 1:
        if (Ok(BigNumAdd(a.ours, b.ours, &pool))) mpz_add(a.gmp, a.gmp, b.gmp);
        Agree(a.ours, a.gmp, "add");
        break;
      case 2:
        if (Ok(BigNumSub(a.ours, b.ours, &pool))) mpz_sub(a.gmp, a.gmp, b.gmp);
        Agree(a.ours, a.gmp, "sub");
        break;
      case 3: {
        // Shifts reach 1499 bits, which is 23 whole limbs and 27 bits, so both the limb move and
        // the bit move are exercised.
        uint32_t n = in.U16() % 1500;
        if (Ok(BigNumShiftLeft(a.ours, n))) mpz_mul_2exp(a.gmp, a.gmp, n);
        Agree(a.ours, a.gmp, "shift left");
        break;
      }
      case 4: {
        uint32_t n = in.U16() % 1500;
        BigNumShiftRight(a.ours, n);
        mpz_tdiv_q_2exp(a.gmp, a.gmp, n);  // magnitudes shift, the sign stays
        Agree(a.ours, a.gmp, "shift right");
        break;
      }
      case 5:
      case 6: {  // product (or square) into a fresh record, then a := it
        // The product needs its own record because a is still being read. On success the old a is
        // released and p takes its place; on failure p is released and a keeps its value.
        BigNum *p = nullptr;
        BigNumAcquire(&p, &pool);
        bool square = (op & 15) == 6;
        if (Ok(BigNumMul(p, a.ours, square ? a.ours : b.ours))) {
          mpz_mul(a.gmp, a.gmp, square ? a.gmp : b.gmp);
          BigNumRelease(&a.ours, &pool);
          a.ours = p;
          Agree(a.ours, a.gmp, square ? "square" : "product");
        } else {
          BigNumRelease(&p, &pool);
        }
        break;
      }
      case 7: {  // division of magnitudes
        // A zero divisor has no quotient, and GMP would abort on it, so the step is skipped.
        if (b.ours->used == 0) break;
        BigNum *q = nullptr, *rem = nullptr;
        BigNumAcquire(&q, &pool);
        BigNumAcquire(&rem, &pool);
        if (Ok(BigNumDivMod(q, a.ours, b.ours, rem, &pool))) {
          mpz_t ax, bx;
          mpz_inits(ax, bx, nullptr);
          mpz_abs(ax, a.gmp);
          mpz_abs(bx, b.gmp);
          // The remainder overwrites ax, which GMP allows for an input; the quotient goes to t
          // because the two outputs must be different variables.
          mpz_tdiv_qr(t, ax, ax, bx);
          Agree(q, t, "quotient");
          Agree(rem, ax, "remainder");
          mpz_clears(ax, bx, nullptr);
        }
        BigNumRelease(&q, &pool);
        BigNumRelease(&rem, &pool);
        break;
      }
      case 8:
      case 9: {  // a := |a|^|c| mod |b|, c the next register
        // The exponent register wraps around, so register 3 is followed by register 0, and it may
        // be the same register as b.
        Register &e = r[(((op >> 4) & 3) + 1) & 3];
        // The modulus is held to 40 limbs (2560 bits) and the exponent to 4 limbs (256 bits) to
        // keep a single step affordable.
        if (b.ours->used == 0 || b.ours->used > 40 || e.ours->used > 4) break;
        BigNum *ax = nullptr, *mx = nullptr, *ex = nullptr, *result = nullptr;
        // Working on copies lets the signs be cleared without disturbing the registers.
        BigNumDuplicate(a.ours, &ax, nullptr);
        BigNumDuplicate(b.ours, &mx, nullptr);
        BigNumDuplicate(e.ours, &ex, nullptr);
        ax->negative = mx->negative = ex->negative = 0;
        if (Ok(BigNumExpMod(ax, ex, mx, &result, &pool))) {
          mpz_t base, mod, exp;
          mpz_inits(base, mod, exp, nullptr);
          mpz_abs(base, a.gmp);
          mpz_abs(mod, b.gmp);
          mpz_abs(exp, e.gmp);
          // The entry's own rules: 0^e = 0 (also for e = 0), and x^0 = 1
          // whatever the modulus (even 1).
          if (mpz_sgn(base) == 0)
            mpz_set_ui(t, 0);
          else if (mpz_sgn(exp) == 0)
            mpz_set_ui(t, 1);
          else
            mpz_powm(t, base, exp, mod);
          Agree(result, t, "expmod");
          mpz_clears(base, mod, exp, nullptr);
          BigNumRelease(&result, &pool);
        }
        BigNumRelease(&ax, nullptr);
        BigNumRelease(&mx, nullptr);
        BigNumRelease(&ex, nullptr);
        break;
      }
      case 10: {  // inverse of |a| modulo |b| > 1
        if (mpz_cmpabs_ui(b.gmp, 1) <= 0 || b.ours->used > 40) break;
        BigNum *ax = nullptr, *mx = nullptr, *x = nullptr;
        BigNumDuplicate(a.ours, &ax, nullptr);
        BigNumDuplicate(b.ours, &mx, nullptr);
        ax->negative = mx->negative = 0;
        if (Ok(BigNumInvMod(ax, mx, &x, &pool))) {
          mpz_t base, mod, g, check;
          mpz_inits(base, mod, g, check, nullptr);
          mpz_abs(base, a.gmp);
          mpz_abs(mod, b.gmp);
          mpz_gcd(g, base, mod);
          ToMpz(x, check);
          // The result has to be the reduced, non-negative representative, which the congruence
          // below would not show.
          fuzz::Check(mpz_sgn(check) >= 0 && mpz_cmp(check, mod) < 0, "inverse out of range");
          mpz_mul(check, check, base);
          mpz_sub(check, check, g);
          // This covers operands without a true inverse as well. For a = 3 and m = 7, x = 5 gives
          // 15 - 1 = 14, a multiple of 7; for a = 4 and m = 6, x = 2 gives 8 - 2 = 6.
          fuzz::Check(mpz_divisible_p(check, mod), "a * x is not gcd(a, m) mod m");
          mpz_clears(base, mod, g, check, nullptr);
          BigNumRelease(&x, &pool);
        }
        BigNumRelease(&ax, nullptr);
        BigNumRelease(&mx, nullptr);
        break;
      }
      default: {  // compare magnitudes
        int expected = mpz_cmpabs(a.gmp, b.gmp);
        int ours = BigNumCompareMagnitude(a.ours, b.ours);
        // Just the signs are compared, since GMP promises no particular magnitude for its result.
        fuzz::Check((expected > 0) == (ours > 0) && (expected < 0) == (ours < 0), "compare");
        break;
      }
    }
    // Keep the sign flag of a zero out of the comparison: GMP has no -0.
    if (a.ours->used == 0) mpz_set_ui(a.gmp, 0);
  }
  for (Register &reg : r) {
    BigNumRelease(&reg.ours, nullptr);
    mpz_clear(reg.gmp);
  }
  mpz_clear(t);
  return 0;
}
