# Front door for newcomers: `make run` and `make test` (see README.md).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test asan bench fuzz clean install deb

all: build

deps:
	@bash scripts/install-deps.sh

build: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

# The demo needs the door alone; plbcfg comes along. Tests and benchmarks are
# left to `make build` and `make test`, so a first run starts soon.
run: deps
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS) --target plebix plbcfg
	@bash scripts/demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j$(JOBS)
	@command -v clang++ >/dev/null || echo "plebix: clang is not installed: fuzzing skipped (make fuzz needs it)"

asan: deps
	@cmake -S . -B build-asan -DPLEBIX_SANITIZE=ON -DPLEBIX_BENCH=OFF >/dev/null
	@cmake --build build-asan -j$(JOBS)
	@cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --output-on-failure -j$(JOBS)

bench: build
	@bash bench/run.sh $(BUILD)

# The programs, manual pages and documents under $(DESTDIR)$(PREFIX).
install: build
	@DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, plebix_<version>_<arch>.deb, here: apt install ./plebix_*.deb
deb: build
	@rm -rf $(BUILD)/package plebix_*.deb
	@cd $(BUILD) && cpack -G DEB -B $(abspath $(BUILD))/package >/dev/null
	@cp $(BUILD)/package/plebix_*.deb .
	@echo "plebix: built $$(ls plebix_*.deb)"

# Every fuzz target of tests/fuzz for FUZZ_SECONDS each, in build-fuzz (clang);
# skipped with a message where clang is not installed.
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) build-asan build-fuzz plebix_*.deb
