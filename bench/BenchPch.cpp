// The translation unit that builds the benchmarks' shared precompiled header.
