# make run: start the server on its default data folder. make test: set up, build, run every test.
JOBS ?= $(shell nproc)
RELEASE := build/release
TEST := build/test
BENCH := build/bench

.PHONY: run test bench bootstrap build-release build-test

bootstrap:
	@scripts/bootstrap

build-release: bootstrap
	@cmake -S . -B $(RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBROVI_TESTS=OFF >/dev/null
	@cmake --build $(RELEASE) -j $(JOBS) --target brovi

run: build-release
	$(RELEASE)/brovi -server

build-test: bootstrap
	@cmake -S . -B $(TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DBROVI_SANITIZE=ON >/dev/null
	@cmake --build $(TEST) -j $(JOBS)

test: build-test
	cd $(TEST) && ctest --output-on-failure -j $(JOBS) --timeout 300

bench: bootstrap
	@cmake -S . -B $(BENCH) -G Ninja -DCMAKE_BUILD_TYPE=Release -DBROVI_TESTS=OFF -DBROVI_BENCH=ON >/dev/null
	@cmake --build $(BENCH) -j $(JOBS) --target brovi brovi_bench_db brovi_bench_state brovi_bench_action brovi_bench_time brovi_bench_stock brovi_bench_load brovi_bench_shift
	bench/run $(BENCH)
