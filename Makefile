# Thin wrapper over CMake. `make` builds the tools, `make test` builds them
# with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE    := build/release
TESTBUILD  := build/test
FUZZBUILD  := build/fuzz
DEMO_OUT   ?= demo-out

.PHONY: all demo test bench install fuzz clean gtest

all:
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

demo: all
	examples/run_demo.sh $(RELEASE)/bin $(DEMO_OUT)

gtest:
	@scripts/ensure-gtest.sh

test: gtest
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	ctest --test-dir $(TESTBUILD) --output-on-failure -j $(JOBS)

bench: all
	bench/run_all.sh $(RELEASE)/bin

install: all
	cmake --install $(RELEASE) --prefix $(PREFIX)

fuzz:
	CXX=clang++ CC=clang cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_FUZZ=ON >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS)

clean:
	rm -rf build $(DEMO_OUT)
