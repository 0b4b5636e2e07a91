# The two commands a fresh machine needs: `make run` and `make test`.
BUILD   ?= build
JOBS    ?= $(shell nproc)
RUNROOT ?= $(CURDIR)/run-root
CHASSIS ?= sim/chassis/default.conf
# Seconds each fuzz target runs under `make fuzz` (two targets: two minutes).
FUZZ_SECONDS ?= 60

.PHONY: deps firmware build run test board release asan tsan fuzz clean

deps:
	@bash scripts/deps.sh

# Only what `make run` starts: the firmware binary.
firmware: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target zemrcpu

run: firmware
	@mkdir -p $(RUNROOT)
	./$(BUILD)/zemrcpu --root $(RUNROOT) --chassis $(CHASSIS)

# The firmware and the tests, warnings as errors.
build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMRCPU_WERROR=ON >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# The test binary whole in one process, in its own order and shuffled, then
# every test in a process of its own (ctest, whose summary ends the output).
test: build board
	@bash scripts/test-whole.sh $(BUILD)/zemrcpu_tests
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The board variant must at least compile.
board: deps
	@cmake -S . -B $(BUILD)-board -DZEMRCPU_BOARD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMRCPU_WERROR=ON >/dev/null
	@cmake --build $(BUILD)-board -j $(JOBS)

# The release build (-O3) with its tests.
release: deps
	@cmake -S . -B $(BUILD)-release -DCMAKE_BUILD_TYPE=Release -DZEMRCPU_WERROR=ON >/dev/null
	@cmake --build $(BUILD)-release -j $(JOBS)
	@cd $(BUILD)-release && ctest --output-on-failure -j $(JOBS)

# The tests under AddressSanitizer and UndefinedBehaviorSanitizer, and under
# ThreadSanitizer, each in a build folder of its own; any report fails.
asan: deps
	@cmake -S . -B $(BUILD)-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMRCPU_WERROR=ON \
	  -DZEMRCPU_SANITIZE=address,undefined >/dev/null
	@cmake --build $(BUILD)-asan -j $(JOBS)
	@bash scripts/sanitized-tests.sh $(BUILD)-asan $(JOBS)

tsan: deps
	@cmake -S . -B $(BUILD)-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEMRCPU_WERROR=ON \
	  -DZEMRCPU_SANITIZE=thread >/dev/null
	@cmake --build $(BUILD)-tsan -j $(JOBS)
	@bash scripts/sanitized-tests.sh $(BUILD)-tsan $(JOBS)

# Every fuzz target of fuzz/ (clang's libFuzzer with AddressSanitizer and
# UndefinedBehaviorSanitizer) for FUZZ_SECONDS each, from its seed frames.
fuzz:
	@bash scripts/deps.sh fuzz
	@cmake -S . -B $(BUILD)-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DZEMRCPU_FUZZ=ON -DZEMRCPU_WERROR=OFF >/dev/null
	@cmake --build $(BUILD)-fuzz -j $(JOBS)
	@bash scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(BUILD)-board $(BUILD)-release $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz
