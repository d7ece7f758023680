# make run: set up, build and start kovax.  make test: set up, build, run every test.
BUILD ?= build
JOBS ?= $(shell nproc)
PREFIX ?= /usr/local
# The package is built on its own: release flags, no tests, paths under /usr.
PACKAGE_BUILD ?= build-package

.PHONY: all deps configure build run test bench install package clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@./scripts/run-demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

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
	rm -rf $(BUILD) $(PACKAGE_BUILD)
