# The two commands of the README: `make run` and `make test`.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
CMAKE_ARGS ?=

.PHONY: all deps test-deps configure build run test asan-test package windows windows-test clean

all: build

# `make run` installs what building and running need; `make test` adds the test tools.
deps:
	@scripts/install-deps run

test-deps:
	@scripts/install-deps test

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_ARGS)

configure: $(BUILD)/CMakeCache.txt

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: deps
	@$(MAKE) --no-print-directory build
	./$(BUILD)/app/kvetchpad

test: test-deps
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The same tests, built with AddressSanitizer and UndefinedBehaviorSanitizer.
asan-test: test-deps
	@$(MAKE) --no-print-directory build BUILD=$(ASAN_BUILD) CMAKE_ARGS="-DKVETCHPAD_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug"
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=0 ctest --output-on-failure -j $(JOBS)

# The Debian package, $(BUILD)/kvetchpad_<version>_<arch>.deb.
package: deps
	@$(MAKE) --no-print-directory build
	cd $(BUILD) && cpack -G DEB

# The Windows build, cross-compiled with mingw-w64 against an SDK built once from Debian's
# sources: $(BUILD)/windows/Kvetchpad-<version>-win64.zip and …-setup.exe.
windows:
	@scripts/build-windows $(JOBS)

# The Windows build's tests, under wine; the end-to-end test that drives the Windows program is
# a Linux program of the Linux build.
windows-test: test-deps
	@scripts/install-deps windows-test
	@$(MAKE) --no-print-directory build
	@$(MAKE) --no-print-directory windows
	@scripts/test-windows $(JOBS)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
