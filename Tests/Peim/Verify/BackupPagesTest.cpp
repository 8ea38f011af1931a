// SPDX-License-Identifier: BSD-2-Clause-Patent
// How many large calls PEI memory allows, for the service built to keep its
// backup pages (the default) and built to return them (FIV_RETURN_BACKUP_-
// PAGES, this program compiled with RETURNS_BACKUP_PAGES=1). PEI memory is
// modelled by a page budget that holds the caller's buffer and two backups:
// kept pages make the third call fail; returned ones let every call run,
// where the services table has FreePages (PI 1.7 and later).
#include <gtest/gtest.h>

#include <cstring>

#include "Host/ModuleRunner.h"
#include "Host/PeiFoundation.h"
#include "Host/RsaSigner.h"
#include "Host/VolumeBuilder.h"
#include "Peim/Guids.h"
#include "Peim/Verify/FlashImageVerify.h"
#include "Tests/Support/StatusAssertions.h"

namespace {

using host::Bytes;

constexpr size_t kImageBytes = 4 << 20;
constexpr UINTN kBackupPages = kImageBytes / EFI_PAGE_SIZE + 1;
constexpr UINTN kBufferPages = (kImageBytes + 256) / EFI_PAGE_SIZE + 1;

class BackupPagesTest : public testing::Test {
 protected:
  void SetUp() override {
    host::RsaKey key = host::RsaKey::Generate(2048, host::ModuleExponent());
    foundation.AddVolume(host::VolumeBuilder()
                             .AddFile(host::RawFile(gImageSigningKeyFileGuid, key.Modulus()))
                             .Build());
    foundation.DispatchPeim(PeimEntry);
    VOID *found = nullptr;
    ASSERT_STATUS(foundation.LocatePpi(gFlashImageVerifyPpiGuid, 0, nullptr, &found), EFI_SUCCESS);
    ppi = static_cast<const FLASH_IMAGE_VERIFY_PPI *>(found);
    // The caller's buffer in PEI memory, then room for two backups.
    foundation.SetPageBudget(kBufferPages + 2 * kBackupPages);
    EFI_PHYSICAL_ADDRESS address = 0;
    ASSERT_STATUS(foundation.AllocatePages(EfiBootServicesData, kBufferPages, &address),
                  EFI_SUCCESS);
    buffer = reinterpret_cast<UINT8 *>(static_cast<uintptr_t>(address));
    for (size_t i = 0; i < kImageBytes; ++i) image.push_back(UINT8(i * 2654435761u >> 24));
    Bytes digest = host::OpenSslDigest(host::Digest::kSha256, image.data(), image.size());
    Bytes signature = key.SignDigest(host::Digest::kSha256, digest, host::Payload::kDigestInfo);
    image.insert(image.end(), signature.begin(), signature.end());
  }

  // One call on the buffer, checked to leave it as it was.
  EFI_STATUS Verify() {
    std::memcpy(buffer, image.data(), image.size());
    EFI_STATUS status = ppi->VerifyFlashImage(buffer, image.size());
    EXPECT_EQ(std::memcmp(buffer, image.data(), image.size()), 0);
    return status;
  }

  host::PeiFoundation foundation;
  const FLASH_IMAGE_VERIFY_PPI *ppi = nullptr;
  UINT8 *buffer = nullptr;
  Bytes image;
};

TEST_F(BackupPagesTest, ThirdLargeCallFitsOnlyWhenPagesAreReturned) {
  EXPECT_STATUS(Verify(), EFI_SUCCESS);
  EXPECT_STATUS(Verify(), EFI_SUCCESS);
#if RETURNS_BACKUP_PAGES
  EXPECT_STATUS(Verify(), EFI_SUCCESS);
  EXPECT_EQ(foundation.FreedPages(), 3 * kBackupPages);
#else
  EXPECT_STATUS(Verify(), EFI_SECURITY_VIOLATION);  // no pages for the backup
  EXPECT_EQ(foundation.FreedPages(), 0u);
#endif
}

// Before PI 1.7 the table has no FreePages: the pages stay taken.
TEST_F(BackupPagesTest, TableWithoutFreePagesKeepsThem) {
  foundation.SetServicesRevision((1u << 16) | 60u);
  EXPECT_STATUS(Verify(), EFI_SUCCESS);
  EXPECT_STATUS(Verify(), EFI_SUCCESS);
  EXPECT_STATUS(Verify(), EFI_SECURITY_VIOLATION);
  EXPECT_EQ(foundation.FreedPages(), 0u);
}

}  // namespace
