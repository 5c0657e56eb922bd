# The two set-up commands: `make run` and `make test`. Both install what is missing first.
JOBS       ?= $(shell nproc)
BUILD      ?= build
ASAN_BUILD ?= build-asan
CMAKE_GEN  := -G Ninja

.PHONY: setup build build-asan run samples test test-unit test-asan test-frontend test-e2e bench clean

setup:
	@bash scripts/setup

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo

$(ASAN_BUILD)/build.ninja:
	cmake -S . -B $(ASAN_BUILD) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DTENDRA_SANITIZE=ON

build: setup $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

build-asan: setup $(ASAN_BUILD)/build.ninja
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# Starts the program; it prints the address to open in a browser. Ctrl-C ends it.
# Scanned bids are read by OCR (tesseract) unless VARNEL_OCR_ENGINE says otherwise;
# the program itself leaves OCR off when the variable is not set.
run: build
	VARNEL_OCR_ENGINE=$${VARNEL_OCR_ENGINE:-auto} $(BUILD)/main/varnel

# Shows what the parsers read from each sample bid.
samples: build
	@bash scripts/run-samples $(BUILD)

test-unit: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS)

# The front end's unit tests (Vitest).
test-frontend: setup
	cd frontend && npm test --silent

# The browser tests drive the real program in Debian's chromium.
test-e2e: build
	cd frontend && VARNEL_BINARY=$(CURDIR)/$(BUILD)/main/varnel npm run --silent e2e

# The front end's tests run after both C++ suites.
test: test-unit test-asan
	@$(MAKE) --no-print-directory test-frontend
	@$(MAKE) --no-print-directory test-e2e

bench: build
	@bash scripts/run-bench $(BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
