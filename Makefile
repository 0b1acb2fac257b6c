# The user's door: each goal first installs what is missing (as root on
# Debian or Ubuntu), then builds with CMake.
#   make          build the plug-in DLL and the native tests
#   make test     build and run every test
#   make demo     render the default transition into build/demo/
#   make bench    benchmarks, written to docs/benchmarks.md
#   make fuzz     run the fuzzer for longer
#   make dist     the release archives, written to build/dist/

BUILD ?= build
WIN_BUILD := $(BUILD)/win32
NATIVE_BUILD := $(BUILD)/native
FUZZ_BUILD := $(BUILD)/fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600
DIST_DIR := $(BUILD)/dist
# Each of these build folders packs its archive into its own dist/.
DIST_BUILDS := $(WIN_BUILD)

CMAKE_WIN := cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
CMAKE_NATIVE := cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIAMOND_SANITIZE=ON
CMAKE_FUZZ := CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	-DDIAMOND_SANITIZE=ON -DDIAMOND_BUILD_FUZZER=ON

.PHONY: all deps build win native fuzz-build test demo bench fuzz dist clean format

all: deps build

deps:
	@sh cmake/install-deps.sh

build: win native

win:
	@$(CMAKE_WIN) >/dev/null
	@cmake --build $(WIN_BUILD) -j $(JOBS)

native:
	@$(CMAKE_NATIVE) >/dev/null
	@cmake --build $(NATIVE_BUILD) -j $(JOBS)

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
	@$(MAKE) --no-print-directory win
	@sh tools/demo.sh "$(WIN_BUILD)" "$(BUILD)/demo"

fuzz:
	@sh cmake/install-deps.sh fuzz
	@$(MAKE) --no-print-directory fuzz-build
	ctest --test-dir $(FUZZ_BUILD) --output-on-failure
	@grep -E 'stat::(number_of_executed_units|new_units_added)' $(FUZZ_BUILD)/Testing/Temporary/LastTest.log

dist:
	@sh cmake/install-deps.sh dist
	@$(CMAKE_WIN) >/dev/null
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
