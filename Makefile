# Thin wrapper over the scripts.
.PHONY: run test asan
run:
	scripts/run.sh
test:
	scripts/test.sh
asan:
	scripts/asan.sh
