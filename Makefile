# Convenience wrappers around the scripts named in the README.
.PHONY: run test clean
run:
	bash scripts/run
test:
	bash scripts/test
clean:
	rm -rf build build-test build-asan build-tsan
