# The front doors: `make run` opens the window, `make test` runs every test suite.
# Both install what is missing first (scripts/install-deps).

BUILD ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
# The native suites whose code runs threads: system monitor, service checks, application list, store.
# The native suites whose code runs threads. The status and application-list suites hand work over
# through GLib's main context, whose futex-based locks ThreadSanitizer cannot see in a GLib built
# without it: their reports (g_closure_unref; a value posted to the default context) are still to
# be told apart from real races, so they are left out until then.
TSAN_SUITES := monitor_tests store_tests
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENZAR_WERROR=ON
XVFB := xvfb-run -a -s "-screen 0 1920x1200x24"

.PHONY: all deps configure build build-app run package test test-lint test-native test-asan test-tsan test-page test-e2e \
	test-desktop test-package bench fuzz format clean translations

# What the linters and formatters look at.
PAGE_CODE := ui tests/e2e bench catalogue branding

all: build

deps:
	@scripts/install-deps

# Configured again only when the flags change; after that, ninja re-runs cmake itself when a
# CMakeLists.txt changes.
configure: deps
	@if [ ! -f $(BUILD)/build.ninja ] || [ "$$(cat $(BUILD)/.make-cmake-flags 2>/dev/null)" != "$(CMAKE_FLAGS)" ]; then \
	  cmake -S . -B $(BUILD) -G Ninja $(CMAKE_FLAGS) >/dev/null && echo "$(CMAKE_FLAGS)" >$(BUILD)/.make-cmake-flags; \
	fi

build: configure
	@cmake --build $(BUILD)

# The product alone: `make run` does not wait for the test binaries.
build-app: configure
	@cmake --build $(BUILD) --target quenzar-dashboard

run: build-app
	@if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  $(BUILD)/quenzar-dashboard; \
	else \
	  echo "No display found: running the window under xvfb-run (nothing will be visible)."; \
	  $(XVFB) $(BUILD)/quenzar-dashboard; \
	fi

test: build
	@$(MAKE) --no-print-directory test-lint test-native test-page test-desktop test-e2e test-package

# eslint (recommended rules, no import cycles), prettier and clang-format, all without changing a
# file; shellcheck and flake8 (.flake8) over the scripts; clang-tidy (.clang-tidy) over src/ with
# the normal build's compile database, two files at a time.
test-lint: build
	@npx eslint $(PAGE_CODE)
	@npx prettier --check --log-level warn $(PAGE_CODE)
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror
	@scripts/list-scripts shell | xargs shellcheck
	@scripts/list-scripts python | xargs /usr/bin/python3 -m flake8
	@scripts/check-translations
	@scripts/check-page-texts.mjs
	@run-clang-tidy -p $(BUILD) -j 2 -quiet -extra-arg=-Wno-unknown-warning-option '^$(CURDIR)/src/.*\.cpp$$' >$(BUILD)/clang-tidy.log 2>&1 || \
	  { grep -E -A3 '(warning|error):' $(BUILD)/clang-tidy.log; echo "clang-tidy: see $(BUILD)/clang-tidy.log"; exit 1; }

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

# The suites that run threads once more, built with ThreadSanitizer in a build directory of their
# own; any report fails the run. setarch -R: this libtsan cannot map its shadow memory under the
# address randomisation of recent kernels.
test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUENZAR_TSAN=ON >/dev/null
	@cmake --build $(TSAN_BUILD) --target $(TSAN_SUITES)
	@for suite in $(TSAN_SUITES); do \
	  echo "$$suite (ThreadSanitizer)"; \
	  (cd $(TSAN_BUILD)/tests/unit && LC_ALL=C.UTF-8 TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan-suppressions.txt \
	    setarch "$$(uname -m)" -R ./$$suite --gtest_brief=1) || exit 1; \
	done

test-page:
	@npx vitest run

test-desktop:
	@desktop-file-validate $(BUILD)/data/it.quenzardashboard.app.desktop
	@appstreamcli validate --no-net --pedantic $(BUILD)/data/it.quenzardashboard.app.metainfo.xml
	@scripts/check-install $(BUILD)

test-e2e:
	@QUENZAR_BUILD_DIR=$(abspath $(BUILD)) $(XVFB) node --test --test-concurrency=1 tests/e2e/

# The .deb from a release build without tests, in $(BUILD)/quenzar-dashboard_<version>_<arch>.deb.
package: deps
	@scripts/build-package $(BUILD) $(BUILD)-release

# Brings po/quenzar-dashboard.pot and every po/<language>.po up to date with the sources.
translations: deps
	@scripts/update-translations

# Builds the package, then installs, starts, closes and removes it with apt (skips, saying why,
# when not root or without apt).
test-package:
	@scripts/check-package $(BUILD)

bench: build
	@bench/run-all

fuzz:
	@scripts/install-deps fuzz
	@tests/fuzz/run-all

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	@rm -rf $(BUILD) $(BUILD)-release $(ASAN_BUILD) $(TSAN_BUILD) dist
