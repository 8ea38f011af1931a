# SPDX-License-Identifier: BSD-2-Clause-Patent
# The project's commands. `make test` and `make demo` work from a fresh clone.
PRESETS := host64 host32 asan fuzz32
JOBS ?= $(shell nproc)

.PHONY: test demo bench fuzz firmware bootstrap build clean

bootstrap:
	@bash Scripts/bootstrap.sh

# Configure, build and run the whole suite for the 64-bit host, the 32-bit
# (-m32) build and the sanitizer build; the last lines say what passed.
test: bootstrap
	@bash Scripts/run-tests.sh $(PRESETS)

build: bootstrap
	@cmake --preset host64 >/dev/null
	@cmake --build --preset host64 -j $(JOBS) >build-host64.log 2>&1 || { tail -n 40 build-host64.log; exit 1; }
	@rm -f build-host64.log

demo: build
	@./build/host64/Tools/flashtool demo

bench: bootstrap
	@bash Scripts/run-bench.sh

# The module as an IA32 PE32 PEIM: built, checked for loading in place, with
# the dependency expression its EDK2 binary INF names; its .text per library
# and section sizes printed (and written into the README's table), and its
# worst stack depth reported.
FIRMWARE_IMAGE := build/firmware/FlashImageVerifyPeim
firmware: build
	@cmake --preset firmware >/dev/null && cmake --build --preset firmware
	@./build/host64/Tools/flashtool pecheck $(FIRMWARE_IMAGE).efi
	@./build/host64/Tools/flashtool ffs depex -o $(FIRMWARE_IMAGE).depex
	@python3 Scripts/size_report.py $(FIRMWARE_IMAGE).efi $(FIRMWARE_IMAGE).map build/firmware \
	  --readme README.md --write
	@python3 Scripts/stack_depth.py VerifyFlashImage build/firmware

# Every fuzz harness for FUZZ_SECONDS (default 180) seconds.
fuzz: bootstrap
	@bash Scripts/fuzz.sh

clean:
	rm -rf build
