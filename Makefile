# The front doors: `make run` opens the window, `make test` runs every test suite.
# Both install what is missing first (scripts/install-deps).

BUILD ?= build
ASAN_BUILD ?= build-asan
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENZAR_WERROR=ON
XVFB := xvfb-run -a -s "-screen 0 1920x1200x24"

.PHONY: all deps configure build run test test-native test-asan test-page test-e2e test-desktop bench fuzz format clean

all: build

deps:
	@scripts/install-deps

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD)

run: build
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/quenzar-dashboard; \
	else \
	  echo "No display found: running the window under xvfb-run (nothing will be visible)."; \
	  $(XVFB) $(BUILD)/quenzar-dashboard; \
	fi

test: build
	@$(MAKE) --no-print-directory test-native test-page test-desktop test-e2e

test-native:
	@ctest --test-dir $(BUILD) --output-on-failure

# The native tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in a
# build directory of their own; any report fails the run.
test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENZAR_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN_BUILD)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir $(ASAN_BUILD) --output-on-failure

test-page:
	@npx vitest run

test-desktop:
	@desktop-file-validate config/it.quenzardashboard.app.desktop
	@appstreamcli validate --no-net --pedantic config/it.quenzardashboard.app.metainfo.xml
	@scripts/check-install $(BUILD)

test-e2e:
	@QUENZAR_BUILD_DIR=$(abspath $(BUILD)) $(XVFB) node --test --test-concurrency=1 tests/e2e/

bench: build
	@bench/run-all

fuzz:
	@scripts/install-deps fuzz
	@tests/fuzz/run-all

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(ASAN_BUILD) dist
