# Sourced by the scripts that build and run under the sanitizers (scripts/test --sanitize,
# scripts/soak --sanitize), with $root the checkout: the build's options and the run's.
# The tree builds at -O1 with line tables only: the optimisation the sanitizers are made
# for, and every report still names file and line, at much less compile and link time
# than -O2 with full debug information. No benchmarks: their figures mean nothing here.
sanitize_flags="-O1 -g1 -DNDEBUG"
sanitize_configure=(-DBREVANT_SANITIZE=ON -DBREVANT_BENCHMARKS=OFF
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=$sanitize_flags" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=$sanitize_flags")
# Libraries outside the tree keep process-wide allocations to the end; their leaks and the
# vptr checks of templates shared with a library without type information are theirs.
export ASAN_OPTIONS="detect_leaks=1"
export LSAN_OPTIONS="suppressions=$root/tests/sanitize/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="suppressions=$root/tests/sanitize/ubsan.supp:print_stacktrace=1:halt_on_error=1"
