# make run: set up, build and start kovax.  make test: set up, build, run every test.
# make test-asan: the whole suite again, built with ASan + UBSan (clang).
# make fuzz SECONDS=N: every fuzz target under libFuzzer for N seconds each.
# make install PREFIX=DIR: build, then install under DIR.  make package: a .deb.
BUILD ?= build
ASAN_BUILD ?= build-asan
FUZZ_BUILD ?= build-fuzz
JOBS ?= $(shell nproc)
SECONDS ?= 60
CLANG_CC ?= clang-14
CLANG_CXX ?= clang++-14
FUZZ_TARGETS = host_stream config_file keymap_file macro_file dial_directory script_file \
               kermit_packet kermit_engine telnet_filter ftp_replies ftp_listing thai_printer
# Every finding stops the program that made it; leaks count too.
SANITIZER_ENV = ASAN_SYMBOLIZER_PATH=/usr/lib/llvm-14/bin/llvm-symbolizer ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1 \
                UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(CURDIR)/tests/sanitizers.supp

PREFIX ?= /usr/local
# WERROR=ON makes every warning of the project's code an error (CI sets it).
WERROR ?= OFF
# The package is built on its own: release flags, no tests, paths under /usr.
PACKAGE_BUILD ?= build-package

.PHONY: all deps deps-clang configure build run test test-asan fuzz bench install package clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLANVISTA_WERROR=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./scripts/run-demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

deps-clang: deps
	@./scripts/install-deps.sh --clang

# -O1 keeps the instrumented suite quick; the benchmarks are left out.
test-asan: deps-clang
	@CC=$(CLANG_CC) CXX=$(CLANG_CXX) cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DLANVISTA_SANITIZE=ON -DLANVISTA_BUILD_BENCH=OFF -DLANVISTA_WERROR=$(WERROR) >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@cd $(ASAN_BUILD) && $(SANITIZER_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900

# New inputs go to $(FUZZ_BUILD)/corpus/; an input that fails is saved under
# tests/fuzz/crashes/<target>/, where every test run replays it.
fuzz: deps-clang
	@CC=$(CLANG_CC) CXX=$(CLANG_CXX) cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DLANVISTA_FUZZ_COVERAGE=ON -DLANVISTA_FUZZ=ON -DLANVISTA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target lanvista_fuzzers
	@set -e; for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_BUILD)/corpus/$$t tests/fuzz/crashes/$$t; \
	  echo "fuzz-$$t: $(SECONDS) s"; \
	  $(SANITIZER_ENV) $(FUZZ_BUILD)/bin/fuzz-$$t -max_total_time=$(SECONDS) -timeout=10 -rss_limit_mb=2048 \
	    -print_final_stats=1 -artifact_prefix=tests/fuzz/crashes/$$t/ \
	    $(FUZZ_BUILD)/corpus/$$t tests/fuzz/corpus/$$t 2>$(FUZZ_BUILD)/fuzz-$$t.log \
	    || { tail -40 $(FUZZ_BUILD)/fuzz-$$t.log; exit 1; }; \
	  grep -E "stat::number_of_executed_units|stat::peak_rss_mb" $(FUZZ_BUILD)/fuzz-$$t.log | tr '\n' ' '; echo; \
	done

bench: build
	@for b in $(BUILD)/bin/bench-*; do [ -x "$$b" ] && "$$b"; done; true
	@python3 bench/comm/host-flood.py $(BUILD)/bin/kovax-cli

install: build
	@DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

package: deps
	@cmake -S . -B $(PACKAGE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
	  -DLANVISTA_BUILD_TESTS=OFF -DLANVISTA_BUILD_BENCH=OFF >/dev/null
	@cmake --build $(PACKAGE_BUILD) -j $(JOBS)
	@cd $(PACKAGE_BUILD) && cpack -G DEB
	@ls $(PACKAGE_BUILD)/lanvista_*.deb

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(FUZZ_BUILD) $(PACKAGE_BUILD)
