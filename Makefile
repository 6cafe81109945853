# Shortcuts for a machine that has make; ./run.sh and ./test.sh need nothing.
JOBS ?= $(shell nproc)

.PHONY: all run test fuzz-smoke clean

all:
	@./run.sh --help >/dev/null

run:
	@./run.sh $(ARGS)

test:
	@./test.sh

# Every fuzz target for 30 s, in parallel (clang, into build-fuzz/).
fuzz-smoke:
	@scripts/install-deps.sh test
	FUZZ_FLAGS="-seed=1" fuzz/run.sh all 30

# Every folder a build, a test, a fuzz run or the benchmark makes.
clean:
	rm -rf build build-asan build-fuzz build-bench build-deps bench/out
