# The front door: each target installs what is missing, configures, builds, then runs.
BUILD ?= build
JOBS ?= $(shell nproc)
# No "Entering directory" chatter from the build's own makes.
MAKEFLAGS += --no-print-directory
# Warnings are errors for the project's own checks (make test, CI), not for a user's build.
WERROR ?= OFF
test: WERROR = ON

.PHONY: deps configure build demo test bench ci-builds check-layers clean

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBS_WARNINGS_AS_ERRORS=$(WERROR) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

demo: build
	@bash scripts/demo.sh $(BUILD)

test: build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: build
	@for b in $(BUILD)/bench/*; do [ -x "$$b" ] && "$$b"; done

# The builds CI adds to make test: a Release build with GCC and a build with clang,
# warnings as errors, so neither can break unnoticed.
ci-builds:
	@bash scripts/install-deps.sh clang
	@bash scripts/ci-builds.sh $(BUILD) $(JOBS)

check-layers:
	@cmake -DSOURCE_DIR=$(CURDIR) -P cmake/check_layers.cmake

clean:
	rm -rf $(BUILD) $(BUILD)-release $(BUILD)-clang
