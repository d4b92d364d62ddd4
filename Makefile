# Set-up commands; see README.md.
BUILD ?= build
# `make run` builds the programs without tests in a folder of its own, so
# that it never reconfigures the test build (and `make test` after it does
# not rebuild everything).
RUN_BUILD ?= $(BUILD)-run
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: deps deps-run configure build run test sanitize fuzz clang bench tidy install clean

# What building and running need (scripts/packages/run), and what the tests,
# benchmarks and fuzz targets need besides (scripts/packages/test).
deps-run:
	@./scripts/deps.sh run

deps:
	@./scripts/deps.sh test

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DVT_TESTS=ON -DVT_BENCH=ON $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# The programs only: no test framework, no benchmark yardsticks.
run: deps-run
	@cmake -S . -B $(RUN_BUILD) -G Ninja -DVT_TESTS=OFF -DVT_BENCH=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(RUN_BUILD) -j $(JOBS)
	@./scripts/run.sh $(RUN_BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

# The toolkit-free libraries' tests under AddressSanitizer and UndefinedBehaviorSanitizer.
sanitize: deps
	@cmake -S . -B $(BUILD)-asan -G Ninja -DVT_SANITIZE=ON -DVT_TOOLKIT_FREE_ONLY=ON -DCMAKE_BUILD_TYPE=Debug $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@cd $(BUILD)-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS) --timeout 900

# libFuzzer targets, each over its seed corpus (regression inputs replayed
# first) for FUZZ_SECONDS, FUZZ_JOBS targets at once.
FUZZ_SECONDS ?= 10
FUZZ_JOBS ?= 1
fuzz: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -G Ninja -DVT_FUZZ=ON -DVT_TOOLKIT_FREE_ONLY=ON -DVT_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@./scripts/fuzz-smoke.sh $(BUILD)-fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The whole tree built with clang as well, its warnings as errors (on demand:
# CI builds the toolkit-free libraries with clang through make fuzz).
clang: deps
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-clang -G Ninja -DVT_TESTS=ON -DVT_BENCH=ON -DVT_WERROR=ON $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD)-clang -j $(JOBS)

bench: build
	@./scripts/bench.sh $(BUILD)

# The static checks of .clang-tidy (on demand: it takes a while).
tidy: build
	@./scripts/tidy.sh $(BUILD) $(JOBS)

install: deps-run
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)
	@cmake --install $(BUILD) --prefix $(or $(PREFIX),/usr/local)

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-fuzz $(BUILD)-clang $(RUN_BUILD)
