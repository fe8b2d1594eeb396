# The front door: every target installs what is missing first.
.PHONY: all deps build test check asan tsan demo bench fuzz clean release install uninstall package \
	windows windows-test arm64 arm64-test package-arm64

all: build

deps:
	@scripts/install-deps

build: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev

# The whole suite under ASan, UBSan and LeakSanitizer: one sanitized build costs CI less
# than a plain build plus a sanitized one, and catches what a plain run would miss.
# The Windows and arm64 builds first: their unit tests run under wine and qemu, and the
# end-to-end tests of the sanitized suite run their qel next to the Linux binary.
test: windows-test arm64-test asan tsan
	@build-windows/wine-run --stop

asan: deps
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan
	@ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir build-asan --output-on-failure --timeout 600 -j2

# What runs on a second thread (a large body checked while it arrives, a long task list read
# in two halves), its tests and the receive path's fuzz seeds, under ThreadSanitizer: a race
# is reported whether or not it happened to do harm in the run.
tsan: deps
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan
	@TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure --timeout 600 -j2

# The same suite on the optimised build, for quick runs while developing.
check: build
	@ctest --test-dir build --output-on-failure --timeout 300 -j2

# qel.exe for x86-64 Windows, build-windows/qel-<version>-windows-amd64.zip and its installer,
# build-windows/qel-<version>-windows-amd64.msi.
windows:
	@scripts/install-deps windows
	@cmake --preset windows >/dev/null
	@cmake --build --preset windows

windows-test: windows
	@ctest --test-dir build-windows --output-on-failure --timeout 600

# qel for 64-bit ARM Linux in build-arm64/, its programs run under qemu.
arm64:
	@scripts/install-deps arm64
	@cmake --preset arm64 >/dev/null
	@cmake --build --preset arm64

arm64-test: arm64
	@ctest --test-dir build-arm64 --output-on-failure --timeout 600

# Only the two programs the tour runs: the tests are built by check and test.
demo: deps
	@cmake --preset dev >/dev/null
	@cmake --build --preset dev --target qel qel-devserver
	@scripts/demo

bench: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target qel qel-devserver
	@bench/run

fuzz:
	@scripts/install-deps fuzz
	@cmake --preset fuzz >/dev/null
	@cmake --build --preset fuzz
	@scripts/fuzz

# The optimised build of what gets installed: the program and its man page.
release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release --target qel qel_manpage

# Installs the release build, stripped, under $(DESTDIR)$(PREFIX); uninstall removes exactly
# the files it listed in build-release/install_manifest.txt.
PREFIX ?= /usr/local
install: release
	@DESTDIR="$(DESTDIR)" cmake --install build-release --strip --prefix "$(PREFIX)"

uninstall:
	@DESTDIR="$(DESTDIR)" packaging/uninstall build-release/install_manifest.txt

# build-release/qel_VERSION_amd64.deb and a .tar.gz of the same tree.
package: release
	@packaging/make-package build-release build-release

# build-arm64/qel_VERSION_arm64.deb and its .tar.gz.
package-arm64: arm64
	@packaging/make-package build-arm64 build-arm64

clean:
	rm -rf build build-asan build-tsan build-release build-windows build-arm64
