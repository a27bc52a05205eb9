# Vesk: `make run` builds and starts the player, `make test` builds and runs
# every test. Both install what is missing first. `make fuzz` builds the
# libFuzzer programs with clang in their own folder.
BUILD_DIR ?= build
PREFIX ?= /usr/local
FUZZ_BUILD_DIR ?= build-clang
JOBS ?= $(shell nproc)
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps configure build run test bench fuzz install clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/src/app/vesk

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

# Installs the program and its desktop entry under PREFIX (DESTDIR for
# staging) and refreshes the desktop's MIME cache where the tool exists.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix $(PREFIX)
	@if [ -z "$(DESTDIR)" ] && command -v update-desktop-database >/dev/null; then \
		update-desktop-database -q $(PREFIX)/share/applications || true; fi

bench: build
	@for b in $(BUILD_DIR)/bench/bench_*; do [ -x "$$b" ] && "$$b"; done

fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DVESK_BUILD_FUZZERS=ON >/dev/null
	@cmake --build $(FUZZ_BUILD_DIR) -j $(JOBS) --target vesk_fuzzers

clean:
	rm -rf $(BUILD_DIR) $(FUZZ_BUILD_DIR)
