# SPDX-License-Identifier: MIT
# The user's door: each goal first installs what is missing (as root on
# Debian or Ubuntu), then builds with CMake. `make help` lists the goals,
# from the `## ` comment on each goal's line below.
#
# The goals users run build what ships and nothing else: a build folder they
# make has the tests switched off. `make test` switches them on in the same
# folders, so that nothing is compiled twice, and they stay on there (a later
# user goal switching them off would make the next `make test` compile every
# test again).

BUILD ?= build
WIN_BUILD := $(BUILD)/win32
NATIVE_BUILD := $(BUILD)/native
LINUX_BUILD := $(BUILD)/linux
FUZZ_BUILD := $(BUILD)/fuzz
WASM_BUILD := $(BUILD)/wasm
WEB_DIR := $(BUILD)/web
WIN64_BUILD := $(BUILD)/win64
ARM64_BUILD := $(BUILD)/aarch64
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600
DIST_DIR := $(BUILD)/dist
# Each of these build folders packs its archive into its own dist/.
DIST_BUILDS := $(WIN_BUILD) $(LINUX_BUILD) $(ARM64_BUILD)
PREFIX ?= /usr/local
# CI (which sets CI=true) builds with warnings as errors.
WERROR := $(if $(filter true 1,$(CI)),ON,OFF)
# Switched on by make test (tests) and make bench (benchmarks) alone.
TESTS := OFF
BENCH := OFF

# The values a user gives for a goal reach its scripts in the environment,
# as they are: taken unexpanded, so that a `$` in a file name stays a `$`
# (and a `$(shell …)` in one never runs). They are never pasted into a
# command line here.
USER_VALUES := A B DESTDIR PREFIX OFX_DIR
$(foreach value,$(USER_VALUES),$(if $(filter undefined,$(origin $(value))),,\
  $(eval override $(value) := $$(value $(value)))$(eval export $(value))))

# A value given on make's command line also reaches every make below this one
# in MAKEFLAGS, where it is read as make text again: in CMake's generated
# Makefiles (cmake --build, try_compile) a `$(shell …)` in DESTDIR would run.
# So no command-line value goes down that way: the user values go in the
# environment (above), and the build's own settings are exported as given.
MAKEOVERRIDES :=
export BUILD JOBS FUZZ_SECONDS CI

# A folder's name as one shell word, whatever it holds (spaces, quotes).
quote = '$(subst ','\'',$(1))'
# The absolute name of a build folder, as one shell word.
abs_dir = $(call quote,$(if $(filter /%,$(1)),$(1),$(CURDIR)/$(1)))
# The tests' switch for the build folder $(1): on for make test; off for a
# new folder; else as the folder has it.
tests_switch = $(if $(filter ON,$(TESTS)),-DDIAMOND_BUILD_TESTS=ON,\
	$$(test -f $(call quote,$(1))/CMakeCache.txt || echo -DDIAMOND_BUILD_TESTS=OFF))

CMAKE_WIN = cmake -S . -B $(call quote,$(WIN_BUILD)) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
	-DDIAMOND_WERROR=$(WERROR) $(call tests_switch,$(WIN_BUILD)) -DDIAMOND_BUILD_BENCH=$(BENCH) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	-DDIAMOND_WIN64_BUILD_DIR=$(call abs_dir,$(WIN64_BUILD)) \
	-DDIAMOND_LINUX_BUILD_DIR=$(call abs_dir,$(LINUX_BUILD))
