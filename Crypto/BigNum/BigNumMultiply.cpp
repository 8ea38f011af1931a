// The record-level products and the two routing entries through which
// every product and square passes.
#include "Crypto/BigNum/BigNumInternal.h"

CRYPT_STATUS BigNumMulLow(BigNum *r, CONST BigNum *a, CONST BigNum *b, UINT32 resultLimbs) {
  r->used = 0;
  if (a->used == 0 || b->used == 0) {
    return BigNumSetZero(r);
  }
  // Faster kernels for whole products of equal-size operands branch off
  // here, when a->used == b->used == n and resultLimbs == 2n: the 8-limb
  // comba kernel first, then Karatsuba for n = 16, 32, 64, ...
  return BigNumMulSchoolbook(r, a, b, resultLimbs);
}

CRYPT_STATUS BigNumSqrLow(BigNum *r, CONST BigNum *a, UINT32 resultLimbs) {
  r->used = 0;
  if (a->used == 0) {
    return BigNumSetZero(r);
  }
  // Faster kernels for whole squares (resultLimbs == 2 * a->used) branch
  // off here: comba for 8 limbs, then Karatsuba for 16, 32, 64, ...
  return BigNumSqrSchoolbook(r, a, resultLimbs);
}

CRYPT_STATUS BigNumMulMagnitude(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  if (a == b) {
    return BigNumSqrLow(r, a, 2 * a->used);
  }
  return BigNumMulLow(r, a, b, a->used + b->used);
}

CRYPT_STATUS BigNumMul(BigNum *r, CONST BigNum *a, CONST BigNum *b) {
  CRYPT_STATUS status = BigNumMulMagnitude(r, a, b);
  r->negative = a == b ? 0 : (a->negative ^ b->negative);
  return status;
}
