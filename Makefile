# The user's door: each goal first installs what is missing (as root on
# Debian or Ubuntu), then builds with CMake.
#   make          build the plug-in DLL and the native tests
#   make test     build and run every test
#   make demo     render the default transition into build/demo/
#   make bench    benchmarks, written to docs/benchmarks.md
#   make fuzz     run the fuzzer for longer

BUILD ?= build
WIN_BUILD := $(BUILD)/win32
NATIVE_BUILD := $(BUILD)/native
FUZZ_BUILD := $(BUILD)/fuzz
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
FUZZ_SECONDS ?= 600

CMAKE_WIN := cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=Release \
	-DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake
CMAKE_NATIVE := cmake -S . -B $(NATIVE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DDIAMOND_SANITIZE=ON

.PHONY: all deps build win native test demo bench fuzz clean format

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

test:
	@sh cmake/install-deps.sh test
	@$(MAKE) --no-print-directory build
	ctest --test-dir $(NATIVE_BUILD) --output-on-failure -j $(JOBS)
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')