CMAKE_NATIVE = cmake -S . -B $(call quote,$(NATIVE_BUILD)) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DDIAMOND_SANITIZE=ON -DDIAMOND_WERROR=$(WERROR)
# The frei0r plug-in as hosts load it (no sanitizers), with the tests that
# run it in melt and GStreamer.
# The other builds' folders serve the tests alone, so CMake's word on an
# unused value is not wanted when they are off (here and in the Windows
# builds).
CMAKE_LINUX = cmake -S . -B $(call quote,$(LINUX_BUILD)) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
	-DDIAMOND_SANITIZE=OFF -DDIAMOND_WERROR=$(WERROR) $(call tests_switch,$(LINUX_BUILD)) \
	-DDIAMOND_HOST_TESTS=ON -DDIAMOND_WIN_BUILD_DIR=$(call abs_dir,$(WIN_BUILD)) \
	-DDIAMOND_ARM64_BUILD_DIR=$(call abs_dir,$(ARM64_BUILD))
# Linux on arm64, cross-built against Debian's own arm64 packages, which
# cmake/arm64-root.sh unpacks once per machine (under /var/cache) and names;
# its tests run under qemu-aarch64.
CMAKE_ARM64 = root=$$(sh cmake/arm64-root.sh) && cmake -S . -B $(call quote,$(ARM64_BUILD)) \
	-DCMAKE_BUILD_TYPE=Release -DDIAMOND_WERROR=$(WERROR) $(call tests_switch,$(ARM64_BUILD)) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake -DDIAMOND_ARM64_ROOT="$$root"
# The 64-bit Windows plug-ins (OpenFX, frei0r, OBS) and their tests, run under
# 64-bit Wine; the OBS tests take the model programs of the Linux build.
CMAKE_WIN64 = cmake -S . -B $(call quote,$(WIN64_BUILD)) --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
	-DDIAMOND_WERROR=$(WERROR) $(call tests_switch,$(WIN64_BUILD)) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake \
	-DDIAMOND_LINUX_BUILD_DIR=$(call abs_dir,$(LINUX_BUILD))
CMAKE_FUZZ = CC=clang CXX=clang++ cmake -S . -B $(call quote,$(FUZZ_BUILD)) \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIAMOND_SANITIZE=ON -DDIAMOND_BUILD_FUZZER=ON \
	-DDIAMOND_WERROR=$(WERROR)
# Debian's emscripten runs its optimiser under node, which finds the
# optimiser's modules only through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs
CMAKE_WASM = $(EMSCRIPTEN_ENV) emcmake cmake -S web -B $(call quote,$(WASM_BUILD)) \
	-DCMAKE_BUILD_TYPE=Release $(call tests_switch,$(WASM_BUILD)) -DDIAMOND_BUILD_BENCH=$(BENCH) \
	-DDIAMOND_WEB_DIR=$(call abs_dir,$(WEB_DIR))

.PHONY: all help deps build test-builds win win64 native linux linux-build arm64 deb fuzz-build test lint demo demo-dll bench
.PHONY: fuzz dist install check-install clean format web web-build bench-web

all: deps build ## build what ships: the DLL and fxhost, the frei0r, OpenFX and OBS plug-ins, the luma maps

help: ## list the goals
	@sed -n 's/^\([a-z0-9-]*\):.*## \(.*\)/  make \1|\2/p' $(firstword $(MAKEFILE_LIST)) | \
		awk -F'|' '{ sub(/ all$$/, "", $$1); printf "%-18s %s\n", $$1, $$2 }'

deps:
	@sh cmake/install-deps.sh

build: win linux-build win64

# What make test runs its tests in: the same folders, tests on.
test-builds:
	@$(MAKE) --no-print-directory win linux-build win64 native arm64 TESTS=ON

win:
	@$(CMAKE_WIN) >/dev/null
	@cmake --build $(call quote,$(WIN_BUILD)) -j $(JOBS)

win64:
	@$(CMAKE_WIN64) >/dev/null
	@cmake --build $(call quote,$(WIN64_BUILD)) -j $(JOBS)

native:
	@$(CMAKE_NATIVE) >/dev/null
	@cmake --build $(call quote,$(NATIVE_BUILD)) -j $(JOBS)

linux: ## the Linux build alone: frei0r, OpenFX and OBS plug-ins, diamondfade-luma, and what tools/transition-video runs (melt, FFmpeg)
	@sh cmake/install-deps.sh linux
	@$(MAKE) --no-print-directory linux-build

