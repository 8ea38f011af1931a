# SPDX-License-Identifier: BSD-2-Clause-Patent
# The project's commands. `make test` and `make demo` work from a fresh clone.
# Each first installs, through Scripts/bootstrap.sh, what it needs and
# nothing more.
PRESETS := host64 host32 asan fuzz32
JOBS ?= $(shell nproc)

.PHONY: test check demo bench fuzz firmware release mutate platform fresh help build clean

# Configure, build and run the whole suite for the 64-bit host, the 32-bit
# (-m32) build, the sanitizer builds and the boot tests; the last lines say
# what passed.
test:
	@bash Scripts/bootstrap.sh test
	@bash Scripts/run-tests.sh $(PRESETS)

# The edit-test cycle: the 64-bit host build and its unit tests only.
check:
	@bash Scripts/bootstrap.sh check
	@bash Scripts/check.sh

build:
	@bash Scripts/bootstrap.sh check
	@cmake --preset host64 >/dev/null
	@cmake --build --preset host64 -j $(JOBS) >build-host64.log 2>&1 || { tail -n 40 build-host64.log; exit 1; }
	@rm -f build-host64.log

demo: build
	@./build/host64/Tools/flashtool demo

bench:
	@bash Scripts/bootstrap.sh bench
	@bash Scripts/run-bench.sh

# The module as IA32 PE32 and X64 PE32+ PEIMs, in the EDK2 package with the
# dependency expression its binary INFs name: built with clang and lld
# alone; the default image's .text per library and section sizes printed
# for each architecture, and its worst stack depth reported (make release
# publishes every image's in FIGURES.md).
firmware:
	@bash Scripts/bootstrap.sh firmware
	@cmake --preset firmware >/dev/null && cmake --build --preset firmware
	@for dir in build/firmware build/firmware/X64; do \
	  python3 Scripts/size_report.py $$dir/FlashImageVerifyPeim.efi $$dir/FlashImageVerifyPeim.map $$dir && \
	  python3 Scripts/stack_depth.py VerifyFlashImage $$dir | head -n 1 || exit 1; \
	done

# The archive a platform takes into its tree (Scripts/release.sh).
release:
	@bash Scripts/bootstrap.sh firmware
	@bash Scripts/release.sh

# Every fuzz harness for FUZZ_SECONDS (default 180) seconds.
fuzz:
	@bash Scripts/bootstrap.sh test
	@bash Scripts/fuzz.sh

# Mutation testing of the code that decides a verdict (Scripts/mutate.py):
# the report goes to build/mutate/report.md. MUTATE_ARGS passes options,
# e.g. MUTATE_ARGS="--only RsaPkcs1".
mutate:
	@bash Scripts/bootstrap.sh check
	@python3 Scripts/mutate.py $(MUTATE_ARGS)

# The release archive taken into OVMF built from EDK2's source through its
# FDF lines and booted: OvmfPkgIa32 and OvmfPkgIa32X64 from bookworm's EDK2
# (2022.11), OvmfPkgX64 and OvmfPkgIa32 from trixie's (2025.02). CI runs it
# after make test; its verdicts go to build/platform/verdicts.txt. Where
# EDK2's source cannot be had, it says why and that it skipped them.
platform: build
	@bash Scripts/bootstrap.sh test
	@bash Tests/Platform/edk2-test.sh platform build/host64/Tools/flashtool build/platform; status=$$?; \
	  if [ $$status -eq 77 ]; then echo "platform: SKIPPED (the line above says why)"; exit 0; fi; exit $$status

# make test and make demo in a fresh Debian bookworm root made with
# debootstrap, run as a new user would (Scripts/fresh-check.sh): run it when
# the bootstrap or the build's tool list changes.
fresh:
	@bash Scripts/fresh-check.sh

# The commands, one line each: the README's list.
help:
	@awk '/^## Commands/ {on = 1} on && /^make / {print} on && /^## / && !/Commands/ {exit}' README.md

clean:
	rm -rf build
