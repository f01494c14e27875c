# The front doors: `make run` opens the window, `make test` runs every test suite.
# Both install what is missing first (scripts/install-deps).

BUILD ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENZAR_WERROR=ON
XVFB := xvfb-run -a -s "-screen 0 1920x1200x24"

.PHONY: all deps configure build run test test-lint test-native test-page test-e2e test-desktop bench fuzz format clean

# What the linters and formatters look at.
PAGE_CODE := ui tests/e2e bench catalogue branding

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
	@$(MAKE) --no-print-directory test-lint test-native test-page test-desktop test-e2e

# eslint (recommended rules, no import cycles), prettier and clang-format, all without changing a file.
test-lint:
	@npx eslint $(PAGE_CODE)
	@npx prettier --check --log-level warn $(PAGE_CODE)
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format --dry-run -Werror

test-native:
	@ctest --test-dir $(BUILD) --output-on-failure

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
	@rm -rf $(BUILD) dist