linux-build:
	@$(CMAKE_LINUX) >/dev/null
	@cmake --build $(call quote,$(LINUX_BUILD)) -j $(JOBS)

arm64: ## the Linux plug-ins and tools for arm64 (AArch64), cross-built into build/aarch64/
	@sh cmake/install-deps.sh arm64
	@$(CMAKE_ARM64) >/dev/null
	@cmake --build $(call quote,$(ARM64_BUILD)) -j $(JOBS)

deb: ## the Debian packages for amd64 and arm64, written to build/dist/
	@sh cmake/install-deps.sh deb
	@$(MAKE) --no-print-directory linux-build arm64
	@cmake --build $(call quote,$(LINUX_BUILD)) --target deb
	@cmake --build $(call quote,$(ARM64_BUILD)) --target deb

web-build:
	@$(CMAKE_WASM) >/dev/null
	@$(EMSCRIPTEN_ENV) cmake --build $(call quote,$(WASM_BUILD)) -j $(JOBS)

web: ## the page in the browser (WebAssembly), written to build/web/
	@sh cmake/install-deps.sh web
	@$(MAKE) --no-print-directory web-build
	@echo "The page is in $(WEB_DIR)/; serve it with:  python3 -m http.server -d $(call quote,$(WEB_DIR))"

fuzz-build:
	@$(CMAKE_FUZZ) -DDIAMOND_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(call quote,$(FUZZ_BUILD)) -j $(JOBS)

# The fuzzer runs for 30 seconds here; `make fuzz` runs it for FUZZ_SECONDS.
test: ## build and run every test (what CI runs)
	@sh cmake/install-deps.sh test
	@sh cmake/lint.sh
	@$(MAKE) --no-print-directory test-builds
	@$(MAKE) --no-print-directory fuzz-build FUZZ_SECONDS=30
	@$(MAKE) --no-print-directory web-build TESTS=ON
	ctest --test-dir $(call quote,$(NATIVE_BUILD)) --output-on-failure -j $(JOBS)
	ctest --test-dir $(call quote,$(FUZZ_BUILD)) --output-on-failure
	@grep -E 'stat::number_of_executed_units' $(call quote,$(FUZZ_BUILD))/Testing/Temporary/LastTest.log
	ctest --test-dir $(call quote,$(WIN_BUILD)) --output-on-failure -j $(JOBS)
	ctest --test-dir $(call quote,$(LINUX_BUILD)) --output-on-failure -j $(JOBS)
	ctest --test-dir $(call quote,$(WASM_BUILD)) --output-on-failure -j $(JOBS)
	ctest --test-dir $(call quote,$(WIN64_BUILD)) --output-on-failure -j $(JOBS)
	ctest --test-dir $(call quote,$(ARM64_BUILD)) --output-on-failure -j $(JOBS)

bench: ## benchmarks, written to docs/benchmarks.md
	@sh cmake/install-deps.sh bench
	@$(MAKE) --no-print-directory win BENCH=ON
	@cmake -S . -B $(call quote,$(BUILD)/bench) -DCMAKE_BUILD_TYPE=Release -DDIAMOND_BUILD_BENCH=ON \
		-DDIAMOND_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(call quote,$(BUILD)/bench) -j $(JOBS)
	@sh bench/run.sh $(call quote,$(BUILD)/bench) $(call quote,$(WIN_BUILD))
	@$(MAKE) --no-print-directory bench-web

# After bench/run.sh, which writes the rest of docs/benchmarks.md anew.
bench-web: ## the WebAssembly module in node and Chromium, its section of docs/benchmarks.md
	@sh cmake/install-deps.sh web-bench
	@$(MAKE) --no-print-directory web-build BENCH=ON
	node bench/web_bench.js $(call quote,$(WEB_DIR)) \
		$(call quote,$(WASM_BUILD)/bench/diamond-floor.js) docs/benchmarks.md

