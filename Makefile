# Thin wrapper over CMake. `make` builds the tools, `make test` builds them
# with AddressSanitizer + UndefinedBehaviorSanitizer and runs every test.
# Both install the Debian libraries they need first (scripts/ensure-*.sh).
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE    := build/release
TESTBUILD  := build/test
FUZZBUILD  := build/fuzz
DEMO_OUT   ?= demo-out

FUZZ_SECONDS ?= 300

.PHONY: all demo test check-real check-cluster bench bench-scale bench-scale-hitsieve bench-scale-scafsplit install fuzz clean gtest deps fuzz-tools

all: deps
	cmake -S . -B $(RELEASE) -DCMAKE_BUILD_TYPE=Release >/dev/null
	cmake --build $(RELEASE) -j $(JOBS)

deps:
	@scripts/ensure-deps.sh

demo: all
	examples/run_demo.sh $(RELEASE)/bin $(DEMO_OUT)

gtest: deps
	@scripts/ensure-gtest.sh

fuzz-tools:
	@scripts/ensure-fuzz-tools.sh

# The short fuzz runs are tests too (about 20 s per target, see tests/fuzz).
test: gtest fuzz-tools
	@scripts/ensure-deps.sh test
	cmake -S . -B $(TESTBUILD) -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON -DBUILD_TESTS=ON >/dev/null
	cmake --build $(TESTBUILD) -j $(JOBS)
	ctest --test-dir $(TESTBUILD) --output-on-failure -j $(JOBS)

# scafjoin on a real scaffolder's output: Debian's ragout scaffolds its E. coli
# example, and scafjoin must give its scaffolds exactly (tests/real; installs
# ragout and sibelia; a few minutes; not part of make test).
check-real: all
	sh tests/real/check_ragout.sh $(RELEASE)/bin build/check-real

# The workflow recipe on a real Slurm: a one-node cluster (Debian's
# slurm-wlm and munge, installed when missing; needs root) is started, the
# recipe runs through workflow/profiles/slurm, a cancelled job must fail the
# run, and everything started is stopped (tests/cluster; not part of make test).
check-cluster: all
	sh tests/cluster/check_slurm.sh $(RELEASE)/bin build/check-cluster

bench: all
	@scripts/ensure-deps.sh bench
	bench/run_all.sh $(RELEASE)/bin

# The scale runs: bench-scale runs both.
bench-scale: bench-scale-hitsieve bench-scale-scafsplit

# hitsieve on a 200 M-line file and on one of more than 2^31 lines; needs
# about 45 GB free under bench/work and a good part of an hour.
bench-scale-hitsieve: all
	sh bench/scale_hitsieve.sh $(RELEASE)/bin

# scafsplit on a generated 12 Gb FASTA (needs ~12 GB free under bench/work/).
bench-scale-scafsplit: all
	sh bench/scale_scafsplit.sh $(RELEASE)/bin

install: all
	cmake --install $(RELEASE) --prefix $(PREFIX)

# Builds the libFuzzer targets and runs each for FUZZ_SECONDS (new inputs in
# build/fuzz/runs/<target>/corpus, reproducers in build/fuzz/failures/<target>).
fuzz: deps fuzz-tools
	CXX=clang++ cmake -S tests/fuzz -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(FUZZBUILD) -j $(JOBS)
	@status=0; for src in tests/fuzz/fuzz_*.cpp; do \
	  t=$$(basename $$src .cpp); \
	  scripts/run-fuzz.sh $(FUZZBUILD)/bin/$$t $(FUZZ_SECONDS) tests/fuzz/corpus/$$t \
	    $(FUZZBUILD)/runs/$$t $(FUZZBUILD)/failures/$$t || status=1; \
	done; exit $$status

clean:
	rm -rf build $(DEMO_OUT)
