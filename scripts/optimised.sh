# Sourced by run.sh and test.sh, which share the folder build/: the options of the optimised build.
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  echo "usage: . scripts/optimised.sh   (sets the array optimised: the cmake options of build/)"
  case "${1:-}" in -h|--help) exit 0 ;; *) exit 2 ;; esac
fi
# Line tables and function names (-g1) are all that debugging the shipped program has needed, and
# the build takes a fifth less time than with full debug information.
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
           -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQZ_WERROR=ON -DQZ_BENCH=ON -DQZ_TESTS=OFF)
