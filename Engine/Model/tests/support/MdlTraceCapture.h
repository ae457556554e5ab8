// The debug trace lines a model test hears: set MdlTestTraceSink as the sink, clear the lines first.
#pragma once
#include <string>
#include <vector>

inline std::vector<std::string> g_mdlTestTraces;
inline void MdlTestTraceSink(const char* text) {
    g_mdlTestTraces.push_back(text);
}
