# The front door: each target installs what is missing, configures, builds, then runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# No "Entering directory" chatter from the build's own makes.
MAKEFLAGS += --no-print-directory
# One set of flags for every target that builds into $(BUILD), so make test, make demo
# and make build share one build and switching between them rebuilds nothing. Warnings
# are errors: Debian 12's GCC and clang are kept clean. With another compiler whose new
# warnings stop the build, pass WERROR=OFF (in a build folder of its own, BUILD=...).
WERROR ?= ON
# The benchmarks are built by make bench, which runs them, and by CI's Release and clang
# builds (scripts/ci-builds.sh), which keep them compiling; make test runs none of them.
BENCH ?= OFF

.PHONY: deps configure build demo test bench bench-network ci-builds check-layers sanitize tsan fuzz clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBS_WARNINGS_AS_ERRORS=$(WERROR) \
		-DBS_BUILD_BENCH=$(BENCH) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: BENCH = ON
bench: build
	@bash scripts/install-deps.sh bench
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

# Boots over emulated Wi-Fi, 4G and 3G links between two network namespaces it makes
# (bench/network/network_bench.py). Needs root; a benchmark, not part of make test.
# NETWORK_BENCH_ARGS passes options, e.g. "--profiles 4g --trees heavy --boots 3".
bench-network: build
	@bash scripts/install-deps.sh network
	@python3 bench/network/network_bench.py --bootshell $(BUILD)/bin/bootshell --json $(BUILD)/bench-network.json $(NETWORK_BENCH_ARGS)

# The builds CI adds to make test: a Release build with GCC and a build with clang,
# warnings as errors, so neither can break unnoticed.
ci-builds:
	@bash scripts/install-deps.sh clang
	@bash scripts/ci-builds.sh $(BUILD) $(JOBS)

# The whole suite built and run under AddressSanitizer and UndefinedBehaviorSanitizer,
# in a build folder of its own; the first report fails the test that made it.
# Warnings stay warnings here: the instrumentation misleads GCC's flow analysis into false
# "may be used uninitialized" reports; the plain builds hold the code to -Werror.
sanitize: deps
	@cmake -S . -B $(BUILD)-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBS_WARNINGS_AS_ERRORS=OFF \
		-DBS_SANITIZE=address,undefined -DBS_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-sanitize -j $(JOBS)
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 900 -LE window
	@# The window's programs load the system's GL driver, which leaks at exit: leaks are
	@# not looked for there, every other error still is.
	@cd $(BUILD)-sanitize && ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 \
		UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j $(JOBS) --timeout 900 -L window

# The threads under ThreadSanitizer: the transport (TLS sessions and connections opened
# ahead included), the workers, streamed and resumed downloads and the memory budget they
# share, the code compiled ahead, the host process, and a few whole boots of the program;
# cpp-httplib (the tests' content server) compiled from its source so that its threads are
# seen too. In a build folder of its own, with clang; the first report fails the test that
# made it.
TSAN_TARGETS = test_backend_curl test_engine test_boot test_loading_screen test_fetch test_backend_zlib test_backend_host_process test_e2e bootshell
TSAN_TESTS = ^(TransportTest|Http2TransportTest|UrlRequestTest|TransferLimitsTest|TlsTransportTest|TlsSessionsTest|WarmConnectionsTest|WorkerTest|StreamingInFlight|GunzipStream|ResumeTest|ResumedDownloadTest|InterruptedDownloadTest|HostProcessTest|NativeHostTest|ReleaseCycleTest|TwoRunsTest|FloodingHostTest|CodeAheadTest|Copies/AheadChangedCopyTest|Ends/AheadDropTest|Ends/LoadedAheadDropTest|LikelyCopiesTest|Cases/CheckBlackBGTest|ChecksumManifestTest|PatchStoreTest|StreamedFile|Rooms/StreamedFileCatchUpTest|UnpackBudget|Budgets/UnpackBudgetChainTest)\.
tsan:
	@bash scripts/install-deps.sh tsan
	@httplib=$$(bash scripts/httplib-source.sh $(CURDIR)/$(BUILD)-tsan-src) && \
		CC=clang CXX=clang++ cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBS_WARNINGS_AS_ERRORS=OFF \
		-DBS_SANITIZE=thread -DBS_HTTPLIB_HEADER_DIR=$$httplib -DBS_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS) --target $(TSAN_TARGETS)
	@cd $(BUILD)-tsan && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		ctest --output-on-failure -j $(JOBS) --timeout 900 -R '$(TSAN_TESTS)'

# Each libFuzzer target in fuzz/ for FUZZ_SECONDS, from its seed corpus; a crash stops
# the run and leaves its input in $(BUILD)-fuzz/artifacts/.
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/install-deps.sh clang
	@CC=clang CXX=clang++ cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBS_BUILD_FUZZERS=ON \
		-DBS_BUILD_TESTS=OFF -DBS_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzzers
	@bash scripts/run-fuzzers.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

check-layers:
	@cmake -DSOURCE_DIR=$(CURDIR) -P cmake/check_layers.cmake

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-clang $(BUILD)-sanitize $(BUILD)-tsan $(BUILD)-tsan-src $(BUILD)-fuzz
