# Front door for newcomers: `make demo` and `make check`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
PREFIX     ?= /usr/local
DESTDIR    ?=

.PHONY: all build check test test-asan deps demo install bench bench-sizes clean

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

check: deps
	$(MAKE) test CMAKE_FLAGS="-DZK_WERROR=ON $(CMAKE_FLAGS)"
	$(MAKE) test-asan CMAKE_FLAGS="-DZK_WERROR=ON $(CMAKE_FLAGS)"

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

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