# make demo A=a.png B=b.png renders your own pictures instead (A and B reach
# the script in its environment, as they are). It draws with the frei0r
# plug-in in melt, which needs the Linux build alone; make demo-dll draws
# with the DLL itself, in fxhost under Wine.
demo: ## render the transition into build/demo/ with the Linux build (A=a.png B=b.png: your own pictures)
	@sh cmake/install-deps.sh demo
	@$(MAKE) --no-print-directory linux-build
	@sh tools/demo.sh $(call quote,$(LINUX_BUILD)/frei0r-1) $(call quote,$(BUILD)/demo)

demo-dll: ## render the transition with the Windows DLL itself (fxhost under Wine) into build/demo-dll/
	@sh cmake/install-deps.sh demo-dll
	@$(MAKE) --no-print-directory win
	@sh tools/demo-dll.sh $(call quote,$(WIN_BUILD)) $(call quote,$(BUILD)/demo-dll)

# make install DESTDIR=/tmp/stage PREFIX=/usr stages a package; PREFIX and
# DESTDIR reach cmake in the environment, as they are. Run by root for the
# user who owns the checkout (sudo make install), it builds as that user, so
# that the build folder stays theirs.
install: ## install the frei0r plug-in, the OBS module, the luma maps (PREFIX=/usr/local, DESTDIR) and the OpenFX bundle (OFX_DIR=/absolute/folder)
	@sh cmake/check-install.sh
	@sh cmake/install-deps.sh install
	@sh cmake/checkout-owner.sh run $(call quote,$(BUILD)) $(MAKE) --no-print-directory linux-build
	@status=0; cmake --install $(call quote,$(LINUX_BUILD)) --prefix "$$PREFIX" || status=$$?; \
		sh cmake/checkout-owner.sh give-back $(call quote,$(BUILD)); exit $$status

fuzz: ## run the fuzzer for FUZZ_SECONDS (600)
	@sh cmake/install-deps.sh fuzz
	@$(MAKE) --no-print-directory fuzz-build
	ctest --test-dir $(call quote,$(FUZZ_BUILD)) --output-on-failure
	@grep -E 'stat::(number_of_executed_units|new_units_added)' \
		$(call quote,$(FUZZ_BUILD))/Testing/Temporary/LastTest.log

dist: ## the release archives and the Windows setup program, written to build/dist/
	@sh cmake/install-deps.sh dist
	@$(CMAKE_WIN) >/dev/null
	@$(CMAKE_LINUX) >/dev/null
	@$(CMAKE_WIN64) >/dev/null
	@$(CMAKE_ARM64) >/dev/null
	@cmake --build $(call quote,$(WIN64_BUILD)) -j $(JOBS) --target diamondfade_ofx diamondfade_frei0r diamond_fade_obs
	@cmake --build $(call quote,$(LINUX_BUILD)) -j $(JOBS) --target diamond_lumas
	@rm -rf $(call quote,$(DIST_DIR))
	@mkdir -p $(call quote,$(DIST_DIR))
	@for build in $(foreach build,$(DIST_BUILDS),$(call quote,$(build))); do \
		cmake --build "$$build" -j $(JOBS) --target dist && cp "$$build"/dist/* $(call quote,$(DIST_DIR))/ || exit 1; \
	done
	@echo "Release archives in $(DIST_DIR)/:" && ls $(call quote,$(DIST_DIR))

# The style gates make test runs first: clang-format, shellcheck, pyflakes.
lint: ## the style gates: clang-format, shellcheck, pyflakes (make test runs them too)
	@sh cmake/install-deps.sh lint
	@sh cmake/lint.sh

clean: ## remove the build folder
	rm -rf $(call quote,$(BUILD))

format: ## clang-format every C++ file in place
	clang-format -i $$(git ls-files '*.cpp' '*.h')
