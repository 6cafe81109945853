# Two entry points: `make run ARGS="install foo"` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -DCMAKE_BUILD_TYPE=Release

.PHONY: all run test build build-asan test-release test-asan fuzz-smoke clean

all: build

build:
	@scripts/install-deps.sh build
	@cmake -S . -B $(BUILD) $(CMAKE_GEN) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target velmo

run: build
	@$(BUILD)/velmo $(ARGS)

test-release:
	@scripts/install-deps.sh test
	cmake -S . -B $(BUILD) $(CMAKE_GEN) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

test-asan:
	@scripts/install-deps.sh test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMO_SANITIZE=ON >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ctest --test-dir $(ASAN_BUILD) -j $(JOBS) --output-on-failure

# Every fuzz target for 30 s, in parallel (clang, into build-fuzz/).
fuzz-smoke:
	@scripts/install-deps.sh test
	FUZZ_FLAGS="-seed=1" fuzz/run.sh all 30

test: test-release test-asan fuzz-smoke

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
