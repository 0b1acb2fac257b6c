# SPDX-License-Identifier: MIT
# The user's door: each goal first installs what is missing (as root on
# Debian or Ubuntu), then builds with CMake.
#   make          build the plug-in DLL and the native tests
#   make test     build and run every test
#   make demo     render the default transition into build/demo/
#   make bench    benchmarks, written to docs/benchmarks.md
#   make fuzz     run the fuzzer for longer
#   make dist     the release archives, written to build/dist/
#   make install  install the frei0r plug-in (PREFIX=/usr/local, DESTDIR honoured)
#                 and the OpenFX bundle (/usr/OFX/Plugins, or OFX_DIR=/absolute/folder)

BUILD ?= build
WIN_BUILD := $(BUILD)/win32
NATIVE_BUILD := $(BUILD)/native
LINUX_BUILD := $(BUILD)/linux
FUZZ_BUILD := $(BUILD)/fuzz
WIN64_BUILD := $(BUILD)/win64
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600
DIST_DIR := $(BUILD)/dist
# Each of these build folders packs its archive into its own dist/.
DIST_BUILDS := $(WIN_BUILD) $(LINUX_BUILD)
PREFIX ?= /usr/local

CMAKE_WIN := cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	-DDIAMOND_WIN64_BUILD_DIR=$(abspath $(WIN64_BUILD))
CMAKE_NATIVE := cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIAMOND_SANITIZE=ON
# The frei0r plug-in as hosts load it (no sanitizers), with the tests that
# run it in melt and GStreamer.
CMAKE_LINUX := cmake -S . -B $(LINUX_BUILD) -DCMAKE_BUILD_TYPE=Release -DDIAMOND_SANITIZE=OFF \
	-DDIAMOND_HOST_TESTS=ON -DDIAMOND_WIN_BUILD_DIR=$(abspath $(WIN_BUILD))
# The OpenFX plug-in's Win64 binary and its test host, run under 64-bit Wine.
CMAKE_WIN64 := cmake -S . -B $(WIN64_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
CMAKE_FUZZ := CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DDIAMOND_SANITIZE=ON -DDIAMOND_BUILD_FUZZER=ON

.PHONY: all deps build win win64 native linux fuzz-build test demo bench fuzz dist install clean format

all: deps build

deps:
	@sh cmake/install-deps.sh

build: win native linux win64

win:
	@$(CMAKE_WIN) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

win64:
	@$(CMAKE_WIN64) >/dev/null
	@cmake --build $(WIN64_BUILD) -j $(JOBS)

native:
	@$(CMAKE_NATIVE) >/dev/null
	@cmake --build $(NATIVE_BUILD) -j $(JOBS)

linux:
	@$(CMAKE_LINUX) >/dev/null
	@cmake --build $(LINUX_BUILD) -j $(JOBS)

fuzz-build:
	@$(CMAKE_FUZZ) -DDIAMOND_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The fuzzer runs for 30 seconds here; `make fuzz` runs it for FUZZ_SECONDS.
test:
	@sh cmake/install-deps.sh test
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory fuzz-build FUZZ_SECONDS=30
	ctest --test-dir $(NATIVE_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure
	@grep -E 'stat::number_of_executed_units' $(FUZZ_BUILD)/Testing/Temporary/LastTest.log
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(LINUX_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(WIN64_BUILD) --output-on-failure -j $(JOBS)

bench:
	@sh cmake/install-deps.sh bench
	@$(MAKE) --no-print-directory win
	@cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DDIAMOND_BUILD_BENCH=ON \
		-DDIAMOND_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@sh bench/run.sh $(BUILD)/bench $(WIN_BUILD)

# make demo A=a.png B=b.png renders your own pictures instead. Make puts A
# and B in the script's environment as they are, spaces and all; they are
# never pasted into a command line here.
demo:
	@sh cmake/install-deps.sh demo
	@$(MAKE) --no-print-directory win linux
	@sh tools/demo.sh "$(WIN_BUILD)" "$(BUILD)/demo" "$(LINUX_BUILD)/frei0r-1"

# make install DESTDIR=/tmp/stage PREFIX=/usr stages a package. PREFIX and
# DESTDIR reach cmake in the environment, as they are; they are never pasted
# into a command line here.
install: export PREFIX := $(PREFIX)
install:
	@sh cmake/install-deps.sh install
	@$(MAKE) --no-print-directory linux
	cmake --install "$(LINUX_BUILD)" --prefix "$$PREFIX"

fuzz:
	@sh cmake/install-deps.sh fuzz
	@$(MAKE) --no-print-directory fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure
	@grep -E 'stat::(number_of_executed_units|new_units_added)' $(FUZZ_BUILD)/Testing/Temporary/LastTest.log

dist:
	@sh cmake/install-deps.sh dist
	@$(CMAKE_WIN) >/dev/null
	@$(CMAKE_LINUX) >/dev/null
	@$(CMAKE_WIN64) >/dev/null
	@cmake --build $(WIN64_BUILD) -j $(JOBS) --target diamondfade_ofx
	@rm -rf $(DIST_DIR)
	@mkdir -p $(DIST_DIR)
	@for build in $(DIST_BUILDS); do \
		cmake --build $$build -j $(JOBS) --target dist && cp $$build/dist/* $(DIST_DIR)/ || exit 1; \
	done
	@echo "Release archives in $(DIST_DIR)/:" && ls $(DIST_DIR)

clean:
	rm -rf $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
