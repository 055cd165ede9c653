# The two set-up commands: `make run` and `make test`. CI (CI=true) builds with warnings as errors.
PRESET ?= $(if $(CI),ci,default)
JOBS ?= $(shell nproc)

.PHONY: run test sanitize build deps configure clean

deps:
	@scripts/install-deps

configure: deps
	@cmake --preset $(PRESET) >/dev/null

build: configure
	@cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	@scripts/run $(PRESET)

test: build
	@ctest --preset $(PRESET) -j $(JOBS)

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer (CI runs it after `test`).
sanitize: deps
	@cmake --preset sanitize >/dev/null
	@cmake --build --preset sanitize -j $(JOBS)
	@ctest --preset sanitize -j $(JOBS)

clean:
	rm -rf build
