# The two commands a new user needs are `make run` and `make test`; both
# install what is missing, configure and build first.

BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=
JOBS ?= $(shell nproc)

PREFIX ?= /usr/local

.PHONY: all deps configure build run test bench fuzz demo asan install package clean

all: build

deps:
	@sh tools/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@sh tools/run-gui.sh $(BUILD_DIR)/src/app/drivewright

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 900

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

clean:
	rm -rf $(BUILD_DIR) build-asan build-fuzz
