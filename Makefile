# The two commands a fresh machine needs: `make run` and `make test`.
BUILD   ?= build
JOBS    ?= $(shell nproc)
RUNROOT ?= $(CURDIR)/run-root
CHASSIS ?= sim/chassis/default.conf

.PHONY: deps build run test board clean

deps:
	@bash scripts/deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@mkdir -p $(RUNROOT)
	./$(BUILD)/zemrcpu --root $(RUNROOT) --chassis $(CHASSIS)

test: build board
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The board variant must at least compile.
board: deps
	@cmake -S . -B $(BUILD)-board -DZEMRCPU_BOARD=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD)-board -j $(JOBS)

clean:
	rm -rf $(BUILD) $(BUILD)-board
