# SPDX-License-Identifier: MIT
# The user's door: each goal first installs what is missing (as root on
# Debian or Ubuntu), then builds with CMake.
#   make          build the plug-in DLL and the native tests
#   make test     build and run every test
#   make demo     render the default transition into build/demo/
#   make bench    benchmarks, written to docs/benchmarks.md
#   make bench-web  the WebAssembly module in node and Chromium, its section of docs/benchmarks.md
#   make fuzz     run the fuzzer for longer
#   make lint     the style gates (make test runs them too)
#   make web      the page in the browser (WebAssembly), written to build/web/
#   make dist     the release archives, written to build/dist/
#   make install  install the frei0r plug-in and the OBS module (PREFIX=/usr/local,
#                 DESTDIR honoured) and the OpenFX bundle (/usr/OFX/Plugins, or
#                 OFX_DIR=/absolute/folder)

BUILD ?= build
WIN_BUILD := $(BUILD)/win32
NATIVE_BUILD := $(BUILD)/native
LINUX_BUILD := $(BUILD)/linux
FUZZ_BUILD := $(BUILD)/fuzz
WASM_BUILD := $(BUILD)/wasm
WEB_DIR := $(BUILD)/web
WIN64_BUILD := $(BUILD)/win64
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600
DIST_DIR := $(BUILD)/dist
# Each of these build folders packs its archive into its own dist/.
DIST_BUILDS := $(WIN_BUILD) $(LINUX_BUILD)
PREFIX ?= /usr/local
# CI (which sets CI=true) builds with warnings as errors.
WERROR := $(if $(filter true 1,$(CI)),ON,OFF)

CMAKE_WIN := cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release -DDIAMOND_WERROR=$(WERROR) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake \
	-DDIAMOND_WIN64_BUILD_DIR=$(abspath $(WIN64_BUILD)) -DDIAMOND_LINUX_BUILD_DIR=$(abspath $(LINUX_BUILD))
CMAKE_NATIVE := cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIAMOND_SANITIZE=ON \
	-DDIAMOND_WERROR=$(WERROR)
# The frei0r plug-in as hosts load it (no sanitizers), with the tests that
# run it in melt and GStreamer.
CMAKE_LINUX := cmake -S . -B $(LINUX_BUILD) -DCMAKE_BUILD_TYPE=Release -DDIAMOND_SANITIZE=OFF \
	-DDIAMOND_WERROR=$(WERROR) \
	-DDIAMOND_HOST_TESTS=ON -DDIAMOND_WIN_BUILD_DIR=$(abspath $(WIN_BUILD))
# The OpenFX plug-in's Win64 binary and its test host, run under 64-bit Wine.
CMAKE_WIN64 := cmake -S . -B $(WIN64_BUILD) -DCMAKE_BUILD_TYPE=Release -DDIAMOND_WERROR=$(WERROR) \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake
CMAKE_FUZZ := CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DDIAMOND_SANITIZE=ON -DDIAMOND_BUILD_FUZZER=ON -DDIAMOND_WERROR=$(WERROR)
# Debian's emscripten runs its optimiser under node, which finds the
# optimiser's modules only through NODE_PATH.
EMSCRIPTEN_ENV := NODE_PATH=/usr/share/nodejs
CMAKE_WASM := $(EMSCRIPTEN_ENV) emcmake cmake -S web -B $(WASM_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DDIAMOND_WEB_DIR=$(abspath $(WEB_DIR))

.PHONY: all deps build win win64 native linux fuzz-build test lint demo bench fuzz dist install clean format
.PHONY: web web-build bench-web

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

web-build:
	@$(CMAKE_WASM) >/dev/null
	@$(EMSCRIPTEN_ENV) cmake --build $(WASM_BUILD) -j $(JOBS)

web:
	@sh cmake/install-deps.sh web
	@$(MAKE) --no-print-directory web-build
	@echo "The page is in $(WEB_DIR)/; serve it with:  python3 -m http.server -d $(WEB_DIR)"

fuzz-build:
	@$(CMAKE_FUZZ) -DDIAMOND_FUZZ_SECONDS=$(FUZZ_SECONDS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)

# The fuzzer runs for 30 seconds here; `make fuzz` runs it for FUZZ_SECONDS.
test:
	@sh cmake/install-deps.sh test
	@sh cmake/lint.sh
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory fuzz-build FUZZ_SECONDS=30
	@$(MAKE) --no-print-directory web-build
	ctest --test-dir $(NATIVE_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure
	@grep -E 'stat::number_of_executed_units' $(FUZZ_BUILD)/Testing/Temporary/LastTest.log
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(LINUX_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(WASM_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(WIN64_BUILD) --output-on-failure -j $(JOBS)

bench:
	@sh cmake/install-deps.sh bench
	@$(MAKE) --no-print-directory win
	@cmake -S . -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=Release -DDIAMOND_BUILD_BENCH=ON \
		-DDIAMOND_BUILD_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@sh bench/run.sh $(BUILD)/bench $(WIN_BUILD)
	@$(MAKE) --no-print-directory bench-web

# After bench/run.sh, which writes the rest of docs/benchmarks.md anew.
bench-web:
	@sh cmake/install-deps.sh web-bench
	@$(MAKE) --no-print-directory web-build
	node bench/web_bench.js $(WEB_DIR) $(WASM_BUILD)/bench/diamond-floor.js docs/benchmarks.md

# make demo A=a.png B=b.png renders your own pictures instead. Make puts A
# and B in the script's environment as they are, spaces and all; they are
# never pasted into a command line here.
demo:
	@sh cmake/install-deps.sh demo
	@$(MAKE) --no-print-directory win linux
	@sh tools/demo.sh "$(WIN_BUILD)" "$(BUILD)/demo" "$(LINUX_BUILD)/frei0r-1"
	@$(MAKE) --no-print-directory web-build
	@echo "The page is in $(WEB_DIR)/; serve it with:  python3 -m http.server -d $(WEB_DIR)"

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
	@cmake --build $(LINUX_BUILD) -j $(JOBS) --target diamond_lumas
	@rm -rf $(DIST_DIR)
	@mkdir -p $(DIST_DIR)
	@for build in $(DIST_BUILDS); do \
		cmake --build $$build -j $(JOBS) --target dist && cp $$build/dist/* $(DIST_DIR)/ || exit 1; \
	done
	@echo "Release archives in $(DIST_DIR)/:" && ls $(DIST_DIR)

# The style gates make test runs first: clang-format, shellcheck, pyflakes.
lint:
	@sh cmake/install-deps.sh lint
	@sh cmake/lint.sh

clean:
	rm -rf $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
