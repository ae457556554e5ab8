# Sourced by run.sh and test.sh, which share the folder build/: the options of the optimised build.
# Line tables and function names (-g1) are all that debugging the shipped program has needed, and
# the build takes a fifth less time than with full debug information.
optimised=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG"
           -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" -DQZ_WERROR=ON -DQZ_BENCH=ON -DQZ_TESTS=OFF)
