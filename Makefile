# Front door for newcomers: `make run` and `make test` (see README.md).
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
FUZZ_SECONDS ?= 60
# The programs alone, as a packager builds them: make install and make deb.
RELEASE_BUILD ?= build-release

.PHONY: all deps build run test asan bench fuzz clean install uninstall deb release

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

# Every figure beside its floor, and the table; the peak memory figure builds the
# door of a Release build in $(RELEASE_BUILD) first.
bench: build
	@bash scripts/install-deps.sh strace
	@RELEASE_BUILD=$(RELEASE_BUILD) bash bench/run.sh $(BUILD)

# The five programs, their manual pages and documents, in a Release build with
# no tests or benchmarks; missing build packages are named, not installed.
release:
	@bash scripts/install-deps.sh --programs
	@cmake -S . -B $(RELEASE_BUILD) -DCMAKE_BUILD_TYPE=Release -DPLEBIX_TESTS=OFF \
	  -DPLEBIX_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RELEASE_BUILD) -j$(JOBS)

# Under $(DESTDIR)$(PREFIX); make uninstall with the same DESTDIR and PREFIX
# removes exactly what this install put there.
install: release
	@DESTDIR="$(DESTDIR)" bash scripts/install.sh $(RELEASE_BUILD) $(PREFIX)

uninstall:
	@DESTDIR="$(DESTDIR)" bash scripts/uninstall.sh $(RELEASE_BUILD) $(PREFIX)

# The Debian package, plebix_<version>_<arch>.deb, here: apt install ./plebix_*.deb
deb: release
	@bash scripts/install-deps.sh --programs dpkg-dev
	@rm -rf $(RELEASE_BUILD)/package plebix_*.deb
	@cd $(RELEASE_BUILD) && cpack -G DEB -B $(abspath $(RELEASE_BUILD))/package >/dev/null
	@cp $(RELEASE_BUILD)/package/plebix_*.deb .
	@echo "plebix: built $$(ls plebix_*.deb)"

# Every fuzz target of tests/fuzz for FUZZ_SECONDS each, in build-fuzz (clang);
# skipped with a message where clang is not installed.
fuzz: deps
	@FUZZ_SECONDS=$(FUZZ_SECONDS) bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) $(RELEASE_BUILD) build-asan build-fuzz plebix_*.deb
