# Vesk: `make run` builds the player alone and starts it, `make test` builds
# everything but the benchmark programs (their sources are compiled, not
# linked) and runs every test, `make bench` builds and runs the benchmarks. Each installs what is missing first.
# `make fuzz` builds the libFuzzer programs with clang in their own folder;
# `make sanitize` builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer in its own folder (with GCC, unless CC and CXX
# say otherwise) and runs every test there.
BUILD_DIR ?= build
PREFIX ?= /usr/local
FUZZ_BUILD_DIR ?= build-clang
SANITIZE_BUILD_DIR ?= build-asan
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

# A new build folder compiles with clang (scripts/install-deps installs it):
# with its precompiled headers a cold build takes about half the compile time
# of GCC (cmake/VeskPrecompiledHeaders.cmake). `make CC=gcc CXX=g++` in a new
# folder builds with GCC; a folder keeps the compiler it was first set up with.
ifeq ($(origin CC),default)
CC := clang
endif
ifeq ($(origin CXX),default)
CXX := clang++
endif

.PHONY: all deps configure build program run test bench fuzz sanitize install clean

all: build

deps:
	@scripts/install-deps

# CMake runs only for a new folder or a changed Makefile: once a folder is
# set up, Ninja itself re-runs CMake when a CMake file changes and looks for
# new sources (the globs are CONFIGURE_DEPENDS), so configuring at every
# target only cost seconds.
configure: deps $(BUILD_DIR)/build.ninja

$(BUILD_DIR)/build.ninja: Makefile | deps
	@CC=$(CC) CXX=$(CXX) cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@touch $@

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

# The player and the libraries it links, nothing else.
program: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vesk

run: program
	$(BUILD_DIR)/src/app/vesk

# Every test, side by side, but for the real-time ones (label `realtime`),
# which run one at a time and never beside the heaviest (label `heavy`):
# the resource specification the build folder holds tells CTest how (see
# vesk_add_test_folder in cmake/VeskTargets.cmake).
RUN_TESTS = ctest --output-on-failure -j $(JOBS) --resource-spec-file CTestResources.json

test: build
	cd $(BUILD_DIR) && $(RUN_TESTS)

# Installs the program and its desktop entry under PREFIX (DESTDIR for
# staging) and refreshes the desktop's MIME cache where the tool exists.
install: program
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ] && command -v update-desktop-database >/dev/null; then \
		update-desktop-database -q $(PREFIX)/share/applications || true; fi

bench: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target vesk_benchmarks
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz: deps $(FUZZ_BUILD_DIR)/build.ninja
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target vesk_fuzzers

$(FUZZ_BUILD_DIR)/build.ninja: Makefile | deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVESK_BUILD_FUZZERS=ON >/dev/null
	@touch $@

# Any undefined behaviour fails its test instead of only printing. Leak
# checking stays off: Qt, FFmpeg and fontconfig keep process-lifetime
# allocations that it would report in every test. -O1 and line tables keep
# the build quicker; the reports still name file and line.
SANITIZE_FLAGS := -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer
SANITIZE_OPTIMIZE := -O1 -g1 -DNDEBUG
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=0 UBSAN_OPTIONS=print_stacktrace=1

# Everything runs two to three times slower with the sanitizers, the
# preparing of what plays next too: the real-time tests run after the
# parallel batch, one at a time, with nothing beside them. Both parts run
# whatever the first gives; either failing fails the target.
sanitize: deps $(SANITIZE_BUILD_DIR)/build.ninja
	@$(SANITIZE_ENV) cmake --build $(SANITIZE_BUILD_DIR) -j $(JOBS)
	cd $(SANITIZE_BUILD_DIR) && $(SANITIZE_ENV) $(RUN_TESTS) -LE realtime; batch=$$?; \
		$(SANITIZE_ENV) ctest --output-on-failure -L realtime; realtime=$$?; \
		test $$batch -eq 0 && test $$realtime -eq 0

$(SANITIZE_BUILD_DIR)/build.ninja: Makefile | deps
	@cmake -S . -B $(SANITIZE_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVESK_BUILD_FUZZERS=OFF \
		-DCMAKE_C_FLAGS="$(SANITIZE_FLAGS)" -DCMAKE_CXX_FLAGS="$(SANITIZE_FLAGS)" \
		-DCMAKE_C_FLAGS_RELWITHDEBINFO="$(SANITIZE_OPTIMIZE)" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZE_OPTIMIZE)" \
		-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
		-DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
	@touch $@

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR) $(SANITIZE_BUILD_DIR)
