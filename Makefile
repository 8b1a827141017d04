# Front door for newcomers: `make demo` and `make check`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
# make fuzz: seconds per target; make check: mutated inputs per target.
FUZZ_SECONDS ?= 60
FUZZ_RUNS  ?= 2000
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all build check test test-asan fuzz-build fuzz test-fuzz deps demo install bench bench-sizes format format-check clean

all: build

deps:
	@scripts/install-deps

build:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DZK_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets of tests/fuzz, built with clang and the sanitizers.
fuzz-build:
	cmake -S . -B $(FUZZ_BUILD) -DZK_FUZZ=ON -DCMAKE_CXX_COMPILER=clang++ $(CMAKE_FLAGS) >/dev/null
	cmake --build $(FUZZ_BUILD) --target zk_fuzz zk-sample -j $(JOBS)

# Every target over its seeds and regression inputs plus FUZZ_RUNS more.
test-fuzz: fuzz-build
	FUZZ_JOBS=$(JOBS) scripts/fuzz $(FUZZ_BUILD) runs $(FUZZ_RUNS)

# Every target for FUZZ_SECONDS, one after the other (FUZZ_JOBS at a time).
fuzz: deps fuzz-build
	scripts/fuzz $(FUZZ_BUILD) time $(FUZZ_SECONDS)

check: deps
	$(MAKE) format-check
	$(MAKE) test CMAKE_FLAGS="-DZK_WERROR=ON $(CMAKE_FLAGS)"
	$(MAKE) test-asan CMAKE_FLAGS="-DZK_WERROR=ON $(CMAKE_FLAGS)"
	$(MAKE) test-fuzz CMAKE_FLAGS="-DZK_WERROR=ON $(CMAKE_FLAGS)"

# The build's output goes to a log, so that the demo shows the gateway's.
demo: deps
	@mkdir -p $(BUILD)
	@echo "== Building (the output is in $(BUILD)/demo-build.log)"; echo
	@$(MAKE) --no-print-directory build >$(BUILD)/demo-build.log 2>&1 || \
	  { tail -n 40 $(BUILD)/demo-build.log; echo "The build failed; see $(BUILD)/demo-build.log"; exit 1; }
	@scripts/demo $(BUILD)

# make install PREFIX=/usr/local DESTDIR=/tmp/stage: the programs into
# $(PREFIX)/bin, the manual pages into share/man/man1, the reply templates
# into share/zelkora/templates, all below $(DESTDIR) when it is set.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)"

# BENCH_SIZES: article counts of the toss benchmark (bench/toss_bench.sh).
BENCH_SIZES ?= 2000 20000 100000
bench: build
	if cmake --build $(BUILD) --target zk_bench -j $(JOBS) 2>/dev/null; then $(BUILD)/bench/zk_bench; fi
	bench/toss_bench.sh $(BUILD) $(BENCH_SIZES)

# Each kind of large input at two sizes (bench/size_bench.sh): time and
# peak RSS, to show time linear and memory flat.  BENCH_CASES picks some.
BENCH_CASES ?=
bench-sizes: build
	bench/size_bench.sh $(BUILD) $(BENCH_CASES)

# The C++ sources in the style of .clang-format: `make format` rewrites
# them in place, `make format-check` names the files that differ.
FORMAT_FILES = $(shell git ls-files '*.h' '*.cc')
format:
	clang-format -i --style=file $(FORMAT_FILES)

format-check:
	clang-format --dry-run -Werror --style=file $(FORMAT_FILES)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD)
