# Convenience wrappers around the scripts named in the README.
.PHONY: run test clean
run:
	bash scripts/run
test:
	bash scripts/test
# build-servers/ holds the servers the tests run unpacked rather than installed (Exim, where the
# machine has no Exim of its own).
clean:
	rm -rf build build-test build-asan build-tsan build-fuzz build-servers
