# Sourced by the scripts that build and run under the sanitizers (scripts/test --sanitize,
# scripts/soak --sanitize), with $root the checkout: the build's options and the run's.
# Libraries outside the tree keep process-wide allocations to the end; their leaks and the
# vptr checks of templates shared with a library without type information are theirs.
sanitize_configure=(-DBREVANT_SANITIZE=ON -DBREVANT_BENCHMARKS=OFF)
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$root/tests/sanitize/ubsan.supp:print_stacktrace=1:halt_on_error=1"
