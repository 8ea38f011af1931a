# SPDX-License-Identifier: BSD-2-Clause-Patent
# The project's commands. `make test` and `make demo` work from a fresh clone.
# Each first installs, through Scripts/bootstrap.sh, what it needs and
# nothing more.
PRESETS := host64 host32 asan fuzz32
JOBS ?= $(shell nproc)

.PHONY: test check demo bench fuzz firmware release mutate build clean

# Configure, build and run the whole suite for the 64-bit host, the 32-bit
# (-m32) build, the sanitizer builds and the platforms; the last lines say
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

# The module as an IA32 PE32 PEIM, with the dependency expression its EDK2
# binary INF names: built with clang and lld alone; its .text per library
# and section sizes printed, and its worst stack depth reported (make
# release publishes both in FIGURES.md).
FIRMWARE_IMAGE := build/firmware/FlashImageVerifyPeim
firmware:
	@bash Scripts/bootstrap.sh firmware
	@cmake --preset firmware >/dev/null && cmake --build --preset firmware
	@python3 Scripts/size_report.py $(FIRMWARE_IMAGE).efi $(FIRMWARE_IMAGE).map build/firmware
	@python3 Scripts/stack_depth.py VerifyFlashImage build/firmware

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

clean:
	rm -rf build
