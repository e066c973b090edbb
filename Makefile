# The two commands a new user needs are `make run` and `make test`; both
# install what is missing, configure and build first.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

# ccache keeps compiled objects from one clone to the next (CI builds a new
# clone each time): paths are hashed relative to the clone. Looked up when a
# build folder is configured, after tools/install-deps.sh installed it.
LAUNCHER = $(if $(shell command -v ccache),-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
export CCACHE_BASEDIR = $(CURDIR)
export CCACHE_NOHASHDIR = true

.PHONY: all deps configure build run test bench fuzz demo asan install package clean windows-deps windows test-windows

all: build

deps:
	@sh tools/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(LAUNCHER) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@sh tools/run-gui.sh $(BUILD_DIR)/src/app/drivewright

# The Windows build and its tests under Wine join in where Wine is
# installed (CI installs it; tools/install-windows-deps.sh).
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900
	@if command -v wine >/dev/null 2>&1; then $(MAKE) test-windows; \
	else echo "Wine is not installed: the Windows build is not tested (make test-windows installs it)"; fi

bench: build
	sh bench/run.sh $(BUILD_DIR)

fuzz:
	sh fuzz/run.sh $(or $(FUZZ_SECONDS),300)

demo: build
	sh tools/demo.sh $(BUILD_DIR)

# Installs the two programs, their manual pages, and the desktop entry, icon,
# AppStream metainfo and polkit action under PREFIX (DESTDIR for staging).
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD_DIR) --prefix "$(PREFIX)"

# A Debian package (into $(BUILD_DIR)) that installs the same under /usr.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# AddressSanitizer and UndefinedBehaviorSanitizer build of the core tests.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDW_SANITIZE=ON -DDW_BUILD_GUI=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS) --timeout 900

# drivewright-cli.exe and the core's tests for 64-bit Windows, cross-built
# with mingw-w64 into build-windows/ (the libraries it needs are built once,
# see WINDOWS_DEPS), and run under Wine.
WINDOWS_DIR ?= build-windows
# Without debug information: the static executables link much faster.
WINDOWS_BUILD_TYPE ?= Release
# The cross-built libraries, kept outside the clone (~/.cache/drivewright).
WINDOWS_DEPS ?= $(shell sh tools/install-windows-deps.sh --where)

windows-deps:
	@sh tools/install-windows-deps.sh $(WINDOWS_DEPS)

$(WINDOWS_DIR)/build.ninja:
	cmake -S . -B $(WINDOWS_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(WINDOWS_BUILD_TYPE) \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DDW_WINDOWS_DEPS=$(WINDOWS_DEPS) $(LAUNCHER) $(CMAKE_FLAGS)

windows: windows-deps $(WINDOWS_DIR)/build.ninja
	cmake --build $(WINDOWS_DIR) -j $(JOBS)

test-windows: windows
	sh tools/test-windows.sh $(WINDOWS_DIR) $(BUILD_DIR)

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz $(WINDOWS_DIR)
